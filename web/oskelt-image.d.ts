// Types of the <oskelt-image> element (oskelt-image.mjs). Importing the
// module defines the element.

export class OskeltImageElement extends HTMLElement {
  /** The frame shown (-1 before the first). */
  readonly frame: number;
  readonly frameCount: number;
  readonly delays: readonly (number | null)[];
  readonly imageWidth: number;
  readonly imageHeight: number;
  readonly hasAlpha: boolean;
  readonly playing: boolean;
  /** The size frames are decoded at, once an image is shown. */
  readonly decodeSize: { width: number; height: number } | null;
  /** The error that stopped the last load, or null. */
  error: unknown;
  /** Shows an image already in memory. */
  load(bytes: ArrayBuffer | ArrayBufferView): Promise<void>;
  play(): void;
  pause(): void;
  /** Shows the next (+1) or previous (-1) frame. */
  step(by?: number): void;
}

declare global {
  interface HTMLElementTagNameMap {
    'oskelt-image': OskeltImageElement;
  }
}
