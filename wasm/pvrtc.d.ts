// Types of pvrtc.mjs.

export type Format = 'rgb4' | 'rgba4' | 'rgb2' | 'rgba2';
export type Quality = 'exact' | 'fast' | 'normal' | 'high' | 'best';
export type Decoder = 'hardware' | 'exact';
export type Bytes = Uint8Array | Uint8ClampedArray | ArrayBuffer;

export const version: string;

/** Bytes of one level of that format and size (at least 32). */
export function dataSize(format: Format, width: number, height: number): number;

/** width * height RGBA pixels, rows top first, to one level of PVRTC data. */
export function encode(rgba: Bytes, width: number, height: number,
                       options?: { format?: Format | 'auto'; quality?: Quality }): Uint8Array;

/** One level of PVRTC data to width * height RGBA pixels, rows top first. */
export function decode(data: Bytes, width: number, height: number,
                       options: { format: Format; decoder?: Decoder }): Uint8Array;
