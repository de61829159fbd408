// <oskelt-image>: shows an Oskelt image on a page.
//
//   <script type="module" src="oskelt-image.mjs"></script>
//   <oskelt-image src="picture.oskelt"></oskelt-image>
//
// Attributes: src (the file's URL), width and height (decode size; the
// image's own size when absent, the other side keeping the aspect when only
// one is given), fit="WxH" (the largest size within W x H that keeps the
// aspect, never larger than the image: a large picture is decoded straight
// to the size it is shown at), alt (the text assistive technology reads; the
// element is an image to it), paused (animations start paused). Animations play with their
// delays taken as milliseconds and loop. Transparent pixels show the page
// behind the element unless the checkerboard attribute asks for one.
//
// Script use: element.load(bytes) shows bytes already in memory; play(),
// pause(), step(+1 / -1) and the frame, frameCount, delays, imageWidth,
// imageHeight, hasAlpha, playing and error properties. Events: 'load' (the
// image is open and frame 0 shown), 'frame' (detail: the frame index shown)
// and 'error' (detail: the error); a failed file shows its message in place.
// While a file is fetched and decoded the element says "Loading…" (part
// "loading") and is aria-busy.
import { Oskelt } from './oskelt.mjs';

const style = `
  :host { display: inline-block; position: relative; }
  canvas { display: block; max-width: 100%; height: auto; }
  :host([checkerboard]) canvas {
    background-color: #fff;
    background-image:
      linear-gradient(45deg, #ccc 25%, transparent 25%, transparent 75%, #ccc 75%),
      linear-gradient(45deg, #ccc 25%, transparent 25%, transparent 75%, #ccc 75%);
    background-size: 16px 16px;
    background-position: 0 0, 8px 8px;
  }
  .error { font: 0.9em monospace; color: #b00020; padding: 0.5em; border: 1px dashed #b00020; }
  .loading { font: 0.9em sans-serif; color: #666; padding: 0.5em; }
  [hidden] { display: none; }
`;

// Shortest time a frame stays on screen, whatever its delay.
const MIN_FRAME_MS = 10;

export class OskeltImageElement extends HTMLElement {
  static get observedAttributes() {
    return ['src', 'width', 'height', 'fit', 'alt'];
  }

  #canvas;
  #message;
  #loading;
  #image = null;
  #frame = -1;
  #timer = 0;
  #playing = false;
  #generation = 0;
  #size = null;
  #bytes = null;
  #reopen = false;
  error = null;

  constructor() {
    super();
    const shadow = this.attachShadow({ mode: 'open' });
    shadow.innerHTML = `<style>${style}</style>` +
      '<canvas part="canvas" width="0" height="0" aria-hidden="true"></canvas>' +
      '<div class="loading" part="loading" hidden>Loading…</div>' +
      '<div class="error" part="error" hidden></div>';
    this.#canvas = shadow.querySelector('canvas');
    this.#loading = shadow.querySelector('.loading');
    this.#message = shadow.querySelector('.error');
  }

  attributeChangedCallback(name, before, after) {
    if (before === after) {
      return;
    }
    if (name === 'alt') {
      this.#label();
    } else if (name === 'src') {
      this.#loadUrl(after);
    } else if (this.#image !== null) {
      this.#resize();
    }
  }

  // An element taken out of the page frees its decoder (the module's heap is
  // not garbage-collected) unless it is put back at once, as a move does;
  // put back later, it opens its image again.
  disconnectedCallback() {
    this.#stop();
    queueMicrotask(() => {
      if (!this.isConnected && this.#image !== null) {
        this.#close();
        this.#reopen = true;
      }
    });
  }

  connectedCallback() {
    if (!this.hasAttribute('role')) {
      this.setAttribute('role', 'img');
    }
    this.#label();
    if (this.#reopen) {
      this.#reopen = false;
      this.load(this.#bytes);
    } else if (this.#image !== null && this.#image.animated && !this.hasAttribute('paused')) {
      this.play();
    }
  }

  get frame() { return this.#frame; }
  get frameCount() { return this.#image?.frameCount ?? 0; }
  get delays() { return this.#image?.delays ?? []; }
  get imageWidth() { return this.#image?.width ?? 0; }
  get imageHeight() { return this.#image?.height ?? 0; }
  get hasAlpha() { return this.#image?.hasAlpha ?? false; }
  get playing() { return this.#playing; }
  get decodeSize() { return this.#size; }

  async #loadUrl(url) {
    if (!url) {
      return;
    }
    const generation = ++this.#generation;
    this.#busy(true);
    try {
      const response = await fetch(new URL(url, document.baseURI));
      if (!response.ok) {
        throw new Error(`cannot fetch ${url}: HTTP ${response.status}`);
      }
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (generation === this.#generation) {
        await this.load(bytes);
      }
    } catch (error) {
      if (generation === this.#generation) {
        this.#fail(error);
      }
    }
  }

  // Shows the image held in bytes (replacing whatever was shown).
  async load(bytes) {
    const generation = ++this.#generation;
    this.#close();
    this.#busy(true);
    let oskelt;
    try {
      oskelt = await Oskelt.load();
    } catch (error) {
      this.#fail(error);
      return;
    }
    if (generation !== this.#generation) {
      return;
    }
    try {
      this.#bytes = bytes;
      this.#image = oskelt.open(bytes);
      this.error = null;
      this.#message.hidden = true;
      this.#canvas.hidden = false;
      if (!this.#resize()) {
        return;
      }
      this.#busy(false);
      this.#label();
      this.dispatchEvent(new Event('load'));
      if (this.#image.animated && !this.hasAttribute('paused') && this.isConnected) {
        this.play();
      }
    } catch (error) {
      this.#fail(error);
    }
  }

  play() {
    if (this.#image === null || !this.#image.animated || this.#playing) {
      return;
    }
    this.#playing = true;
    this.#schedule();
  }

  pause() {
    this.#stop();
  }

  // Shows the frame `by` frames on (or back), wrapping at either end.
  step(by = 1) {
    if (this.#image === null) {
      return;
    }
    this.pause();
    const n = this.#image.frameCount;
    this.#show((((this.#frame + by) % n) + n) % n);
  }

  #schedule() {
    const delay = this.#image.delays[this.#frame] ?? 0;
    this.#timer = setTimeout(() => {
      this.#timer = 0;
      if (!this.#playing) {
        return;
      }
      if (this.#show((this.#frame + 1) % this.#image.frameCount)) {
        this.#schedule();
      }
    }, Math.max(delay, MIN_FRAME_MS));
  }

  #stop() {
    this.#playing = false;
    if (this.#timer !== 0) {
      clearTimeout(this.#timer);
      this.#timer = 0;
    }
  }

  #resize() {
    const image = this.#image;
    const w = parseInt(this.getAttribute('width') ?? '', 10);
    const h = parseInt(this.getAttribute('height') ?? '', 10);
    let width = image.width;
    let height = image.height;
    const box = /^(\d+)x(\d+)$/.exec(this.getAttribute('fit') ?? '');
    if (box && Number(box[1]) > 0 && Number(box[2]) > 0) {
      const scale = Math.min(Number(box[1]) / width, Number(box[2]) / height, 1);
      [width, height] = [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
    } else if (w > 0 && h > 0) {
      [width, height] = [w, h];
    } else if (w > 0) {
      [width, height] = [w, Math.max(1, Math.round((image.height * w) / image.width))];
    } else if (h > 0) {
      [width, height] = [Math.max(1, Math.round((image.width * h) / image.height)), h];
    }
    this.#size = { width, height };
    this.#canvas.width = width;
    this.#canvas.height = height;
    return this.#show(Math.max(this.#frame, 0));
  }

  // Decodes and draws one frame; false (after showing the error) when the
  // library refuses it.
  #show(index) {
    try {
      const pixels = this.#image.decode(index, this.#size);
      this.#canvas.getContext('2d').putImageData(pixels, 0, 0);
      this.#frame = index;
      this.dispatchEvent(new CustomEvent('frame', { detail: index }));
      return true;
    } catch (error) {
      this.#fail(error);
      return false;
    }
  }

  // Said while the file is fetched and decoded: large files take a while.
  #busy(on) {
    this.#loading.hidden = !on;
    if (on) {
      this.setAttribute('aria-busy', 'true');
    } else {
      this.removeAttribute('aria-busy');
    }
  }

  // What assistive technology reads: the alt text, else the image's size.
  #label() {
    const alt = this.getAttribute('alt');
    if (alt !== null) {
      this.setAttribute('aria-label', alt);
    } else if (this.#image !== null) {
      this.setAttribute('aria-label', `Oskelt image, ${this.#image.width} by ${this.#image.height}`);
    }
  }

  #fail(error) {
    this.#stop();
    this.#busy(false);
    this.error = error;
    this.#message.textContent = String(error.message ?? error);
    this.#message.hidden = false;
    this.#canvas.hidden = this.#frame < 0;
    this.dispatchEvent(new CustomEvent('error', { detail: error }));
  }

  #close() {
    this.#stop();
    this.#image?.close();
    this.#image = null;
    this.#frame = -1;
  }
}

if (!customElements.get('oskelt-image')) {
  customElements.define('oskelt-image', OskeltImageElement);
}
