// The page: opens a picture or texture, has the worker encode it with the
// chosen settings, shows the views and the tool's figures, and hands out
// the files. All reading, encoding, decoding, writing and measuring is the
// WebAssembly module's (worker.js); this thread only draws and waits.
import { CodecClient } from './client.js';
import { VIEW_NAMES, Views } from './views.js';

const $ = (selector) => document.querySelector(selector);
const client = new CodecClient();
const views = new Views($('#views'));

// What is open: a picture ({ kind: 'picture', name, bytes, resize, ... })
// or a texture ({ kind: 'texture', name, ... }), and the last encode.
let opened = null;
let encoded = null;

// How long the main thread was kept from running during encodes: the
// largest gap between ticks of a 20 ms timer and the longest task the
// browser reports (a page that never freezes keeps both small).
const monitor = { encodes: 0, maxGapMs: 0, longestTaskMs: 0, watching: false };
window.pvrtcPage = { monitor };
{
  const TICK_MS = 20;
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    if (monitor.watching) monitor.maxGapMs = Math.max(monitor.maxGapMs, now - last - TICK_MS);
    last = now;
  }, TICK_MS);
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    new PerformanceObserver((list) => {
      if (!monitor.watching) return;
      for (const entry of list.getEntries()) monitor.longestTaskMs = Math.max(monitor.longestTaskMs, entry.duration);
    }).observe({ type: 'longtask' });
  }
}

function setState(state, text = '') {
  document.body.dataset.state = state;
  $('#status').textContent = text;
  const busy = state === 'encoding' || state === 'reading';
  $('#encode').disabled = busy || opened?.kind !== 'picture';
  $('#cancel').disabled = state !== 'encoding';
  const files = !busy && encoded !== null;
  for (const id of ['#download-pvr', '#download-ktx', '#download-ktx2']) $(id).disabled = !files || opened?.kind !== 'picture';
  $('#download-png').disabled = !files;
}

function showError(message) {
  $('#error').textContent = message;
  $('#error').hidden = false;
}

function clearError() {
  $('#error').hidden = true;
  $('#error').textContent = '';
}

function stem(name) {
  return name.replace(/^.*[\\/]/, '').replace(/\.[^.]*$/, '') || 'texture';
}

// Container files start with one of these.
function looksLikeTexture(name, bytes) {
  if (/\.(pvr|ktx2?)$/i.test(name)) return true;
  const text = String.fromCharCode(...bytes.subarray(0, 4));
  return text === 'PVR\x03' || text === '\xABKTX';
}

async function openBytes(name, bytes) {
  clearError();
  encoded = null;
  setState('reading', `reading ${name}…`);
  try {
    if (looksLikeTexture(name, bytes)) {
      const result = await client.request('openTexture', { name, bytes });
      opened = { kind: 'texture', name, texture: result.texture, levels: result.levels };
      encoded = { texture: result.texture, levels: result.levels };
      views.reset(result.texture.width, result.texture.height);
      showLevels(result.texture, result.levels);
      showFigures(null);
      setState('done', `${name}: ${describe(result.texture)}`);
      return;
    }
    const resize = $('#resize').value;
    const result = await client.request('openPicture', { name, bytes: bytes.slice(), resize });
    opened = { kind: 'picture', name, bytes, resize, ...result };
    views.reset(result.picture.width, result.picture.height);
    views.set('original', result.picture);
    showFigures(null);
    await encode();
  } catch (error) {
    if (error.cancelled) return;
    opened = null;
    views.reset(0, 0);
    showFigures(null);
    showError(error.message);
    setState('error');
  }
}

// The worker holds the open picture; a fresh one (after a cancel) is given it again.
async function ensurePicture() {
  if (!client.fresh) return;
  const { name, bytes, resize } = opened;
  await client.request('openPicture', { name, bytes: bytes.slice(), resize });
}

function encodeSettings() {
  const mips = Math.max(1, Math.floor(Number($('#mips').value) || 1));
  return {
    format: $('#format').value,
    quality: $('#quality').value,
    mipLevels: mips > 1 ? mips : 0,
    diffScale: Number($('#diff-scale').value),
  };
}

async function encode() {
  if (opened?.kind !== 'picture') return;
  clearError();
  const settings = encodeSettings();
  const started = performance.now();
  const progress = $('#progress');
  progress.removeAttribute('value');  // no fraction known yet: indeterminate
  let fraction = null;
  const tick = setInterval(() => {
    const seconds = ((performance.now() - started) / 1000).toFixed(1);
    setState('encoding', `encoding (${settings.quality})… ${seconds} s${fraction === null ? '' : `, ${Math.round(fraction * 100)} %`}`);
  }, 100);
  monitor.watching = true;
  setState('encoding', `encoding (${settings.quality})…`);
  try {
    await ensurePicture();
    const result = await client.request('encode', settings, {
      onProgress: (value) => {
        fraction = value;
        progress.value = value;
      },
    });
    monitor.encodes += 1;
    encoded = { ...result, settings };
    showLevels(result.texture, result.levels);
    views.set('difference', result.difference);
    showFigures(result);
    progress.value = 1;
    setState('done', `encoded in ${formatMs(result.encodeMs)}`);
  } catch (error) {
    progress.value = 0;
    if (error.cancelled) {
      encoded = null;
      setState('cancelled', 'cancelled');
    } else {
      encoded = null;
      showError(error.message);
      setState('error');
    }
  } finally {
    clearInterval(tick);
    monitor.watching = false;
  }
}

// The summary `pvrtc info` and `pvrtc encode` print (the tests hold it to theirs).
function describe(texture) {
  const levels = texture.levels.length;
  return `${texture.format}, ${texture.width} x ${texture.height}, ${texture.shape ? `${texture.shape}, ` : ''}` +
    `${levels} ${levels === 1 ? 'level' : 'levels'}, ${texture.dataBytes} bytes of data`;
}

function formatMs(ms) {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(2)} s`;
}

// The images of a cube map or an array, by the tool's names.
function showImages(texture) {
  const images = texture.images ?? [];
  $('#image-label').hidden = images.length < 2;
  $('#image').replaceChildren(...images.map((image, index) => {
    const option = document.createElement('option');
    option.value = String(index);
    option.textContent = image.label;
    return option;
  }));
}

function showLevels(texture, levels) {
  showImages(texture);
  const select = $('#level');
  select.replaceChildren(...texture.levels.map((level, index) => {
    const option = document.createElement('option');
    option.value = String(index);
    option.textContent = `${index}: ${level.width} x ${level.height}`;
    return option;
  }));
  showLevel(0, levels);
}

function showLevel(index, levels = encoded?.levels) {
  if (!levels?.[index]) return;
  views.set('decoded', levels[index], 2 ** index);
}

// The figures of `pvrtc compare PICTURE TEXTURE` (null: none).
function showFigures(result) {
  const figures = result?.figures;
  const translucent = Boolean(opened?.translucent);
  for (const row of document.querySelectorAll('#figures tr[data-figure]')) {
    const name = row.dataset.figure;
    const cell = row.querySelector('td');
    row.hidden = name !== 'rgb' && !(figures && translucent);
    const figure = figures?.[name];
    cell.textContent = figure ? `${figure.psnrText} dB` : '—';
    if (figure) cell.dataset.value = figure.psnr === null ? 'inf' : String(figure.psnr);
    else delete cell.dataset.value;
  }
  $('#texture-summary').textContent = encoded?.texture ? describe(encoded.texture) : '—';
  $('#encode-time').textContent = result ? formatMs(result.encodeMs) : '—';
  if (result && opened?.pngBytes) {
    const data = result.texture.dataBytes;
    const png = opened.pngWritten ? 'as a PNG file (zlib level 6)' : 'of the PNG file';
    $('#size-summary').textContent = `${data} bytes of texture data against ${opened.pngBytes} bytes ${png} ` +
      `(${(data / opened.pngBytes * 100).toFixed(1)} %)`;
  } else {
    $('#size-summary').textContent = '—';
  }
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function downloadTexture(container) {
  clearError();
  try {
    const zstd = container === 'ktx2' && $('#zstd').checked;
    const { bytes } = await client.request('textureFile', { container, zstd });
    download(bytes, `${stem(opened.name)}.${container}`, 'application/octet-stream');
  } catch (error) {
    if (!error.cancelled) showError(error.message);
  }
}

async function downloadPng() {
  clearError();
  try {
    const image = encoded?.texture?.images?.[Number($('#image').value)] ?? { layer: 0, face: 0 };
    const { bytes } = await client.request('decodedPng', { layer: image.layer, face: image.face });
    download(bytes, `${stem(opened.name)}-decoded.png`, 'image/png');
  } catch (error) {
    if (!error.cancelled) showError(error.message);
  }
}

async function openFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  await openBytes(file.name, bytes);
}

// Controls.
$('#file').addEventListener('change', () => {
  const file = $('#file').files[0];
  $('#file').value = '';  // the same file may be opened again
  if (file) openFile(file);
});
$('#sample').addEventListener('change', async () => {
  const path = $('#sample').value;
  if (!path) return;
  try {
    const response = await fetch(path);
    if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
    await openBytes(path.replace(/^.*\//, ''), new Uint8Array(await response.arrayBuffer()));
  } catch (error) {
    showError(error.message);
  }
});
$('#resize').addEventListener('change', () => {
  if (opened?.kind === 'picture') openBytes(opened.name, opened.bytes);
});
$('#encode').addEventListener('click', () => encode());
$('#cancel').addEventListener('click', () => client.restart());
$('#level').addEventListener('change', () => showLevel(Number($('#level').value)));
$('#image').addEventListener('change', async () => {
  const texture = encoded?.texture;
  const image = texture?.images?.[Number($('#image').value)];
  if (!image) return;
  clearError();
  try {
    const { levels } = await client.request('image', { layer: image.layer, face: image.face, levelCount: texture.levels.length });
    encoded.levels = levels;
    showLevel(Number($('#level').value));
  } catch (error) {
    if (!error.cancelled) showError(error.message);
  }
});
$('#diff-scale').addEventListener('change', async () => {
  const scale = Number($('#diff-scale').value);
  $('#difference-caption').textContent = `difference × ${scale}`;
  if (opened?.kind !== 'picture' || !encoded) return;
  try {
    const { difference } = await client.request('difference', { diffScale: scale });
    views.set('difference', difference);
  } catch (error) {
    if (!error.cancelled) showError(error.message);
  }
});
$('#download-pvr').addEventListener('click', () => downloadTexture('pvr'));
$('#download-ktx').addEventListener('click', () => downloadTexture('ktx'));
$('#download-ktx2').addEventListener('click', () => downloadTexture('ktx2'));
$('#download-png').addEventListener('click', () => downloadPng());

// Views: mode, flip slider, zoom.
function showMode() {
  document.body.dataset.mode = $('#mode').value;
  views.setMode($('#mode').value);
}
$('#mode').addEventListener('change', showMode);
$('#flip').addEventListener('input', () => views.show(Number($('#flip').value)));
$('#zoom-in').addEventListener('click', () => views.zoomBy(2));
$('#zoom-out').addEventListener('click', () => views.zoomBy(0.5));
$('#zoom-fit').addEventListener('click', () => views.fit());
views.onChange = () => {
  $('#zoom-text').textContent = views.zoomText();
  $('#flip').value = String(views.shown);
  $('#flip-name').textContent = ['original', 'hardware decode', 'difference'][views.shown];
};
document.addEventListener('keydown', (event) => {
  if (event.target.closest('input, select, textarea') && event.target.type !== 'range') return;
  const key = event.key;
  if (key === 'f' || key === ' ') {
    if ($('#mode').value !== 'flip') {
      $('#mode').value = 'flip';
      showMode();
    }
    views.flip();
  } else if (key >= '1' && key <= String(VIEW_NAMES.length)) {
    views.show(Number(key) - 1);
  } else if (key === '+' || key === '=') {
    views.zoomBy(2);
  } else if (key === '-') {
    views.zoomBy(0.5);
  } else if (key === '0') {
    views.fit();
  } else {
    return;
  }
  event.preventDefault();
});

// Dropping a file anywhere opens it.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const file = event.dataTransfer?.files?.[0];
  if (file) openFile(file);
});

showMode();
setState('idle', 'open a picture to begin');
