// Types of the JavaScript interface of oskelt.mjs (src/oskelt-api.js).

/** A failed call: `status` is the library's status name or OUT_OF_MEMORY. */
export class OskeltError extends Error {
  constructor(status: string, code: number | null, message: string, log?: string[]);
  readonly name: 'OskeltError';
  /** STATUS_TRUNCATED, STATUS_BAD_FORMAT, ..., or OUT_OF_MEMORY. */
  status: string;
  /** The library's status number; null for OUT_OF_MEMORY. */
  code: number | null;
  /** What the library and its HEVC decoder printed during the call. */
  log: string[];
}

/** A decoded frame: the page's ImageData, or an object of its shape under node. */
export interface RgbaImage {
  readonly data: Uint8ClampedArray;
  readonly width: number;
  readonly height: number;
  readonly colorSpace: PredefinedColorSpaceName;
}

/** 'srgb', as ImageData reports it. */
export type PredefinedColorSpaceName = 'srgb' | 'display-p3';

export interface DecodeSize {
  /** Decode width (the image's width by default). */
  width?: number;
  /** Decode height (the image's height by default). */
  height?: number;
}

/** One image opened from its file bytes; close() frees its decoder. */
export interface OskeltImage {
  readonly width: number;
  readonly height: number;
  /** The header's image type (ImageType in OskeltDec.h). */
  readonly imageType: number;
  readonly frameCount: number;
  readonly hasAlpha: boolean;
  readonly animated: boolean;
  /** The stored delay of every frame ([0] for a still); null from a frame whose delay can't be read. */
  readonly delays: readonly (number | null)[];
  readonly closed: boolean;
  /** A copy of the first extension block with this tag, or null. */
  extension(tag: number): Uint8Array | null;
  /** Frame `frame` as RGBA, scaled by the library to the requested size. */
  decode(frame?: number, size?: DecodeSize): RgbaImage;
  close(): void;
}

/** One instance of the WebAssembly module with its own heap. */
export interface OskeltRuntime {
  /** Opens an image; the bytes are copied. */
  open(bytes: ArrayBuffer | ArrayBufferView): OskeltImage;
  /** Bytes of the heap in use and its size. */
  memory(): { inUse: number; heapSize: number };
}

export interface LoadOptions {
  /** Where oskelt.wasm is (default: next to oskelt.mjs). */
  wasmUrl?: string | URL;
}

export declare const Oskelt: {
  /** The shared runtime without options; a separate one with them. */
  load(options?: LoadOptions): Promise<OskeltRuntime>;
  /** Always a separate runtime. */
  loadSeparate(options?: LoadOptions): Promise<OskeltRuntime>;
};

export default Oskelt;
