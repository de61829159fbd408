// The viewer page: every dropped or picked file becomes a card with an
// <oskelt-image>, its size, frame count and delays, and for animations
// play/pause and frame stepping. A broken file's card shows the error; the
// page carries on with the others.
//
// index.html?open=URL,URL opens files by URL on load (the page's own tests use
// it), &paused starts animations paused, &scale=fit (the default: within the
// window, in device pixels, never enlarged), 1, 0.5 or 2 picks the decode
// size.
import { Oskelt } from './oskelt.mjs';
import './oskelt-image.mjs';

const images = document.getElementById('images');
const template = document.getElementById('card');
const status = document.getElementById('status');
const scaleSelect = document.getElementById('scale');
const params = new URLSearchParams(location.search);
if ([...scaleSelect.options].some((option) => option.value === params.get('scale'))) {
  scaleSelect.value = params.get('scale');
}

function describeDelays(delays) {
  const shown = delays.slice(0, 24).map((d) => (d === null ? '?' : `${d}`)).join(', ');
  return `delays (ms): ${shown}${delays.length > 24 ? `, … (${delays.length} in all)` : ''}`;
}

function applyScale(element) {
  const scale = Number(scaleSelect.value);
  if (scaleSelect.value === 'fit') {
    // Decoded straight to what the card can show: a large picture is never
    // decoded in full to be drawn small.
    const ratio = window.devicePixelRatio || 1;
    element.removeAttribute('width');
    element.removeAttribute('height');
    element.setAttribute('fit', `${Math.max(1, Math.round(window.innerWidth * 0.85 * ratio))}x` +
      `${Math.max(1, Math.round(window.innerHeight * 0.8 * ratio))}`);
  } else if (scale === 1 || element.imageWidth === 0) {
    element.removeAttribute('fit');
    element.removeAttribute('width');
    element.removeAttribute('height');
  } else {
    element.removeAttribute('fit');
    element.setAttribute('width', String(Math.max(1, Math.round(element.imageWidth * scale))));
    element.setAttribute('height', String(Math.max(1, Math.round(element.imageHeight * scale))));
  }
}

// Decodes at the size the scale asks for and refreshes the card's text.
function rescale(element) {
  applyScale(element);
  if (element.error === null) {
    element.dispatchEvent(new Event('load'));
  }
}

function addCard(name, bytesPromise) {
  const card = template.content.firstElementChild.cloneNode(true);
  const element = card.querySelector('oskelt-image');
  const info = card.querySelector('.info');
  const delays = card.querySelector('.delays');
  const controls = card.querySelector('.controls');
  const playButton = card.querySelector('.play');
  const frameLabel = card.querySelector('.frame');
  card.querySelector('.name').textContent = name;
  element.setAttribute('alt', name);
  applyScale(element); // before the first decode, so it is at the shown size
  if (params.has('paused')) {
    element.setAttribute('paused', '');
  }

  const showFrame = () => {
    frameLabel.textContent = `frame ${element.frame + 1} of ${element.frameCount}`;
    playButton.textContent = element.playing ? 'pause' : 'play';
  };
  element.addEventListener('load', () => {
    card.classList.remove('broken');
    info.textContent = `${element.imageWidth} × ${element.imageHeight}` +
      `, ${element.frameCount} frame${element.frameCount === 1 ? '' : 's'}` +
      `${element.hasAlpha ? ', alpha' : ''}` +
      (element.decodeSize.width !== element.imageWidth || element.decodeSize.height !== element.imageHeight
        ? `, shown at ${element.decodeSize.width} × ${element.decodeSize.height}` : '');
    delays.textContent = element.frameCount > 1 ? describeDelays(element.delays) : '';
    controls.hidden = element.frameCount < 2;
    card.dataset.state = 'loaded';
  });
  element.addEventListener('frame', showFrame);
  element.addEventListener('error', (event) => {
    card.classList.add('broken');
    card.dataset.state = 'error';
    info.textContent = `Cannot show this file: ${event.detail.message ?? String(event.detail)}`;
    playButton.textContent = 'play';
  });
  playButton.addEventListener('click', () => {
    if (element.playing) element.pause(); else element.play();
    showFrame();
  });
  card.querySelector('.prev').addEventListener('click', () => { element.step(-1); showFrame(); });
  card.querySelector('.next').addEventListener('click', () => { element.step(1); showFrame(); });

  images.prepend(card);
  bytesPromise
    .then(async (bytes) => {
      await element.load(bytes);
      if (scaleSelect.value !== '1' && scaleSelect.value !== 'fit' && element.error === null) {
        rescale(element);
      }
    })
    .catch((error) => {
      element.dispatchEvent(new CustomEvent('error', { detail: error }));
    });
}

function addFiles(files) {
  for (const file of files) {
    addCard(file.name, file.arrayBuffer().then((buffer) => new Uint8Array(buffer)));
  }
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`cannot fetch ${url}: HTTP ${response.status}`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

document.getElementById('pick').addEventListener('change', (event) => {
  addFiles(event.target.files);
  event.target.value = '';
});
scaleSelect.addEventListener('change', () => {
  for (const element of images.querySelectorAll('oskelt-image')) {
    if (element.error === null) {
      rescale(element);
    }
  }
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  addFiles(event.dataTransfer.files);
});

Oskelt.load().then(
  () => {
    status.textContent = 'Decoder ready. Files stay on this computer: they are decoded in the page.';
    for (const url of (params.get('open') ?? '').split(',').filter(Boolean).reverse()) {
      addCard(url.split('/').pop(), fetchBytes(url));
    }
  },
  (error) => {
    status.textContent = `The decoder did not load: ${error.message}`;
  },
);
