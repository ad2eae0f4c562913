// The editor's export through the real program: files in the Pictures folder and both clipboard formats on X11
// (the device-turn video has a file of its own).
import { test, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { until, fileProgram } from './launch.mjs';

needs({ xclip: 'xclip' });

// A display of its own: the clipboard is the display's, and on a shared display another test's full-screen
// overlay can cover the window.
const own = fileProgram();

const status = () => own.page.evaluate(() => document.getElementById('status').textContent);
const pngSize = buf => [buf.readUInt32BE(16), buf.readUInt32BE(20)];

test('"Zapisz" writes exactly the picture the page rendered into Pictures/Tesvo; JPG keeps its extension', async () => {
  await own.page.click('#save');
  await until(async () => (await status()).startsWith('Zapisane: '), 20000, 'the save');
  const path = (await status()).slice('Zapisane: '.length);
  assert.equal(join(own.proc.home, 'Pictures', 'Tesvo'), path.slice(0, path.lastIndexOf('/')));
  assert.match(path, /\/tesvo-\d{13}\.png$/);
  const file = readFileSync(path);
  const sent = Buffer.from(await own.page.evaluate(async () => base64(await exportUrl())), 'base64');
  assert.ok(file.equals(sent), 'the file holds the bytes the page sent');
  assert.deepEqual(pngSize(file), [3200, 2000]);
  await own.page.click('#format button:text-is("JPG")');
  await own.page.click('#save');
  await until(async () => (await status()).endsWith('.jpg'), 20000, 'the JPEG save');
  const names = readdirSync(join(own.proc.home, 'Pictures', 'Tesvo')).sort();
  assert.equal(names.length, 2);
  assert.equal(readFileSync(join(own.proc.home, 'Pictures', 'Tesvo', names.find(n => n.endsWith('.jpg'))))[0], 0xFF);
});

test('"Kopiuj" leaves a PNG and a version-5 bitmap on the X clipboard, both the rendered picture', async () => {
  await own.page.click('#scale button:text-is("1x")');
  await own.page.click('#copy');
  await until(async () => (await status()) === 'Skopiowane. Wklej, gdzie chcesz.', 20000, 'the copy');
  const read = target => execFileSync('xclip', ['-selection', 'clipboard', '-t', target, '-o'], { maxBuffer: 1 << 28 });
  const targets = read('TARGETS').toString().split('\n');
  assert.ok(targets.includes('image/png') && targets.includes('image/bmp'), targets.join(','));
  const png = read('image/png');
  assert.deepEqual(pngSize(png), [1600, 1000]);
  const bmp = read('image/bmp');
  assert.equal(bmp.toString('latin1', 0, 2), 'BM');
  assert.deepEqual([bmp.readUInt32LE(14), bmp.readInt32LE(18), bmp.readInt32LE(22), bmp.readUInt16LE(28)], [124, 1600, 1000, 32]);
  // A pixel from the middle of the graphic, read from the page and from the bitmap (rows bottom-up, BGRA).
  const [r, g, b] = await own.page.evaluate(async () => {
    const img = await loadImage(await exportUrl('png'));
    const c = newCanvas(img.naturalWidth, img.naturalHeight);
    const x = c.getContext('2d');
    x.drawImage(img, 0, 0);
    return [...x.getImageData(800, 100, 1, 1).data];
  });
  const at = 14 + 124 + ((1000 - 1 - 100) * 1600 + 800) * 4;
  assert.deepEqual([bmp[at + 2], bmp[at + 1], bmp[at]], [r, g, b]);
});
