// Hostile files: every call on one either succeeds where the native library's
// succeeds or throws an OskeltError with the native status, and the runtime
// stays usable. Pixels are not compared: several of these files make the
// scaler read bytes no picture wrote (tests/fixtures/regressions/README.md).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { Oskelt } from '../oskelt.mjs';
import { jsDecode, nameOf, nativeDecode, regressions, samples, statusOf } from './support.mjs';

const oskelt = await Oskelt.load();
const probe = readFileSync(samples()[0]);

// The runtime still decodes a good file after whatever came before.
function assertRuntimeHealthy() {
  const image = oskelt.open(probe);
  try {
    assert.equal(image.decode(0).data.length, image.width * image.height * 4);
  } finally {
    image.close();
  }
}

// Frames whose RGBA buffer would exceed this are asked for scaled only.
const FULL_SIZE_LIMIT = 64 << 20;

test('the regression corpus is there', () => {
  assert.ok(regressions().length >= 10);
});

for (const file of regressions()) {
  test(`${nameOf(file)}: throws or decodes like the native library, never crashes`, () => {
    const sizes = [[33, 17]];
    const header = jsDecode(oskelt, file, 1, 1, 0);
    if (header.open === 0 && header.width * header.height * 4 <= FULL_SIZE_LIMIT) {
      sizes.unshift([0, 0]);
    }
    for (const [w, h] of sizes) {
      const js = jsDecode(oskelt, file, w, h);
      const native = nativeDecode(file, w, h);
      assert.equal(js.open, native.open, 'open status');
      if (native.open === 0) {
        assert.deepEqual(js.frames, native.frames, `decode statuses at ${w}x${h}`);
      }
    }
    assertRuntimeHealthy();
  });
}

test('at least some hostile files throw', () => {
  let thrown = 0;
  for (const file of regressions()) {
    const js = jsDecode(oskelt, file, 33, 17, 4);
    if (js.open !== 0 || js.frames.some(([s]) => s !== 0)) {
      ++thrown;
    }
  }
  assert.ok(thrown >= regressions().length / 2, `${thrown} of ${regressions().length} threw`);
});

test('a frame too large for the heap throws OUT_OF_MEMORY', () => {
  const image = oskelt.open(probe);
  try {
    assert.throws(() => image.decode(0, { width: 65535, height: 65535 }),
      (e) => e.name === 'OskeltError' && e.status === 'OUT_OF_MEMORY' && e.code === null);
  } finally {
    image.close();
  }
  assertRuntimeHealthy();
});

test('statusOf lets unexpected errors through', () => {
  assert.throws(() => statusOf(new TypeError('x')), TypeError);
});
