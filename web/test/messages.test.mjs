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
const garbage = readFileSync(
  join(root, 'tests/fixtures/regressions/handmade_garbage_payload.oskelt'));

function flipped(offset) {
  const bytes = Buffer.from(animated);
  bytes[offset] ^= 0xff;
  return bytes;
}

// The animation with a header width of 0 (bytes 14 to 16).
function widthless() {
  const bytes = Buffer.from(animated);
  bytes.fill(0, 14, 17);
  return bytes;
}

// name: { bytes, frame asked for, size asked for, status: the status name the
// error carries, library: whether a failed library call ends the message }
const failures = {
  'no header block': { bytes: flipped(6), status: 'STATUS_INVALID_REQUEST' },
  'bad header signature': { bytes: flipped(11), status: 'STATUS_BAD_FORMAT', library: true },
  'unsupported version': { bytes: flipped(20), status: 'STATUS_UNSUPPORTED', library: true },
  'header cut short': {
    bytes: animated.subarray(0, 12), status: 'STATUS_TRUNCATED', library: true,
  },
  'last frame cut short': {
    bytes: animated.subarray(0, animated.length - 10), frame: 2, status: 'STATUS_TRUNCATED',
    library: true,
  },
  'frame that does not decode': { bytes: garbage, status: 'STATUS_DECODE_FAILED', library: true },
  'frame past the end': { bytes: animated, frame: 3, status: 'STATUS_INVALID_REQUEST' },
  'still frame past its bound': {
    bytes: readFileSync(join(root, 'samples/still.oskelt')), frame: 1,
    status: 'STATUS_INVALID_REQUEST',
  },
  'header without pixels': { bytes: widthless(), status: 'STATUS_INVALID_REQUEST' },
  'side longer than any decode': {
    bytes: animated, size: [70000, 10], status: 'STATUS_UNSUPPORTED',
  },
};

function jsFailure(bytes, frame, size) {
  let image;
  try {
    image = oskelt.open(bytes);
    image.decode(frame, size ? { width: size[0], height: size[1] } : {});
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
function toolMessage(bytes, frame, size) {
  const dir = mkdtempSync(join(tmpdir(), 'oskelt-messages-'));
  try {
    const file = join(dir, 'in.oskelt');
    writeFileSync(file, bytes);
    const sizeOption = size ? ['--size', `${size[0]}x${size[1]}`] : [];
    const run = spawnSync(tool, ['decode', file, '--frame', String(frame), ...sizeOption,
      '-o', join(dir, 'out.png')], { encoding: 'utf8' });
    assert.equal(run.status, 1, run.stderr);
    const last = run.stderr.trimEnd().split('\n').pop();
    // The tool names the file where the file is at fault.
    const prefix = last.startsWith(`oskelt: ${file}: `) ? `oskelt: ${file}: ` : 'oskelt: ';
    assert.ok(last.startsWith(prefix), last);
    return last.slice(prefix.length);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

for (const [name, failure] of Object.entries(failures)) {
  const { bytes, frame = 0, size, status, library = false } = failure;
  test(`${name}: the tool's words`, { skip }, () => {
    const error = jsFailure(bytes, frame, size);
    assert.equal(error.message, toolMessage(bytes, frame, size));
    assert.equal(error.status, status);
    assert.equal(error.message.endsWith(` (${status})`), library, error.message);
  });
}
