// web/ as an npm package: `npm pack` makes a tarball that `npm install
// ./oskelt-*.tgz` in an empty project takes offline; the project then decodes
// as the native library does from node (import 'oskelt') and from a page
// without a bundler (an import map naming node_modules/oskelt/oskelt.mjs),
// and its TypeScript declarations type a consumer, strictly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { serve } from './static-server.mjs';
import { hasChromium, nativeDecode, pageResult, root, runChromium, webDir } from './support.mjs';

const sample = join(root, 'samples', 'animated_alpha.oskelt');
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const run = (command, args, cwd) =>
  execFileSync(command, args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

let work = null;
let project = null;
let tarball = null;

before(() => {
  work = mkdtempSync(join(tmpdir(), 'oskelt-npm-'));
  // --json: the tarball's name and file list, as npm reports them.
  const [packed] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', work], webDir));
  tarball = packed;
  project = join(work, 'project');
  execFileSync('mkdir', ['-p', project]);
  writeFileSync(join(project, 'package.json'),
    JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
  run('npm', ['install', '--offline', '--no-audit', '--no-fund', join(work, packed.filename)],
    project);
  copyFileSync(sample, join(project, 'sample.oskelt'));
});
after(() => rmSync(work, { recursive: true, force: true }));

test('the tarball holds the module with its .wasm beside it, the types and no tests', () => {
  const version = /project\(OskeltDec VERSION ([0-9.]+)/
    .exec(readFileSync(join(root, 'CMakeLists.txt'), 'utf8'))[1];
  assert.equal(tarball.version, version, 'web/package.json has the library\'s version');
  const files = tarball.files.map((f) => f.path).sort();
  assert.deepEqual(files, ['README.md', 'oskelt-image.d.ts', 'oskelt-image.mjs', 'oskelt.d.ts',
    'oskelt.mjs', 'oskelt.wasm', 'package.json']);
});

test('node: the installed package decodes as the native library does', () => {
  writeFileSync(join(project, 'decode.mjs'), `
    import { readFileSync } from 'node:fs';
    import { createHash } from 'node:crypto';
    import { Oskelt } from 'oskelt';
    const image = (await Oskelt.load()).open(readFileSync('sample.oskelt'));
    const frames = [];
    for (let i = 0; i < image.frameCount; ++i) {
      frames.push(createHash('sha256').update(image.decode(i).data).digest('hex'));
    }
    console.log(JSON.stringify({ width: image.width, delays: image.delays, frames }));
  `);
  const seen = JSON.parse(run('node', ['decode.mjs'], project));
  const native = nativeDecode(sample);
  assert.equal(seen.width, native.width);
  assert.deepEqual(seen.delays, native.delays.map(([, delay]) => delay));
  assert.deepEqual(seen.frames, native.pixels.map(sha256));
});

const tsc = spawnSync('tsc', ['--version']).status === 0 ? false : 'tsc is not installed';

test('TypeScript: the declarations type a strict consumer and refuse a wrong one', { skip: tsc }, () => {
  const options = ['--noEmit', '--strict', '--module', 'nodenext', '--moduleResolution',
    'nodenext', '--target', 'es2022', '--lib', 'es2022,dom'];
  writeFileSync(join(project, 'good.ts'), `
    import { Oskelt, OskeltError, type OskeltImage, type RgbaImage } from 'oskelt';
    import { OskeltImageElement } from 'oskelt/element';
    export async function thumbnail(bytes: Uint8Array): Promise<RgbaImage> {
      const image: OskeltImage = (await Oskelt.load({ wasmUrl: '/oskelt.wasm' })).open(bytes);
      try {
        const delay: number | null = image.delays[0];
        const block: Uint8Array | null = image.extension(0x0100);
        void delay; void block;
        return image.decode(0, { width: 64 });
      } catch (error) {
        if (error instanceof OskeltError) { const name: string = error.status; void name; }
        throw error;
      } finally {
        image.close();
      }
    }
    const element: OskeltImageElement | null = document.querySelector('oskelt-image');
    element?.step(-1);
  `);
  run('tsc', [...options, 'good.ts'], project);
  // A consumer that misuses the interface fails, so the declarations are
  // what tsc read (an untyped module would let this through as any).
  writeFileSync(join(project, 'bad.ts'), `
    import { Oskelt } from 'oskelt';
    const runtime = await Oskelt.load();
    const width: string = runtime.open(new Uint8Array(0)).width;
    export { width };
  `);
  const bad = spawnSync('tsc', [...options, 'bad.ts'], { cwd: project, encoding: 'utf8' });
  assert.notEqual(bad.status, 0);
  assert.match(bad.stdout, /bad\.ts.*TS2322/);
});

const chromium = hasChromium() ? false : 'chromium is not installed';
let site = null;
before(async () => {
  if (!chromium) {
    site = await serve(project);
  }
});
after(() => site?.server.close());

test('a page without a bundler: an import map names the installed module', { skip: chromium }, async () => {
  writeFileSync(join(project, 'index.html'), `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>npm package check</title>
<script type="importmap">{ "imports": { "oskelt": "./node_modules/oskelt/oskelt.mjs",
  "oskelt/element": "./node_modules/oskelt/oskelt-image.mjs" } }</script></head>
<body><pre id="result">pending</pre><img src="/__hold" alt="" hidden>
<oskelt-image src="sample.oskelt" paused></oskelt-image>
<script type="module">
import { Oskelt } from 'oskelt';
import 'oskelt/element';
const out = document.getElementById('result');
const hex = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
  .map((b) => b.toString(16).padStart(2, '0')).join('');
try {
  const bytes = new Uint8Array(await (await fetch('sample.oskelt')).arrayBuffer());
  const image = (await Oskelt.load()).open(bytes);
  const frames = [];
  for (let i = 0; i < image.frameCount; ++i) frames.push(await hex(image.decode(i).data));
  const element = document.querySelector('oskelt-image');
  if (element.frame < 0) await new Promise((resolve) => element.addEventListener('load', resolve));
  out.textContent = JSON.stringify({ frames, element: element.frameCount,
    imageData: image.decode(0) instanceof ImageData });
} catch (error) {
  out.textContent = JSON.stringify({ error: String(error) });
}
fetch('/__release');
</script></body></html>`);
  const result = pageResult(await runChromium(`${site.origin}/index.html`, ['--dump-dom']));
  assert.equal(result.error, undefined, result.error);
  const native = nativeDecode(sample);
  assert.deepEqual(result.frames, native.pixels.map(sha256));
  assert.equal(result.element, native.frameCount, '<oskelt-image> from the package opened the file');
  assert.equal(result.imageData, true);
});
