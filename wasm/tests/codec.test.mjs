// The WebAssembly module against the native library, byte for byte: every
// format, quality and decoder through pvrtc_rawcodec (Ostrel::Encode and
// Ostrel::Decode on raw files) and through the module; the tool's format
// names giving the tool's bytes; progress and cancelling; its errors.
// PVRTC_WASM_PACKAGE names the built package's folder, PVRTC_RAWCODEC and
// PVRTC_TOOL the native programs (scripts/wasm.sh sets them).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const packageDir = process.env.PVRTC_WASM_PACKAGE;
const rawcodec = process.env.PVRTC_RAWCODEC;
const tool = process.env.PVRTC_TOOL;
assert.ok(packageDir && rawcodec && tool, 'PVRTC_WASM_PACKAGE, PVRTC_RAWCODEC and PVRTC_TOOL must be set (scripts/wasm.sh)');
const pvrtc = await import(pathToFileURL(join(packageDir, 'pvrtc.mjs')));

const FORMATS = ['rgb', 'rgba', 'rgb2', 'rgba2'];
const QUALITIES = ['exact', 'fast', 'normal', 'high', 'best'];
const DECODERS = ['hardware', 'exact'];

const scratch = mkdtempSync(join(tmpdir(), 'pvrtc-wasm-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// Noise from a fixed seed.
function noise(length, seed) {
  const bytes = new Uint8Array(length);
  let state = seed >>> 0;
  for (let i = 0; i < length; ++i) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    bytes[i] = state >>> 16;
  }
  return bytes;
}

function swapRedBlue(rgba) {
  const out = new Uint8Array(rgba);
  for (let i = 0; i < out.length; i += 4) [out[i], out[i + 2]] = [rgba[i + 2], rgba[i]];
  return out;
}

// { bytes } or { refused: the library's text } from the native program.
function native(args, input) {
  const source = join(scratch, 'in.raw');
  const target = join(scratch, 'out.raw');
  writeFileSync(source, input);
  try {
    execFileSync(rawcodec, [...args, source, target], { stdio: ['ignore', 'ignore', 'pipe'] });
    return { bytes: new Uint8Array(readFileSync(target)) };
  } catch (error) {
    if (error.status !== 1) throw error;
    return { refused: error.stderr.toString().trim().split(': ').pop() };
  }
}

// The exact encoders take blue first: the module hands them swapped pixels.
function nativeEncode(rgba, width, height, format, quality) {
  const exact = quality === 'exact';
  return native(['encode', exact ? 'bgra8' : 'rgba8', format, quality, width, height].map(String),
                exact ? swapRedBlue(rgba) : rgba);
}

function nativeDecode(data, width, height, format, decoder) {
  const exact = decoder === 'exact';
  const result = native(['decode', format, decoder, exact ? 'bgra8' : 'rgba8', width, height].map(String), data);
  if (result.bytes) {
    if (exact) result.bytes = swapRedBlue(result.bytes);
    // The module shows the opaque formats opaque, as a GPU does.
    if (format === 'rgb' || format === 'rgb2') for (let i = 3; i < result.bytes.length; i += 4) result.bytes[i] = 255;
  }
  return result;
}

function assertRefused(call, text) {
  assert.throws(call, (error) => error.message === text);
}

describe('encode matches the native library', () => {
  const width = 32;
  const height = 16;
  const rgba = noise(width * height * 4, 1);
  for (const format of FORMATS) {
    for (const quality of QUALITIES) {
      test(`${format} ${quality}`, () => {
        const expected = nativeEncode(rgba, width, height, format, quality);
        if (expected.refused) {
          assertRefused(() => pvrtc.encode(rgba, width, height, { format, quality }), expected.refused);
          return;
        }
        const data = pvrtc.encode(rgba, width, height, { format, quality });
        assert.ok(data instanceof Uint8Array);
        assert.deepEqual(data, expected.bytes);
        assert.equal(data.length, pvrtc.dataSize(format, width, height));
      });
    }
  }

  test('a picture larger than the starting memory', () => {
    const big = noise(1024 * 512 * 4, 2);
    assert.deepEqual(pvrtc.encode(big, 1024, 512, { format: 'rgba' }),
                     nativeEncode(big, 1024, 512, 'rgba', 'normal').bytes);
  });

  test('a picture smaller than its 2 x 2 words', () => {
    const tiny = noise(2 * 1 * 4, 3);
    assert.deepEqual(pvrtc.encode(tiny, 2, 1, { format: 'rgba2', quality: 'fast' }),
                     nativeEncode(tiny, 2, 1, 'rgba2', 'fast').bytes);
  });
});

describe('decode matches the native library', () => {
  const width = 32;
  const height = 16;
  for (const format of FORMATS) {
    const data = noise(pvrtc.dataSize(format, width, height), 4);
    for (const decoder of DECODERS) {
      test(`${format} ${decoder}`, () => {
        const expected = nativeDecode(data, width, height, format, decoder);
        if (expected.refused) {
          assertRefused(() => pvrtc.decode(data, width, height, { format, decoder }), expected.refused);
          return;
        }
        assert.deepEqual(pvrtc.decode(data, width, height, { format, decoder }), expected.bytes);
      });
    }
  }
});

test('auto: rgba when some alpha is below 255, else rgb', () => {
  const rgba = noise(16 * 8 * 4, 5);
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
  const encode = (format) => pvrtc.encode(rgba, 16, 8, { format, quality: 'exact' });
  assert.equal(pvrtc.autoFormat(rgba, 16, 8), 'rgb');
  assert.deepEqual(encode('auto'), encode('rgb'));
  assert.deepEqual(pvrtc.encode(rgba, 16, 8), pvrtc.encode(rgba, 16, 8, { format: 'rgb', quality: 'normal' }));
  rgba[4 * 37 + 3] = 254;
  assert.equal(pvrtc.autoFormat(rgba, 16, 8), 'rgba');
  assert.deepEqual(encode('auto'), encode('rgba'));
});

// A 32-bit TGA of the pixels, first row at the top (image descriptor: 8
// alpha bits, top-left origin), for the tool to read.
function tga(rgba, width, height) {
  const header = new Uint8Array(18);
  header[2] = 2;
  header.set([width & 255, width >> 8, height & 255, height >> 8, 32, 0x28], 12);
  const bytes = new Uint8Array(18 + rgba.length);
  bytes.set(header);
  bytes.set(swapRedBlue(rgba), 18);
  return bytes;
}

// The raw data the tool writes for the picture, or null when it refuses.
function toolEncode(rgba, width, height, format, quality) {
  const source = join(scratch, 'tool-in.tga');
  const target = join(scratch, 'tool-out.pvrtc');
  writeFileSync(source, tga(rgba, width, height));
  try {
    execFileSync(tool, ['encode', source, '-o', target, '--format', format, '--quality', quality, '-q'],
                 { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (error) {
    if (error.status === 1 || error.status === 2) return null;
    throw error;
  }
  return new Uint8Array(readFileSync(target));
}

describe("the tool's format names give the tool's bytes", () => {
  const width = 32;
  const height = 16;
  const translucent = noise(width * height * 4, 8);
  const opaque = translucent.slice();
  for (let i = 3; i < opaque.length; i += 4) opaque[i] = 255;
  for (const format of ['auto', 'rgb', 'rgba', 'rgb2', 'rgba2', 'alpha4', 'alpha2']) {
    for (const quality of ['exact', 'fast', 'normal']) {
      test(`${format} ${quality}`, () => {
        for (const rgba of format === 'auto' ? [opaque, translucent] : [translucent]) {
          const expected = toolEncode(rgba, width, height, format, quality);
          if (expected === null) {
            assert.throws(() => pvrtc.encode(rgba, width, height, { format, quality }));
          } else {
            assert.deepEqual(pvrtc.encode(rgba, width, height, { format, quality }), expected);
          }
        }
      });
    }
  }
});

describe('progress and cancelling', () => {
  const width = 256;
  const height = 128;
  const rgba = noise(width * height * 4, 9);
  for (const quality of QUALITIES) {
    test(`${quality}: the fraction rises from 0 to 1; the same bytes`, () => {
      const fractions = [];
      const data = pvrtc.encode(rgba, width, height, { quality, onProgress: (f) => { fractions.push(f); } });
      assert.deepEqual(data, pvrtc.encode(rgba, width, height, { quality }));
      assert.ok(fractions.length >= 2);
      assert.equal(fractions[0], 0);
      assert.equal(fractions.at(-1), 1);
      for (let i = 1; i < fractions.length; ++i) assert.ok(fractions[i] >= fractions[i - 1], `report ${i}`);
    });
  }

  test('onProgress returning false, an AbortSignal, a throw: AbortError or the thrown error', () => {
    const cancelled = (error) => error.name === 'AbortError' && error.status === 9 &&
                                 error.message === 'the encode was cancelled';
    assert.throws(() => pvrtc.encode(rgba, width, height, { quality: 'fast', onProgress: () => false }), cancelled);
    let reports = 0;
    assert.throws(() => pvrtc.encode(rgba, width, height, {
      quality: 'fast', onProgress: (f) => { reports += 1; return f === 0; },
    }),
                  cancelled);
    assert.equal(reports, 2, 'no report after the cancel');

    const controller = new AbortController();
    const reason = new Error('closed');
    assert.throws(() => pvrtc.encode(rgba, width, height, {
      quality: 'exact', signal: controller.signal, onProgress: () => controller.abort(reason),
    }), (error) => cancelled(error) && error.cause === reason);
    assert.throws(() => pvrtc.encode(rgba, width, height, { signal: controller.signal, onProgress: () => assert.fail() }),
                  (error) => cancelled(error) && error.cause === reason);

    const thrown = new Error('from onProgress');
    assert.throws(() => pvrtc.encode(rgba, width, height, { onProgress: () => { throw thrown; } }),
                  (error) => error === thrown);
    // Nothing is left behind by a cancel: the next call gives the same bytes, and reports to its own function.
    const fractions = [];
    assert.deepEqual(pvrtc.encode(rgba, width, height, { quality: 'fast', onProgress: (f) => fractions.push(f) }),
                     pvrtc.encode(rgba, width, height, { quality: 'fast' }));
    assert.equal(fractions.at(-1), 1);
  });
});

test('pixels and data as Uint8Array, Uint8ClampedArray or ArrayBuffer', () => {
  const rgba = noise(8 * 8 * 4, 6);
  const expected = pvrtc.encode(rgba, 8, 8);
  assert.deepEqual(pvrtc.encode(new Uint8ClampedArray(rgba), 8, 8), expected);
  assert.deepEqual(pvrtc.encode(rgba.slice().buffer, 8, 8), expected);
  const pixels = pvrtc.decode(expected, 8, 8, { format: 'rgb' });
  assert.deepEqual(pvrtc.decode(expected.slice().buffer, 8, 8, { format: 'rgb' }), pixels);
  const longer = new Uint8Array(expected.length + 5);
  longer.set(expected);
  assert.deepEqual(pvrtc.decode(longer, 8, 8, { format: 'rgb' }), pixels);
});

test('errors: the library text, or a RangeError or TypeError for the arguments', () => {
  const rgba = noise(8 * 8 * 4, 7);
  const data = pvrtc.encode(rgba, 8, 8, { format: 'rgba' });
  const badSize = native(['encode', 'rgba8', 'rgba', 'normal', '12', '8'], new Uint8Array(12 * 8 * 4)).refused;
  const unsupported = native(['encode', 'bgra8', 'rgb2', 'exact', '8', '8'], rgba).refused;
  const tooShort = native(['decode', 'rgba', 'hardware', 'rgba8', '8', '8'], data.subarray(1)).refused;
  assert.ok(badSize && unsupported && tooShort && new Set([badSize, unsupported, tooShort]).size === 3);

  assertRefused(() => pvrtc.encode(new Uint8Array(12 * 8 * 4), 12, 8), badSize);
  assertRefused(() => pvrtc.encode(rgba, 8.5, 8), badSize);
  assertRefused(() => pvrtc.encode(rgba, 2 ** 40, 8), badSize);
  assertRefused(() => pvrtc.encode(rgba, 8, 8, { format: 'rgb2', quality: 'exact' }), unsupported);
  assertRefused(() => pvrtc.decode(data.subarray(1), 8, 8, { format: 'rgba' }), tooShort);
  assertRefused(() => pvrtc.decode(data, 8, 6, { format: 'rgba' }), badSize);
  assertRefused(() => pvrtc.decode(data, 8, 8, { format: 'rgba2', decoder: 'exact' }), unsupported);
  assertRefused(() => pvrtc.dataSize('rgba', 8, 40000), badSize);
  assert.throws(() => pvrtc.encode(rgba, 8, 8, { format: 'rgb8' }), RangeError);
  assert.throws(() => pvrtc.encode(rgba, 8, 8, { quality: 'max' }), RangeError);
  assert.throws(() => pvrtc.decode(data, 8, 8, {}), RangeError);
  assert.throws(() => pvrtc.decode(data, 8, 8, { format: 'rgba', decoder: 'gpu' }), RangeError);
  assert.throws(() => pvrtc.encode(rgba.subarray(4), 8, 8), RangeError);
  assert.throws(() => pvrtc.encode(Array.from(rgba), 8, 8), TypeError);
  // Nothing is left behind by a refusal: the next call still gives the same bytes.
  assert.deepEqual(pvrtc.encode(rgba, 8, 8, { format: 'rgba' }), data);
});
