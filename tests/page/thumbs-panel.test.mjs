import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, bridgeScript } from './harness.mjs';
import { openThumbs, look, selectedOf, useTool, choosePhoto, pngOf } from './thumbs-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

const close = (a, b, margin, what) => assert.ok(Math.abs(a - b) <= margin, `${what}: ${a} vs ${b}`);
const slider = (page, label) => page.locator('#tProps .sl', { hasText: label }).locator('input');

// Drags a range input's thumb from its value to the fraction `to` of its track.
async function slide(page, label, from, to) {
  const box = await slider(page, label).boundingBox();
  const x = f => box.x + 8 + f * (box.width - 16);
  await page.mouse.move(x(from), box.y + box.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 6; i++) await page.mouse.move(x(from + (to - from) * i / 6), box.y + box.height / 2);
  await page.mouse.up();
}

test('one slider drag and one colour choice are one undo step each, also when the colour does not change', async () => {
  const page = await openThumbs(env);
  let v = await look(page);
  const text = selectedOf(v);
  await slide(page, 'Rozmiar', (text.size - 20) / 400, 0.9);
  v = await look(page);
  assert.equal(v.past, 1);
  assert.ok(selectedOf(v).size > 340 && Number.isInteger(selectedOf(v).size), `size ${selectedOf(v).size}`);
  assert.equal(await page.locator('#tProps .sl', { hasText: 'Rozmiar' }).locator('output').textContent(), String(selectedOf(v).size));
  const squares = page.locator('#tProps .colors').first().locator('button');
  await squares.nth(2).click();
  await squares.nth(2).click();
  v = await look(page);
  assert.equal(selectedOf(v).color, '#C8321B');
  assert.equal(v.past, 3);
  assert.match(await page.locator('#tProps .colors').first().locator('button').nth(2).evaluate(b => b.style.outline), /2px/);
  assert.equal(await page.locator('#tProps .colors').first().locator('button').nth(1).evaluate(b => b.style.outline), '');
  // The picker's own colour comes in upper-cased.
  await page.locator('#tProps .colors').first().locator('input[type=color]').evaluate(i => { i.value = '#12ab9f'; i.dispatchEvent(new Event('change')); });
  v = await look(page);
  assert.equal(selectedOf(v).color, '#12AB9F');
  assert.equal(v.past, 4);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the panel per tool and layer kind', async () => {
  const page = await openThumbs(env);
  const headings = () => page.locator('#tProps h4').allTextContents();
  const labels = () => page.locator('#tProps .sl span').allTextContents();
  const cases = [
    ['brush', null, ['Pędzel'], ['Grubość']],
    ['erase', null, ['Gumka'], ['Grubość']],
    ['move', 'NOWA MAPA!', ['Napis'], ['Rozmiar', 'Obrys', 'Cień', 'Poświata', 'Krycie', 'Obrót']],
    ['filter', 'NOWA MAPA!', ['Napis', 'Filtry'], ['Rozmiar', 'Obrys', 'Cień', 'Poświata', 'Jasność', 'Kontrast', 'Nasycenie', 'Rozmycie', 'Krycie', 'Obrót']],
    ['move', 'Tło', ['Tło'], ['Krycie']],
    ['sticker', 'Tło', ['Naklejki', 'Tło'], ['Krycie']],
  ];
  for (const [tool, layer, h, l] of cases) {
    await useTool(page, tool);
    if (layer) await page.locator('#tLayers .name', { hasText: layer }).click();
    assert.deepEqual(await headings(), h, `${tool} ${layer}`);
    assert.deepEqual(await labels(), l, `${tool} ${layer}`);
  }
  assert.equal(await page.locator('#tProps .stickers button').count(), 17);
  assert.deepEqual(await page.locator('#tProps .row .chip').allTextContents(), ['Gładkie', 'Promienie', 'Na pół', 'Droga', 'Kropki']);
  await page.locator('#tProps .chip', { hasText: 'Kropki' }).click();
  assert.equal(selectedOf(await look(page)).style, 'dots');
  // The brush width changes at once and takes no step.
  await useTool(page, 'brush');
  const before = (await look(page)).past;
  await slide(page, 'Grubość', 22 / 158, 0.5);
  const v = await look(page);
  assert.ok(v.brush > 70 && v.brush < 90, `brush ${v.brush}`);
  assert.equal(v.past, before);
  await page.context().close();
});

test('the layer list: visibility, order at both ends, removal, names', async () => {
  const page = await openThumbs(env);
  const names = () => page.locator('#tLayers .name').allTextContents();
  assert.deepEqual(await names(), ['Naklejka', 'Naklejka', 'NOWA MAPA!', 'Tło']);
  const row = n => page.locator('#tLayers .layer').nth(n);
  await row(0).locator('button[title="Wyżej"]').click();
  await row(3).locator('button[title="Niżej"]').click();
  assert.equal((await look(page)).past, 0, 'nothing moves past either end');
  await row(3).locator('button[title="Wyżej"]').click();
  assert.deepEqual(await names(), ['Naklejka', 'Naklejka', 'Tło', 'NOWA MAPA!']);
  await row(2).locator('button[title="Pokaż / ukryj"]').click();
  let v = await look(page);
  assert.equal(v.layers[1].visible, false);
  assert.equal(await row(2).locator('button').first().textContent(), '—');
  await row(3).locator('button.name').click();
  await page.locator('#tProps textarea').fill('');
  await page.locator('#tProps h4').first().click();
  // The list is rebuilt once the press that left the field has been delivered.
  await page.waitForFunction(() => document.querySelectorAll('#tLayers .name')[3].textContent === '(pusty napis)');
  await row(0).locator('button[title="Usuń warstwę"]').click();
  v = await look(page);
  assert.equal(v.layers.length, 3);
  assert.equal(v.past, 4);
  assert.equal(await page.locator('#tLayers .layer.on').count(), 1);
  await page.context().close();
});

test('pictures from files: at most 2600 px a side, fitted to nine tenths, named by the file; bad files leave a message', async () => {
  const page = await openThumbs(env);
  const fill = "ctx.fillStyle = '#3A6CFF'; ctx.fillRect(0, 0, w, h);";
  const cases = [
    ['wide', 5200, 1000, 'plaża.v2.png', 'plaża.v2', { w: 2600, h: 500 }],
    ['only an extension', 100, 40, '.png', 'Zdjęcie', { w: 100, h: 40 }],
  ];
  for (const [what, w, h, name, want, size] of cases) {
    await choosePhoto(page, await pngOf(page, w, h, fill), name);
    const l = selectedOf(await look(page));
    assert.equal(l.name, want, what);
    assert.deepEqual(l.canvas, size, what);
    close(l.scale, 0.9 * Math.min(1280 / size.w, 720 / size.h), 1e-9, what);
    assert.deepEqual([l.x, l.y, l.shadow], [640, 360, undefined]);
  }
  const bad = [
    ['too large', await pngOf(page, 17000, 4, fill), 'duzy.png', /za duży/],
    ['not a picture', Buffer.from('GIF89a nope'), 'zly.gif', /^To nie wygląda na obrazek\.$/],
  ];
  for (const [what, buffer, name, status] of bad) {
    const before = await look(page);
    await choosePhoto(page, buffer, name, name.endsWith('gif') ? 'image/gif' : 'image/png');
    const v = await look(page);
    assert.match(v.status, status, what);
    assert.equal(v.layers.length, before.layers.length);
    assert.equal(v.past, before.past);
  }
  // "Na całość" covers the document.
  await page.locator('#tLayers .name', { hasText: 'Zdjęcie' }).click();
  await page.locator('#tProps .chip', { hasText: 'Na całość' }).click();
  assert.equal(selectedOf(await look(page)).scale, 18);
  await page.locator('#tProps .chip', { hasText: 'Wytnij tło' }).click();
  assert.ok((await look(page)).status.length > 0, 'background removal says something');
  await useTool(page, 'sticker');
  await page.locator('#tProps .stickers button', { hasText: '🎧' }).click();
  await page.waitForFunction(() => thumbsProbe.doc.layers.some(l => l.name === 'Słuchawki'));
  const phones = (await look(page)).layers.find(l => l.name === 'Słuchawki');
  assert.deepEqual(phones.canvas, { w: 1000, h: 1000 });
  close(phones.scale, 0.6 * 720 / 1000, 1e-9, 'headphones scale');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('resizing scales positions by each side and scales by the smaller factor; fields clamp every entry', async () => {
  const page = await openThumbs(env);
  const before = await look(page);
  await page.selectOption('#tSize', '1080x1920');
  let v = await look(page);
  assert.deepEqual([v.w, v.h, v.past], [1080, 1920, 1]);
  v.layers.forEach((l, i) => {
    const o = before.layers[i];
    close(l.x, o.x * 0.84375, 1e-9, 'x'); close(l.y, o.y * 1920 / 720, 1e-9, 'y'); close(l.scale, o.scale * 0.84375, 1e-9, 'scale');
    assert.equal(l.size, o.size);
  });
  const strip = () => page.evaluate(() => Array.from(document.querySelectorAll('#tPresets canvas'), c => `${c.width}x${c.height}`));
  assert.deepEqual(new Set(await strip()), new Set(['33x58']));
  await page.selectOption('#tSize', '1080x1920');
  assert.equal((await look(page)).past, 1, 'the present size takes no step');
  await page.selectOption('#tSize', 'custom');
  assert.equal((await look(page)).past, 1, 'choosing "Własny rozmiar" alone changes nothing');
  assert.equal(await page.locator('#tW').isVisible(), true);
  for (const [entry, want] of [['10', 64], ['9000', 4096], ['', 64], ['-5', 64], ['100.6', 101], ['0', 64]]) {
    await page.fill('#tW', entry);
    await page.locator('#tW').press('Tab');
    v = await look(page);
    assert.equal(v.w, want, `width field "${entry}"`);
    assert.equal(await page.inputValue('#tW'), String(want));
    assert.equal(v.size, 'custom');
  }
  await page.evaluate(() => { const f = $('tH'); f.value = 'abc'; f.dispatchEvent(new Event('change')); });
  assert.equal((await look(page)).h, 64, 'not a number');
  const steps = (await look(page)).past;
  await page.locator('#tUndo').click();
  v = await look(page);
  assert.deepEqual([v.w, v.h, v.past], [64, 1920, steps - 1]);
  assert.deepEqual(new Set(await strip()), new Set(['2x58']), 'undo of a size change rebuilds the strip');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('export without a host: downloads and the clipboard', async () => {
  const refusing = await openThumbs(env, {
    init: "navigator.clipboard.write = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));",
  });
  await refusing.click('#tCopy');
  await refusing.waitForFunction(() => $('tStatus').textContent);
  assert.equal((await look(refusing)).status, 'Nie udało się skopiować: Write permission denied.');
  await refusing.context().close();
  const page = await openThumbs(env);
  for (const [button, name, magic] of [['#tPng', 'miniaturka.png', '89504e47'], ['#tJpg', 'miniaturka.jpg', 'ffd8ff']]) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    assert.equal(download.suggestedFilename(), name);
    const chunks = [];
    for await (const c of await download.createReadStream()) chunks.push(c);
    assert.ok(Buffer.concat(chunks).toString('hex').startsWith(magic), name);
    assert.equal((await look(page)).status, 'Pobrane.');
  }
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.base });
  await page.click('#tCopy');
  await page.waitForFunction(() => $('tStatus').textContent === 'Skopiowane.');
  const types = await page.evaluate(async () => (await navigator.clipboard.read()).flatMap(i => i.types));
  assert.deepEqual(types, ['image/png']);
  assert.equal((await look(page)).past, 0, 'the document is unchanged');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('export with a host: the commands, their payload, and their refusals', async () => {
  const cases = [
    [{ save_image: '/home/u/Obrazy/miniaturka-1.png' }, '#tPng', 'save_image', 'png', 'Zapisane: /home/u/Obrazy/miniaturka-1.png'],
    [{ save_image: '/home/u/Obrazy/miniaturka-2.jpg' }, '#tJpg', 'save_image', 'jpg', 'Zapisane: /home/u/Obrazy/miniaturka-2.jpg'],
    [{ copy_png: null }, '#tCopy', 'copy_png', undefined, 'Skopiowane.'],
    [{ save_image: { reject: 'Brak miejsca na dysku.' } }, '#tPng', 'save_image', 'png', 'Nie udało się zapisać: Brak miejsca na dysku.'],
    [{ copy_png: { reject: 'Schowek zajęty.' } }, '#tCopy', 'copy_png', undefined, 'Nie udało się skopiować: Schowek zajęty.'],
  ];
  for (const [replies, button, cmd, ext, status] of cases) {
    const page = await openThumbs(env, { init: bridgeScript(replies) });
    await page.click(button);
    await page.waitForFunction(() => $('tStatus').textContent);
    assert.equal((await look(page)).status, status);
    const call = await page.evaluate(() => __bridge.calls.find(c => c.cmd === 'save_image' || c.cmd === 'copy_png'));
    assert.equal(call.cmd, cmd);
    assert.equal(call.args.ext, ext);
    const size = await page.evaluate(async data => {
      const img = await createImageBitmap(await (await fetch('data:image/png;base64,' + data)).blob());
      return [img.width, img.height];
    }, call.args.data);
    assert.deepEqual(size, [1280, 720]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('with the background hidden, a PNG is transparent and a JPEG black where nothing is drawn', async () => {
  const page = await openThumbs(env);
  await page.locator('#tLayers .layer', { hasText: 'Tło' }).locator('button[title="Pokaż / ukryj"]').click();
  const corner = async (button, type) => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    const chunks = [];
    for await (const c of await download.createReadStream()) chunks.push(c);
    return page.evaluate(async ([b64, type]) => {
      const img = await createImageBitmap(await (await fetch(`data:${type};base64,${b64}`)).blob());
      const c = document.createElement('canvas'); c.width = img.width; c.height = img.height;
      const g = c.getContext('2d'); g.drawImage(img, 0, 0);
      return Array.from(g.getImageData(1260, 20, 1, 1).data);
    }, [Buffer.concat(chunks).toString('base64'), type]);
  };
  assert.equal((await corner('#tPng', 'image/png'))[3], 0);
  const jpeg = await corner('#tJpg', 'image/jpeg');
  assert.ok(jpeg[0] < 8 && jpeg[1] < 8 && jpeg[2] < 8 && jpeg[3] === 255, `black ${jpeg}`);
  await page.context().close();
});

test('the badge tile reads as the badge it places', async () => {
  const page = await openThumbs(env);
  await useTool(page, 'sticker');
  const tile = page.locator('#tProps .stickers button[title="badge"]');
  const text = await tile.textContent();
  await tile.click();
  assert.equal(selectedOf(await look(page)).label, text);
  await page.context().close();
});

test('a picture that cannot be encoded is a Polish line from its first word, for the file and the clipboard', async () => {
  // The engine answers an encoding it cannot make with an empty URL.
  const page = await openThumbs(env, { init: bridgeScript() + "HTMLCanvasElement.prototype.toDataURL = () => 'data:,';" });
  for (const [button, line] of [['#tPng', 'Nie udało się zapisać: Nie udało się zakodować grafiki.'],
    ['#tCopy', 'Nie udało się skopiować: Nie udało się zakodować grafiki.']]) {
    await page.evaluate(() => { $('tStatus').textContent = ''; });
    await page.click(button);
    await page.waitForFunction(() => $('tStatus').textContent);
    assert.equal((await look(page)).status, line, button);
  }
  assert.deepEqual(await page.evaluate(() => window.__bridge.calls.filter(c => c.cmd !== 'get_settings')), []);
  await page.context().close();
});
