import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, open } from './harness.mjs';
import { view, tool, png, chooseFile, until, dragOnCanvas, clickCanvas, settle } from './editor-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

test('a click with each drawing tool leaves one note and one undo step', async () => {
  const page = await open(env);
  for (const [id, type] of [['arrow', 'arrow'], ['box', 'box'], ['marker', 'marker'], ['num', 'num'], ['zoom', 'zoom']]) {
    await tool(page, id);
    await clickCanvas(page, [0.5, 0.5]);
    const v = await view(page);
    const n = v.notes[v.notes.length - 1];
    assert.equal(n.type, type);
    assert.equal(n.x1, n.x2); assert.equal(n.y1, n.y2);
    assert.ok(Math.abs(n.x1 - 0.5) < 0.01 && Math.abs(n.y1 - 0.5) < 0.01, `${id} at ${n.x1},${n.y1}`);
    assert.equal(n.color, '#FFD23F');
  }
  assert.equal((await view(page)).past, 5);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('drawing follows the pointer; a badge moves with it', async () => {
  const page = await open(env);
  await tool(page, 'arrow');
  await dragOnCanvas(page, [0.2, 0.2], [0.6, 0.7]);
  await tool(page, 'num');
  await dragOnCanvas(page, [0.1, 0.1], [0.3, 0.4]);
  const [arrow, num] = (await view(page)).notes;
  assert.ok(Math.abs(arrow.x1 - 0.2) < 0.01 && Math.abs(arrow.x2 - 0.6) < 0.01 && Math.abs(arrow.y2 - 0.7) < 0.01);
  assert.ok(Math.abs(num.x1 - 0.3) < 0.01 && num.x1 === num.x2 && num.y1 === num.y2);
  await page.context().close();
});

test('a note kind added as one record with its tool is made by a drag, drawn, hit and framed like the others', async () => {
  const page = await open(env);
  await page.evaluate(() => {
    // A filled square of side 60 u around the first point, which follows the pointer.
    NOTE_KINDS.dot = {
      shadow: false,
      draw(ctx, n, g) { ctx.fillRect(g.x1 - 30 * g.u, g.y1 - 30 * g.u, 60 * g.u, 60 * g.u); },
      frame: (n, g) => [g.x1 - 50 * g.u, g.y1 - 50 * g.u, 100 * g.u, 100 * g.u],
      hit: (n, g, px, py) => Math.abs(px - g.x1) < 30 * g.u && Math.abs(py - g.y1) < 30 * g.u,
    };
    TOOLS.push({ id: 'dot', label: 'Kropka', makes: 'dot', drag: carryNote });
    state.tool = 'dot';
  });
  await dragOnCanvas(page, [0.3, 0.3], [0.5, 0.5]);
  const made = await view(page);
  assert.deepEqual(made.notes.map(n => [n.type, n.x1, n.y1, n.x2, n.y2].map(v => typeof v === 'number' ? Math.round(v * 100) / 100 : v)),
    [['dot', 0.5, 0.5, 0.5, 0.5]]);
  assert.equal(made.past, 1);
  const r = await page.evaluate(() => {
    state.tool = 'cursor';
    const { W, H } = state.s, u = Math.min(W, H) / 1000;
    const c = newCanvas(W, H);
    drawNotes(c, state.notes, 0);
    const at = (x, y) => [...c.getContext('2d').getImageData(Math.round(x), Math.round(y), 1, 1).data];
    return {
      middle: at(0.5 * W, 0.5 * H), outside: at(0.5 * W + 40 * u, 0.5 * H), frame: at(0.5 * W + 50 * u, 0.5 * H)[3] > 0,
      hits: [hit({ x: 0.5 + 20 * u / W, y: 0.5 }), hit({ x: 0.5 + 40 * u / W, y: 0.5 })],
    };
  });
  assert.deepEqual(r.middle, [255, 210, 63, 255], 'the square in the note colour');
  assert.equal(r.outside[3], 0, 'nothing between the square and its frame');
  assert.ok(r.frame, 'the selection frame');
  assert.deepEqual(r.hits, [0, -1]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the cursor picks the topmost note, moves it past the threshold in one step, off the graphic if need be', async () => {
  const page = await open(env);
  await tool(page, 'box');
  await dragOnCanvas(page, [0.3, 0.3], [0.6, 0.6]);
  await tool(page, 'num');
  await clickCanvas(page, [0.45, 0.3]);
  await tool(page, 'cursor');
  await clickCanvas(page, [0.45, 0.3]);
  let v = await view(page);
  assert.equal(v.selected, 1);
  assert.equal(v.past, 2, 'a press without movement records nothing');
  await dragOnCanvas(page, [0.3, 0.45], [-0.5, 0.45], 12);
  v = await view(page);
  assert.equal(v.selected, 0);
  assert.equal(v.past, 3);
  assert.ok(v.notes[0].x1 < 0, 'moved off the graphic');
  await page.context().close();
});

test('a text label is hit where it is drawn: all of a wide label, nothing past a narrow one', async () => {
  const page = await open(env);
  const r = await page.evaluate(() => ['WWWWWWWWWW', 'iiiiiiiiii'].map(text => {
    const { W, H } = state.s, u = Math.min(W, H) / 1000;
    const n = { type: 'text', x1: 0.3, y1: 0.5, x2: 0.3, y2: 0.5, color: '#C8321B', text };
    state.notes = [n];
    // The label's extent as drawn on a graphic of the editor's size.
    const c = newCanvas(W, H);
    drawNotes(c, [n], -1);
    const row = c.getContext('2d').getImageData(0, Math.round(0.5 * H), W, 1).data;
    let left = W, right = -1;
    for (let x = 0; x < W; x++) if (row[x * 4 + 3] > 200) { left = Math.min(left, x); right = Math.max(right, x); }
    const at = x => hit({ x: x / W, y: 0.5 });
    return { text, inside: [at(left + 2 * u), at((left + right) / 2), at(right - 2 * u)], outside: [at(left - 12 * u), at(right + 12 * u)] };
  }));
  for (const { text, inside, outside } of r) {
    assert.deepEqual(inside, [0, 0, 0], `${text}: the label's left end, middle and right end`);
    assert.deepEqual(outside, [-1, -1], `${text}: just left and right of the label`);
  }
  await page.context().close();
});

test('a drag on empty space pans the screenshot, clamped to 0..1', async () => {
  const page = await open(env);
  await chooseFile(page, await png(page));
  await until(page, () => !!state.shots[0]);
  await dragOnCanvas(page, [0.3, 0.5], [0.55, 0.5]);
  let v = await view(page);
  assert.ok(Math.abs(v.s.ox - 0) < 0.02, `ox ${v.s.ox}`);
  await dragOnCanvas(page, [0.8, 0.5], [0.1, 0.9]);
  v = await view(page);
  assert.equal(v.s.ox, 1);
  assert.equal(v.s.oy, 0);
  await page.context().close();
});

test('text labels: Enter commits, Escape and blanks add nothing, the input stays 240 px inside the area', async () => {
  const page = await open(env);
  await tool(page, 'text');
  await clickCanvas(page, [0.99, 0.5]);
  const [left, area] = await page.evaluate(() => [parseFloat($('textInput').style.left), $('canvas').parentElement.getBoundingClientRect().width]);
  assert.equal(left, area - 240);
  await page.keyboard.type('  Tu kliknij  ');
  await page.keyboard.press('Enter');
  await clickCanvas(page, [0.4, 0.4]);
  await page.keyboard.type('nie');
  await page.keyboard.press('Escape');
  await clickCanvas(page, [0.4, 0.6]);
  await page.keyboard.type('   ');
  await page.keyboard.press('Enter');
  await clickCanvas(page, [0.2, 0.2]);
  await page.keyboard.type('drugi');
  await page.click('#colors button:nth-child(2)');
  const v = await view(page);
  assert.deepEqual(v.notes.map(n => [n.type, n.text, n.color]), [['text', 'Tu kliknij', '#FFD23F'], ['text', 'drugi', '#FFD23F']]);
  assert.equal(v.past, 2);
  assert.equal(v.color, '#C8321B');
  assert.equal(await page.isHidden('#textInput'), true);
  await page.context().close();
});

test('recolouring a selected note is one step; without a selection only the colour changes', async () => {
  const page = await open(env);
  await tool(page, 'marker');
  await dragOnCanvas(page, [0.2, 0.5], [0.7, 0.5]);
  await page.click('#colors button:nth-child(6)');
  assert.equal((await view(page)).past, 1);
  await tool(page, 'cursor');
  await clickCanvas(page, [0.45, 0.5]);
  await page.click('#colors button:nth-child(3)');
  const v = await view(page);
  assert.equal(v.notes[0].color, '#FFFFFF');
  assert.equal(v.past, 2);
  await page.context().close();
});

test('keys: Delete and Backspace remove the selection, Ctrl+Shift+Z and Ctrl+Y redo, nothing acts from the thumbnail view', async () => {
  const page = await open(env);
  await tool(page, 'num');
  await clickCanvas(page, [0.3, 0.3]);
  await clickCanvas(page, [0.6, 0.6]);
  await page.keyboard.press('Delete');
  assert.equal((await view(page)).notes.length, 2, 'nothing is selected with the badge tool');
  await tool(page, 'cursor');
  await clickCanvas(page, [0.3, 0.3]);
  await page.keyboard.press('Backspace');
  let v = await view(page);
  assert.deepEqual([v.notes.length, v.selected], [1, -1]);
  await page.keyboard.press('Control+z');
  assert.equal((await view(page)).notes.length, 2);
  await page.keyboard.press('Control+Shift+Z');
  assert.equal((await view(page)).notes.length, 1);
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+y');
  assert.equal((await view(page)).notes.length, 1);
  await page.click('#editor [data-mode="thumbs"]');
  await page.keyboard.press('Control+z');
  assert.equal((await view(page)).notes.length, 1);
  await page.context().close();
});

test('undo keeps at most 60 steps; a new edit after undo empties redo; undo clears the selection only', async () => {
  const page = await open(env);
  await tool(page, 'num');
  for (let i = 0; i < 61; i++) await page.evaluate(() => { remember(); state.notes.push({ type: 'num', x1: 0.5, y1: 0.5, x2: 0.5, y2: 0.5, color: '#FFD23F' }); });
  let v = await view(page);
  assert.equal(v.past, 60);
  for (let i = 0; i < 70; i++) await page.click('#undo', { force: true });
  v = await view(page);
  assert.deepEqual([v.notes.length, v.past, v.future, v.undo], [1, 0, 60, true]);
  await page.click('#redo');
  await clickCanvas(page, [0.2, 0.2]);
  v = await view(page);
  assert.deepEqual([v.future, v.redo], [0, true]);
  await tool(page, 'cursor');
  await clickCanvas(page, [0.2, 0.2]);
  await page.click('#scale button:text-is("4x")');
  await page.click('#undo');
  v = await view(page);
  assert.deepEqual([v.selected, v.tool], [-1, 'cursor']);
  assert.equal(await page.evaluate(() => state.scale), 4);
  await page.context().close();
});

test('the blur tool destroys a region for good: slot and history hold the blend, undo brings the clear picture back', async () => {
  const page = await open(env);
  await chooseFile(page, await png(page, 640, 400));
  await until(page, () => !!state.shots[0]);
  await tool(page, 'blur');
  assert.equal(await page.textContent('#mode'), 'Zamazywanie screena 1: zaznacz to, co ukryć');
  // 3 pixels wide in the screenshot's pixels: ignored.
  await dragOnCanvas(page, [0.2, 0.4], [0.2 + 3 / 640, 0.6]);
  assert.equal((await view(page)).past, 1);
  await dragOnCanvas(page, [0.2, 0.4], [0.8, 0.6]);
  await until(page, () => past.length === 2);
  const id = (await view(page)).shots[0].id;
  // How much of the picture's detail survives in the hidden region: the energy of the steps between neighbours
  // there (their squares summed). Text drawn black on white is made of big steps; a blend that leaves it
  // unreadable is a smooth slope of small ones, whatever filter the browser scales it with.
  const detail = src => page.evaluate(async src => {
    const img = await loadImage(src);
    const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
    const x = c.getContext('2d'); x.drawImage(img, 0, 0);
    const d = x.getImageData(140, 170, 360, 60).data;
    let sum = 0;
    for (let i = 4; i < d.length; i += 4) if ((i / 4) % 360) for (let k = 0; k < 3; k++) sum += (d[i + k] - d[i - 4 + k]) ** 2;
    return sum;
  }, src);
  const stored = () => page.evaluate(async id => {
    const rec = await shotStore('readonly', st => st.get(Number(id)));
    const count = await shotStore('readonly', st => st.count());
    return { src: rec.src, count, same: state.shots[0].src === rec.src };
  }, id);
  const clear = await detail('data:image/png;base64,' + (await png(page, 640, 400)).toString('base64'));
  const after = await stored();
  const left = await detail(after.src) / clear;
  assert.ok(left < 0.02, `${(100 * left).toFixed(2)} % of the text's detail survives`);
  assert.deepEqual([after.count, after.same], [1, true]);
  await page.click('#undo');
  const undone = await stored();
  assert.equal(undone.same, false, 'the slot shows the clear picture again');
  assert.ok(await detail(await page.evaluate(() => state.shots[0].src)) > clear * 0.9, 'with all its detail');
  assert.ok(await detail(undone.src) / clear < 0.02, 'the history keeps only the redacted one');
  await page.context().close();
});

test('the blur tool with an empty slot paints the graphic and says to make a screen first', async () => {
  const page = await open(env);
  await tool(page, 'blur');
  assert.equal(await page.textContent('#mode'), 'Najpierw zrób screen');
  await dragOnCanvas(page, [0.2, 0.2], [0.6, 0.6]);
  await settle(page);
  const v = await view(page);
  assert.equal(v.past, 0);
  assert.deepEqual(await page.evaluate(() => [canvas.width, canvas.height]), [1600, 1000]);
  await page.context().close();
});
