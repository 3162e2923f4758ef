// Types of pvrtc.mjs.

/** A texture's format: 4 bpp RGB, RGBA; 2 bpp RGB, RGBA (the tool's names). */
export type TextureFormat = 'rgb' | 'rgba' | 'rgb2' | 'rgba2';
/** What encode makes: the tool's --format names. 'auto': 'rgba' when some alpha is below 255, else 'rgb';
 *  'alpha4', 'alpha2': the alpha alone, as white with that alpha ('rgba' and 'rgba2' textures). */
export type EncodeFormat = 'auto' | TextureFormat | 'alpha4' | 'alpha2';
export type Quality = 'exact' | 'fast' | 'normal' | 'high' | 'best';
export type Decoder = 'hardware' | 'exact';
export type Bytes = Uint8Array | Uint8ClampedArray | ArrayBuffer;

export interface EncodeOptions {
  format?: EncodeFormat;
  quality?: Quality;
  /** Called during the call with the fraction done: 0 first, rising, 1 last. Returning false cancels. */
  onProgress?: (fraction: number) => boolean | void;
  /** Looked at before the encode and on each report; aborted: the encode is cancelled. */
  signal?: AbortSignal;
}

/** What a cancelled encode throws. */
export interface CancelledError extends Error {
  name: 'AbortError';
  /** The C interface's PVRTC_CANCELLED. */
  status: 9;
  /** The signal's reason, when the signal cancelled it. */
  cause?: unknown;
}

export const version: string;

/** Bytes of one level of that format and size (at least 32). */
export function dataSize(format: TextureFormat, width: number, height: number): number;

/** The texture format 'auto' picks for these width * height RGBA pixels. */
export function autoFormat(rgba: Bytes, width: number, height: number): 'rgb' | 'rgba';

/** width * height RGBA pixels, rows top first, to one level of PVRTC data; throws a CancelledError when cancelled. */
export function encode(rgba: Bytes, width: number, height: number, options?: EncodeOptions): Uint8Array;

/** One level of PVRTC data to width * height RGBA pixels, rows top first. */
export function decode(data: Bytes, width: number, height: number,
                       options: { format: TextureFormat; decoder?: Decoder }): Uint8Array;
