// The web page in a real browser: Debian's chromium, headless, driven by
// playwright-core, the page served on 127.0.0.1 by web/serve.mjs. Every
// file the page hands out and every figure it shows is held to the native
// tool's for the same picture and options. Run by `bash scripts/web.sh
// --test`, which builds the page and the tool and sets:
//   PVRTC_WEB_SITE  the built page;  PVRTC_TOOL  the native pvrtc;
//   PVRTC_WEB_OUT   where the screenshot goes;  CHROMIUM  (optional) the browser.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { crc32, deflateSync } from 'node:zlib';
import { delimiter, dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const site = process.env.PVRTC_WEB_SITE;
const tool = process.env.PVRTC_TOOL;
const out = process.env.PVRTC_WEB_OUT ?? join(here, 'out');
// The project's own fixtures, in the repository.
const fixtures = resolve(here, process.env.PVRTC_REPO_FIXTURES ?? '../../tests/fixtures/hardware');
const TRANSLUCENT = join(fixtures, 'pvrtc1_4_128x128_picture.png');
const OPAQUE = join(fixtures, 'pvrtc1_4_rgb_128x128_picture.png');

// The states in which the page has finished what it was asked.
const FINISHED = ['done', 'error', 'cancelled'];

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(folder, name);
      if (spawnSync('test', ['-x', path]).status === 0) return path;
    }
  }
  throw new Error('no chromium on PATH (install Debian\'s chromium, or set CHROMIUM)');
}

// An 8-bit RGB PNG file of width x height pixels, each its own colour,
// whose header declares `declared` (width x height unless given).
function pngOf(width, height, declared = [width, height]) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const framed = Buffer.alloc(body.length + 8);
    framed.writeUInt32BE(data.length, 0);
    body.copy(framed, 4);
    framed.writeUInt32BE(crc32(body), body.length + 4);
    return framed;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(declared[0], 0);
  header.writeUInt32BE(declared[1], 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(height * (1 + 3 * width));
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) rows.set([40 * x, 90 * y, 200 - 30 * x], y * (1 + 3 * width) + 1 + 3 * x);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

let server;
let context;
let page;
let scratch;

// Runs the native tool in the scratch folder: its standard output, or
// (when it fails) its standard error.
function runTool(args) {
  const run = spawnSync(tool, args, { cwd: scratch, encoding: 'buffer' });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString().trim() };
}

function toolBytes(args, output) {
  const run = runTool([...args, '-q']);
  assert.equal(run.status, 0, run.stderr);
  return readFileSync(join(scratch, output));
}

// Does `action`, then waits until the page has finished with it.
async function finished(action) {
  await page.evaluate(() => { document.body.dataset.state = 'waiting'; });
  await action();
  await page.waitForFunction((states) => states.includes(document.body.dataset.state), FINISHED, { timeout: 120000 });
  return page.evaluate(() => document.body.dataset.state);
}

async function openFile(path) {
  return finished(() => page.setInputFiles('#file', path));
}

async function downloaded(button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

async function choose(settings) {
  await page.selectOption('#format', settings.format);
  await page.selectOption('#quality', settings.quality);
  await page.fill('#mips', String(settings.mips));
  await page.setChecked('#zstd', Boolean(settings.zstd));
}

async function errorText() {
  return page.evaluate(() => (document.querySelector('#error').hidden ? '' : document.querySelector('#error').textContent));
}

describe('the web page in chromium', () => {
  before(async () => {
    assert.ok(site && tool, 'PVRTC_WEB_SITE and PVRTC_TOOL name the built page and the native tool');
    scratch = mkdtempSync(join(tmpdir(), 'pvrtc-web-test-'));
    mkdirSync(out, { recursive: true });
    ({ server } = await serve(site));
    const userData = join(scratch, 'chromium-profile');
    context = await chromium.launchPersistentContext(userData, {
      executablePath: findChromium(),
      headless: true,
      acceptDownloads: true,
      viewport: { width: 1280, height: 860 },
      args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    });
    page = context.pages()[0] ?? await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    page.problems = problems;
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => document.body.dataset.state === 'idle');
  });

  after(async () => {
    await context?.close();
    server?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  // Two settings of the same picture (and a third container): the file
  // downloaded is the tool's for those options, and so is the decoded PNG;
  // the figures shown are `pvrtc compare --json`'s.
  const encodings = [
    { picture: TRANSLUCENT, format: 'auto', quality: 'fast', mips: 1, container: 'pvr' },
    { picture: TRANSLUCENT, format: 'rgba2', quality: 'normal', mips: 3, container: 'ktx2', zstd: true },
    { picture: OPAQUE, format: 'rgb', quality: 'high', mips: 8, container: 'ktx' },
  ];
  // The tool's options for the same settings.
  const toolOptions = ({ format, quality, mips, zstd }) => [
    '--format', format, '--quality', quality, ...(mips > 1 ? ['--mip-levels', String(mips)] : []),
    ...(zstd ? ['--supercompress', 'zstd'] : []),
  ];
  for (const settings of encodings) {
    const label = `${settings.format} ${settings.quality}, ${settings.mips} levels, .${settings.container}`;
    test(`an encode (${label}) gives the tool's file, decoded picture and figures`, async () => {
      await choose(settings);
      assert.equal(await openFile(settings.picture), 'done', await errorText());

      const file = await downloaded(`#download-${settings.container}`);
      const name = `web.${settings.container}`;
      writeFileSync(join(scratch, `page.${settings.container}`), file.bytes);
      const expected = toolBytes(['encode', settings.picture, '-o', name, ...toolOptions(settings)], name);
      assert.ok(file.bytes.equals(expected), `${file.name}: ${file.bytes.length} bytes, the tool's ${expected.length}`);

      const png = await downloaded('#download-png');
      const decoded = toolBytes(['decode', name, '-o', 'decoded.png', '--png-level', '9'], 'decoded.png');
      assert.ok(png.bytes.equals(decoded), 'the decoded PNG is the tool\'s');

      const report = JSON.parse(execFileSync(tool, ['compare', settings.picture, join(scratch, name), '--json']));
      const shown = await page.evaluate(() => Object.fromEntries(
        [...document.querySelectorAll('#figures tr[data-figure]')].filter((row) => !row.hidden)
          .map((row) => [row.dataset.figure, { text: row.querySelector('td').textContent,
                                               value: row.querySelector('td').dataset.value }])));
      const translucent = settings.picture === TRANSLUCENT;
      assert.deepEqual(Object.keys(shown).sort(), translucent ? ['alpha', 'alphaWeightedRgb', 'rgb'] : ['rgb']);
      for (const [channel, { text, value }] of Object.entries(shown)) {
        const psnr = report.channels[channel].psnr;
        assert.equal(value, psnr === null ? 'inf' : String(psnr), `${channel} PSNR`);
        assert.equal(text, `${psnr === null ? 'inf' : psnr.toFixed(4)} dB`, `${channel} PSNR as shown`);
      }
      const summary = await page.textContent('#texture-summary');
      const info = runTool(['info', name]).stdout.toString();
      assert.ok(info.includes(`texture: ${summary}\n`), `${summary} in:\n${info}`);
    });
  }

  // Files the tool refuses show the tool's own line, and the page goes on.
  const broken = [
    { name: 'cut.png', bytes: () => readFileSync(OPAQUE).subarray(0, 200), command: ['encode', 'cut.png', '-o', 'x.pvr'] },
    { name: 'cut.pvr', bytes: () => toolBytes(['encode', OPAQUE, '-o', 'whole.pvr'], 'whole.pvr').subarray(0, 100),
      command: ['decode', 'cut.pvr', '-o', 'x.png'] },
    { name: 'text.jpg', bytes: () => Buffer.from('not a picture at all'), command: ['encode', 'text.jpg', '-o', 'x.pvr'] },
    // More than the page's memory holds: refused as the tool refuses it
    // with the page's bound, before anything of that size is made.
    { name: 'huge.png', bytes: () => pngOf(1, 1, [32768, 16384]),
      command: ['encode', 'huge.png', '-o', 'x.pvr', '--max-pixels', String(2 ** 28)] },
  ];
  test('a broken file shows the tool\'s error in the page', async () => {
    for (const file of broken) {
      const bytes = file.bytes();
      writeFileSync(join(scratch, file.name), bytes);
      const run = runTool(file.command);
      assert.notEqual(run.status, 0);
      const state = await finished(() => page.setInputFiles('#file', { name: file.name, mimeType: 'application/octet-stream', buffer: bytes }));
      assert.equal(state, 'error');
      assert.equal(await errorText(), run.stderr, file.name);
    }
    assert.equal(await openFile(OPAQUE), 'done', 'the page still works');
    assert.deepEqual(page.problems, []);
  });

  test('a picture of other sides is refused as the tool refuses it, and encoded resized as --resize pot', async () => {
    writeFileSync(join(scratch, 'odd.png'), pngOf(5, 3));
    await choose({ format: 'auto', quality: 'normal', mips: 1 });
    assert.equal(await openFile(join(scratch, 'odd.png')), 'error');
    assert.equal(await errorText(), runTool(['encode', 'odd.png', '-o', 'odd.pvr']).stderr);

    assert.equal(await finished(() => page.selectOption('#resize', 'pot')), 'done', await errorText());
    const file = await downloaded('#download-pvr');
    const expected = toolBytes(['encode', 'odd.png', '-o', 'odd.pvr', '--resize', 'pot'], 'odd.pvr');
    assert.ok(file.bytes.equals(expected), 'the texture of --resize pot');
    await page.selectOption('#resize', 'keep');
  });

  test('an existing texture file shows every level', async () => {
    toolBytes(['encode', TRANSLUCENT, '-o', 'levels.pvr', '--mip-levels', '5', '--flip-y'], 'levels.pvr');
    assert.equal(await openFile(join(scratch, 'levels.pvr')), 'done', await errorText());
    const levels = await page.$$eval('#level option', (options) => options.map((option) => option.textContent));
    assert.deepEqual(levels, ['0: 128 x 128', '1: 64 x 64', '2: 32 x 32', '3: 16 x 16', '4: 8 x 8']);
    const png = await downloaded('#download-png');
    const decoded = toolBytes(['decode', 'levels.pvr', '-o', 'levels.png', '--png-level', '9'], 'levels.png');
    assert.ok(png.bytes.equals(decoded), 'level 0 decoded upright, as the tool decodes it');
  });

  test('an array texture shows each layer as the tool decodes it', async () => {
    toolBytes(['encode', TRANSLUCENT, OPAQUE, '--array', '-o', 'layers.ktx2', '--mip-levels', '2'], 'layers.ktx2');
    assert.equal(await openFile(join(scratch, 'layers.ktx2')), 'done', await errorText());
    const images = await page.$$eval('#image option', (options) => options.map((option) => option.textContent));
    assert.deepEqual(images, ['layer 0', 'layer 1']);
    await page.selectOption('#image', '1');
    await page.waitForFunction(() => document.body.dataset.state === 'done');
    const png = await downloaded('#download-png');
    const decoded = toolBytes(['decode', 'layers.ktx2', '--layer', '1', '-o', 'layer1.png', '--png-level', '9'], 'layer1.png');
    assert.ok(png.bytes.equals(decoded), 'layer 1 as the tool decodes it');
  });

  test('a best encode keeps the page responsive, and cancel stops one', async () => {
    await choose({ format: 'auto', quality: 'best', mips: 1 });
    await finished(() => page.selectOption('#sample', 'samples/globe.tga'));
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'done', await errorText());
    const monitor = await page.evaluate(() => window.pvrtcPage.monitor);
    assert.ok(monitor.encodes >= 1);
    assert.ok(monitor.maxGapMs < 200, `the main thread was held up ${monitor.maxGapMs} ms`);
    assert.ok(monitor.longestTaskMs < 200, `a task of ${monitor.longestTaskMs} ms`);

    await page.click('#encode');
    await page.waitForFunction(() => document.body.dataset.state === 'encoding');
    assert.equal(await finished(() => page.click('#cancel')), 'cancelled');
    await page.selectOption('#quality', 'fast');
    assert.equal(await finished(() => page.click('#encode')), 'done', 'a new worker takes the picture again');
  });

  test('a screenshot of the page with a picture loaded', async () => {
    await choose({ format: 'auto', quality: 'normal', mips: 1 });
    await finished(() => page.selectOption('#sample', 'samples/alpha.tga'));
    await page.setViewportSize({ width: 1024, height: 720 });
    await page.click('#zoom-in');
    await page.screenshot({ path: join(out, 'page.png') });
  });
});
