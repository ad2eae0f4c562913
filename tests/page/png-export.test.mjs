// The PNG encoder that runs in workers (src/png-worker.js) and the banded export built on it.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import zlib from 'node:zlib';
import { start, open } from './harness.mjs';
import { until } from './editor-kit.mjs';

const source = readFileSync(new URL('../../src/png-worker.js', import.meta.url), 'utf8');
// Its functions in this process, as the worker has them (a function body, not a script: no worker globals).
const png = new Function(`${source}\nreturn { encodeBand, deflateBand, pngEnds };`)();

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

// A PNG file of the W x H RGBA pixels, encoded in bands of `bandRows` as the export does.
function encode(pixels, W, H, bandRows) {
  const chunks = [], sums = [];
  for (let top = 0; top < H; top += bandRows) {
    const rows = Math.min(bandRows, H - top), stride = W * 4;
    const band = png.encodeBand(pixels.slice(top * stride, (top + rows) * stride), W, rows, top === 0, top + rows >= H);
    chunks.push(band.chunk);
    sums.push([band.adler, band.length]);
  }
  const { head, tail } = png.pngEnds(W, H, sums);
  return Buffer.concat([head, ...chunks, tail]);
}

// The chunks of a PNG file, each checked against its CRC.
function chunksOf(file) {
  assert.deepEqual([...file.subarray(0, 8)], [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);
  const chunks = [];
  for (let at = 8; at < file.length;) {
    const length = file.readUInt32BE(at), type = file.toString('latin1', at + 4, at + 8);
    const data = file.subarray(at + 8, at + 8 + length);
    assert.equal(file.readUInt32BE(at + 8 + length), zlib.crc32(file.subarray(at + 4, at + 8 + length)), `CRC of ${type} at ${at}`);
    chunks.push({ type, data });
    at += 12 + length;
  }
  return chunks;
}

// A reference file of the same pixels made by zlib, unfiltered.
function reference(pixels, W, H) {
  const raw = Buffer.alloc(H * (W * 4 + 1));
  for (let y = 0; y < H; y++) Buffer.from(pixels.buffer, pixels.byteOffset + y * W * 4, W * 4).copy(raw, y * (W * 4 + 1) + 1);
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(W);
  ihdr.writeUInt32BE(H, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

function random(seed) {
  let s = seed >>> 0 || 1;
  return () => { s = (Math.imul(s, 1103515245) + 12345) >>> 0; return s >>> 24; };
}

function picture(W, H, at) {
  const p = new Uint8Array(W * H * 4);
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) p.set(at(x, y), (y * W + x) * 4);
  return p;
}

const noise = seed => { const r = random(seed); return () => [r(), r(), r(), 255]; };
const FIXTURES = [
  ['flat colour', 300, 200, 64, () => [200, 30, 90, 255]],
  ['gradient', 257, 130, 50, (x, y) => [x & 255, y * 2 & 255, (x + y) & 255, 255]],
  ['noise', 200, 100, 33, noise(7)],
  ['alpha, transparent to opaque', 120, 90, 40, (x, y) => [x * 2, 255 - y, 90, (x + y * 3) & 255]],
  ['width 1', 1, 300, 7, (x, y) => [y & 255, 0, 255 - (y & 255), 255]],
  ['height 1', 500, 1, 1, x => [x & 255, x >> 1 & 255, 7, 255]],
  ['one band per row', 40, 40, 1, (x, y) => [x * 6, y * 6, x ^ y, 255 - x]],
  // Rows that the averaging filter suits best: a band's first row must not take it (it looks at the row above).
  ['half of the left', 64, 30, 5, x => (x % 4 ? [100, 100, 100, 255] : [50, 50, 50, 255])],
  // Runs far past the longest match of 258 bytes, broken by a pixel now and then.
  ['long runs', 2000, 6, 6, x => (x % 700 === 0 ? [0, 0, 0, 255] : [10, 200, 30, 255])],
  // Every row the same noise: matches reach one row back, 4 * 4095 + 1 bytes, and further.
  ['repeated noisy rows', 4095, 12, 5, (() => { const row = Array.from({ length: 4095 }, noise(3)); return x => row[x]; })()],
];

test('the banded PNG is a valid file of exactly the pixels, for every kind of picture', async () => {
  const page = await open(env);
  for (const [name, W, H, bandRows, at] of FIXTURES) {
    const pixels = picture(W, H, at);
    const file = encode(pixels, W, H, bandRows);
    const chunks = chunksOf(file);
    assert.deepEqual([chunks[0].type, chunks.at(-1).type], ['IHDR', 'IEND'], name);
    const stream = Buffer.concat(chunks.filter(c => c.type === 'IDAT').map(c => c.data));
    // inflateSync checks the stream's Adler-32, combined from the bands'.
    assert.equal(zlib.inflateSync(stream).length, H * (W * 4 + 1), name);
    const opaque = pixels.every((v, i) => i % 4 !== 3 || v === 255);
    const got = await page.evaluate(async ([files, opaque]) => {
      const bytes = b64 => Uint8Array.from(atob(b64), c => c.charCodeAt(0));
      const decode = async b64 => {
        const bitmap = await createImageBitmap(new Blob([bytes(b64)], { type: 'image/png' }),
          { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
        const c = document.createElement('canvas');
        c.width = bitmap.width;
        c.height = bitmap.height;
        const x = c.getContext('2d', { willReadFrequently: true });
        x.drawImage(bitmap, 0, 0);
        return x.getImageData(0, 0, c.width, c.height).data;
      };
      const [mine, theirs] = await Promise.all(files.slice(0, 2).map(decode));
      const source = bytes(files[2]);
      const differ = (a, b) => a.length !== b.length || a.findIndex((v, i) => v !== b[i]) >= 0;
      // The page's canvas keeps colour premultiplied: with alpha only zlib's file's decoding is the same.
      return { fromZlib: differ(mine, theirs), fromSource: opaque && differ(mine, source) };
    }, [[file.toString('base64'), reference(pixels, W, H).toString('base64'), Buffer.from(pixels).toString('base64')], opaque]);
    assert.ok(!got.fromZlib, `${name}: decoded pixels differ from zlib's file's`);
    assert.ok(!got.fromSource, `${name}: decoded pixels differ from the picture`);
  }
  await page.context().close();
});

test('DEFLATE: matches up to 32768 bytes back, none further, runs longer than 258, nothing at all', () => {
  const r = random(11);
  const block = Uint8Array.from({ length: 32768 }, r), longer = Uint8Array.from({ length: 32769 }, r);
  const cases = [
    // [name, bytes, the most the output may take]
    ['repeat at 32768', Buffer.concat([block, block, block.subarray(0, 5000)]), 33500],
    ['repeat at 32769 (out of reach)', Buffer.concat([longer, longer]), 66000],
    ['100000 zeros', Buffer.alloc(100000), 1000],
    ['every byte value', Uint8Array.from({ length: 256 * 40 }, (_, i) => i & 255), 2000],
    ['empty', new Uint8Array(0), 16],
    ['one byte', Uint8Array.of(42), 16],
  ];
  for (const [name, bytes, most] of cases) {
    const stream = png.deflateBand(bytes, true);
    assert.ok(stream.length <= most, `${name}: ${stream.length} bytes`);
    assert.deepEqual(zlib.inflateRawSync(stream), Buffer.from(bytes), name);
  }
});

// Decoded RGBA of a PNG data URL in the page.
const DECODE = `async url => {
  const bitmap = await createImageBitmap(await (await fetch(url)).blob(), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  const c = document.createElement('canvas');
  c.width = bitmap.width;
  c.height = bitmap.height;
  const x = c.getContext('2d', { willReadFrequently: true });
  x.drawImage(bitmap, 0, 0);
  return x.getImageData(0, 0, c.width, c.height);
}`;

test('the workers read opaque and transparent bands alike: the file holds the canvases\' pixels', async () => {
  const page = await open(env);
  const got = await page.evaluate(async decode => {
    decode = eval(decode);
    const W = 300, bands = [];
    // An opaque band, then one fading to nothing, then an opaque one with a single see-through pixel.
    for (const [rows, alpha] of [[40, () => 255], [50, x => Math.round(x * 255 / (W - 1))], [30, (x, y) => (x === 7 && y === 9 ? 128 : 255)]]) {
      const c = document.createElement('canvas');
      c.width = W;
      c.height = rows;
      const x = c.getContext('2d');
      const data = new ImageData(W, rows);
      for (let y = 0; y < rows; y++) for (let i = 0; i < W; i++) data.data.set([(i * 7) & 255, (y * 9) & 255, 200, alpha(i, y)], (y * W + i) * 4);
      x.putImageData(data, 0, 0);
      bands.push({ c, rows, want: x.getImageData(0, 0, W, rows).data });
    }
    const H = bands.reduce((n, b) => n + b.rows, 0);
    const encoder = pngEncoder(W, H);
    for (const b of bands) await encoder.add(b.c, b.rows);
    const file = await decode(await encoder.finish());
    let worst = 0, at = 0;
    for (const b of bands) {
      for (let i = 0; i < b.want.length; i += 4) {
        if (b.want[i + 3] < 16) continue;
        for (let k = 0; k < 4; k++) worst = Math.max(worst, Math.abs(b.want[i + k] - file.data[at + i + k]));
      }
      at += b.want.length;
    }
    return { size: [file.width, file.height], H, worst };
  }, DECODE);
  assert.deepEqual(got.size, [300, got.H]);
  // Premultiplied storage may round a level; a premultiplied read taken for a plain one is off by half or more.
  assert.ok(got.worst <= 2, JSON.stringify(got));
  await page.context().close();
});

test('the export painted in bands equals the whole-canvas export, with a headline and notes, at 1x and 2x', async () => {
  const page = await open(env);
  for (const scale of [1, 2]) {
    const got = await page.evaluate(async ([scale, decode]) => {
      decode = eval(decode);
      state.scale = scale;
      Object.assign(state.s, { title: 'Nowa wersja aplikacji', device: 'iphone', count: 3, tilt: 25, scene: '' });
      const note = (type, x1, y1, x2, y2, color, text = '') => ({ type, x1, y1, x2, y2, color, text });
      state.notes = [note('arrow', 0.1, 0.2, 0.5, 0.55, '#FF3B30'), note('box', 0.3, 0.25, 0.7, 0.6, '#FFD60A'), note('marker', 0.15, 0.8, 0.5, 0.85, '#2FBF71'),
        note('text', 0.2, 0.7, 0.2, 0.7, '#FFFFFF', 'Tu kliknij'), note('num', 0.8, 0.3, 0.8, 0.3, '#0A84FF'),
        // The magnifiers enlarge what lies around the band edges too; one moved off the graphic enlarges nothing.
        note('zoom', 0.5, 0.48, 0.62, 0.6, '#FFFFFF'), note('zoom', 3, 3, 3.1, 3.1, '#FFFFFF')];
      const whole = await decode(encodePicture(await exportCanvas(), 'png'));
      // Small bands, so that every note and the headline cross band edges.
      const banded = await decode(await bandedPng(pngEncoder(...artSize(scale)), 97 * whole.width));
      let off = 0, total = 0;
      for (let i = 0; i < whole.data.length; i += 4) {
        let most = 0;
        for (let k = 0; k < 4; k++) most = Math.max(most, Math.abs(whole.data[i + k] - banded.data[i + k]));
        total += most;
        if (most > 24) off++;
      }
      return { size: [banded.width, banded.height], want: [whole.width, whole.height], off: off / (whole.data.length / 4), mean: total / (whole.data.length / 4) };
    }, [scale, DECODE]);
    assert.deepEqual(got.size, got.want, `${scale}x`);
    // Raster details (gradient dither, smoothing) may move by a level or so; a band misplaced moves thousands.
    assert.ok(got.off < 0.002 && got.mean < 1, `${scale}x: ${JSON.stringify(got)}`);
  }
  await page.context().close();
});

test('a failing encoder is the save\'s Polish line, the graphic stays, and the next save works', async () => {
  const failures = {
    'a worker that cannot start': route => route.fulfill({ status: 404, body: '' }),
    'a worker that fails a band': route => route.fulfill({ contentType: 'text/javascript', body: 'onmessage = e => postMessage({ id: e.data.id, error: "x" });' }),
  };
  for (const [name, handler] of Object.entries(failures)) {
    const page = await open(env, { routes: { 'png-worker.js': handler } });
    const before = await page.evaluate(() => {
      state.notes = [{ type: 'arrow', x1: 0.1, y1: 0.1, x2: 0.4, y2: 0.4, color: '#FF3B30', text: '' }];
      return JSON.stringify([state.s, state.notes, state.shots.length]);
    });
    await page.click('#save');
    await until(page, () => $('status').textContent);
    assert.equal(await page.textContent('#status'), 'Nie udało się zapisać: Nie udało się zakodować grafiki.', name);
    assert.equal(await page.evaluate(() => JSON.stringify([state.s, state.notes, state.shots.length])), before, name);
    await page.unroute(env.base + 'png-worker.js');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    await until(page, () => $('status').textContent === 'Pobrane.');
    assert.equal(download.suggestedFilename(), 'tesvo.png', name);
    await page.context().close();
  }
});
