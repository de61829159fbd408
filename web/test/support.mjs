// Shared by the node tests: where things are, the native decode (a small C
// host of the native shared library, compiled on first use) and the same
// decode through the JavaScript interface, in one comparable form.
import { execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';

export const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
export const root = dirname(webDir);
// The native build whose libOskeltDec.so the JavaScript decode is compared
// with (scripts/test.sh builds it first).
export const nativeBuild = process.env.OSKELT_NATIVE_BUILD ?? join(root, 'out', 'build-release');

// Frames decoded per file at most (hostile files announce up to 65535).
export const FRAME_LIMIT = 64;

export function listFiles(dir, suffix) {
  return readdirSync(join(root, dir))
    .filter((name) => name.endsWith(suffix))
    .sort()
    .map((name) => join(root, dir, name));
}

export const samples = () => listFiles('samples', '.oskelt');
export const fixtures = () => listFiles('tests/fixtures/images', '.oskelt');
export const regressions = () => listFiles('tests/fixtures/regressions', '.oskelt');

let workDir = null;
let host = null;

function scratch() {
  if (workDir === null) {
    workDir = mkdtempSync(join(tmpdir(), 'oskelt-web-test-'));
    process.on('exit', () => rmSync(workDir, { recursive: true, force: true }));
  }
  return workDir;
}

function nativeHost() {
  if (host === null) {
    const library = join(nativeBuild, 'libOskeltDec.so');
    if (!existsSync(library)) {
      throw new Error(`no native library at ${library}: build it first (or set OSKELT_NATIVE_BUILD)`);
    }
    host = join(scratch(), 'native-decode');
    execFileSync('cc', ['-std=c99', '-O1', '-Wall', '-Wextra', '-Werror',
      join(webDir, 'test', 'native-decode.c'), `-I${join(root, 'include')}`,
      library, `-Wl,-rpath,${nativeBuild}`, '-o', host]);
  }
  return host;
}

let runs = 0;

// The native library's decode of frames 0.. of a file at width x height (0
// for the image's size): { open, width, height, imageType, frameCount,
// delays: [[status, delay]...], frames: [[status, delay]...], pixels: [Buffer|null] }.
export function nativeDecode(file, width = 0, height = 0, frames = FRAME_LIMIT) {
  const out = join(scratch(), `run-${++runs}`);
  execFileSync('mkdir', ['-p', out]);
  execFileSync(nativeHost(), [file, String(width), String(height), String(frames), out],
    { stdio: ['ignore', 'ignore', 'pipe'] }); // the library's diagnostics: shown when the host fails
  const result = JSON.parse(readFileSync(join(out, 'result.json'), 'utf8'));
  result.pixels = (result.frames ?? []).map(([status], i) =>
    (status === 0 ? readFileSync(join(out, `frame-${i}.rgba`)) : null));
  rmSync(out, { recursive: true, force: true });
  return result;
}

const STATUS_CODES = {
  STATUS_INVALID_REQUEST: 2,
  STATUS_BAD_FORMAT: 3,
  STATUS_UNSUPPORTED: 4,
  STATUS_DECODE_FAILED: 5,
  STATUS_TRUNCATED: 7,
  STATUS_CODEC_FAILED: 8,
};

// Rethrows anything but an OskeltError whose status name matches its code.
export function statusOf(error) {
  if (error?.name !== 'OskeltError' || STATUS_CODES[error.status] !== error.code) {
    throw error;
  }
  return error.code;
}

// The same decode through the JavaScript interface, in nativeDecode's form.
// Delays are compared through image.delays, which holds null where the
// native delay query fails.
export function jsDecode(oskelt, file, width = 0, height = 0, frames = FRAME_LIMIT) {
  let image;
  try {
    image = oskelt.open(readFileSync(file));
  } catch (error) {
    return { open: statusOf(error) };
  }
  try {
    const size = width > 0 ? { width, height } : {};
    const result = {
      open: 0, width: image.width, height: image.height, imageType: image.imageType,
      frameCount: image.frameCount, delays: image.delays, frames: [], pixels: [],
    };
    const count = Math.min(frames, image.frameCount);
    for (let i = 0; i < count; ++i) {
      try {
        const picture = image.decode(i, size);
        result.frames.push([0, image.animated ? image.delays[i] : 0]);
        result.pixels.push(Buffer.from(picture.data.buffer, picture.data.byteOffset,
          picture.data.byteLength));
      } catch (error) {
        result.frames.push([statusOf(error), -1]);
        result.pixels.push(null);
      }
    }
    return result;
  } finally {
    image.close();
  }
}

export const nameOf = (file) => basename(file);

// The browser: Debian's chromium, headless, with a profile of its own that
// is removed afterwards. Resolves to its standard output.
export const chromiumBinary = process.env.OSKELT_CHROMIUM ?? 'chromium';

export function hasChromium() {
  try {
    execFileSync(chromiumBinary, ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

export function runChromium(url, args = [], timeoutMs = 120000) {
  const profile = mkdtempSync(join(tmpdir(), 'oskelt-chromium-'));
  return new Promise((resolve, reject) => {
    // As root (CI) chromium needs --no-sandbox; containers have a small /dev/shm.
    execFile(chromiumBinary, ['--headless=new', '--no-sandbox', '--disable-gpu',
      '--disable-dev-shm-usage', '--no-first-run', '--disable-extensions',
      `--user-data-dir=${profile}`, ...args, url],
    { timeout: timeoutMs, maxBuffer: 64 << 20, env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: '' } },
    (error, stdout) => {
      rmSync(profile, { recursive: true, force: true });
      if (error) reject(error); else resolve(stdout);
    });
  });
}

// What decode-page.html wrote into #result.
export function pageResult(dom) {
  const match = /<pre id="result">([^<]*)<\/pre>/.exec(dom);
  if (match === null) {
    throw new Error(`no result in the page:\n${dom.slice(0, 2000)}`);
  }
  return JSON.parse(match[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
}
