import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, open } from './harness.mjs';
import { view, png, chooseFile, transfer, until, settle } from './editor-kit.mjs';
import { openThumbs, choosePhoto } from './thumbs-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

const records = page => page.evaluate(async () => (await shotStore('readonly', st => st.getAll())).map(r => r.id));

test('a chosen file fills the current slot, moves on to the next empty one and centres the pan', async () => {
  const page = await open(env);
  await page.click('#count button:text-is("3")');
  await page.click('#slots button:nth-child(2)');
  await page.evaluate(() => { state.s.ox = 0.1; });
  await chooseFile(page, await png(page, 320, 200, 1));
  await until(page, () => !!state.shots[1]);
  let v = await view(page);
  assert.deepEqual([v.shots[0], !!v.shots[1], v.shots[2], v.slot, v.s.ox], [null, true, null, 0, 0.5]);
  assert.equal(await page.locator('#slots button:nth-child(2)').evaluate(b => b.style.backgroundImage.startsWith('url("data:image/png')), true);
  await chooseFile(page, await png(page, 320, 200, 2));
  await chooseFile(page, await png(page, 320, 200, 3));
  await until(page, () => state.shots.every(Boolean));
  v = await view(page);
  assert.equal(v.slot, 2);
  await chooseFile(page, await png(page, 100, 100, 4));
  await until(page, () => state.shots[2].naturalWidth === 100);
  assert.equal((await view(page)).slot, 2, 'with every slot full the current one is replaced');
  await page.click('#undo');
  v = await view(page);
  assert.equal(v.shots[2].w, 320);
  await page.context().close();
});

test('the same file chosen twice is placed twice; paste and drop place pictures, text does nothing', async () => {
  const page = await open(env);
  const picture = await png(page);
  await chooseFile(page, picture);
  await chooseFile(page, picture);
  await until(page, () => past.length === 2);
  await transfer(page, 'paste', [], 'just text');
  await transfer(page, 'drop', [], 'just text');
  await settle(page);
  assert.equal((await view(page)).past, 2);
  await transfer(page, 'paste', [{ buffer: picture }]);
  await until(page, () => past.length === 3);
  await transfer(page, 'drop', [{ buffer: await png(page, 200, 100), name: 'b.png' }, { buffer: picture }]);
  await until(page, () => past.length === 4);
  assert.equal((await view(page)).shots[0].w, 200, 'a drop of several files takes the first');
  assert.equal((await records(page)).length >= 3, true);
  await page.context().close();
});

test('bad pictures get a Polish line and leave the graphic, its undo and the history as they were', async () => {
  const page = await open(env);
  const good = await png(page);
  await chooseFile(page, good);
  await until(page, () => !!state.shots[0]);
  const before = await view(page);
  const kept = await records(page);
  const cases = [
    ['not a picture at all', Buffer.from('hello, not an image'), 'image/png', 'To nie wygląda na obrazek.'],
    ['truncated', good.subarray(0, 200), 'image/png', 'To nie wygląda na obrazek.'],
    ['empty', Buffer.alloc(0), 'image/png', 'To nie wygląda na obrazek.'],
  ];
  for (const [what, buffer, mimeType, text] of cases) {
    await page.evaluate(() => status(''));
    await chooseFile(page, buffer, 'x.png', mimeType);
    await until(page, t => $('status').textContent === t, text);
    const v = await view(page);
    assert.deepEqual([v.past, v.shots], [before.past, before.shots], what);
  }
  // A picture beyond the canvas limit of the web view.
  await page.evaluate(() => status(''));
  const huge = await page.evaluate(() => new Promise(r => {
    const c = document.createElement('canvas'); c.width = 20000; c.height = 10;
    c.toBlob(b => b.arrayBuffer().then(a => r(btoa(String.fromCharCode(...new Uint8Array(a))))), 'image/png');
  }));
  await chooseFile(page, Buffer.from(huge, 'base64'));
  await until(page, () => $('status').textContent.startsWith('Obrazek jest za duży'));
  // A file whose type is no picture is ignored without a word.
  await page.evaluate(() => status(''));
  await transfer(page, 'drop', [{ buffer: Buffer.from('%PDF-1.4'), type: 'application/pdf', name: 'a.pdf' }]);
  await settle(page);
  const v = await view(page);
  assert.deepEqual([v.past, v.status], [before.past, '']);
  assert.deepEqual(await records(page), kept);
  await page.context().close();
});

// Picture files that state a size and carry nothing more: the header alone must decide.
const be32 = v => [v >>> 24, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
const le16 = v => [v & 255, v >> 8];
const le24 = v => [v & 255, (v >> 8) & 255, v >> 16];
const le32 = v => [...le16(v & 0xffff), ...le16(v >>> 16)];
const headers = {
  png: (w, h) => Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, ...be32(w), ...be32(h), 8, 6, 0, 0, 0, 0, 0, 0, 0]),
  // A metadata segment first, as cameras write them, then the start of frame.
  jpeg: (w, h) => Buffer.from([0xff, 0xd8, 0xff, 0xe1, 0, 6, 69, 120, 105, 102, 0xff, 0xc0, 0, 17, 8, h >> 8, h & 255, w >> 8, w & 255, 3, ...Array(12).fill(0)]),
  gif: (w, h) => Buffer.from([...Buffer.from('GIF89a'), ...le16(w), ...le16(h), 0, 0, 0]),
  webp: (w, h) => Buffer.from([...Buffer.from('RIFF'), ...le32(22), ...Buffer.from('WEBPVP8X'), ...le32(10), 0, 0, 0, 0, ...le24(w - 1), ...le24(h - 1)]),
  bmp: (w, h) => Buffer.from([66, 77, ...le32(54), 0, 0, 0, 0, ...le32(54), ...le32(40), ...le32(w), ...le32(h), 1, 0, 24, 0, ...Array(24).fill(0)]),
};

test('a picture too large for the page is refused from its header, saying whether its side or its area is too much', async () => {
  const page = await open(env);
  const side = (w, h) => `Obrazek jest za duży: ${w} × ${h} px (najwyżej 16384 px na bok).`;
  const area = (w, h) => `Obrazek jest za duży: ${w} × ${h} px (najwyżej 134 mln pikseli).`;
  const cases = [
    ['png', 20000, 20000, side], ['png', 16384, 16384, area], ['jpeg', 20000, 100, side], ['jpeg', 12000, 12000, area],
    ['gif', 20000, 10, side], ['webp', 20000, 20000, side], ['webp', 16000, 16000, area], ['bmp', 16384, 9000, area],
  ];
  for (const [kind, w, h, text] of cases) {
    await page.evaluate(() => status(''));
    await chooseFile(page, headers[kind](w, h), `x.${kind}`, `image/${kind}`);
    await until(page, t => $('status').textContent === t, text(w, h));
  }
  // Within both limits the header passes and the missing pixels decide.
  await page.evaluate(() => status(''));
  await chooseFile(page, headers.png(4000, 3000), 'x.png');
  await until(page, () => $('status').textContent === 'To nie wygląda na obrazek.');
  assert.deepEqual(page.errors, []);
  assert.deepEqual((await view(page)).shots, [null, null, null]);
  await page.context().close();
});

// 24 levels of <use>, each drawing the one below twice: 2^24 rectangles from under 2 KB.
function nestedSvg(levels = 24) {
  let defs = '<rect id="l0" width="1" height="1"/>';
  for (let i = 1; i <= levels; i++) defs += `<g id="l${i}"><use href="#l${i - 1}"/><use href="#l${i - 1}" x="1"/></g>`;
  return Buffer.from(`<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300"><defs>${defs}</defs><use href="#l${levels}"/></svg>`);
}

// Every picture decode the page starts is noted; one of SVG bytes is stopped there, so that a page that does
// hand such a file to the engine fails this test instead of running out of memory.
const watchDecodes = `(() => {
  window.svgDecodes = [];
  const svg = text => /<svg|<\?xml/i.test(text);
  const payload = src => { try { const c = src.indexOf(','); const d = src.slice(c + 1, c + 1 + 800);
    return /;base64$/.test(src.slice(0, c)) ? atob(d.slice(0, d.length - d.length % 4)) : decodeURIComponent(d); } catch { return ''; } };
  const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  Object.defineProperty(HTMLImageElement.prototype, 'src', { configurable: true, get: src.get, set(v) {
    if (String(v).startsWith('data:image/svg') || svg(payload(String(v)))) {
      window.svgDecodes.push('img');
      setTimeout(() => this.dispatchEvent(new Event('error')));
      return;
    }
    src.set.call(this, v);
  } });
  const bitmap = window.createImageBitmap;
  window.createImageBitmap = function (source, ...rest) {
    if (!(source instanceof Blob)) return bitmap.call(this, source, ...rest);
    return source.slice(0, 800).text().then(t => {
      if (source.type.includes('svg') || svg(t)) { window.svgDecodes.push('bitmap'); throw new DOMException('stopped', 'InvalidStateError'); }
      return bitmap.call(this, source, ...rest);
    });
  };
})();`;

test('an SVG opened, pasted or dropped is refused from its bytes and never reaches a decoder', async () => {
  const page = await open(env, { init: watchDecodes });
  const svg = nestedSvg();
  assert.ok(svg.length < 2000);
  const roads = [
    ['opened', () => chooseFile(page, svg, 'a.svg', 'image/svg+xml')],
    ['opened under a PNG name', () => chooseFile(page, svg, 'a.png', 'image/png')],
    ['pasted', () => transfer(page, 'paste', [{ buffer: svg, name: 'a.svg', type: 'image/svg+xml' }])],
    ['dropped', () => transfer(page, 'drop', [{ buffer: svg, name: 'a.svg', type: 'image/svg+xml' }])],
    ['as the own background', () => page.setInputFiles('#bgFile', { name: 'a.svg', mimeType: 'image/svg+xml', buffer: svg })],
  ];
  for (const [road, go] of roads) {
    await page.evaluate(() => status(''));
    await go();
    await until(page, () => $('status').textContent === 'To nie wygląda na obrazek.');
    assert.deepEqual(await page.evaluate(() => window.svgDecodes), [], road);
  }
  // The history holds only what was placed: an SVG written there by an older version is not decoded either.
  await page.evaluate(async () => {
    const src = 'data:image/svg+xml;base64,' + btoa('<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>');
    await shotStore('readwrite', st => st.put({ id: 5, src }));
  });
  await page.click('#histBtn');
  await until(page, () => $('histList').children.length === 1);
  await page.click('#histList button');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.svgDecodes), []);
  const v = await view(page);
  assert.deepEqual([v.shots, v.past], [[null, null, null], 0]);
  assert.deepEqual(page.errors, []);
  await page.context().close();

  // The thumbnail editor's pictures come through the same reader.
  const thumbs = await openThumbs(env, { init: watchDecodes });
  await choosePhoto(thumbs, svg, 'a.svg', 'image/svg+xml');
  assert.equal(await thumbs.textContent('#tStatus'), 'To nie wygląda na obrazek.');
  assert.deepEqual(await thumbs.evaluate(() => window.svgDecodes), []);
  await thumbs.context().close();
});

test('a GIF whose frame reaches beyond its small screen is refused by the frame\'s size', async () => {
  const page = await open(env);
  const frame = (left, top, w, h) => [0x2c, ...le16(left), ...le16(top), ...le16(w), ...le16(h), 0, 2, 2, 0x4c, 0x01, 0];
  const gif = (...frames) => Buffer.from([...Buffer.from('GIF89a'), ...le16(1), ...le16(1), 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
    0x21, 0xf9, 4, 0, 0, 0, 0, 0, ...frames.flat(), 0x3b]);
  const cases = [
    ['one huge frame', gif(frame(0, 0, 16000, 16000)), 'Obrazek jest za duży: 16000 × 16000 px (najwyżej 134 mln pikseli).'],
    ['a small frame far off', gif(frame(0, 0, 1, 1), frame(20000, 0, 1, 1)), 'Obrazek jest za duży: 20001 × 1 px (najwyżej 16384 px na bok).'],
  ];
  for (const [what, buffer, text] of cases) {
    await page.evaluate(() => status(''));
    await chooseFile(page, buffer, 'x.gif', 'image/gif');
    await until(page, t => $('status').textContent === t, text).catch(async () => {
      assert.fail(`${what}: ${await page.textContent('#status')}`);
    });
  }
  // A frame inside its screen is a picture.
  await chooseFile(page, gif(frame(0, 0, 1, 1)), 'x.gif', 'image/gif');
  await until(page, () => !!state.shots[0]);
  await page.context().close();
});

test('history records whose key is no time are listed after the rest, with the rest; one without a picture is left out', async () => {
  const page = await open(env);
  await page.evaluate(async () => {
    const src = document.createElement('canvas').toDataURL();
    for (const id of [2000, 'abc', 1e20, 3000]) await shotStore('readwrite', st => st.put({ id, src }));
    await shotStore('readwrite', st => st.put({ id: 4000 }));
  });
  await page.click('#histBtn');
  await until(page, () => $('histList').children.length > 1);
  const titles = await page.$$eval('#histList button', bs => bs.map(b => b.title));
  const date = id => new Intl.DateTimeFormat('pl-PL', { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit' }).format(new Date(id));
  assert.deepEqual(titles.slice(0, 2), [date(3000), date(2000)]);
  assert.deepEqual(titles.slice(2).sort(), ['100000000000000000000', 'abc']);
  assert.deepEqual(page.errors, []);
  await page.click('#histList button[title="abc"]');
  await until(page, () => !!state.shots[0]);
  assert.equal((await view(page)).shots[0].id, 'abc');
  await page.context().close();
});

test('the history keeps the newest 20 across a reload, newest first; picking one does not make it newest', async () => {
  const page = await open(env);
  await page.evaluate(async () => {
    for (let i = 1; i <= 21; i++) {
      const img = await loadImage(document.createElement('canvas').toDataURL());
      await keep(img, 1000 + i);
    }
  });
  assert.deepEqual(await records(page), Array.from({ length: 20 }, (_, i) => 1002 + i));
  await page.reload();
  await page.click('#histBtn');
  await until(page, () => $('histList').children.length === 20);
  const titles = await page.$$eval('#histList button', bs => bs.map(b => b.title));
  assert.equal(titles[0], new Intl.DateTimeFormat('pl-PL', { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit' }).format(new Date(1021)));
  assert.match(titles[0], /^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d$/);
  await page.click('#histList button:nth-child(20)');
  await until(page, () => !!state.shots[0]);
  const v = await view(page);
  assert.equal(v.shots[0].id, '1002');
  assert.equal(await page.isHidden('#history'), true);
  assert.deepEqual(await records(page), Array.from({ length: 20 }, (_, i) => 1002 + i));
  await page.click('#histBtn');
  await page.click('#histClear');
  await until(page, () => $('histList').textContent === 'Jeszcze pusto.');
  await page.context().close();
});

test('without the indexed database the picture is still placed and the history says it is away', async () => {
  const init = `Object.defineProperty(window, 'indexedDB', { value: { open() {
    const req = {}; setTimeout(() => { req.error = new DOMException('denied', 'InvalidStateError'); req.onerror && req.onerror(); });
    return req; } } });`;
  const page = await open(env, { init });
  await chooseFile(page, await png(page));
  await until(page, () => !!state.shots[0]);
  assert.deepEqual(page.errors, []);
  await page.click('#histBtn');
  await until(page, () => $('histList').textContent === 'Jeszcze pusto.');
  await page.click('#histClear');
  await until(page, () => $('status').textContent === 'Nie udało się wyczyścić.');
  await page.context().close();
});

test('the settings and history pop-ups are never open together', async () => {
  const page = await open(env);
  await page.click('#histBtn');
  await page.click('#setBtn');
  assert.deepEqual([await page.isHidden('#history'), await page.isHidden('#settings')], [true, false]);
  assert.equal(await page.textContent('#setStatus'), 'Ustawienia działają w apce na Windows.');
  assert.equal(await page.locator('#shortcut option').count(), 0);
  await page.click('#histBtn');
  assert.deepEqual([await page.isHidden('#history'), await page.isHidden('#settings')], [false, true]);
  await page.context().close();
});
