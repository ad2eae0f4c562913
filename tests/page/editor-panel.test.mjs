import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, open } from './harness.mjs';
import { view, tile, settle, png, chooseFile, until } from './editor-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

const BASE = { W: 1600, H: 1100, device: 'iphone', count: 1, tilt: 30, shadow: 60, pad: 8, radius: 18, bg: 1, scene: '', title: '', fill: true, ox: 0.5, oy: 0.5 };
const PRESETS = [
  ['Sam screen', { device: 'screen', tilt: 0, W: 1600, H: 1000 }],
  ['Premiera', { count: 3 }],
  ['Post IG', { W: 1080, H: 1080, bg: 3 }],
  ['Story', { W: 1080, H: 1920, bg: 4, tilt: 14, pad: 9 }],
  ['Miniatura YT', { W: 1280, H: 720, count: 2, bg: 11 }],
  ['App Store', { W: 1290, H: 2796, bg: 9, tilt: 0, pad: 7, title: 'Wszystko pod ręką' }],
  ['MacBook', { W: 1600, H: 1000, device: 'macbook', tilt: 50, bg: 2 }],
  ['Monitor', { device: 'monitor', tilt: 50, bg: 3 }],
  ['Okno', { W: 1600, H: 1000, device: 'windows', tilt: 0, bg: 17 }],
];

test('the editor starts from "Sam screen" with both undo buttons off and the strip in order', async () => {
  const page = await open(env);
  const v = await view(page);
  assert.deepEqual(v.s, { ...BASE, ...PRESETS[0][1] });
  assert.equal(v.preset, 'Sam screen');
  assert.deepEqual([v.undo, v.redo], [true, true]);
  const strip = await page.$$eval('#templates .tile', ts => ts.map(t => [t.childNodes[1].textContent, t.classList.contains('on')]));
  assert.deepEqual(strip.map(t => t[0]), [...PRESETS.map(p => p[0]), 'Zapisz mój']);
  assert.deepEqual(strip.filter(t => t[1]).map(t => t[0]), ['Sam screen']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('each preset installs its settings, keeps the shown headline unless it brings its own, and is one undo step', async () => {
  const page = await open(env);
  await page.fill('#title', 'Mój nagłówek');
  await page.locator('#title').blur();
  for (const [name, over] of PRESETS) {
    const before = (await view(page)).past;
    await tile(page, name);
    const v = await view(page);
    const title = over.title ?? 'Mój nagłówek';
    assert.deepEqual(v.s, { ...BASE, ...over, title }, name);
    assert.equal(v.preset, name);
    assert.equal(v.past, before + 1);
    if (name === 'App Store') { await page.fill('#title', 'Mój nagłówek'); await page.locator('#title').blur(); }
  }
  // After clearing the headline, "App Store" brings its own again.
  await page.fill('#title', '');
  await page.locator('#title').blur();
  await tile(page, 'App Store');
  assert.equal((await view(page)).s.title, 'Wszystko pod ręką');
  await page.context().close();
});

test('user templates: naming fills the first gap, deletion is kept, all survives a reload', async () => {
  const page = await open(env);
  const names = () => page.$$eval('#templates .tile', ts => ts.map(t => t.firstChild.nextSibling.textContent));
  const save = () => page.locator('#templates .tile.add').click();
  await save(); await save(); await save();
  assert.deepEqual((await names()).slice(9, 12), ['Mój 1', 'Mój 2', 'Mój 3']);
  await page.locator('#templates .tile', { hasText: 'Mój 2' }).locator('.del').click();
  await save();
  assert.deepEqual((await names()).slice(9, 12), ['Mój 1', 'Mój 3', 'Mój 2']);
  assert.equal((await view(page)).preset, 'Mój 2');
  await page.locator('#templates .tile', { hasText: 'Mój 1' }).locator('.del').click();
  await page.reload();
  assert.deepEqual((await names()).slice(9, 11), ['Mój 3', 'Mój 2']);
  await save();
  assert.equal((await names())[11], 'Mój 1');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tesvo:templates')));
  assert.deepEqual(Object.keys(stored[0]), ['name', 'thumb', 'color', 's']);
  assert.deepEqual(Object.keys(stored[0].s), Object.keys(BASE));
  await page.context().close();
});

test('a saved template records its picture kind and the swatch of its background', async () => {
  const page = await open(env);
  await tile(page, 'MacBook');
  await page.locator('#templates .tile.add').click();
  await page.click('#devices button:text-is("Android")');
  await page.click('#count button:text-is("2")');
  await page.locator('#templates .tile.add').click();
  const [mac, android] = await page.evaluate(() => JSON.parse(localStorage.getItem('tesvo:templates')));
  assert.equal(mac.thumb, 'w');
  assert.equal(android.thumb, 2);
  assert.equal(await page.locator('#templates .tile', { hasText: 'Mój 2' }).locator('.phone').count(), 2);
  assert.equal(mac.color, await page.evaluate(() => swatchCss(BACKGROUNDS[2])));
  await page.context().close();
});

test('storage that holds no list, or refuses writes, costs no template and says so', async () => {
  const page = await open(env, { init: `localStorage.setItem('tesvo:templates', '{broken')` });
  assert.equal((await view(page)).status, 'Nie udało się zapisać w pamięci apki.');
  assert.equal(await page.locator('#templates .tile').count(), 10);
  await page.evaluate(() => { Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); }; });
  await page.evaluate(() => status(''));
  await page.locator('#templates .tile.add').click();
  assert.equal((await view(page)).status, 'Nie udało się zapisać w pamięci apki.');
  assert.equal(await page.locator('#templates .tile', { hasText: 'Mój 1' }).count(), 1);
  await page.context().close();
});

test('a template whose copy the disk refuses says so, and the copy brings back what localStorage lost', async () => {
  const page = await open(env);
  // As on a full disk: localStorage takes the write, the database's commit fails.
  await page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (...args) {
      if (this.name === 'copy') throw new DOMException('disk full', 'QuotaExceededError');
      return put.apply(this, args);
    };
    status('');
  });
  await page.locator('#templates .tile.add').click();
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Nie udało się zapisać w pamięci apki.');
  assert.equal(await page.locator('#templates .tile', { hasText: 'Mój 1' }).count(), 1);
  await page.context().close();

  // localStorage lost its last write (a kill before its delayed commit); the copy had it.
  const copy = JSON.stringify([{ name: 'Mój 1', thumb: 1, color: '#123456', s: { W: 1080, H: 1920 } }]);
  const again = await open(env, { init: `localStorage.setItem('tesvo:templates', '[]');
    const req = indexedDB.open('tesvo-templates', 1);
    req.onupgradeneeded = () => {
      const st = req.result.createObjectStore('copy');
      st.put(${JSON.stringify(copy)}, 'tesvo:templates');
      st.put(5, 'tesvo:templates-at');
    };` });
  await again.waitForFunction(() => document.querySelectorAll('#templates .tile').length === 11);
  assert.equal(await again.evaluate(() => JSON.parse(localStorage.getItem('tesvo:templates'))[0].name), 'Mój 1');
  await again.context().close();
});

test('a template deleted just before a reload stays deleted when the copy\'s write was cut short', async () => {
  const page = await open(env);
  await page.locator('#templates .tile.add').click();
  await page.locator('#templates .tile.add').click();
  await page.waitForFunction(() => new Promise(resolve => {
    const req = indexedDB.open('tesvo-templates', 1);
    req.onsuccess = () => { const get = req.result.transaction('copy').objectStore('copy').get('tesvo:templates'); get.onsuccess = () => resolve((get.result || '').includes('Mój 2')); };
  }));
  // The copy's next writes never complete, as when the page goes before their transaction does.
  await page.evaluate(() => { IDBObjectStore.prototype.put = function () { throw new DOMException('gone', 'AbortError'); }; });
  await page.locator('#templates .tile', { hasText: 'Mój 2' }).locator('.del').click();
  await page.reload();
  await page.waitForFunction(() => document.fonts.status === 'loaded');
  // The copy is read at the start; a stale one would bring "Mój 2" back with the next frames.
  await page.evaluate(() => new Promise(r => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(r)), 300)));
  const names = await page.$$eval('#templates .tile', ts => ts.map(t => t.firstChild.nextSibling.textContent));
  assert.deepEqual(names.slice(9), ['Mój 1', 'Zapisz mój']);
  await page.context().close();
});

test('a stored template whose graphic size is not whole pixels in range is not offered', async () => {
  const good = { name: 'Mój 1', thumb: 1, color: '#123456', s: { W: 1080, H: 1920 } };
  const bad = [{ W: 'abc', H: 1000 }, { W: -5, H: 1000 }, { W: 1000, H: 1.5 }, { W: 1000, H: 0 }, { W: 100000, H: 1000 }, { W: 1000 }]
    .map((s, i) => ({ name: `Zły ${i}`, thumb: 'w', color: '#000', s }));
  const page = await open(env, { init: `localStorage.setItem('tesvo:templates', ${JSON.stringify(JSON.stringify([...bad, good]))})` });
  const names = await page.$$eval('#templates .tile', ts => ts.map(t => t.firstChild.nextSibling.textContent));
  assert.deepEqual(names.slice(9), ['Mój 1', 'Zapisz mój']);
  await page.locator('#templates .tile', { hasText: 'Mój 1' }).click();
  const v = await view(page);
  assert.deepEqual([v.s.W, v.s.H], [1080, 1920]);
  await page.context().close();
});

test('a stored template with any setting out of its range is not offered; one missing settings takes the base ones', async () => {
  const good = { name: 'Mój 1', thumb: 1, color: '#123456', s: { W: 1080, H: 1920, count: 2, tilt: -40, title: 'Nowość', ox: 0, oy: 1 } };
  const bad = [
    { count: 1e7 }, { count: 0 }, { count: 2.5 }, { count: '2' }, { tilt: 1e9 }, { tilt: -101 }, { shadow: -1 }, { shadow: NaN },
    { pad: 21 }, { radius: 1e6 }, { bg: 18 }, { bg: -1 }, { bg: 1.5 }, { device: 'toaster' }, { device: 'constructor' },
    { scene: 'księżyc' }, { scene: 5 }, { title: 'x'.repeat(91) }, { title: 7 }, { fill: 'tak' }, { ox: 2 }, { oy: -0.5 }, { ox: null },
  ].map((s, i) => ({ name: `Zły ${i}`, thumb: 'w', color: '#000', s: { W: 1000, H: 1000, ...s } }));
  const page = await open(env, { init: `localStorage.setItem('tesvo:templates', ${JSON.stringify(JSON.stringify([...bad, good]))})` });
  const names = await page.$$eval('#templates .tile', ts => ts.map(t => t.firstChild.nextSibling.textContent));
  assert.deepEqual(names.slice(9), ['Mój 1', 'Zapisz mój']);
  await page.locator('#templates .tile', { hasText: 'Mój 1' }).click();
  const v = await view(page);
  assert.deepEqual([v.s.W, v.s.H, v.s.count, v.s.tilt, v.s.device, v.s.bg, v.s.fill], [1080, 1920, 2, -40, 'iphone', 1, true]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the hand scene brings a handheld phone in the same step; undo restores both', async () => {
  const page = await open(env);
  await page.click('#devices button:text-is("iPad")');
  await page.click('#scenes button:text-is("W dłoni")');
  let v = await view(page);
  assert.deepEqual([v.s.device, v.s.scene], ['iphone', 'dlon']);
  await page.click('#undo');
  v = await view(page);
  assert.deepEqual([v.s.device, v.s.scene], ['ipad', '']);
  await page.click('#devices button:text-is("Android")');
  await page.click('#scenes button:text-is("W dłoni")');
  v = await view(page);
  assert.deepEqual([v.s.device, v.s.scene], ['android', 'dlon']);
  await page.context().close();
});

test('lowering the count moves the current slot; undo keeps the slot where it is', async () => {
  const page = await open(env);
  await page.click('#count button:text-is("3")');
  await page.click('#slots button:nth-child(3)');
  assert.equal((await view(page)).slot, 2);
  await page.click('#count button:text-is("1")');
  assert.equal((await view(page)).slot, 0);
  await page.click('#undo');
  const v = await view(page);
  assert.deepEqual([v.s.count, v.slot], [3, 0]);
  assert.equal(await page.locator('#slots button').count(), 3);
  await page.context().close();
});

test('a slot shows its screenshot small, made once: panel repaints set no picture of the screenshot\'s size', async () => {
  const page = await open(env);
  await chooseFile(page, await png(page, 1920, 1080, 1));
  await until(page, () => !!state.shots[0]);
  const got = await page.evaluate(async () => {
    let encodes = 0;
    const toDataURL = HTMLCanvasElement.prototype.toDataURL;
    HTMLCanvasElement.prototype.toDataURL = function (...args) { encodes++; return toDataURL.apply(this, args); };
    for (let i = 0; i < 5; i++) sync();
    HTMLCanvasElement.prototype.toDataURL = toDataURL;
    const url = /^url\("(.*)"\)$/.exec(document.querySelector('#slots button').style.backgroundImage)[1];
    const img = await loadImage(url);
    // The picture's top-left quadrant is green (seed 1), the bottom-right one red.
    const c = document.createElement('canvas');
    c.width = img.naturalWidth; c.height = img.naturalHeight;
    const x = c.getContext('2d', { willReadFrequently: true });
    x.drawImage(img, 0, 0);
    const at = (fx, fy) => [...x.getImageData(Math.floor(fx * c.width), Math.floor(fy * c.height), 1, 1).data];
    return { encodes, length: url.length, whole: state.shots[0].src.length, size: [img.naturalWidth, img.naturalHeight], tl: at(0.1, 0.1), br: at(0.9, 0.9) };
  });
  assert.equal(got.encodes, 0, 'the small picture is made again on a panel repaint');
  assert.deepEqual(got.size, [171, 96]);
  assert.ok(got.length * 10 < got.whole, `${got.length} bytes against the screenshot's ${got.whole}`);
  const near = (a, b) => a.slice(0, 3).every((v, i) => Math.abs(v - b[i]) < 24);
  assert.ok(near(got.tl, [0x33, 0xaa, 0x33]) && near(got.br, [0xee, 0x33, 0x33]), `${got.tl} / ${got.br}`);
  await page.context().close();
});

test('a slider drag is one undo step and repaints without rebuilding the panel; each key press is its own', async () => {
  const page = await open(env);
  const first = await page.$('#devices button');
  await page.locator('#tilt').scrollIntoViewIfNeeded();
  const box = await page.locator('#tilt').boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(box.x + i * box.width * 0.08, box.y + box.height / 2);
  await settle(page);
  assert.ok(await first.evaluate(b => b.isConnected), 'the panel was rebuilt during the drag');
  await page.mouse.up();
  let v = await view(page);
  assert.equal(v.past, 1);
  assert.ok(v.s.tilt > 60, `tilt ${v.s.tilt}`);
  assert.equal(await page.textContent('#tiltOut'), String(v.s.tilt));
  await page.focus('#tilt');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  v = await view(page);
  assert.equal(v.past, 3);
  await page.context().close();
});


test('a fast margin drag paints drafts, and the drawing it rests on, held or let go, is the full one', async () => {
  const page = await open(env);
  await page.evaluate(async () => {
    const c = newCanvas(1920, 1080), x = c.getContext('2d');
    for (let i = 0; i < 40; i++) { x.fillStyle = `hsl(${i * 9},70%,50%)`; x.fillRect(i * 48, 0, 48, 1080); }
    const img = await loadImage(c.toDataURL('image/png'));
    state.shots = [img, img, img];
    Object.assign(state.s, { device: 'macbook', count: 3, scene: '', tilt: 40, pad: 4 });
    // Notes with soft shadows and a magnifier, which drafts paint differently.
    state.notes = [{ type: 'arrow', x1: 0.1, y1: 0.1, x2: 0.4, y2: 0.4, color: '#FFD23F' }, { type: 'zoom', x1: 0.5, y1: 0.5, x2: 0.6, y2: 0.6, color: '#FFD23F' }];
    sync();
    paintArt(document.createElement('canvas'), 1);
    await spritesReady();
    window.drafts = 0;
    const made = scaledDraft;
    window.scaledDraft = (...args) => { window.drafts++; return made(...args); };
  });
  await settle(page);
  // The preview as a full paint of the current state makes it, pixel for pixel.
  const resting = () => page.evaluate(() => {
    const full = document.createElement('canvas');
    paintArt(full, 1);
    drawNotes(full, state.notes, -1);
    const a = $('canvas').getContext('2d').getImageData(0, 0, full.width, full.height).data;
    const b = full.getContext('2d').getImageData(0, 0, full.width, full.height).data;
    let differing = 0;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) differing++;
    return { differing, size: [$('canvas').width, full.width] };
  });
  // The preview once it is the full paint, or as it still is after a few seconds.
  const rested = async () => {
    const deadline = Date.now() + 5000;
    let seen;
    while ((seen = await resting()).differing && Date.now() < deadline) await page.waitForTimeout(50);
    return seen;
  };
  await page.locator('#pad').scrollIntoViewIfNeeded();
  const box = await page.locator('#pad').boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 12; i++) await page.mouse.move(box.x + i * box.width * 0.06, box.y + box.height / 2);
  // Held still without letting go: the pause alone brings the full drawing.
  const held = await rested();
  await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2);
  await page.mouse.up();
  const released = await rested();
  assert.ok(await page.evaluate(() => window.drafts) > 0, 'the drag painted no draft');
  assert.deepEqual([held.differing, released.differing], [0, 0]);
  await page.context().close();
});
test('typing a headline is one undo step; Ctrl+Z inside it stays with the text area', async () => {
  const page = await open(env);
  await page.click('#title');
  await page.keyboard.type('Zażółć gęślą');
  assert.equal((await view(page)).s.title, 'Zażółć gęślą');
  await page.keyboard.press('Control+z');
  let v = await view(page);
  assert.equal(v.past, 1);
  await page.locator('#title').blur();
  await page.click('#undo');
  v = await view(page);
  assert.equal(v.s.title, '');
  assert.equal(await page.inputValue('#title'), '');
  await page.context().close();
});

test('a swatch click drops an own background picture in one step; the "+" shows the own picture', async () => {
  const page = await open(env);
  const picture = await png(page, 300, 200);
  await page.setInputFiles('#bgFile', { name: 'bg.png', mimeType: 'image/png', buffer: picture });
  await until(page, () => !!state.bgImage);
  assert.equal(await page.getAttribute('#swatches .own', 'aria-pressed'), 'true');
  assert.equal(await page.locator('#swatches button[aria-pressed=true]').count(), 1);
  await page.click('#swatches button:nth-child(5)');
  const v = await view(page);
  assert.deepEqual([v.bg, v.s.bg], [false, 4]);
  assert.equal(await page.getAttribute('#swatches button:nth-child(5)', 'aria-pressed'), 'true');
  await page.click('#undo');
  assert.equal((await view(page)).bg, true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('export scale and format are no undo steps', async () => {
  const page = await open(env);
  await page.click('#scale button:text-is("4x")');
  await page.click('#format button:text-is("JPG")');
  const v = await view(page);
  assert.equal(v.past, 0);
  assert.deepEqual(await page.evaluate(() => [state.scale, state.format]), [4, 'jpg']);
  const picture = await png(page);
  await chooseFile(page, picture);
  await until(page, () => !!state.shots[0]);
  await page.click('#undo');
  assert.deepEqual(await page.evaluate(() => [state.scale, state.format]), [4, 'jpg']);
  await page.context().close();
});
