// The module in a real browser: headless chromium opens a page that decodes
// every sample and image fixture and writes sizes and a SHA-256 of each
// frame's RGBA bytes into its DOM, read back with --dump-dom and compared
// with the native library's decode, and an <oskelt-image> on the page shows
// the native pixels on its canvas. Then a screenshot of the viewer showing
// an animation with alpha (out/web-viewer.png unless OSKELT_SCREENSHOT says).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';

import { Oskelt } from '../oskelt.mjs';
import { serve } from './static-server.mjs';
import {
  fixtures, hasChromium, nameOf, nativeDecode, pageResult, root, runChromium, samples,
} from './support.mjs';

const skip = hasChromium() ? false : 'chromium is not installed';
let site = null;

before(async () => {
  if (!skip) {
    site = await serve(root);
  }
});
after(() => site?.server.close());

const urlOf = (file) => `/${relative(root, file)}`;

test('chromium decodes every sample and fixture as the native library does', { skip }, async () => {
  const files = [...samples(), ...fixtures()];
  const still = samples().find((f) => f.endsWith('still.oskelt'));
  const page = `${site.origin}/web/test/browser/decode-page.html?files=${files.map(urlOf).join(',')}` +
    `&element=${urlOf(still)}&fit=${urlOf(still)}`;
  const result = pageResult(await runChromium(page, ['--dump-dom']));
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.files.length, files.length);
  result.files.forEach((seen, i) => {
    const name = nameOf(files[i]);
    const native = nativeDecode(files[i], 0, 0, 1 << 16);
    assert.equal(seen.width, native.width, `${name} width`);
    assert.equal(seen.height, native.height, `${name} height`);
    assert.equal(seen.frameCount, native.frameCount, `${name} frames`);
    assert.equal(seen.imageData, true, `${name}: decode gives the page's ImageData`);
    assert.deepEqual(seen.frames, native.pixels.map((p) => createHash('sha256').update(p).digest('hex')),
      `${name}: SHA-256 of every frame`);
  });
  // The element on a page: its canvas holds the native frame 0.
  const [shown] = result.elements;
  const native = nativeDecode(still, 0, 0, 1);
  assert.equal(shown.width, native.width);
  assert.equal(shown.height, native.height);
  assert.equal(shown.frameCount, native.frameCount);
  assert.equal(shown.frame0, createHash('sha256').update(native.pixels[0]).digest('hex'),
    '<oskelt-image> canvas equals the native frame 0');
  // fit="40x40": the largest size within the box with the image's aspect,
  // decoded at that size; an image to assistive technology, busy while it
  // loads; a broken file shows its message and is no longer busy.
  const [fitted] = result.fitted;
  const scale = Math.min(40 / native.width, 40 / native.height, 1);
  assert.deepEqual([fitted.width, fitted.height],
    [Math.round(native.width * scale), Math.round(native.height * scale)]);
  assert.ok(fitted.width === 40 || fitted.height === 40);
  assert.equal(fitted.role, 'img');
  assert.equal(fitted.label, 'a test picture');
  assert.equal(fitted.canvasHidden, 'true');
  assert.equal(fitted.busyWhileLoading, 'true');
  assert.equal(fitted.loadingShown, true);
  assert.equal(fitted.busyAfter, null);
  assert.equal(fitted.loadingAfter, false);
  assert.equal(fitted.brokenBusy, null);
  // The element shows what the interface throws for the same bytes (the
  // page's own decode-page.mjs feeds it a header cut short).
  const oskelt = await Oskelt.load();
  const cutHeader = new Uint8Array([79, 83, 75, 69, 76, 84, 0, 0, 0, 0]);
  assert.throws(() => oskelt.open(cutHeader), (e) => e.message === fitted.brokenMessage,
    fitted.brokenMessage);
});

test('screenshot of the viewer with an animation with alpha', { skip }, async () => {
  const shot = process.env.OSKELT_SCREENSHOT ?? join(root, 'out', 'web-viewer.png');
  mkdirSync(dirname(shot), { recursive: true });
  const open = ['/samples/animated_alpha.oskelt',
    '/tests/fixtures/regressions/handmade_garbage_payload.oskelt', '/samples/still.oskelt'].join(',');
  const page = `${site.origin}/web/test/browser/viewer-shot.html?scale=2&open=${open}`;
  await runChromium(page, [`--screenshot=${shot}`, '--window-size=1100,900']);
  assert.ok(existsSync(shot) && statSync(shot).size > 1000, `no screenshot at ${shot}`);
  const png = readFileSync(shot);
  assert.equal(png.readUInt32BE(16), 1100, 'screenshot width');
  assert.equal(png.readUInt32BE(20), 900, 'screenshot height');
});
