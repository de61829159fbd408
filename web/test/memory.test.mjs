// Open, decode and close many times over: the heap in use comes back to the
// same number of bytes and the module's memory stops growing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { Oskelt } from '../oskelt.mjs';
import { fixtures, regressions, samples } from './support.mjs';

const oskelt = await Oskelt.load({ wasmUrl: new URL('../oskelt.wasm', import.meta.url) });

function cycle(bytes, frames, size) {
  const image = oskelt.open(bytes);
  try {
    for (let i = 0; i < frames; ++i) {
      image.decode(i % image.frameCount, size);
    }
  } finally {
    image.close();
  }
}

test('thousands of open/decode/close cycles leave the heap as they found it', () => {
  const files = [
    ...samples(),
    fixtures().find((f) => f.endsWith('extensions.oskelt')),
    fixtures().find((f) => f.endsWith('odd_animated_alpha.oskelt')),
  ].map((f) => readFileSync(f));
  const round = () => {
    for (const bytes of files) {
      cycle(bytes, 3, {});
      cycle(bytes, 2, { width: 37, height: 21 });
    }
  };
  round();
  const before = oskelt.memory();
  const rounds = 300;
  for (let i = 0; i < rounds; ++i) {
    round();
  }
  const after = oskelt.memory();
  assert.ok(rounds * files.length * 2 >= 2000);
  assert.equal(after.inUse, before.inUse, 'bytes in use');
  assert.equal(after.heapSize, before.heapSize, 'heap size');
});

test('failed opens and decodes free what they took', () => {
  const hostile = regressions().map((f) => readFileSync(f));
  const round = () => {
    for (const bytes of hostile) {
      try {
        cycle(bytes, 2, { width: 33, height: 17 });
      } catch (error) {
        if (error.name !== 'OskeltError') throw error;
      }
    }
  };
  round();
  const before = oskelt.memory();
  for (let i = 0; i < 20; ++i) {
    round();
  }
  assert.equal(oskelt.memory().inUse, before.inUse, 'bytes in use');
});

test('an image dropped without close is the caller\'s leak, close frees it', () => {
  const bytes = readFileSync(samples()[0]);
  const before = oskelt.memory().inUse;
  const image = oskelt.open(bytes);
  image.decode(0);
  assert.ok(oskelt.memory().inUse > before);
  image.close();
  assert.equal(oskelt.memory().inUse, before);
});
