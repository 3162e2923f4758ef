// The page's worker: owns the WebAssembly module's Session (the tool's own
// readers, encoder, containers and figures) and answers the page's
// requests one at a time, so that the page never waits on the codec.
// Request: { id, op, ...arguments }. Answer: { id, result } or { id, error }
// (the tool's one-line failure text). Cancelling an encode is ending this
// worker: the page starts another.
import createPvrtcWeb from './pvrtc-web.mjs';

const modulePromise = createPvrtcWeb();
let session = null;

// PNG files the page writes: zlib's level 9 (the tool's --png-level 9).
const PNG_LEVEL = 9;
// The PNG that a picture not read from a PNG file is measured against:
// zlib's default level, quicker than level 9 on large pictures.
const SIZE_PNG_LEVEL = 6;
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47];
// The difference picture's factor (the tool's --diff-scale default).
const DIFF_SCALE = 4;

function checked(result) {
  if (result.error !== undefined) throw new Error(result.error);
  return result;
}

// A picture object of the module as one transferable ImageData-like object.
function picture(result) {
  checked(result);
  return { width: result.width, height: result.height, hasAlpha: result.hasAlpha, rgba: result.rgba };
}

const operations = {
  // Reads a picture (PNG, JPEG, TGA) as the tool does, with the size of
  // a PNG file of it: the file itself when it is one and kept its size.
  openPicture({ name, bytes, resize }) {
    const result = checked(session.openPicture(name, bytes, resize));
    const png = PNG_SIGNATURE.every((byte, i) => bytes[i] === byte) && resize === 'keep';
    return {
      picture: picture(result),
      translucent: result.translucent,
      pngBytes: png ? bytes.length : checked(session.picturePng(SIZE_PNG_LEVEL)).bytes.length,
      pngWritten: !png,
    };
  },

  // Encodes the picture, then everything the page shows of the result.
  encode({ format, quality, mipLevels, diffScale }) {
    const start = performance.now();
    const texture = checked(session.encode(format, quality, mipLevels));
    const encodeMs = performance.now() - start;
    const levels = texture.levels.map((_, level) => picture(session.decodedLevel(level, 0, 0)));
    return {
      texture,
      encodeMs,
      levels,
      figures: checked(session.compare()),
      difference: picture(session.difference(diffScale ?? DIFF_SCALE)),
    };
  },

  // Reads a .pvr, .ktx or .ktx2 file and decodes every level of its first image.
  openTexture({ name, bytes }) {
    const texture = checked(session.openTexture(name, bytes));
    return { texture, levels: texture.levels.map((_, level) => picture(session.decodedLevel(level, 0, 0))) };
  },

  // Every level of one image (a face of a layer) of the texture.
  image({ layer, face, levelCount }) {
    return { levels: Array.from({ length: levelCount }, (_, level) => picture(session.decodedLevel(level, layer, face))) };
  },

  difference({ diffScale }) {
    return { difference: picture(session.difference(diffScale)) };
  },

  // A texture file (pvr, ktx, ktx2; zstd for KTX 2.0 supercompressed).
  textureFile({ container, zstd }) {
    return { bytes: checked(session.textureFile(container, Boolean(zstd))).bytes };
  },

  // Level 0 of an image as the hardware decodes it, as a PNG file.
  decodedPng({ layer = 0, face = 0 }) {
    return { bytes: checked(session.decodedPng(layer, face, PNG_LEVEL)).bytes };
  },
};

// The ArrayBuffers of an answer, handed over rather than copied.
function transfers(value, found = []) {
  if (value instanceof Uint8Array) found.push(value.buffer);
  else if (Array.isArray(value)) value.forEach((item) => transfers(item, found));
  else if (value && typeof value === 'object') Object.values(value).forEach((item) => transfers(item, found));
  return found;
}

self.onmessage = async ({ data }) => {
  const { id, op } = data;
  try {
    const module = await modulePromise;
    session ??= new module.Session();
    const operation = operations[op];
    if (!operation) throw new Error(`unknown request ${op}`);
    const result = operation(data);
    self.postMessage({ id, result }, transfers(result));
  } catch (error) {
    // A failure the tool words; or the module's own trap, after which its
    // instance is unusable: the page then starts another worker.
    const broken = error instanceof WebAssembly.RuntimeError;
    self.postMessage({ id, error: String(error.message ?? error), broken });
  }
};
self.postMessage({ ready: true });
