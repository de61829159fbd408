// The JavaScript interface of the WebAssembly build. The build appends this
// file to the runtime emscripten generates (createOskeltRuntime), so that
// oskelt.mjs is a single ES module next to oskelt.wasm.
//
//   import { Oskelt } from './oskelt.mjs';
//   const oskelt = await Oskelt.load();
//   const image = oskelt.open(bytes);            // Uint8Array or ArrayBuffer
//   const pixels = image.decode(0, { width: 320, height: 240 }); // ImageData
//   image.close();

const STATUS_OK = 0;
const STATUS_INVALID_REQUEST = 2;
const STATUS_UNSUPPORTED = 4;
const STATUS_CODEC_FAILED = 8;

const FIELD_WIDTH = 0;
const FIELD_HEIGHT = 1;
const FIELD_TYPE = 2;
const FIELD_FRAMES = 3;
const FIELD_STILL_FRAME_BOUND = 5;
const IMAGE_TYPES_ANIMATED = new Set([3, 4]);

// The longest side the library decodes a frame to: a request for a larger one
// fails with STATUS_UNSUPPORTED, which is then worded as the tool words it.
const MAX_SIDE = 65534;

// Largest RGBA frame the interface asks the heap for (the heap of a 32-bit
// WebAssembly module ends at 4 GiB; a typed array view at 2 GiB).
const MAX_FRAME_BYTES = 0x7fffffff;

// A failed call. status is the library's status name (STATUS_TRUNCATED, ...)
// or OUT_OF_MEMORY when the heap could not hold the file or the frame; code is
// the library's number (null for OUT_OF_MEMORY); log holds the lines the
// library wrote through its logger during the call (its HEVC decoder's own
// lines are silenced).
export class OskeltError extends Error {
  constructor(status, code, message, log = []) {
    super(message);
    this.name = 'OskeltError';
    this.status = status;
    this.code = code;
    this.log = log;
  }
}

// A failed call worded as every front end of the library words it: what
// failed, then the library's sentence for the status and its name.
function statusError(rt, code, what, log) {
  const status = rt.string(rt.exports._oskeltStatusName(code)) ?? `STATUS_${code}`;
  const text = rt.string(rt.exports._oskeltStatusText(code)) ?? 'unknown status';
  return new OskeltError(status, code, `${what}: ${text} (${status})`, log);
}

function outOfMemory(what, bytes) {
  return new OskeltError('OUT_OF_MEMORY', null, `${what}: no room for ${bytes} bytes`);
}

// ImageData where the platform has it (pages, workers); under node an object
// of the same shape.
class RgbaImage {
  constructor(data, width, height) {
    this.data = data;
    this.width = width;
    this.height = height;
    this.colorSpace = 'srgb';
  }
}

function makeImageData(data, width, height) {
  if (typeof globalThis.ImageData === 'function') {
    return new globalThis.ImageData(data, width, height);
  }
  return new RgbaImage(data, width, height);
}

function isNode() {
  return typeof process === 'object' && typeof process.versions?.node === 'string';
}

async function fetchWasm(url) {
  if (isNode() && url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`cannot load ${url}: HTTP ${response.status}`);
  }
  return response.arrayBuffer();
}

const compiledModules = new Map();

function compileWasm(url) {
  const key = String(url);
  if (!compiledModules.has(key)) {
    const compiled = fetchWasm(url).then((bytes) => WebAssembly.compile(bytes));
    compiled.catch(() => compiledModules.delete(key));
    compiledModules.set(key, compiled);
  }
  return compiledModules.get(key);
}

function invalidRequest(message) {
  return new OskeltError('STATUS_INVALID_REQUEST', STATUS_INVALID_REQUEST, message);
}

function positiveInt(value, what) {
  if (!Number.isInteger(value) || value <= 0 || value > 0x7fffffff) {
    throw invalidRequest(`${what} must be a positive integer, not ${value}`);
  }
  return value;
}

// One decoder in the runtime: an image opened from its file bytes.
class OskeltImage {
  #runtime;
  #handle;
  #frameLimit;

  constructor(runtime, handle) {
    this.#runtime = runtime;
    this.#handle = handle;
    const field = (f) => runtime.exports._webImageField(handle, f);
    this.width = field(FIELD_WIDTH);
    this.height = field(FIELD_HEIGHT);
    this.imageType = field(FIELD_TYPE);
    this.frameCount = field(FIELD_FRAMES);
    this.hasAlpha = runtime.exports._oskeltImageTypeHasAlpha(this.imageType) !== 0;
    this.animated = IMAGE_TYPES_ANIMATED.has(this.imageType);
    // The frames that can be asked for: a still's header bounds them apart
    // from its frame count.
    this.#frameLimit = this.animated ? this.frameCount : field(FIELD_STILL_FRAME_BOUND);
    this.delays = Object.freeze(this.animated ? this.#readDelays() : [0]);
  }

  // The delay of every frame, as stored (the viewer takes them as
  // milliseconds). A frame whose delay can't be read (the file ends before it)
  // gives null, and so does every later one.
  #readDelays() {
    const rt = this.#runtime;
    const delays = [];
    let readable = true;
    for (let frame = 0; frame < this.frameCount; ++frame) {
      let delay = null;
      if (readable) {
        const status = rt.exports._webImageDelay(this.#handle, frame, rt.scratch);
        if (status === STATUS_OK) {
          delay = rt.int32(0);
        } else {
          readable = false;
        }
      }
      delays.push(delay);
    }
    rt.takeLog();
    return delays;
  }

  #live() {
    if (this.#handle === 0) {
      throw invalidRequest('the image is closed');
    }
    return this.#handle;
  }

  get closed() {
    return this.#handle === 0;
  }

  // The data of the first extension block with this tag (a copy), or null
  // when no block carries it.
  extension(tag) {
    const handle = this.#live();
    const rt = this.#runtime;
    if (!Number.isInteger(tag) || tag < 0 || tag > 0xffff) {
      return null;
    }
    const status = rt.exports._webImageExtension(handle, tag, rt.scratch, rt.scratch + 4);
    const log = rt.takeLog();
    if (status === STATUS_INVALID_REQUEST) {
      return null;
    }
    if (status !== STATUS_OK) {
      const hex = tag.toString(16).toUpperCase().padStart(4, '0');
      throw statusError(rt, status, `extension block 0x${hex} could not be read`, log);
    }
    const address = rt.int32(0) >>> 0;
    const length = rt.int32(1);
    return rt.module.HEAPU8.slice(address, address + length);
  }

  // Frame `frame` as RGBA, decoded by the library at the requested size
  // (the image's own size unless options say otherwise).
  decode(frame = 0, { width = this.width, height = this.height } = {}) {
    const handle = this.#live();
    const rt = this.#runtime;
    if (!Number.isInteger(frame)) {
      throw invalidRequest(`frame must be an integer, not ${frame}`);
    }
    if (frame < 0 || frame >= this.#frameLimit) {
      const count = this.#frameLimit;
      throw invalidRequest(
        `frame ${frame} does not exist (the image has ${count} frame${count === 1 ? '' : 's'})`);
    }
    if (width === this.width && height === this.height && (width <= 0 || height <= 0)) {
      throw invalidRequest(`the image has no pixels (${width}x${height})`);
    }
    positiveInt(width, 'width');
    positiveInt(height, 'height');
    const bytes = width * height * 4;
    if (bytes > MAX_FRAME_BYTES) {
      throw outOfMemory(`decode ${width}x${height}`, bytes);
    }
    const buffer = rt.exports._malloc(bytes);
    if (buffer === 0) {
      throw outOfMemory(`decode ${width}x${height}`, bytes);
    }
    try {
      // The library leaves the buffer alone where it drops a picture (one it
      // can't scale for want of memory, say): such pixels come out transparent
      // black, never as earlier heap contents.
      rt.module.HEAPU8.fill(0, buffer, buffer + bytes);
      const status = rt.exports._webImageDecode(handle, frame, buffer, width, height, rt.scratch);
      const log = rt.takeLog();
      if (status === STATUS_UNSUPPORTED && (width > MAX_SIDE || height > MAX_SIDE)) {
        throw new OskeltError('STATUS_UNSUPPORTED', status, `the size ${width}x${height} is too` +
          ` large: frames are decoded with sides up to ${MAX_SIDE}`, log);
      }
      if (status !== STATUS_OK) {
        throw statusError(rt, status, `frame ${frame} could not be decoded`, log);
      }
      // Copied through a Uint8Array view: a set() from Uint8Array into
      // Uint8ClampedArray converts byte by byte, many times slower than a copy.
      const rgba = new Uint8ClampedArray(bytes);
      new Uint8Array(rgba.buffer).set(rt.module.HEAPU8.subarray(buffer, buffer + bytes));
      return makeImageData(rgba, width, height);
    } finally {
      rt.exports._free(buffer);
    }
  }

  // Frees the decoder and the library's copy of the file. Closing twice is
  // harmless.
  close() {
    if (this.#handle !== 0) {
      this.#runtime.exports._webImageClose(this.#handle);
      this.#handle = 0;
    }
  }
}

// One instance of the WebAssembly module with its own heap.
class OskeltRuntime {
  constructor(module) {
    this.module = module;
    this.exports = module;
    this.log = [];
    this.scratch = module._malloc(16);
  }

  int32(index) {
    return this.module.HEAP32[(this.scratch >> 2) + index];
  }

  // The NUL-terminated string at a heap address; null for address 0.
  string(address) {
    if (address === 0) {
      return null;
    }
    const heap = this.module.HEAPU8;
    const end = heap.indexOf(0, address);
    return new TextDecoder().decode(heap.subarray(address, end));
  }

  takeLog() {
    const log = this.log;
    this.log = [];
    return log;
  }

  // Opens an image from its file bytes (Uint8Array, ArrayBuffer or any
  // ArrayBufferView). The bytes are copied; the caller may reuse them.
  open(bytes) {
    const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes)
      : ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
        : null;
    if (view === null) {
      throw new TypeError('open expects the file bytes as an ArrayBuffer or a typed array');
    }
    const length = view.byteLength;
    if (length > 0x7fffffff) {
      throw outOfMemory('open', length);
    }
    const data = this.exports._malloc(Math.max(length, 1));
    if (data === 0) {
      throw outOfMemory('open', length);
    }
    this.module.HEAPU8.set(view, data);
    const handle = this.exports._webImageOpen(data, length, this.scratch);
    const status = this.int32(0);
    const log = this.takeLog();
    if (handle === 0) {
      if (status === STATUS_OK || status === STATUS_CODEC_FAILED) {
        throw new OskeltError('STATUS_CODEC_FAILED', STATUS_CODEC_FAILED,
          'the image decoder could not be created', log);
      }
      if (status === STATUS_INVALID_REQUEST) {
        throw new OskeltError('STATUS_INVALID_REQUEST', status, 'no header block found', log);
      }
      throw statusError(this, status, 'header refused', log);
    }
    return new OskeltImage(this, handle);
  }

  // Bytes of the module's heap in use and its size, for memory checks.
  memory() {
    return { inUse: this.exports._webHeapInUse(), heapSize: this.module.HEAPU8.byteLength };
  }
}

let sharedRuntime = null;

export const Oskelt = {
  // Loads and instantiates the module. Without options every call returns
  // the same runtime; wasmUrl (default: oskelt.wasm next to this file) gives
  // a separate one.
  load(options = {}) {
    if (Object.keys(options).length === 0) {
      sharedRuntime ??= Oskelt.loadSeparate().catch((error) => {
        sharedRuntime = null;
        throw error;
      });
      return sharedRuntime;
    }
    return Oskelt.loadSeparate(options);
  },

  async loadSeparate({ wasmUrl = new URL('oskelt.wasm', import.meta.url) } = {}) {
    const wasm = await compileWasm(new URL(wasmUrl, import.meta.url));
    let runtime = null;
    const collect = (line) => runtime?.log.push(line);
    // emscripten's promise would wait for ever when instantiation fails.
    let instantiationFailed;
    const failure = new Promise((resolve, reject) => { instantiationFailed = reject; });
    const module = await Promise.race([failure, createOskeltRuntime({
      print: collect,
      printErr: collect,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports)
          .then((instance) => receive(instance, wasm))
          .catch(instantiationFailed);
        return {};
      },
    })]);
    runtime = new OskeltRuntime(module);
    // The library's own lines come through its logger (src/oskelt_web.c);
    // print and printErr carry only what the HEVC decoder writes itself.
    module.oskeltLine = collect;
    return runtime;
  },
};

export default Oskelt;
