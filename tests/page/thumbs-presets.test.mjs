import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openThumbs, look, selectedOf, choosePhoto, pngOf, useTool, dragDoc } from './thumbs-kit.mjs';
import { png, chooseFile } from './editor-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

const close = (a, b, margin, what) => assert.ok(Math.abs(a - b) <= margin, `${what}: ${a} vs ${b}`);
const NAMES = ['Czyste', 'Gaming', 'ETS2', 'Poradnik', 'Reakcja', 'Versus', 'Nowość', 'Vlog', 'TikTok', 'Baner'];

// Each preset's layers above the background: [kind or text, x, y, size f] with [wide, tall] where they differ.
const LAYOUT = {
  Czyste: [],
  Gaming: [['EPICKA\nAKCJA!', [0.34, 0.5], 0.3, 0.17], ['burst', 0.82, 0.74, 0.34], ['🔥', 0.82, 0.74, 0.22]],
  ETS2: [['NOWA\nMAPA!', [0.3, 0.5], 0.27, 0.17], ['badge', [0.16, 0.5], 0.88, 0.3], ['arrow', [0.58, 0.6], [0.26, 0.45], 0.26]],
  Poradnik: [['JAK TO\nZROBIĆ?', 0.5, 0.42, 0.17], ['badge', 0.5, 0.78, 0.26]],
  Reakcja: [['NIE WIERZĘ!', 0.5, 0.16, 0.14], ['😱', 0.5, 0.62, 0.55]],
  Versus: [['VS', 0.5, 0.5, 0.3], ['TEN', 0.22, 0.82, 0.11], ['TAMTEN', 0.77, 0.82, 0.11]],
  Nowość: [['burst', 0.5, 0.5, 0.85], ['NOWOŚĆ', 0.5, 0.5, 0.13]],
  Vlog: [['mój dzień', 0.5, 0.45, 0.17], ['line', 0.5, 0.64, 0.5], ['⭐', 0.84, 0.2, 0.2]],
  TikTok: [['CZEKAJ\nDO KOŃCA', 0.5, 0.24, 0.13], ['👇', 0.5, 0.55, 0.3]],
  Baner: [['TWÓJ KANAŁ', 0.5, 0.42, 0.2], ['nowe filmy co tydzień', 0.5, 0.72, 0.09]],
};
const STROKE = { 'mój dzień': 14, NOWOŚĆ: 0, 'nowe filmy co tydzień': 0 };

test('the strip holds the ten presets, and each lays out in fractions of a wide and a tall document', async () => {
  const page = await openThumbs(env);
  assert.deepEqual(await page.locator('#tPresets button span').allTextContents(), NAMES);
  for (const [size, w, h, tallIndex] of [['1280x720', 1280, 720, 0], ['1080x1920', 1080, 1920, 1]]) {
    await page.selectOption('#tSize', size);
    const m = Math.min(w, h);
    for (const name of NAMES) {
      await page.locator('#tPresets button', { hasText: name }).click();
      const v = await look(page);
      assert.equal(v.layers[0].type, 'bg', name);
      const pick = f => (Array.isArray(f) ? f[tallIndex] : f);
      assert.equal(v.layers.length, 1 + LAYOUT[name].length, name);
      LAYOUT[name].forEach(([what, x, y, f], i) => {
        const l = v.layers[i + 1], label = `${name} ${what} in ${size}`;
        assert.equal(l.type === 'text' ? l.text : l.kind, what, label);
        close(l.x, w * pick(x), 1e-9, label + ' x'); close(l.y, h * pick(y), 1e-9, label + ' y');
        close(l.size, m * f, 1e-9, label + ' size');
        if (l.type === 'text') close(l.stroke, what in STROKE ? STROKE[what] : m * f * 0.13, 1e-9, label + ' stroke');
      });
      const firstText = v.layers.find(l => l.type === 'text');
      assert.equal(v.sel, (firstText || v.layers[0]).id, `${name} selects its first text or the background`);
    }
    const miniature = await page.evaluate(() => [document.querySelector('#tPresets canvas').width, document.querySelector('#tPresets canvas').height]);
    assert.deepEqual(miniature, [Math.round(w * Math.min(116 / w, 58 / h)), Math.round(h * Math.min(116 / w, 58 / h))]);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a preset keeps the pictures and drawings, in order, between its background and its texts', async () => {
  const page = await openThumbs(env);
  await choosePhoto(page, await pngOf(page, 200, 100, "ctx.fillStyle = '#fff'; ctx.fillRect(0, 0, w, h);"), 'pierwsze.png');
  await useTool(page, 'brush');
  await dragDoc(page, { x: 100, y: 100 }, { x: 300, y: 120 });
  await choosePhoto(page, await pngOf(page, 100, 100, "ctx.fillStyle = '#000'; ctx.fillRect(0, 0, w, h);"), 'drugie.png');
  const steps = (await look(page)).past;
  await page.locator('#tPresets button', { hasText: 'Versus' }).click();
  const v = await look(page);
  assert.deepEqual(v.layers.map(l => l.type === 'text' ? l.text : l.name),
    ['Tło', 'pierwsze', 'Rysunek', 'drugie', 'VS', 'TEN', 'TAMTEN']);
  assert.equal(v.past, steps + 1);
  assert.equal(v.tool, 'move');
  await page.keyboard.press('Control+z');
  assert.deepEqual((await look(page)).layers.map(l => l.name), ['Tło', 'Napis', 'Naklejka', 'Naklejka', 'pierwsze', 'Rysunek', 'drugie']);
  await page.context().close();
});

async function quickThumbnail(page, { preset = null, title = null, size = null } = {}) {
  await page.evaluate(() => { window.layersBefore = thumbsProbe.doc.layers; });
  await page.click('#tQuick');
  if (preset) await page.locator('#qPresets .chip', { hasText: new RegExp(`^${preset}$`) }).click();
  if (title !== null) await page.fill('#qTitle', title);
  if (size) await page.selectOption('#qSize', size);
  await page.click('#quick button[value="ok"]');
  // The thumbnail is made when the dialog's close event arrives: a new layer stack.
  await page.waitForFunction(() => !$('quick').open && thumbsProbe.doc.layers !== window.layersBefore);
  return look(page);
}

test('the quick creator cases and breaks the title as its preset does, shrinks one long word to fit, and fills an empty title', async () => {
  const page = await openThumbs(env);
  const main = v => v.layers.find(l => l.type === 'text');
  const cases = [
    ['Gaming', 'nowa mapa', 'NOWA MAPA'],
    ['Gaming', 'to jest test', 'TO JEST\nTEST'],
    ['Gaming', 'abcde f ghij', 'ABCDE\nF GHIJ'],
    ['Gaming', 'raz\ndwa trzy cztery', 'RAZ\nDWA TRZY CZTERY'],
    ['Gaming', ' x' + 'y'.repeat(12), 'XYYYYYYYYYYYY'],
    ['Vlog', 'mój Wielki dzień', 'mój Wielki\ndzień'],
    ['Reakcja', '   ', 'NIE WIERZĘ!'],
    ['TikTok', '', 'CZEKAJ\nDO KOŃCA'],
  ];
  for (const [preset, title, want] of cases) {
    const v = await quickThumbnail(page, { preset, title });
    assert.equal(main(v).text, want, `${preset} "${title}"`);
    assert.equal(v.sel, main(v).id);
  }
  // One long word is not broken but shrunk until its box fits 1.9 times the distance to the nearer side.
  const v = await quickThumbnail(page, { preset: 'Gaming', title: 'W'.repeat(60) });
  const l = main(v), box = await page.evaluate(id => thumbsProbe.sizeOf(thumbsProbe.doc.layers.find(l => l.id === id)), l.id);
  assert.equal(l.text, 'W'.repeat(60));
  close(box.w, 1.9 * Math.min(l.x, 1280 - l.x), 1.5, 'fitted width');
  close(l.stroke / l.size, 0.13, 1e-9, 'size and outline shrink together');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the quick creator: its dialog, cancelling, the size step, and no screenshot without one', async () => {
  const page = await openThumbs(env);
  await page.click('#tQuick');
  assert.deepEqual(await page.locator('#qPresets .chip').allTextContents(), NAMES.slice(1));
  assert.deepEqual(await page.locator('#qPresets .chip.on').allTextContents(), ['Gaming']);
  assert.equal(await page.locator('#qSize option').count(), 5);
  assert.deepEqual([await page.isChecked('#qShot'), await page.isDisabled('#qShot')], [false, true]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'qTitle');
  await page.click('#quick button[value="no"]');
  let v = await look(page);
  assert.equal(v.past, 0, 'cancel changes nothing');
  v = await quickThumbnail(page, { preset: 'Poradnik', title: 'test', size: '1080x1080' });
  assert.deepEqual([v.w, v.h, v.past], [1080, 1080, 2]);
  assert.ok(!v.layers.some(l => l.name === 'Screen'));
  await page.click('#tQuick');
  assert.deepEqual(await page.locator('#qPresets .chip.on').allTextContents(), ['Poradnik'], 'the choice is remembered');
  assert.equal(await page.inputValue('#qTitle'), 'test');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !$('quick').open);
  assert.equal((await look(page)).past, 2, 'Escape after an earlier "Zrób miniaturkę" changes nothing');
  await page.keyboard.press('Control+z');
  v = await look(page);
  assert.deepEqual([v.w, v.h], [1080, 1080], 'the first undo keeps the new size');
  assert.equal(v.layers[1].text, 'NOWA\nMAPA!');
  await page.keyboard.press('Control+z');
  v = await look(page);
  assert.deepEqual([v.w, v.h], [1280, 720]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the screenshot editor\'s button opens the creator with the shot framed in a white border', async () => {
  const page = await openThumbs(env);
  await page.click('#thumbs [data-mode="screens"]');
  const cases = [
    ['wide', [640, 400], '1280x720', { w: 655, h: 415 }, (w, h, c) => ({ scale: Math.min(0.52 * w / c.w, 0.56 * h / c.h), x: 0.69 * w, y: 0.66 * h, rot: 3 })],
    ['tall, large shot', [3200, 1000], '1080x1920', { w: 1638, h: 538 }, (w, h, c) => ({ scale: Math.min(0.86 * w / c.w, 0.56 * h / c.h), x: 0.5 * w, y: 0.66 * h, rot: 0 })],
  ];
  for (const [what, [sw, sh], size, framedSize, want] of cases) {
    await chooseFile(page, await png(page, sw, sh));
    await page.waitForFunction(() => state.shots.some(Boolean));
    await page.evaluate(() => { window.layersBefore = thumbsProbe.doc.layers; });
    await page.click('#quickBtn');
    assert.deepEqual([await page.isChecked('#qShot'), await page.isDisabled('#qShot')], [true, false], what);
    await page.fill('#qTitle', 'zrzut');
    await page.selectOption('#qSize', size);
    await page.click('#quick button[value="ok"]');
    await page.waitForFunction(() => !$('thumbs').hidden && !$('quick').open && thumbsProbe.doc.layers !== window.layersBefore);
    const v = await look(page), shot = v.layers[1];
    assert.equal(shot.name, 'Screen', what);
    assert.deepEqual(shot.canvas, framedSize, what);
    const w = v.w, h = v.h, expect = want(w, h, framedSize);
    for (const k of ['scale', 'x', 'y', 'rot']) close(shot[k], expect[k], 1e-9, `${what} ${k}`);
    assert.equal(shot.shadow, 40);
    // The border is white and about 1.2 % of the longer side; the shot starts inside it.
    const border = Math.round(0.012 * Math.max(framedSize.w, framedSize.h) * 0.97);
    const px = await page.evaluate(([b]) => {
      const c = thumbsProbe.doc.layers[1].canvas.getContext('2d');
      return [Array.from(c.getImageData(Math.floor(b / 2), 100, 1, 1).data), Array.from(c.getImageData(b + 3, 100, 1, 1).data)];
    }, [border]);
    assert.deepEqual(px[0], [255, 255, 255, 255], `${what}: white border`);
    assert.ok(px[1][0] > 180 && px[1][1] < 90, `${what}: the shot's red corner inside the border ${px[1]}`);
    await page.click('#thumbs [data-mode="screens"]');
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
