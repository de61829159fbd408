// Decodes the files named in the page's query through the module, as a page
// would, and writes what it saw into #result for the test to read back.
import { Oskelt } from '../../oskelt.mjs';
import { timeDecode } from '../../bench/decode-timing.mjs';
import '../../oskelt-image.mjs';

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
  for (const timedFrame of (params.get('time') ?? '').split(',').filter(Boolean)) {
    const [url, frame] = timedFrame.split(':');
    const bytes = await fetchBytes(url);
    timeDecode(oskelt, bytes, frame, 2);
    timings.push({ url, frame, ms: timeDecode(oskelt, bytes, frame, 15) });
  }
  const elements = [];
  for (const url of (params.get('element') ?? '').split(',').filter(Boolean)) {
    elements.push(await showInElement(url));
  }
  const fitted = [];
  for (const url of (params.get('fit') ?? '').split(',').filter(Boolean)) {
    fitted.push(await fitInElement(url));
  }
  return { files, timings, elements, fitted, memory: oskelt.memory() };
}

// An <oskelt-image src=URL> as another page would have it: its frame 0 read
// back from its canvas (exact for opaque pixels; the canvas keeps
// semi-transparent ones premultiplied).
async function showInElement(url) {
  const element = document.createElement('oskelt-image');
  element.setAttribute('paused', '');
  const shown = new Promise((resolve, reject) => {
    element.addEventListener('load', resolve, { once: true });
    element.addEventListener('error', (event) => reject(event.detail), { once: true });
  });
  element.setAttribute('src', url);
  document.body.append(element);
  await shown;
  const canvas = element.shadowRoot.querySelector('canvas');
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  return { url, width: canvas.width, height: canvas.height, frameCount: element.frameCount,
    frame0: await sha256(pixels) };
}

// An <oskelt-image fit="40x40" alt=...>: the size it decoded to and what it
// tells assistive technology, before and after loading; then the same for a
// file it cannot show.
async function fitInElement(url) {
  const element = document.createElement('oskelt-image');
  element.setAttribute('paused', '');
  element.setAttribute('fit', '40x40');
  element.setAttribute('alt', 'a test picture');
  const shown = new Promise((resolve, reject) => {
    element.addEventListener('load', resolve, { once: true });
    element.addEventListener('error', (event) => reject(event.detail), { once: true });
  });
  element.setAttribute('src', url);
  document.body.append(element);
  const busyWhileLoading = element.getAttribute('aria-busy');
  const loadingShown = !element.shadowRoot.querySelector('.loading').hidden;
  await shown;
  const broken = document.createElement('oskelt-image');
  const failed = new Promise((resolve) => broken.addEventListener('error', resolve, { once: true }));
  document.body.append(broken);
  broken.load(new Uint8Array([79, 83, 75, 69, 76, 84, 0, 0, 0, 0]));
  await failed;
  return {
    url, width: element.decodeSize.width, height: element.decodeSize.height,
    role: element.getAttribute('role'), label: element.getAttribute('aria-label'),
    canvasHidden: element.shadowRoot.querySelector('canvas').getAttribute('aria-hidden'),
    busyWhileLoading, loadingShown, busyAfter: element.getAttribute('aria-busy'),
    loadingAfter: !element.shadowRoot.querySelector('.loading').hidden,
    brokenMessage: broken.shadowRoot.querySelector('.error').textContent,
    brokenBusy: broken.getAttribute('aria-busy'),
  };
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
