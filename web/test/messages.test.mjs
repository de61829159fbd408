// Every failure is worded as the native `oskelt` tool words it (after the
// tool's "oskelt: PATH: "), and a failed library call ends with the native
// library's own sentence for its status and the status name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Oskelt, OskeltError } from '../oskelt.mjs';
import { nativeBuild, root } from './support.mjs';

const oskelt = await Oskelt.load();
const tool = join(nativeBuild, 'tools', 'oskelt');
const skip = existsSync(tool) ? false : `no native tool at ${tool}`;

const animated = readFileSync(join(root, 'tests/fixtures/images/animated.oskelt'));
const garbage = readFileSync(join(root, 'tests/fixtures/regressions/handmade_garbage_payload.oskelt'));

function flipped(offset) {
  const bytes = Buffer.from(animated);
  bytes[offset] ^= 0xff;
  return bytes;
}

// name: [file bytes, frame asked for, status of the library call or null]
const failures = {
  'no header block': [flipped(6), 0, null],
  'bad header signature': [flipped(11), 0, 'STATUS_BAD_FORMAT'],
  'unsupported version': [flipped(20), 0, 'STATUS_UNSUPPORTED'],
  'header cut short': [animated.subarray(0, 12), 0, 'STATUS_TRUNCATED'],
  'last frame cut short': [animated.subarray(0, animated.length - 10), 2, 'STATUS_TRUNCATED'],
  'frame that does not decode': [garbage, 0, 'STATUS_DECODE_FAILED'],
  'frame past the end': [animated, 3, null],
  'still frame past its bound': [readFileSync(join(root, 'samples/still.oskelt')), 1, null],
};

function jsFailure(bytes, frame) {
  let image;
  try {
    image = oskelt.open(bytes);
    image.decode(frame);
  } catch (error) {
    assert.ok(error instanceof OskeltError, String(error));
    return error;
  } finally {
    image?.close();
  }
  assert.fail('no failure');
}

// What the native tool says of the same file and frame, without its
// "oskelt: PATH: ": its words for a status come from the native library.
function toolMessage(bytes, frame) {
  const dir = mkdtempSync(join(tmpdir(), 'oskelt-messages-'));
  try {
    const file = join(dir, 'in.oskelt');
    writeFileSync(file, bytes);
    const run = spawnSync(tool, ['decode', file, '--frame', String(frame), '-o', join(dir, 'out.png')],
      { encoding: 'utf8' });
    assert.equal(run.status, 1, run.stderr);
    const last = run.stderr.trimEnd().split('\n').pop();
    const prefix = `oskelt: ${file}: `;
    assert.ok(last.startsWith(prefix), last);
    return last.slice(prefix.length);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

for (const [name, [bytes, frame, status]] of Object.entries(failures)) {
  test(`${name}: the tool's words`, { skip }, () => {
    const error = jsFailure(bytes, frame);
    assert.equal(error.message, toolMessage(bytes, frame));
    if (status !== null) {
      assert.equal(error.status, status);
      assert.ok(error.message.endsWith(` (${status})`), error.message);
    }
  });
}
