// Damaged and unsupported streams through the JavaScript interface: the
// statuses of the native library (STATUS_DECODE_FAILED from the damaged
// frame on, STATUS_UNSUPPORTED for every frame of a stream the decoder does
// not decode), the same pixels where frames decode, and no line of the HEVC
// decoder's own in what the error carries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { Oskelt, OskeltError } from '../oskelt.mjs';
import { jsDecode, listFiles, nameOf, nativeDecode } from './support.mjs';

const oskelt = await Oskelt.load();
const damaged = listFiles('tests/fixtures/damaged', '.oskelt');
const unsupported = listFiles('tests/fixtures/unsupported', '.oskelt');

test('there are damaged and unsupported fixtures', () => {
  assert.ok(damaged.filter((f) => f.includes('broken')).length >= 3);
  assert.ok(unsupported.length >= 5);
});

for (const file of [...damaged, ...unsupported]) {
  test(`${nameOf(file)}: the native statuses and pixels`, () => {
    const js = jsDecode(oskelt, file);
    const native = nativeDecode(file);
    assert.equal(js.open, native.open);
    assert.deepEqual(js.frames, native.frames);
    js.pixels.forEach((pixels, i) => assert.ok(pixels === null || pixels.equals(native.pixels[i]),
      `frame ${i}`));
  });
}

for (const file of unsupported) {
  test(`${nameOf(file)}: every frame is unsupported, in any order`, () => {
    const image = oskelt.open(readFileSync(file));
    try {
      const frames = [...image.delays.keys()];
      for (const frame of [...frames, ...frames.reverse(), 0]) {
        assert.throws(() => image.decode(frame), (e) => e instanceof OskeltError &&
          e.status === 'STATUS_UNSUPPORTED' && e.code === 4);
      }
    } finally {
      image.close();
    }
  });
}

test('a damaged frame fails with its own log, without the HEVC decoder\'s lines', () => {
  const image = oskelt.open(readFileSync(damaged.find((f) => f.endsWith('still_broken_slice.oskelt'))));
  try {
    assert.throws(() => image.decode(0), (e) => {
      assert.ok(e instanceof OskeltError);
      assert.equal(e.status, 'STATUS_DECODE_FAILED');
      assert.deepEqual(e.log.filter((line) => line.includes('[hevc @')), [], e.log.join('\n'));
      return true;
    });
  } finally {
    image.close();
  }
});
