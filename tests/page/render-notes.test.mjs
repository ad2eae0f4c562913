import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openRenderer } from './render-fixture.mjs';

let env, page;
before(async () => {
  env = await start();
  page = await openRenderer(env, { withCatalogue: false });
  await page.evaluate(() => {
    // A 1000 x 1000 graphic (u = 1): black on the left half, white on the right.
    window.graphic = (W = 1000, H = 1000) => {
      const c = newCanvas(W, H), ctx = c.getContext('2d');
      ctx.fillStyle = '#000000'; ctx.fillRect(0, 0, W / 2, H);
      ctx.fillStyle = '#ffffff'; ctx.fillRect(W / 2, 0, W / 2, H);
      return c;
    };
    window.note = (type, x1, y1, x2 = x1, y2 = y1, color = '#C8321B', text) => ({ type, x1, y1, x2, y2, color, text });
    window.px = (c, x, y) => [...c.getContext('2d').getImageData(x, y, 1, 1).data];
    // Records texts, strokes and frames drawn on one canvas.
    window.spy = (canvas, fn) => {
      const proto = CanvasRenderingContext2D.prototype;
      const saved = { fillText: proto.fillText, stroke: proto.stroke, strokeRect: proto.strokeRect };
      const log = { texts: [], strokes: [], frames: [] };
      proto.fillText = function (t, x, y) { if (this.canvas === canvas) log.texts.push({ t, x, y, color: this.fillStyle, font: this.font, align: this.textAlign, shadow: this.shadowColor }); return saved.fillText.call(this, t, x, y); };
      proto.stroke = function (...a) { if (this.canvas === canvas) log.strokes.push({ width: this.lineWidth, color: this.strokeStyle, cap: this.lineCap, alpha: this.globalAlpha, shadow: [this.shadowColor, this.shadowBlur] }); return saved.stroke.apply(this, a); };
      proto.strokeRect = function (...a) { if (this.canvas === canvas) log.frames.push({ rect: a.map(v => Math.round(v * 1000) / 1000), dash: this.getLineDash(), width: this.lineWidth, color: this.strokeStyle, shadow: this.shadowColor }); return saved.strokeRect.apply(this, a); };
      try { fn(); } finally { Object.assign(proto, saved); }
      return log;
    };
  });
});
after(async () => { await page.context().close(); await env.close(); });

test('step badges count the "num" notes up to themselves; removing one renumbers the later ones', async () => {
  const r = await page.evaluate(() => {
    const badges = notes => { const c = graphic(); return spy(c, () => drawNotes(c, notes, -1)).texts.map(t => [t.t, t.x, t.y, t.align]); };
    const a = note('num', 0.2, 0.2), b = note('arrow', 0.2, 0.2, 0.5, 0.5), c = note('num', 0.6, 0.6);
    return { both: badges([a, b, c]), after: badges([b, c]) };
  });
  assert.deepEqual(r.both, [['1', 200, 202, 'center'], ['2', 600, 602, 'center']]);
  assert.deepEqual(r.after, [['1', 600, 602, 'center']]);
});

test('labels and badges take dark letters on the light colours and white on the rest', async () => {
  const r = await page.evaluate(() => {
    const out = {};
    for (const color of ['#2A120C', '#FFD23F', '#FFFFFF', '#C8321B', '#ffffff']) {
      const c = graphic();
      const log = spy(c, () => drawNotes(c, [note('text', 0.3, 0.4, 0.3, 0.4, color, 'Hasło'), note('num', 0.7, 0.7, 0.7, 0.7, color)], -1));
      out[color] = { letters: log.texts.map(t => t.color), shadows: log.texts.map(t => t.shadow), label: log.texts[0],
        // inside the label's rectangle left of the text (x1 - 16 u .. x1), and just outside it
        plate: px(c, 290, 400), beyond: px(c, 280, 400), below: px(c, 300, 440) };
    }
    return out;
  });
  assert.deepEqual(r['#2A120C'].letters, ['#ffffff', '#ffffff']);
  assert.deepEqual(r['#FFD23F'].letters, ['#2a120c', '#2a120c']);
  assert.deepEqual(r['#FFFFFF'].letters, ['#2a120c', '#2a120c']);
  assert.deepEqual(r['#C8321B'].letters, ['#ffffff', '#ffffff']);
  // exactly the two texts of the colour row: a lower-case spelling is not one of them
  assert.deepEqual(r['#ffffff'].letters, ['#ffffff', '#ffffff']);
  assert.deepEqual(r['#C8321B'].shadows, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
  const label = r['#C8321B'].label;
  assert.deepEqual([label.t, label.x, label.y, label.align], ['Hasło', 300, 402, 'left']);
  assert.deepEqual(r['#C8321B'].plate, [0xC8, 0x32, 0x1B, 255]);
  assert.deepEqual(r['#C8321B'].beyond.slice(0, 3), [0, 0, 0]);
  assert.deepEqual(r['#C8321B'].below.slice(0, 3), [0, 0, 0]);
});

test('a magnifier made by a click has radius 50 u and shows the graphic under the notes, enlarged twice', async () => {
  const r = await page.evaluate(() => {
    const c = graphic();
    // A marker under the magnifier must not show inside it.
    drawNotes(c, [note('marker', 0.44, 0.5, 0.44, 0.5, '#2FBF71'), note('zoom', 0.49, 0.5)], -1);
    return { left: px(c, 470, 500), enlarged: px(c, 505, 500), right: px(c, 520, 500), ring: px(c, 490, 450), outside: px(c, 430, 500) };
  });
  // From (490, 500): the square 465..515 drawn onto 440..540, so the black/white edge at 500 lands at 510.
  assert.deepEqual(r.left, [0, 0, 0, 255]);
  assert.deepEqual(r.enlarged, [0, 0, 0, 255]);
  assert.deepEqual(r.right, [255, 255, 255, 255]);
  assert.deepEqual(r.ring, [255, 255, 255, 255]);
  // The marker outside the circle stays: green over black at 0.45.
  assert.ok(r.outside[1] > 60 && r.outside[0] < 40, String(r.outside));
});

test('arrow, box and marker strokes: colours, shapes and a click-made dot', async () => {
  const r = await page.evaluate(() => {
    const c = graphic(), white = '#3A6CFF';
    const log = spy(c, () => drawNotes(c, [
      note('arrow', 0.6, 0.1, 0.9, 0.1, white), note('arrow', 0.7, 0.3, 0.7, 0.3, white),
      note('box', 0.9, 0.9, 0.6, 0.5, white), note('marker', 0.8, 0.7, 0.8, 0.7, white), note('sticker', 0.1, 0.1, 0.3, 0.3, white),
      note('marker', 0.1, 0.6, 0.3, 0.6, white),
    ], -1));
    return {
      strokes: log.strokes.map(s => [s.color, s.cap, s.alpha, s.shadow[0]]),
      shaft: px(c, 750, 100), barb: px(c, 880, 88), zeroBarb: px(c, 680, 288), zeroRight: px(c, 720, 300),
      boxEdge: px(c, 600, 700), boxInside: px(c, 750, 600), boxTop: px(c, 750, 500),
      dot: px(c, 800, 700), dragged: px(c, 200, 610), dotEdge: px(c, 815, 700), dotOut: px(c, 825, 700), sticker: px(c, 200, 200),
    };
  });
  assert.deepEqual(r.strokes, [
    ['#3a6cff', 'round', 1, 'rgba(0, 0, 0, 0.333)'], ['#3a6cff', 'round', 1, 'rgba(0, 0, 0, 0.333)'],
    ['#3a6cff', 'round', 1, 'rgba(0, 0, 0, 0.333)'], ['#3a6cff', 'round', 0.45, 'rgba(0, 0, 0, 0)'],
  ]);
  const blue = [0x3A, 0x6C, 0xFF, 255];
  assert.deepEqual(r.shaft, blue);
  assert.deepEqual(r.barb, blue);
  // A zero-length arrow points to the right: its barbs trail to the left of the point.
  assert.deepEqual(r.zeroBarb, blue);
  assert.notDeepEqual(r.zeroRight, blue);
  assert.deepEqual(r.boxEdge, blue);
  assert.deepEqual(r.boxTop, blue);
  assert.deepEqual(r.boxInside, [255, 255, 255, 255]);
  const marked = [255, 255, 255].map((v, i) => Math.round(v * 0.55 + blue[i] * 0.45));
  for (const p of [r.dot, r.dotEdge]) assert.ok(p.slice(0, 3).every((v, i) => Math.abs(v - marked[i]) <= 2), String(p));
  assert.deepEqual(r.dotOut, [255, 255, 255, 255]);
  assert.deepEqual(r.dragged.slice(0, 3), [0, 0, 0].map((v, i) => Math.round(blue[i] * 0.45)));
  assert.deepEqual(r.sticker, [0, 0, 0, 255]);
});

test('the selected note gets a dashed frame: 120 u around a point, or its own rectangle grown by 24 u', async () => {
  const r = await page.evaluate(() => {
    const list = [note('text', 0.2, 0.2, 0.2, 0.2, '#FFD23F', 'Bardzo długi podpis, szerszy niż ramka'), note('box', 0.5, 0.6, 0.3, 0.4),
      note('zoom', 0.5, 0.5, 0.9, 0.5), note('num', 0.1, 0.9), note('arrow', 0.9, 0.9, 0.8, 0.7), note('marker', 0.1, 0.1, 0.2, 0.1)];
    const frames = sel => { const c = graphic(); return spy(c, () => drawNotes(c, list, sel)).frames; };
    const big = graphic(2000, 2000);
    return { frames: list.map((_, i) => frames(i)), none: frames(-1), scaled: spy(big, () => drawNotes(big, list, 1)).frames };
  });
  const style = { dash: [10, 8], width: 3, color: '#ffffff', shadow: 'rgba(0, 0, 0, 0)' };
  // (A text label's frame follows the label: the next test.)
  assert.deepEqual(r.frames.slice(1).map(f => f.map(x => x.rect)), [
    [[276, 376, 248, 248]], [[440, 440, 120, 120]], [[40, 840, 120, 120]], [[776, 676, 148, 248]], [[76, 76, 148, 48]],
  ]);
  for (const f of r.frames) assert.deepEqual({ ...f[0], rect: undefined }, { ...style, rect: undefined });
  assert.deepEqual(r.none, []);
  // At twice the size every length doubles and the frame stays in place relative to the graphic.
  assert.deepEqual(r.scaled.map(x => [x.rect, x.dash, x.width]), [[[552, 752, 496, 496], [20, 16], 6]]);
});

test('a selected text label is framed around the label as drawn, wide letters or narrow', async () => {
  const r = await page.evaluate(() => ['WWWWWWWWWW', 'iiiiiiiiii', 'Zażółć gęślą jaźń'].map(text => {
    const c = newCanvas(1000, 1000);
    const n = note('text', 0.2, 0.5, 0.2, 0.5, '#C8321B', text);
    const { frames } = spy(c, () => drawNotes(c, [n], 0));
    // The label's own pixels: the shadow around it stays far below half cover, the dashed frame is white.
    const data = c.getContext('2d').getImageData(0, 0, 1000, 1000).data;
    let x0 = 1000, x1 = -1, y0 = 1000, y1 = -1;
    for (let y = 0; y < 1000; y++) for (let x = 0; x < 1000; x++) {
      const i = (y * 1000 + x) * 4;
      if (data[i + 3] > 200 && data[i] > 150 && data[i + 2] < 100) { x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y); }
    }
    return { text, label: [x0, y0, x1, y1], frames: frames.map(f => f.rect) };
  }));
  for (const { text, label: [x0, y0, x1, y1], frames } of r) {
    assert.equal(frames.length, 1, text);
    const [fx, fy, fw, fh] = frames[0];
    // Around the label on every side, with less than 30 u to spare (u = 1 here).
    const gaps = [x0 - fx, y0 - fy, fx + fw - x1, fy + fh - y1];
    assert.ok(gaps.every(g => g > 0 && g < 30), `${text}: label ${[x0, y0, x1, y1]}, frame ${frames[0]}`);
  }
});

test('notes far outside the canvas or malformed do not throw', async () => {
  const r = await page.evaluate(() => {
    const c = graphic(300, 200);
    try {
      drawNotes(c, [note('zoom', 50, -40, 90, 90), note('text', -1e6, 1e6, 0, 0, '#FFFFFF', 'x'), note('arrow', NaN, 0.5, 2, 2),
        note('zoom', 0.5, 0.5, 0.5, 0.5), null, { type: 'box' }, note('num', 1e9, 1e9)], 3);
      drawNotes(c, undefined, 0);
      drawNotes(newCanvas(1, 1), [note('zoom', 0.5, 0.5)], 0);
      return 'ok';
    } catch (e) { return String(e.stack); }
  });
  assert.equal(r, 'ok');
});

test('redact destroys the region beyond reading back and leaves every other pixel as it was', async () => {
  const r = await page.evaluate(async () => {
    // A 1920 x 1080 picture with writing and one-pixel stripes: detail that a soft blend cannot keep.
    const src = newCanvas(1920, 1080), s = src.getContext('2d');
    s.fillStyle = '#f4f4f4'; s.fillRect(0, 0, 1920, 1080);
    for (let x = 0; x < 1920; x += 2) { s.fillStyle = x % 4 ? '#205080' : '#e0a030'; s.fillRect(x, 0, 1, 1080); }
    s.fillStyle = '#000'; s.font = '30px sans-serif'; s.fillText('hasło: Tajne!123 PIN 4711', 110, 232);
    const sizes = [];
    const made = newCanvas;
    window.newCanvas = (w, h) => { sizes.push([w, h]); return made(w, h); };
    const url = redact(src, { x: 100, y: 200, w: 400, h: 40 });
    const small = redact(src, { x: 10, y: 10, w: 5, h: 4 });
    window.newCanvas = made;
    const load = u => new Promise(res => { const i = new Image(); i.onload = () => res(i); i.src = u; });
    const img = await load(url);
    const back = newCanvas(img.width, img.height), b = back.getContext('2d');
    b.drawImage(img, 0, 0);
    const got = b.getImageData(0, 0, 1920, 1080).data, was = s.getImageData(0, 0, 1920, 1080).data;
    let changedOutside = 0, maxStepX = 0, maxStepY = 0, sameInside = 0;
    const inside = (x, y) => x >= 100 && x < 500 && y >= 200 && y < 240;
    for (let y = 0; y < 1080; y++) for (let x = 0; x < 1920; x++) {
      const o = (y * 1920 + x) * 4;
      if (!inside(x, y)) { for (let i = 0; i < 4; i++) if (got[o + i] !== was[o + i]) { changedOutside++; break; } continue; }
      if (got[o] === was[o] && got[o + 1] === was[o + 1] && got[o + 2] === was[o + 2]) sameInside++;
      if (inside(x + 1, y)) for (let i = 0; i < 3; i++) maxStepX = Math.max(maxStepX, Math.abs(got[o + i] - got[o + 4 + i]));
      if (inside(x, y + 1)) for (let i = 0; i < 3; i++) maxStepY = Math.max(maxStepY, Math.abs(got[o + i] - got[o + 1920 * 4 + i]));
    }
    return { size: [img.width, img.height], png: url.startsWith('data:image/png;base64,'), changedOutside, maxStepX, maxStepY, sameInside, sizes, smallPng: small.startsWith('data:image/png') };
  });
  assert.deepEqual(r.size, [1920, 1080]);
  assert.ok(r.png && r.smallPng);
  assert.equal(r.changedOutside, 0);
  // 6 samples across 400 pixels and 2 down 40: neighbours differ by a few levels; the stripes differed by about 200.
  assert.ok(r.maxStepX <= 24, `across: ${r.maxStepX}`);
  assert.ok(r.maxStepY <= 24, `down: ${r.maxStepY}`);
  // Almost no pixel keeps its own value: nothing of the stripes or the writing survives.
  assert.ok(r.sameInside < 400 * 40 * 0.02, `kept: ${r.sameInside}`);
  assert.deepEqual(r.sizes, [[1920, 1080], [6, 2], [1920, 1080], [5, 2]]);
});

test('redact over a picture with transparency does not let the original show through', async () => {
  const r = await page.evaluate(async () => {
    const src = newCanvas(60, 20), s = src.getContext('2d');
    s.fillStyle = '#ff0000'; s.fillRect(0, 0, 60, 20);
    s.clearRect(0, 0, 30, 20);
    const img = await new Promise(res => { const i = new Image(); i.onload = () => res(i); i.src = redact(src, { x: 0, y: 0, w: 60, h: 20 }); });
    const c = newCanvas(60, 20), ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    // Column 29 was transparent and column 30 red; after the blend both carry the same soft mix.
    return [px(c, 29, 10), px(c, 30, 10)];
  });
  assert.ok(Math.abs(r[0][3] - r[1][3]) < 30, String(r));
});
