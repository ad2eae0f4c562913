import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, open } from './harness.mjs';

let env;
let page;
before(async () => { env = await start(); page = await open(env); });
after(async () => { await page.context().close(); await env.close(); });

// Small byte builders, each header laid out field by field as its format defines it.
const ascii = text => Array.from(text, c => c.charCodeAt(0));
const be16 = n => [n >> 8 & 255, n & 255];
const be32 = n => [n >>> 24 & 255, n >>> 16 & 255, n >>> 8 & 255, n & 255];
const le16 = n => [n & 255, n >> 8 & 255];
const le24 = n => [n & 255, n >> 8 & 255, n >> 16 & 255];
const le32 = n => [n & 255, n >> 8 & 255, n >> 16 & 255, n >>> 24 & 255];
const zeros = n => new Array(n).fill(0);

const PNG_SIGNATURE = [0x89, ...ascii('PNG\r\n\x1a\n')];
const png = (w, h, chunk = 'IHDR') => [...PNG_SIGNATURE, ...be32(13), ...ascii(chunk), ...be32(w), ...be32(h), 8, 6, 0, 0, 0, ...zeros(4)];

// Logical screen descriptor; `flags` 0x80 | n adds a global colour table of 2^(n+1) entries.
const gif = (w, h, { version = '89a', flags = 0, after = [0x3b] } = {}) =>
  [...ascii('GIF' + version), ...le16(w), ...le16(h), flags, 0, 0, ...(flags & 0x80 ? zeros(3 << ((flags & 7) + 1)) : []), ...after];
const gifFrame = (x, y, w, h) => [0x2c, ...le16(x), ...le16(y), ...le16(w), ...le16(h), 0, 2, 2, 0x4c, 0x01, 0];
const gifControl = [0x21, 0xf9, 4, 0, 10, 0, 0, 0];

const bmp = (w, h) => [...ascii('BM'), ...le32(0), ...le32(0), ...le32(54), ...le32(40), ...le32(w), ...le32(h), ...le16(1), ...le16(32), ...zeros(24)];
const bmpCore = (w, h) => [...ascii('BM'), ...le32(0), ...le32(0), ...le32(26), ...le32(12), ...le16(w), ...le16(h), ...le16(1), ...le16(24)];

const riff = (chunk, data) => [...ascii('RIFF'), ...le32(data.length + 12), ...ascii('WEBP'), ...ascii(chunk), ...le32(data.length), ...data];
const vp8x = (w, h) => riff('VP8X', [0x10, 0, 0, 0, ...le24(w - 1), ...le24(h - 1)]);
const vp8l = (w, h) => { const bits = (w - 1) | (h - 1) << 14; return riff('VP8L', [0x2f, ...le32(bits), ...zeros(5)]); };
// The two top bits of each lossy dimension are its upscaling, not part of the size.
const vp8 = (w, h, scale = 0) => riff('VP8 ', [0x30, 0x01, 0x00, 0x9d, 0x01, 0x2a, ...le16(w | scale << 14), ...le16(h | scale << 14), ...zeros(4)]);

const segment = (marker, data) => [0xff, marker, ...be16(data.length + 2), ...data];
const sof = (marker, w, h) => segment(marker, [8, ...be16(h), ...be16(w), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
const JFIF = segment(0xe0, [...ascii('JFIF\0'), 1, 1, 0, 0, 1, 0, 1, 0, 0]);
const DQT = segment(0xdb, zeros(65));
// A Huffman table's marker lies among the start-of-frame markers and is none.
const DHT = segment(0xc4, zeros(29));
const jpeg = (...segments) => [0xff, 0xd8, ...segments.flat(), 0xff, 0xd9];

const sizeOf = bytes => page.evaluate(b => headerSize(Uint8Array.from(b)), bytes);
const kindOf = bytes => page.evaluate(b => pictureKind(Uint8Array.from(b)), bytes);

test('each format states its size in its header; a cut-off or wrong header states none', async () => {
  const cases = [
    ['PNG', png(1920, 1080), { w: 1920, h: 1080 }],
    ['PNG with a side beyond 2^31', png(3000000000, 4), { w: 3000000000, h: 4 }],
    ['PNG cut off inside IHDR', png(1920, 1080).slice(0, 23), null],
    ['PNG whose first chunk is not IHDR', png(1920, 1080, 'IDAT'), null],
    ['GIF89a', gif(320, 200), { w: 320, h: 200 }],
    ['GIF87a', gif(320, 200, { version: '87a' }), { w: 320, h: 200 }],
    ['GIF without its whole screen descriptor', gif(320, 200).slice(0, 12), null],
    ['GIF with a frame beyond its screen, after a colour table and a control block',
      gif(320, 200, { flags: 0x81, after: [...gifControl, ...gifFrame(10, 20, 500, 400), 0x3b] }), { w: 510, h: 420 }],
    ['GIF with a frame inside its screen', gif(320, 200, { after: [...gifFrame(0, 0, 16, 16), 0x3b] }), { w: 320, h: 200 }],
    ['BMP, bottom-up', bmp(800, 600), { w: 800, h: 600 }],
    ['BMP, top-down (negative height)', bmp(800, -600), { w: 800, h: 600 }],
    ['BMP with the old 12-byte header', bmpCore(640, 480), { w: 640, h: 480 }],
    ['BMP cut off before its height', bmp(800, 600).slice(0, 25), null],
    ['WebP, extended', vp8x(4000, 3000), { w: 4000, h: 3000 }],
    ['WebP, lossless', vp8l(16384, 1), { w: 16384, h: 1 }],
    ['WebP, lossy', vp8(1280, 720), { w: 1280, h: 720 }],
    ['WebP, lossy with upscaling bits', vp8(1280, 720, 3), { w: 1280, h: 720 }],
    ['WebP with an unknown first chunk', riff('VP8Q', zeros(10)), null],
    ['WebP cut off before its size', vp8x(4000, 3000).slice(0, 29), null],
    ['JPEG, baseline after JFIF, tables and a Huffman table', jpeg(JFIF, DQT, DHT, sof(0xc0, 1024, 768)), { w: 1024, h: 768 }],
    ['JPEG, progressive', jpeg(JFIF, sof(0xc2, 3, 5)), { w: 3, h: 5 }],
    ['JPEG with fill bytes before a marker', [0xff, 0xd8, 0xff, 0xff, ...JFIF.slice(1), ...sof(0xc1, 640, 480)], { w: 640, h: 480 }],
    ['JPEG cut off before its frame', jpeg(JFIF, DQT).slice(0, -2), null],
    ['JPEG with a stray byte where a segment starts', [0xff, 0xd8, ...JFIF, 0x00, ...sof(0xc0, 640, 480)], null],
    ['no picture at all', ascii('<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>'), null],
    ['nothing', [], null],
  ];
  for (const [name, bytes, want] of cases) assert.deepEqual(await sizeOf(bytes), want, name);
});

test('the format is told by its first bytes alone, and only the five raster formats are one', async () => {
  const cases = [
    ['png', PNG_SIGNATURE, 'png'],
    // A file that went through a text-mode transfer loses its signature's carriage return.
    ['png through a text transfer', [0x89, ...ascii('PNG\n\x1a\n\0')], null],
    ['jpeg', [0xff, 0xd8, 0xff, 0xe0], 'jpeg'],
    ['jpeg start without a marker', [0xff, 0xd8, 0x00], null],
    ['gif89a', ascii('GIF89a'), 'gif'],
    ['gif87a', ascii('GIF87a'), 'gif'],
    ['gif of no version', ascii('GIF88a'), null],
    ['webp', riff('VP8 ', []).slice(0, 12), 'webp'],
    ['wave', [...ascii('RIFF'), ...le32(4), ...ascii('WAVE')], null],
    ['bmp', ascii('BM'), 'bmp'],
    ['svg', ascii('<svg'), null],
    ['svg after a byte-order mark', [0xef, 0xbb, 0xbf, ...ascii('<svg')], null],
    ['one byte', [0x89], null],
    ['nothing', [], null],
  ];
  for (const [name, bytes, want] of cases) assert.equal(await kindOf(bytes), want, name);
});
