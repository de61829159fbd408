// Every sample and image fixture decoded through the JavaScript interface
// gives the native library's RGBA bytes, at the image's size and scaled.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { Oskelt, OskeltError } from '../oskelt.mjs';
import { fixtures, jsDecode, nameOf, nativeDecode, samples } from './support.mjs';

const GARBAGE = 'tests/fixtures/regressions/handmade_garbage_payload.oskelt'; // frame 0 fails

const oskelt = await Oskelt.load();

function assertSameDecode(js, native) {
  assert.equal(js.open, native.open, 'open status');
  if (native.open !== 0) {
    return;
  }
  for (const field of ['width', 'height', 'imageType', 'frameCount']) {
    assert.equal(js[field], native[field], field);
  }
  const animated = native.imageType === 3 || native.imageType === 4;
  const nativeDelays = animated ? native.delays.map(([s, d]) => (s === 0 ? d : null)) : [0];
  assert.deepEqual(js.delays.slice(0, nativeDelays.length), nativeDelays, 'delays');
  assert.deepEqual(js.frames, native.frames, 'decode statuses and delays');
  js.pixels.forEach((pixels, i) => {
    if (pixels === null) {
      return;
    }
    const other = native.pixels[i];
    if (!pixels.equals(other)) {
      const at = pixels.findIndex((b, k) => b !== other[k]);
      assert.fail(`frame ${i} differs first at byte ${at} (pixel ${at >> 2}): ` +
        `${pixels[at]} here, ${other[at]} native`);
    }
  });
}

const images = [...samples(), ...fixtures()];

test('there are samples and fixtures to compare', () => {
  assert.ok(samples().length >= 4);
  assert.ok(fixtures().length >= 8);
});

for (const file of images) {
  test(`${nameOf(file)}: every frame equals the native decode`, () => {
    const native = nativeDecode(file);
    assert.equal(native.open, 0);
    assert.ok(native.frames.length > 0 && native.frames.every(([s]) => s === 0));
    assertSameDecode(jsDecode(oskelt, file), native);
  });
}

// Scaling runs libswscale inside the module (its C code): the sizes cover
// shrinking, growing, odd sides and a change of aspect; 200x1080 of the
// 1080p sample is one where libswscale's x86 code, which the native library
// runs, would round otherwise if it were not asked to be bit-exact.
const scaledSizes = [[33, 17], [161, 97], [1, 1], [200, 1080]];
for (const file of images) {
  test(`${nameOf(file)}: scaled decodes equal the native ones`, () => {
    for (const [w, h] of scaledSizes) {
      const frames = 3;
      assertSameDecode(jsDecode(oskelt, file, w, h, frames), nativeDecode(file, w, h, frames));
    }
  });
}

test('decode returns ImageData-shaped RGBA of the requested size', () => {
  const image = oskelt.open(readFileSync(images.find((f) => f.endsWith('still_alpha.oskelt'))));
  try {
    const picture = image.decode(0, { width: 40, height: 30 });
    assert.equal(picture.width, 40);
    assert.equal(picture.height, 30);
    assert.ok(picture.data instanceof Uint8ClampedArray);
    assert.equal(picture.data.length, 40 * 30 * 4);
    assert.equal(image.hasAlpha, true);
    const full = image.decode();
    assert.equal(full.width, image.width);
  } finally {
    image.close();
  }
});

test('extension blocks come back by tag, absent tags as null', () => {
  const file = fixtures().find((f) => f.endsWith('extensions.oskelt'));
  const image = oskelt.open(readFileSync(file));
  try {
    assert.deepEqual([...image.extension(0x0001)], [...Buffer.from('first')]);
    assert.deepEqual([...image.extension(0x0015)], [1, 2, 3]);
    const long = image.extension(0x7777);
    assert.equal(long.length, 200);
    long.forEach((b, i) => assert.equal(b, (7 * i + 1) % 256));
    assert.deepEqual([...image.extension(0x0002)], [...Buffer.from('last')]);
    assert.equal(image.extension(0x0003), null);
    assert.equal(image.extension(0x10000), null);
    assert.deepEqual(image.delays, [10, 20, 30]);
  } finally {
    image.close();
  }
});

test('bad requests throw OskeltError with the status name', () => {
  const image = oskelt.open(readFileSync(samples()[0]));
  const cases = [
    () => image.decode(image.frameCount),
    () => image.decode(0, { width: 0, height: 10 }),
    () => image.decode(0.5),
  ];
  for (const call of cases) {
    assert.throws(call, (e) => e instanceof OskeltError && e.status === 'STATUS_INVALID_REQUEST');
  }
  image.close();
  image.close();
  assert.throws(() => image.decode(0), (e) => e instanceof OskeltError && e.status === 'STATUS_INVALID_REQUEST');
  assert.throws(() => oskelt.open(new Uint8Array(10)),
    (e) => e instanceof OskeltError && e.status === 'STATUS_TRUNCATED' && e.code === 7);
  assert.throws(() => oskelt.open('not bytes'), TypeError);
});

test('a failed decode is worded by the library and logs its lines, not the console', () => {
  const image = oskelt.open(readFileSync(GARBAGE));
  const printed = [];
  const original = { log: console.log, error: console.error, warn: console.warn };
  Object.keys(original).forEach((k) => { console[k] = (...a) => printed.push(a.join(' ')); });
  let caught;
  try {
    image.decode(0);
  } catch (error) {
    caught = error;
  } finally {
    Object.assign(console, original);
    image.close();
  }
  assert.ok(caught instanceof OskeltError);
  assert.equal(caught.status, 'STATUS_DECODE_FAILED');
  assert.equal(caught.code, 5);
  // What failed, the library's sentence for the status, then its name.
  assert.match(caught.message, /^frame 0 could not be decoded: \S.{10,} \(STATUS_DECODE_FAILED\)$/);
  assert.deepEqual(caught.log, ['Error while decoding frame ', 'decode error']);
  assert.deepEqual(printed, []);
});

test('a module that is not the library fails to load instead of hanging', async () => {
  const { writeFileSync, mkdtempSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const { pathToFileURL } = await import('node:url');
  const dir = mkdtempSync(join(tmpdir(), 'oskelt-wasm-'));
  const name = Buffer.from('oskelt_missing');
  const modules = {
    // A valid module without exports: the runtime finds no memory in it.
    'empty.wasm': [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0],
    // One that imports a function nobody provides.
    'import.wasm': [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0,
      2, 8 + name.length, 1, 3, ...Buffer.from('env'), name.length, ...name, 0, 0],
  };
  for (const [file, bytes] of Object.entries(modules)) {
    writeFileSync(join(dir, file), Buffer.from(bytes));
    await assert.rejects(Oskelt.load({ wasmUrl: pathToFileURL(join(dir, file)) }), file);
  }
});
