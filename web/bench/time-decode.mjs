// Decode times of the WebAssembly module in node and in chromium against the
// native library (single-threaded, as the library always is), on the same
// machine in one run: the 1920x1080 still, the first frame of the 640x480
// animation, and that animation decoded in order (time per frame). Each time
// is the median of 15 decodes after 2 warm-up decodes; each case is measured
// in five alternating rounds and the fastest round is kept, so that other
// load on the machine disturbs the comparison as little as possible.
//
//   node web/bench/time-decode.mjs     (after scripts/build-wasm.sh and a
//                                       native build in out/build-release)
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';

import { Oskelt } from '../oskelt.mjs';
import { timeDecode } from './decode-timing.mjs';
import { serve } from '../test/static-server.mjs';
import { nativeBuild, pageResult, root, runChromium, webDir } from '../test/support.mjs';

const cases = [
  { name: '1920x1080 still', file: 'tests/fixtures/images/still_1080.oskelt', frame: '0' },
  { name: '640x480 animation, frame 0', file: 'tests/fixtures/images/animated_640.oskelt', frame: '0' },
  { name: '640x480 animation, per frame in order', file: 'tests/fixtures/images/animated_640.oskelt', frame: 'all' },
];
const RUNS = 15;
const ROUNDS = 5;

const host = join(root, 'out', 'native-time');
execFileSync('cc', ['-std=c99', '-O2', '-Wall', '-Wextra', '-Werror',
  join(webDir, 'bench', 'native-time.c'), `-I${join(root, 'include')}`,
  join(nativeBuild, 'libOskeltDec.so'), `-Wl,-rpath,${nativeBuild}`, '-o', host]);

const native = (c) => Number(execFileSync(host, [join(root, c.file), c.frame, String(RUNS)]));

const oskelt = await Oskelt.load();
const node = (c) => {
  const bytes = readFileSync(join(root, c.file));
  timeDecode(oskelt, bytes, c.frame, 2);
  return timeDecode(oskelt, bytes, c.frame, RUNS);
};

const site = await serve(root);
async function chromium() {
  const timedFrames = cases.map((c) => `/${c.file}:${c.frame}`).join(',');
  // A headless renderer counts as a background one; keep it at full speed.
  const dom = await runChromium(`${site.origin}/web/test/browser/decode-page.html?time=${timedFrames}`,
    ['--dump-dom', '--disable-renderer-backgrounding']);
  return pageResult(dom).timings.map((t) => t.ms);
}

const best = cases.map(() => ({ native: Infinity, node: Infinity, chromium: Infinity }));
for (let round = 0; round < ROUNDS; ++round) {
  cases.forEach((c, i) => { best[i].native = Math.min(best[i].native, native(c)); });
  cases.forEach((c, i) => { best[i].node = Math.min(best[i].node, node(c)); });
  (await chromium()).forEach((ms, i) => { best[i].chromium = Math.min(best[i].chromium, ms); });
}
site.server.close();

const f = (ms) => ms.toFixed(1);
console.log('| decode (RGBA at image size) | native | node | chromium | node / native | chromium / native |');
console.log('|---|---|---|---|---|---|');
cases.forEach((c, i) => {
  const b = best[i];
  console.log(`| ${c.name} | ${f(b.native)} ms | ${f(b.node)} ms | ${f(b.chromium)} ms | ` +
    `${(b.node / b.native).toFixed(2)} | ${(b.chromium / b.native).toFixed(2)} |`);
});
console.log();
console.log('| file | plain | gzip -9 |');
console.log('|---|---|---|');
for (const name of ['oskelt.wasm', 'oskelt.mjs']) {
  const bytes = readFileSync(join(webDir, name));
  console.log(`| ${name} | ${statSync(join(webDir, name)).size} B | ${gzipSync(bytes, { level: 9 }).length} B |`);
}
