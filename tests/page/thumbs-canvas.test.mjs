import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openThumbs, look, selectedOf, screenAt, dragDoc, clickDoc, useTool, choosePhoto, pngOf } from './thumbs-kit.mjs';
import { transfer } from './editor-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

const close = (a, b, margin, what) => assert.ok(Math.abs(a - b) <= margin, `${what}: ${a} vs ${b}`);

// A clean document ("Czyste") with a text placed by the text tool at (640, 360).
async function withText(env) {
  const page = await openThumbs(env);
  await page.locator('#tPresets button', { hasText: 'Czyste' }).click();
  await useTool(page, 'text');
  await clickDoc(page, { x: 640, y: 360 });
  return page;
}

test('the text tool places "NAPIS" where pressed, in the brush colour, and goes back to moving', async () => {
  const page = await withText(env);
  const v = await look(page), l = selectedOf(v);
  assert.equal(l.text, 'NAPIS');
  close(l.x, 640, 1.5, 'x'); close(l.y, 360, 1.5, 'y');
  assert.ok(Math.abs(l.size - 720 * 0.14) < 1e-9);
  assert.equal(l.color, '#FFD23F');
  assert.equal(l.stroke, 16);
  assert.equal(v.tool, 'move');
  assert.equal(v.past, 2, 'one step for the preset from the strip, one for the text');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('handles stand at the box corners and the knob 0.035 of the longer side above the top, and are drawn there', async () => {
  const page = await withText(env);
  await page.evaluate(() => { const l = thumbsProbe.doc.layers[1]; l.scale = 2; l.rot = 30; });
  await page.locator('#tLayers .name', { hasText: 'NAPIS' }).click();
  const got = await page.evaluate(() => {
    const P = thumbsProbe, l = P.doc.layers[1];
    return { l: { x: l.x, y: l.y }, box: P.sizeOf(l), h: P.handles(l) };
  });
  const a = 30 * Math.PI / 180, at = (dx, dy) => ({ x: got.l.x + (dx * Math.cos(a) - dy * Math.sin(a)) * 2, y: got.l.y + (dx * Math.sin(a) + dy * Math.cos(a)) * 2 });
  const { w, h } = got.box;
  [[-w / 2, -h / 2], [w / 2, -h / 2], [w / 2, h / 2], [-w / 2, h / 2]].forEach(([dx, dy], i) => {
    const want = at(dx, dy);
    close(got.h.corners[i].x, want.x, 1e-6, `corner ${i} x`); close(got.h.corners[i].y, want.y, 1e-6, `corner ${i} y`);
  });
  const knob = at(0, -h / 2 - 44.8 / 2);
  close(got.h.knob.x, knob.x, 1e-6, 'knob x'); close(got.h.knob.y, knob.y, 1e-6, 'knob y');
  // The knob's white disc and a corner's square are on the shown canvas.
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  const drawn = await page.evaluate(h => ['knob', 'corner'].map(n => {
    const p = n === 'knob' ? h.knob : h.corners[0];
    return Array.from($('tCanvas').getContext('2d').getImageData(Math.round(p.x), Math.round(p.y), 1, 1).data);
  }), got.h);
  for (const px of drawn) assert.ok(px[0] > 240 && px[1] > 240 && px[2] > 240, `white handle fill ${px}`);
  await page.context().close();
});

test('scaling by a corner is uniform, one step per drag, floored at 0.05; a press without movement leaves nothing', async () => {
  const page = await withText(env);
  const corner = await page.evaluate(() => thumbsProbe.handles(thumbsProbe.doc.layers[1]).corners[2]);
  const before = await look(page);
  const a = await screenAt(page, corner);
  await page.mouse.move(a.x, a.y); await page.mouse.down(); await page.mouse.up();
  assert.deepEqual(await look(page), before, 'a press on a handle changes nothing');
  const l0 = selectedOf(before);
  const cases = [
    ['twice as far', { x: 640 + 2 * (corner.x - 640), y: 360 + 2 * (corner.y - 360) }, s => close(s, 2, 0.03, 'scale')],
    ['onto the centre', { x: 640, y: 360 }, s => assert.equal(s, 0.05)],
  ];
  let steps = before.past;
  for (const [what, to, check] of cases) {
    const from = await page.evaluate(() => thumbsProbe.handles(thumbsProbe.doc.layers[1]).corners[2]);
    await dragDoc(page, from, to);
    const v = await look(page), l = selectedOf(v);
    check(l.scale, what);
    assert.equal(v.past, ++steps, `${what}: one undo step`);
    close(l.x, l0.x, 1e-9, 'the centre stays'); close(l.y, l0.y, 1e-9, 'the centre stays');
  }
  await page.context().close();
});

test('the knob turns the layer to the pointer in whole degrees from -180 to 180', async () => {
  const page = await withText(env);
  for (const want of [90, -90, 180, 45, -135, 0, 17]) {
    const knob = await page.evaluate(() => thumbsProbe.handles(thumbsProbe.doc.layers[1]).knob);
    const r = want * Math.PI / 180;
    await dragDoc(page, knob, { x: 640 + 250 * Math.sin(r) + 0.3, y: 360 - 250 * Math.cos(r) + 0.2 });
    const rot = selectedOf(await look(page)).rot;
    assert.ok(Number.isInteger(rot) && rot >= -180 && rot <= 180, `whole degrees: ${rot}`);
    assert.ok(Math.abs(rot - want) <= 1 || Math.abs(Math.abs(rot) - 180) <= 1 && Math.abs(want) === 180, `${want}: ${rot}`);
  }
  await page.context().close();
});

test('a move drag follows the pointer even past the canvas edge; a press on the background selects it without a step', async () => {
  const page = await withText(env);
  await dragDoc(page, { x: 640, y: 360 }, { x: 940, y: 260 });
  let v = await look(page);
  close(selectedOf(v).x, 940, 2, 'x'); close(selectedOf(v).y, 260, 2, 'y');
  await dragDoc(page, { x: 940, y: 260 }, { x: 1500, y: 260 });
  close(selectedOf(await look(page)).x, 1500, 2, 'beyond the right edge');
  const steps = (await look(page)).past;
  await clickDoc(page, { x: 200, y: 600 });
  v = await look(page);
  assert.equal(selectedOf(v).type, 'bg');
  assert.equal(v.past, steps);
  assert.equal(await page.locator('#tProps h4').first().textContent(), 'Tło');
  await page.context().close();
});

test('a press on the transparent part of a picture picks the layer under it', async () => {
  const page = await withText(env);
  // Right half opaque, left half transparent; it covers the text placed at the centre.
  await choosePhoto(page, await pngOf(page, 400, 200, "ctx.fillStyle = '#2FBF71'; ctx.fillRect(200, 0, 200, 200);"), 'wycinek.png');
  const v = await look(page), pic = selectedOf(v);
  assert.equal(pic.name, 'wycinek');
  const cases = [[{ x: 640 - 20, y: 360 }, 'text'], [{ x: 640 + 100 * pic.scale, y: 360 }, 'image'], [{ x: 640 - 190 * pic.scale, y: 100 * pic.scale + 350 }, 'bg']];
  for (const [p, type] of cases) {
    await clickDoc(page, p);
    assert.equal(selectedOf(await look(page)).type, type, `at ${p.x},${p.y}`);
  }
  await page.context().close();
});

test('the brush paints a new drawing over a picture in one step; a duplicate keeps its own pixels through undo', async () => {
  const page = await withText(env);
  await choosePhoto(page, await pngOf(page, 300, 300, "ctx.fillStyle = '#3A6CFF'; ctx.fillRect(0, 0, 300, 300);"));
  await useTool(page, 'brush');
  const steps = (await look(page)).past;
  await dragDoc(page, { x: 300, y: 200 }, { x: 500, y: 200 }, 20);
  let v = await look(page);
  assert.equal(v.layers.length, 4);
  assert.equal(v.layers[3].type, 'paint');
  assert.deepEqual(v.layers[3].canvas, { w: 1280, h: 720 });
  assert.equal(v.past, steps + 1, 'a whole stroke is one step');
  assert.equal(v.tool, 'brush');
  const alpha = (i, x, y) => page.evaluate(([i, x, y]) => thumbsProbe.doc.layers[i].canvas.getContext('2d').getImageData(x, y, 1, 1).data[3], [i, x, y]);
  assert.equal(await alpha(3, 400, 200), 255);
  assert.equal(await alpha(2, 150, 150), 255, 'the picture is untouched');
  // Duplicate the drawing, paint on the copy, undo: the original never had the second stroke.
  await useTool(page, 'move');
  await page.locator('#tProps .chip', { hasText: 'Duplikuj' }).click();
  await useTool(page, 'brush');
  await dragDoc(page, { x: 300, y: 500 }, { x: 500, y: 500 }, 10);
  v = await look(page);
  assert.equal(v.layers[4].type, 'paint');
  assert.equal(await alpha(4, 370, 470), 255, 'the copy got the stroke (shifted by 30 with the copy)');
  assert.equal(await alpha(3, 400, 500), 0, 'the original did not');
  await page.keyboard.press('Control+z');
  assert.equal(await alpha(4, 370, 470), 0, 'undo brings the copy back as it was');
  assert.equal(await alpha(3, 400, 200), 255, 'the original keeps its first stroke');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the eraser removes pixels of a drawing or picture, and only says so for other layers', async () => {
  const page = await withText(env);
  await useTool(page, 'erase');
  await clickDoc(page, { x: 640, y: 360 });
  let v = await look(page);
  assert.equal(v.status, 'Gumka działa na zdjęciu albo rysunku.');
  const steps = v.past;
  await choosePhoto(page, await pngOf(page, 200, 200, "ctx.fillStyle = '#FF0000'; ctx.fillRect(0, 0, 200, 200);"));
  await useTool(page, 'erase');
  const pic = selectedOf(await look(page));
  await dragDoc(page, { x: 640 - 40, y: 360 }, { x: 640 + 40, y: 360 });
  v = await look(page);
  assert.equal(v.past, steps + 2, 'the picture, then one step for the stroke');
  const at = (x, y) => page.evaluate(([x, y]) => thumbsProbe.doc.layers[2].canvas.getContext('2d').getImageData(x, y, 1, 1).data[3], [x, y]);
  assert.equal(await at(100, 100), 0, 'erased under the line');
  assert.equal(await at(100, 100 + Math.round(40 / pic.scale)), 255, 'kept beside it');
  await page.context().close();
});

test('history: 40 steps kept, the 41st drops the oldest; a new change clears redo; both ends do nothing', async () => {
  const page = await withText(env);
  const start = selectedOf(await look(page));
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+z');
  let v = await look(page);
  assert.equal(v.past, 0);
  assert.equal(v.undo, true);
  await page.keyboard.press('Control+z');
  assert.equal((await look(page)).past, 0, 'undo at the start does nothing');
  await page.keyboard.press('Control+Shift+Z');
  await page.keyboard.press('Control+y');
  v = await look(page);
  assert.equal(selectedOf(v).text, 'NAPIS');
  assert.equal(v.redo, true);
  await page.keyboard.press('Control+y');
  assert.equal((await look(page)).future, 0, 'redo at the end does nothing');
  for (let i = 0; i < 41; i++) await page.keyboard.press('ArrowRight');
  v = await look(page);
  assert.equal(v.past, 40);
  close(selectedOf(v).x, start.x + 82, 1e-9, 'moved 41 times by 2');
  for (let i = 0; i < 45; i++) await page.locator('#tUndo').click({ force: true });
  v = await look(page);
  assert.equal(v.past, 0);
  assert.equal(v.future, 40);
  close(selectedOf(v).x, start.x + 2, 1e-9, 'the oldest steps are gone');
  await page.keyboard.press('Shift+ArrowDown');
  v = await look(page);
  assert.equal(v.future, 0, 'a new change empties redo');
  close(selectedOf(v).y, start.y + 20, 1e-9, 'Shift moves by 20');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('keys typed into fields are the fields\' own; with a select focused the arrows still move the layer', async () => {
  const page = await openThumbs(env);
  await useTool(page, 'sticker');
  await page.locator('#tProps .stickers button', { hasText: 'NOWE' }).click();
  await useTool(page, 'move');
  const label = page.locator('#tProps input[type=text]');
  await label.click();
  await page.keyboard.press('End');
  for (const key of ['Backspace', 'Delete', 'ArrowLeft']) await page.keyboard.press(key);
  await page.keyboard.type('X');
  let v = await look(page);
  assert.equal(selectedOf(v).kind, 'badge', 'the badge is still there');
  // Leaving the field by a click on another layer's row is one edit of the label, and the click still selects.
  const steps = v.past;
  await page.locator('#tLayers .name', { hasText: 'NOWA MAPA!' }).click();
  await page.waitForFunction(n => thumbsProbe.past.length > n, steps);
  v = await look(page);
  const sticker = v.layers[v.layers.length - 1];
  assert.equal(sticker.label, 'NOXW', 'the label took the keys');
  assert.equal(v.past, steps + 1);
  assert.equal(selectedOf(v).text, 'NOWA\nMAPA!', 'the click selected the text');
  // The text layer's field keeps its own undo.
  const area = page.locator('#tProps textarea');
  await area.click();
  await page.keyboard.type('AB');
  await page.keyboard.press('Control+z');
  v = await look(page);
  assert.ok(v.layers.some(l => l.id === sticker.id), 'Ctrl+Z in the field did not undo the document');
  await page.locator('#tLayers .name').first().click();
  await page.locator('#tSize').focus();
  await page.keyboard.press('ArrowDown');
  v = await look(page);
  close(selectedOf(v).y, sticker.y + 2, 1e-9, 'moved 2 down');
  assert.equal(v.size, '1280x720');
  await page.locator('#tLayers .name').first().focus();
  await page.keyboard.press('Delete');
  assert.ok(!(await look(page)).layers.some(l => l.id === sticker.id), 'Delete with a button focused removes the layer');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('paste and drop bring pictures in; other files and broken pictures do not change the document', async () => {
  const page = await openThumbs(env);
  const good = await pngOf(page, 64, 48, "ctx.fillStyle = '#fff'; ctx.fillRect(0, 0, 64, 48);");
  const cases = [
    ['paste', { name: 'wklejka.png', buffer: good }, 'added', ''],
    // A picture copied in another program: the engine calls every such file "image.png".
    ['paste', { name: 'image.png', buffer: good }, 'added', ''],
    ['drop', { name: 'a.b.c.png', buffer: good }, 'added', ''],
    ['drop', { name: 'notatki.txt', type: 'text/plain', buffer: Buffer.from('hello') }, 'same', ''],
    ['drop', { name: 'zepsuty.png', buffer: good.subarray(0, 60) }, 'same', 'To nie wygląda na obrazek.'],
    ['paste', { name: 'tekst.png', buffer: Buffer.from('not a picture at all') }, 'same', 'To nie wygląda na obrazek.'],
  ];
  for (const [kind, file, effect, status] of cases) {
    const before = await look(page);
    await page.evaluate(() => { $('tStatus').textContent = ''; });
    await transfer(page, kind, [file]);
    // A picture arrives after its decode, a message after the failed one; a text file is turned away at once.
    if (effect === 'added') await page.waitForFunction(n => thumbsProbe.doc.layers.length > n, before.layers.length);
    else if (status) await page.waitForFunction(() => $('tStatus').textContent);
    const v = await look(page);
    assert.equal(v.layers.length, before.layers.length + (effect === 'added' ? 1 : 0), `${kind} ${file.name}`);
    assert.equal(v.past, before.past + (effect === 'added' ? 1 : 0));
    assert.equal(v.status, status, `${kind} ${file.name}`);
  }
  const names = (await look(page)).layers.filter(l => l.type === 'image').map(l => l.name);
  assert.deepEqual(names, ['wklejka', 'Zdjęcie', 'a.b.c']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('what the canvas shows during and after a drag and an erase equals a fresh drawing of the document', async () => {
  const page = await withText(env);
  await choosePhoto(page, await pngOf(page, 600, 400, "ctx.fillStyle = '#e33'; ctx.fillRect(0, 0, w, h); ctx.fillStyle = '#33e'; ctx.fillRect(0, 0, w / 2, h);"));
  await page.evaluate(() => {
    const l = thumbsProbe.doc.layers[2];
    Object.assign(l, { rot: 12, shadow: 40, sat: 160, bright: 90, blur: 3 });
  });
  await useTool(page, 'sticker'); // no handles over the picture
  const difference = () => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => {
    const fresh = document.createElement('canvas');
    const a = thumbsProbe.render(fresh).getImageData(0, 0, fresh.width, fresh.height).data;
    const b = $('tCanvas').getContext('2d').getImageData(0, 0, fresh.width, fresh.height).data;
    let sum = 0, worst = 0;
    for (let i = 0; i < a.length; i++) { const d = Math.abs(a[i] - b[i]); sum += d; if (d > worst) worst = d; }
    r({ mean: sum / a.length, worst });
  }))));
  const from = await screenAt(page, { x: 640, y: 360 }), to = await screenAt(page, { x: 820, y: 300 });
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  let d = await difference();
  assert.ok(d.mean < 1.5, `during the drag: mean ${d.mean.toFixed(2)}`);
  await page.mouse.up();
  d = await difference();
  assert.ok(d.mean < 1.5, `after the drag: mean ${d.mean.toFixed(2)}`);
  await useTool(page, 'erase');
  await dragDoc(page, { x: 760, y: 300 }, { x: 880, y: 300 });
  d = await difference();
  assert.ok(d.mean < 1.5, `after erasing: mean ${d.mean.toFixed(2)}`);
  const shown = await page.evaluate(() => Array.from($('tCanvas').getContext('2d').getImageData(820, 300, 1, 1).data));
  assert.ok(shown[0] < 60 && shown[1] < 60, `the erased strip shows the background ${shown}`);
  await page.context().close();
});
