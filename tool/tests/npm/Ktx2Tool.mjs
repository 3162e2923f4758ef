// KTX 2.0 files through the npm package ktx-parse, for the tool's tests: an
// independent reader of what the tool writes, and a writer of files as
// another program makes them.
//
//   node Ktx2Tool.mjs read FILE...
//     For each file, tab-separated lines: "file PATH", the header fields by
//     name, "dfd.NAME VALUE" for the first descriptor block, "kv KEY TEXT"
//     (text values without their NUL) or "kvhex KEY HEX", "level K
//     byteLength uncompressedByteLength HEX" (the data, decompressed with the
//     npm package fzstd when the file says zstd), then "end"; "error
//     MESSAGE" instead when ktx-parse refuses the file.
//
//   node Ktx2Tool.mjs json FILE
//     The JSON text in FILE parsed by node, one tab-separated line per value:
//     its path ("levels.0.bytes", "header.vkFormat") and the value as JSON.
//
//   node Ktx2Tool.mjs write OUT NAME=VALUE...
//     vkFormat, width, height, scheme (supercompression), transfer, flags,
//     block (texel block WxH), layers (layerCount), faces (faceCount), kv:KEY=TEXT (any number), level=HEX:BYTES
//     (largest first; BYTES the uncompressed length).
import { readFileSync, writeFileSync } from 'node:fs';
import { createDefaultContainer, read, write } from 'ktx-parse';
import { decompress } from 'fzstd';

const ZSTD = 2;
const hex = (bytes) => Buffer.from(bytes).toString('hex');

function readFile(path) {
  const lines = [['file', path]];
  let container;
  try {
    container = read(new Uint8Array(readFileSync(path)));
  } catch (error) {
    lines.push(['error', String(error.message).replace(/\s+/g, ' ')]);
    return lines;
  }
  for (const name of ['vkFormat', 'typeSize', 'pixelWidth', 'pixelHeight', 'pixelDepth', 'layerCount', 'faceCount',
                      'levelCount', 'supercompressionScheme']) {
    lines.push([name, container[name]]);
  }
  const dfd = container.dataFormatDescriptor[0];
  for (const name of ['vendorId', 'descriptorType', 'versionNumber', 'colorModel', 'colorPrimaries',
                      'transferFunction', 'flags']) {
    lines.push(['dfd.' + name, dfd[name]]);
  }
  lines.push(['dfd.texelBlockDimension', dfd.texelBlockDimension.join(',')]);
  lines.push(['dfd.bytesPlane', dfd.bytesPlane.join(',')]);
  lines.push(['dfd.samples', dfd.samples.length]);
  dfd.samples.forEach((sample, i) => {
    lines.push(['dfd.sample' + i, [sample.bitOffset, sample.bitLength, sample.channelType, sample.sampleLower,
                                    sample.sampleUpper].join(',')]);
  });
  for (const [key, value] of Object.entries(container.keyValue)) {
    if (typeof value === 'string') {
      lines.push(['kv', key, value]);
    } else {
      lines.push(['kvhex', key, hex(value)]);
    }
  }
  container.levels.forEach((level, k) => {
    const data = container.supercompressionScheme === ZSTD ? decompress(level.levelData) : level.levelData;
    lines.push(['level', k, level.levelData.byteLength, level.uncompressedByteLength, hex(data)]);
  });
  lines.push(['end']);
  return lines;
}

function writeFile(path, settings) {
  const container = createDefaultContainer();
  const dfd = container.dataFormatDescriptor[0];
  const levels = [];
  let layers = 0;
  let faces = 1;
  for (const setting of settings) {
    const at = setting.indexOf('=');
    const name = setting.slice(0, at);
    const value = setting.slice(at + 1);
    if (name === 'vkFormat') container.vkFormat = Number(value);
    else if (name === 'width') container.pixelWidth = Number(value);
    else if (name === 'height') container.pixelHeight = Number(value);
    else if (name === 'scheme') container.supercompressionScheme = Number(value);
    else if (name === 'transfer') dfd.transferFunction = Number(value);
    else if (name === 'flags') dfd.flags = Number(value);
    else if (name === 'layers') layers = Number(value);
    else if (name === 'faces') faces = Number(value);
    else if (name === 'block') {
      const [w, h] = value.split('x').map(Number);
      dfd.texelBlockDimension = [w - 1, h - 1, 0, 0];
    } else if (name.startsWith('kv:')) container.keyValue[name.slice(3)] = value;
    else if (name === 'level') {
      const [data, bytes] = value.split(':');
      levels.push({ levelData: new Uint8Array(Buffer.from(data, 'hex')), uncompressedByteLength: Number(bytes) });
    } else throw new Error('unknown setting ' + name);
  }
  container.typeSize = 1;
  container.pixelDepth = 0;
  container.layerCount = layers;
  container.faceCount = faces;
  container.levels = levels;
  container.levelCount = levels.length;
  dfd.colorModel = 161;
  dfd.colorPrimaries = 1;
  dfd.bytesPlane = [8, 0, 0, 0, 0, 0, 0, 0];
  dfd.samples = [{ bitOffset: 0, bitLength: 63, channelType: 0, samplePosition: [0, 0, 0, 0], sampleLower: 0,
                   sampleUpper: 0xFFFFFFFF }];
  writeFileSync(path, write(container));
}

function flatten(value, path, lines) {
  if (value !== null && typeof value === 'object') {
    for (const [key, member] of Object.entries(value)) flatten(member, path === '' ? key : path + '.' + key, lines);
  } else {
    lines.push(path + '\t' + JSON.stringify(value));
  }
  return lines;
}

const [command, ...rest] = process.argv.slice(2);
if (command === 'json') {
  process.stdout.write(flatten(JSON.parse(readFileSync(rest[0], 'utf8')), '', []).join('\n') + '\n');
} else if (command === 'read') {
  const out = rest.flatMap(readFile).map((line) => line.join('\t')).join('\n');
  process.stdout.write(out + '\n');
} else if (command === 'write') {
  writeFile(rest[0], rest.slice(1));
} else {
  process.stderr.write('usage: node Ktx2Tool.mjs read FILE... | json FILE | write OUT NAME=VALUE...\n');
  process.exit(2);
}
