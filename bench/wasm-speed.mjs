// The WebAssembly encoder's speed against the native one, side by side: the
// same picture, format and quality, one thread each; the fastest of
// --repeat runs of each, and their ratio. The native side is
// pvrtc_rawcodec's --repeat (Ostrel::Encode timed in the process).
//
//   bash scripts/wasm.sh        # builds both (build-wasm/)
//   node bench/wasm-speed.mjs [--size 512] [--format rgba] [--quality exact,fast,normal,high,best] [--repeat 5]
//
// --package DIR and --native FILE name other builds.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({
  options: {
    size: { type: 'string', default: '512' },
    format: { type: 'string', default: 'rgba' },
    quality: { type: 'string', default: 'exact,fast,normal,high,best' },
    repeat: { type: 'string', default: '5' },
    package: { type: 'string', default: join(root, 'build-wasm/wasm/wasm/package') },
    native: { type: 'string', default: join(root, 'build-wasm/native/c/pvrtc_rawcodec') },
  },
});
const side = Number(values.size);
const repeat = Number(values.repeat);
const pvrtc = await import(pathToFileURL(join(values.package, 'pvrtc.mjs')));

// A photograph-like picture: gradients, hard-edged discs, stripes, noise,
// and soft alpha.
function photo(size) {
  const rgba = new Uint8Array(size * size * 4);
  let state = 12345;
  const random = () => ((state = (Math.imul(state, 1103515245) + 12345) >>> 0) >>> 24);
  const discs = Array.from({ length: 24 }, () => [random() / 255 * size, random() / 255 * size,
                                                  (random() / 255 * 0.1 + 0.02) * size, random(), random(), random()]);
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const i = 4 * (y * size + x);
      let r = 255 * x / size, g = 255 * y / size, b = 128 + 127 * Math.sin((x + y) / size * 6);
      for (const [cx, cy, radius, dr, dg, db] of discs) {
        if ((x - cx) ** 2 + (y - cy) ** 2 < radius * radius) [r, g, b] = [dr, dg, db];
      }
      if (((x >> 3) & 7) === 0 && y > size / 2) r = g = b = 255 * ((y >> 1) & 1);
      const n = (random() >> 4) - 8;
      rgba[i] = Math.max(0, Math.min(255, r + n));
      rgba[i + 1] = Math.max(0, Math.min(255, g + n));
      rgba[i + 2] = Math.max(0, Math.min(255, b + n));
      rgba[i + 3] = Math.max(0, Math.min(255, 255 - 200 * Math.max(0, Math.sin(x / size * 3) * Math.cos(y / size * 5))));
    }
  }
  return rgba;
}

const rgba = photo(side);
const scratch = mkdtempSync(join(tmpdir(), 'pvrtc-wasm-speed-'));
const source = join(scratch, 'in.raw');
writeFileSync(source, rgba);

console.log(`${side} x ${side} ${values.format}, one thread, fastest of ${repeat}`);
console.log('| quality | native ms | WebAssembly ms | WebAssembly / native |');
console.log('|---|---|---|---|');
try {
  for (const quality of values.quality.split(',')) {
    // The exact encoders take blue first (as the module hands them).
    const exact = quality === 'exact';
    if (exact) {
      const bgra = new Uint8Array(rgba);
      for (let i = 0; i < bgra.length; i += 4) [bgra[i], bgra[i + 2]] = [rgba[i + 2], rgba[i]];
      writeFileSync(source, bgra);
    } else {
      writeFileSync(source, rgba);
    }
    const output = execFileSync(values.native, ['encode', exact ? 'bgra8' : 'rgba8', values.format, quality,
                                                String(side), String(side), source, join(scratch, 'out.raw'),
                                                '--threads', '1', '--repeat', String(repeat)]).toString();
    const nativeMs = Number(/encode_ms ([0-9.]+)/.exec(output)[1]);
    let wasmMs = Infinity;
    for (let run = 0; run < repeat; ++run) {
      const start = performance.now();
      pvrtc.encode(rgba, side, side, { format: values.format, quality });
      wasmMs = Math.min(wasmMs, performance.now() - start);
    }
    console.log(`| ${quality} | ${nativeMs.toFixed(1)} | ${wasmMs.toFixed(1)} | ${(wasmMs / nativeMs).toFixed(2)} |`);
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
