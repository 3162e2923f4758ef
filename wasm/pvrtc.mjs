// PVRTC 1 texture compression and decompression in WebAssembly: the
// codec's C interface (pvrtc/pvrtc.h) compiled with Emscripten
// (pvrtc-core.mjs, the wasm embedded), wrapped for JavaScript. Works in
// Node and in browsers (an ES module; it instantiates the codec when first
// imported). One thread; the bytes are those of the native library. The
// names of formats, qualities and decoders are the pvrtc tool's.
//
//   import { encode, decode } from '@ostrel/pvrtc';
//   const data = encode(rgba, 256, 256, { format: 'rgba', quality: 'normal', onProgress: (f) => show(f) });
//   const pixels = decode(data, 256, 256, { format: 'rgba' });

import createPvrtcCore from './pvrtc-core.mjs';

const core = await createPvrtcCore();

// The C interface's values.
const TEXTURE_FORMATS = { rgb: 0, rgba: 1, rgb2: 2, rgba2: 3 };
// What encode makes of each of the tool's --format names: the texture
// format, and whether the picture's alpha is encoded alone.
const ENCODE_FORMATS = {
  auto: null,
  rgb: { format: 'rgb', alphaOnly: false },
  rgba: { format: 'rgba', alphaOnly: false },
  rgb2: { format: 'rgb2', alphaOnly: false },
  rgba2: { format: 'rgba2', alphaOnly: false },
  alpha4: { format: 'rgba', alphaOnly: true },
  alpha2: { format: 'rgba2', alphaOnly: true },
};
const QUALITIES = ['exact', 'fast', 'normal', 'high', 'best'];
const DECODERS = ['hardware', 'exact'];
const LAYOUT_BGRA8 = 1;
const LAYOUT_RGBA8 = 3;
const LAYOUT_A8 = 4;
const OK = 0;
const CANCELLED = 9;

export const version = '1.0.0';

function lookup(name, names, what) {
  const index = names.indexOf(name);
  if (index < 0) throw new RangeError(`unknown ${what} '${name}' (one of ${names.join(', ')})`);
  return index;
}

const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

function textureFormat(name) {
  if (!has(TEXTURE_FORMATS, name)) {
    throw new RangeError(`unknown format '${name}' (one of ${Object.keys(TEXTURE_FORMATS).join(', ')})`);
  }
  return TEXTURE_FORMATS[name];
}

// An error with the library's text for a status.
function failure(status) {
  const error = new Error(core.UTF8ToString(core._pvrtc_status_text(status)));
  error.status = status;
  if (status === CANCELLED) error.name = 'AbortError';
  return error;
}

function fail(status) {
  throw failure(status);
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

// The progress function the library calls back during an encode: one for
// the module, reporting to the encode under way (a report may start an
// encode of its own, so each restores the one before when it ends).
let reportTo = null;
const progressPointer = core.addFunction((fraction) => (reportTo === null ? 1 : reportTo(fraction)), 'idi');

// The format `auto` picks for these RGBA pixels: 'rgba' when some alpha is
// below 255, else 'rgb' (the library's choice, the tool's).
export function autoFormat(rgba, width, height) {
  const pixels = bytesOf(rgba, 'rgba');
  const w = side(width);
  const h = side(height);
  if (w < 0 || h < 0 || pixels.length !== w * h * 4) {
    throw new RangeError(`rgba holds ${pixels.length} bytes, not width * height * 4`);
  }
  return withHeap([pixels.length, 4], (input, result) => {
    core.HEAPU8.set(pixels, input);
    const status = core._pvrtc_auto_format(input, w, h, w * 4, LAYOUT_RGBA8, result);
    if (status !== OK) fail(status);
    return core.HEAP32[result >> 2] === TEXTURE_FORMATS.rgba ? 'rgba' : 'rgb';
  });
}

// Bytes of one level of that texture format ('rgb', 'rgba', 'rgb2',
// 'rgba2') and size (at least 32).
export function dataSize(format, width, height) {
  const value = textureFormat(format);
  const size = core._pvrtc_data_size(value, side(width), side(height));
  if (size === 0) fail(core._pvrtc_check_size(value, side(width), side(height)));
  return size;
}

// rgba: width * height RGBA pixels, rows top first. format: the tool's
// 'auto' (rgba when some alpha is below 255, else rgb), 'rgb', 'rgba'
// (4 bpp), 'rgb2', 'rgba2' (2 bpp), or 'alpha4', 'alpha2' (the alpha
// alone, as white with that alpha: a 4 or 2 bpp RGBA texture). quality:
// 'exact' (4 bpp, and alpha2), 'fast', 'normal', 'high' or 'best'.
// onProgress(fraction): called during the call with the fraction done, 0
// first, rising, 1 last; returning false cancels. signal: an AbortSignal,
// looked at on each report. A cancelled encode throws an Error named
// 'AbortError' (status 9; its cause the signal's reason). Returns the
// level's data, dataSize(texture format, width, height) bytes.
export function encode(rgba, width, height, { format = 'auto', quality = 'normal', onProgress, signal } = {}) {
  const pixels = bytesOf(rgba, 'rgba');
  const qualityValue = lookup(quality, QUALITIES, 'quality');
  if (!has(ENCODE_FORMATS, format)) {
    throw new RangeError(`unknown format '${format}' (one of ${Object.keys(ENCODE_FORMATS).join(', ')})`);
  }
  if (onProgress !== undefined && typeof onProgress !== 'function') throw new TypeError('onProgress must be a function');
  const w = side(width);
  const h = side(height);
  const sizeStatus = core._pvrtc_check_size(0, w, h);
  if (sizeStatus !== OK) fail(sizeStatus);
  if (pixels.length !== w * h * 4) {
    throw new RangeError(`rgba holds ${pixels.length} bytes, not width * height * 4 = ${w * h * 4}`);
  }
  if (signal?.aborted) throw Object.assign(failure(CANCELLED), { cause: signal.reason });
  // auto picks rgb or rgba, whose data are the same size.
  const chosen = ENCODE_FORMATS[format] ?? { format: 'rgba', alphaOnly: false };
  const size = core._pvrtc_data_size(TEXTURE_FORMATS[chosen.format], w, h);
  const exact = quality === 'exact';
  const inputBytes = chosen.alphaOnly ? w * h : pixels.length;
  return withHeap([inputBytes, size, 4], (input, output, autoResult) => {
    const heapInput = core.HEAPU8.subarray(input, input + inputBytes);
    let layout = LAYOUT_RGBA8;
    if (chosen.alphaOnly) {
      for (let i = 0; i < inputBytes; ++i) heapInput[i] = pixels[4 * i + 3];
      layout = LAYOUT_A8;
    } else if (exact) {
      swapRedBlue(pixels, heapInput);
      layout = LAYOUT_BGRA8;
    } else {
      heapInput.set(pixels);
    }
    const stride = layout === LAYOUT_A8 ? w : w * 4;
    let formatValue = TEXTURE_FORMATS[chosen.format];
    if (format === 'auto') {
      const autoStatus = core._pvrtc_auto_format(input, w, h, stride, layout, autoResult);
      if (autoStatus !== OK) fail(autoStatus);
      formatValue = core.HEAP32[autoResult >> 2];
    }
    let thrown = null;
    let abortedBySignal = false;
    const report = (fraction) => {
      try {
        if (onProgress !== undefined && onProgress(fraction) === false) return 0;
        if (signal?.aborted) {
          abortedBySignal = true;
          return 0;
        }
        return 1;
      } catch (error) {
        thrown = error;
        return 0;
      }
    };
    const reporting = onProgress !== undefined || signal !== undefined;
    const before = reportTo;
    reportTo = report;
    let status;
    try {
      status = core._pvrtc_encode_with_progress(input, w, h, stride, layout, formatValue,
                                                qualityValue, 1, output, size, reporting ? progressPointer : 0, 0);
    } finally {
      reportTo = before;
    }
    if (thrown !== null) throw thrown;
    if (status === CANCELLED && abortedBySignal) throw Object.assign(failure(status), { cause: signal.reason });
    if (status !== OK) fail(status);
    return core.HEAPU8.slice(output, output + size);
  });
}

// data: one level of texture data of `format` ('rgb', 'rgba', 'rgb2',
// 'rgba2'; at least dataSize bytes). decoder: 'hardware' (what a GPU
// shows; every format) or 'exact' (4 bpp only). Returns width * height
// RGBA pixels, rows top first; alpha 255 for the RGB formats.
export function decode(data, width, height, { format, decoder = 'hardware' } = {}) {
  const bytes = bytesOf(data, 'data');
  const formatValue = textureFormat(format);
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
    if (format === 'rgb' || format === 'rgb2') {
      // As a GPU shows an opaque format, whatever the decoder wrote as alpha.
      for (let i = 3; i < pixels.length; i += 4) pixels[i] = 255;
    }
    return pixels;
  });
}
