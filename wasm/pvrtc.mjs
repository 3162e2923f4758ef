// PVRTC 1 texture compression and decompression in WebAssembly: the
// codec's C interface (pvrtc/pvrtc.h) compiled with Emscripten
// (pvrtc-core.mjs, the wasm embedded), wrapped for JavaScript. Works in
// Node and in browsers (an ES module; it instantiates the codec when first
// imported). One thread; the bytes are those of the native library.
//
//   import { encode, decode } from '@ostrel/pvrtc';
//   const data = encode(rgba, 256, 256, { format: 'rgba4', quality: 'normal' });
//   const pixels = decode(data, 256, 256, { format: 'rgba4' });

import createPvrtcCore from './pvrtc-core.mjs';

const core = await createPvrtcCore();

// Index = the C interface's value.
const FORMATS = ['rgb4', 'rgba4', 'rgb2', 'rgba2'];
const QUALITIES = ['exact', 'fast', 'normal', 'high', 'best'];
const DECODERS = ['hardware', 'exact'];
const LAYOUT_BGRA8 = 1;
const LAYOUT_RGBA8 = 3;
const OK = 0;

export const version = '1.0.0';

function lookup(name, names, what) {
  const index = names.indexOf(name);
  if (index < 0) throw new RangeError(`unknown ${what} '${name}' (one of ${names.join(', ')})`);
  return index;
}

// An error with the library's text for a status.
function fail(status) {
  const error = new Error(core.UTF8ToString(core._pvrtc_status_text(status)));
  error.status = status;
  throw error;
}

// A side as the C interface's int: anything but an integer in its range is
// refused as a size.
function side(value) {
  return Number.isInteger(value) ? Math.max(-1, Math.min(value, 0x7fffffff)) : -1;
}

function bytesOf(data, what) {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (data instanceof Uint8Array || data instanceof Uint8ClampedArray) return data;
  throw new TypeError(`${what} must be a Uint8Array, Uint8ClampedArray or ArrayBuffer`);
}

// Runs call(pointers...) on heap blocks of the given sizes, freed after.
function withHeap(sizes, call) {
  const pointers = [];
  try {
    for (const size of sizes) {
      const pointer = core._malloc(Math.max(size, 1));
      if (pointer === 0) throw new RangeError('out of memory');
      pointers.push(pointer);
    }
    return call(...pointers);
  } finally {
    for (const pointer of pointers) core._free(pointer);
  }
}

// The exact coders read and write blue first: red and blue of each RGBA
// pixel swapped, from `source` into `target` (which may be the same).
function swapRedBlue(source, target) {
  for (let i = 0; i < source.length; i += 4) {
    const red = source[i];
    target[i] = source[i + 2];
    target[i + 1] = source[i + 1];
    target[i + 2] = red;
    target[i + 3] = source[i + 3];
  }
}

// Bytes of one level of that format and size (at least 32).
export function dataSize(format, width, height) {
  const value = lookup(format, FORMATS, 'format');
  const size = core._pvrtc_data_size(value, side(width), side(height));
  if (size === 0) fail(core._pvrtc_check_size(value, side(width), side(height)));
  return size;
}

// rgba: width * height RGBA pixels, rows top first. format: 'rgb4',
// 'rgba4', 'rgb2', 'rgba2' or 'auto' (rgba4 when some alpha is below 255,
// else rgb4). quality: 'exact' (4 bpp only), 'fast', 'normal', 'high' or
// 'best'. Returns the level's data, dataSize(format, width, height) bytes.
export function encode(rgba, width, height, { format = 'auto', quality = 'normal' } = {}) {
  const pixels = bytesOf(rgba, 'rgba');
  const qualityValue = lookup(quality, QUALITIES, 'quality');
  const w = side(width);
  const h = side(height);
  const sizeStatus = core._pvrtc_check_size(0, w, h);
  if (sizeStatus !== OK) fail(sizeStatus);
  if (pixels.length !== w * h * 4) {
    throw new RangeError(`rgba holds ${pixels.length} bytes, not width * height * 4 = ${w * h * 4}`);
  }
  let formatValue;
  if (format === 'auto') {
    let translucent = false;
    for (let i = 3; i < pixels.length && !translucent; i += 4) translucent = pixels[i] < 255;
    formatValue = FORMATS.indexOf(translucent ? 'rgba4' : 'rgb4');
  } else {
    formatValue = lookup(format, FORMATS, 'format');
  }
  const size = core._pvrtc_data_size(formatValue, w, h);
  const exact = quality === 'exact';
  return withHeap([pixels.length, size], (input, output) => {
    const heapInput = core.HEAPU8.subarray(input, input + pixels.length);
    if (exact) swapRedBlue(pixels, heapInput);
    else heapInput.set(pixels);
    const status = core._pvrtc_encode(input, w, h, w * 4, exact ? LAYOUT_BGRA8 : LAYOUT_RGBA8, formatValue,
                                      qualityValue, 1, output, size);
    if (status !== OK) fail(status);
    return core.HEAPU8.slice(output, output + size);
  });
}

// data: one level of `format` data (at least dataSize bytes). decoder:
// 'hardware' (what a GPU shows; every format) or 'exact' (4 bpp only).
// Returns width * height RGBA pixels, rows top first; alpha 255 for the
// RGB formats.
export function decode(data, width, height, { format, decoder = 'hardware' } = {}) {
  const bytes = bytesOf(data, 'data');
  const formatValue = lookup(format, FORMATS, 'format');
  const decoderValue = lookup(decoder, DECODERS, 'decoder');
  const w = side(width);
  const h = side(height);
  const size = core._pvrtc_data_size(formatValue, w, h);
  if (size === 0) fail(core._pvrtc_check_size(formatValue, w, h));
  const length = Math.min(bytes.length, size);
  const exact = decoder === 'exact';
  return withHeap([length, w * h * 4], (input, output) => {
    core.HEAPU8.set(bytes.subarray(0, length), input);
    const status = core._pvrtc_decode(input, length, formatValue, decoderValue, 1, output, w, h, w * 4,
                                      exact ? LAYOUT_BGRA8 : LAYOUT_RGBA8);
    if (status !== OK) fail(status);
    const pixels = core.HEAPU8.slice(output, output + w * h * 4);
    if (exact) swapRedBlue(pixels, pixels);
    if (format === 'rgb4' || format === 'rgb2') {
      // As a GPU shows an opaque format, whatever the decoder wrote as alpha.
      for (let i = 3; i < pixels.length; i += 4) pixels[i] = 255;
    }
    return pixels;
  });
}
