// The thumbnail editor's export through the real program: the saved file and the X clipboard hold what it drew.
import { test, before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, connect, stop, until, ownDisplay } from './launch.mjs';

needs({ xclip: 'xclip' });

// A display of its own: the clipboard is the display's, and other test files copy too.
let xvfb, display, proc, page;
before(async () => {
  [xvfb, display] = await ownDisplay();
  process.env.DISPLAY = display;
  proc = await launch();
  page = await connect(proc);
  await page.click('#editor [data-mode="thumbs"]');
  await page.waitForFunction(() => document.querySelectorAll('#tPresets canvas').length === 10);
});
after(async () => { if (proc) await stop(proc); if (xvfb) xvfb.kill(); });

const status = () => page.evaluate(() => document.getElementById('tStatus').textContent);
const pngSize = buf => [buf.readUInt32BE(16), buf.readUInt32BE(20)];
const POINTS = [[10, 10], [640, 200], [200, 640], [1100, 500]];

// The document as the page draws it for export, and a few of its pixels.
const rendered = () => page.evaluate(points => {
  const c = document.createElement('canvas');
  const ctx = thumbsProbe.render(c);
  return { url: c.toDataURL('image/png'), pixels: points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data)) };
}, POINTS);

const pixelsOf = (png) => page.evaluate(async ([b64, points]) => {
  const img = await loadImage('data:image/png;base64,' + b64);
  const c = document.createElement('canvas');
  c.width = img.naturalWidth; c.height = img.naturalHeight;
  const x = c.getContext('2d');
  x.drawImage(img, 0, 0);
  return points.map(([px, py]) => Array.from(x.getImageData(px, py, 1, 1).data));
}, [png.toString('base64'), POINTS]);

test('"Zapisz PNG" writes the picture the page rendered into Pictures/Tesvo', async () => {
  await page.click('#tPng');
  await until(async () => (await status()).startsWith('Zapisane: '), 20000, 'the save');
  const path = (await status()).slice('Zapisane: '.length);
  assert.equal(path.slice(0, path.lastIndexOf('/')), join(proc.home, 'Pictures', 'Tesvo'));
  assert.match(path, /\.png$/);
  const file = readFileSync(path);
  const { url } = await rendered();
  assert.ok(file.equals(Buffer.from(url.split(',')[1], 'base64')), 'the file holds the bytes of the page\'s picture');
  assert.deepEqual(pngSize(file), [1280, 720]);
  await page.click('#tJpg');
  await until(async () => (await status()).endsWith('.jpg'), 20000, 'the JPEG save');
  assert.equal(readFileSync((await status()).slice('Zapisane: '.length))[0], 0xFF);
});

test('"Kopiuj" puts the rendered picture on the X clipboard', async () => {
  await page.click('#tCopy');
  await until(async () => (await status()) === 'Skopiowane.', 20000, 'the copy');
  const png = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { maxBuffer: 1 << 28, env: { ...process.env, DISPLAY: display } });
  assert.deepEqual(pngSize(png), [1280, 720]);
  const { pixels } = await rendered();
  assert.deepEqual(await pixelsOf(png), pixels);
});
