// Decodes the files named in the page's query through the module, as a page
// would, and writes what it saw into #result for the test to read back.
import { Oskelt } from '../../oskelt.mjs';

const params = new URLSearchParams(location.search);
const result = document.getElementById('result');

async function sha256(bytes) {
  const digest = await crypto.subtle.digest('SHA-256', bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`${url}: HTTP ${response.status}`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

// Median of `runs` decodes of one frame, each from a fresh image (so that
// frame n costs what a first look at it costs: frames 0 to n); for frame
// 'all', every frame in order, per frame.
function timeDecode(oskelt, bytes, frame, runs) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const image = oskelt.open(bytes);
    const start = performance.now();
    if (frame === 'all') {
      for (let f = 0; f < image.frameCount; ++f) image.decode(f);
    } else {
      image.decode(Number(frame));
    }
    times.push((performance.now() - start) / (frame === 'all' ? image.frameCount : 1));
    image.close();
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

async function run() {
  const oskelt = await Oskelt.load();
  const files = [];
  for (const url of (params.get('files') ?? '').split(',').filter(Boolean)) {
    const image = oskelt.open(await fetchBytes(url));
    const frames = [];
    try {
      for (let i = 0; i < image.frameCount; ++i) {
        const picture = image.decode(i);
        frames.push(await sha256(picture.data));
      }
      files.push({ url, width: image.width, height: image.height, frameCount: image.frameCount,
        hasAlpha: image.hasAlpha, delays: image.delays, imageData: picture0IsImageData(image), frames });
    } finally {
      image.close();
    }
  }
  const timings = [];
  for (const spec of (params.get('time') ?? '').split(',').filter(Boolean)) {
    const [url, frame] = spec.split(':');
    const bytes = await fetchBytes(url);
    timeDecode(oskelt, bytes, frame, 2);
    timings.push({ url, frame, ms: timeDecode(oskelt, bytes, frame, 15) });
  }
  return { files, timings, memory: oskelt.memory() };
}

function picture0IsImageData(image) {
  return image.decode(0, { width: 2, height: 2 }) instanceof ImageData;
}

try {
  result.textContent = JSON.stringify(await run());
} catch (error) {
  result.textContent = JSON.stringify({ error: `${error.name}: ${error.message}` });
}
fetch('/__release');
