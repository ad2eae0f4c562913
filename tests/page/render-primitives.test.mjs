import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openRenderer } from './render-fixture.mjs';

let env, page;
before(async () => { env = await start(); page = await openRenderer(env, { withCatalogue: false }); });
after(async () => { await page.context().close(); await env.close(); });

test('newCanvas rounds halves up and never goes below one pixel', async () => {
  const sizes = await page.evaluate(() => [[0.4, 2.5], [-5, 10], [10.5, 0], [NaN, 3.49]]
    .map(([w, h]) => { const c = newCanvas(w, h); return [c.width, c.height]; }));
  assert.deepEqual(sizes, [[1, 3], [1, 10], [11, 1], [1, 3]]);
});

test('roundPath clamps its radius to 0..half the shorter side; fillRound keeps its colour set', async () => {
  const r = await page.evaluate(() => {
    const ctx = newCanvas(200, 200).getContext('2d');
    const inside = (r, pts) => { roundPath(ctx, 0, 0, 100, 40, r); return pts.map(([x, y]) => ctx.isPointInPath(x, y)); };
    // Near the corner: out for any rounding; on the pill's arc of radius 20 the point (4, 4) is out, (20, 1) in.
    const pill = inside(500, [[1, 1], [4, 4], [20, 1], [50, 20], [99, 39], [94, 34]]);
    const pill20 = inside(20, [[1, 1], [4, 4], [20, 1], [50, 20], [99, 39], [94, 34]]);
    const square = inside(-3, [[0.5, 0.5], [99.5, 39.5]]);
    fillRound(ctx, 0, 0, 10, 10, 2, '#123456');
    return { pill, pill20, square, fill: ctx.fillStyle };
  });
  assert.deepEqual(r.pill, [false, false, true, true, false, true]);
  assert.deepEqual(r.pill, r.pill20);
  assert.deepEqual(r.square, [true, true]);
  assert.equal(r.fill, '#123456');
});

test('cover fills or fits with its pan; fitBox centres the largest box of an aspect', async () => {
  const r = await page.evaluate(() => {
    const calls = [];
    const fake = { drawImage: (img, ...a) => calls.push(a.map(v => Math.round(v * 100) / 100)) };
    const img = newCanvas(200, 100);
    cover(fake, img, 0, 0, 100, 100, true, 0);
    cover(fake, img, 0, 0, 100, 100, false);
    cover(fake, img, 10, 20, 100, 100, true, 1, 0);
    cover(fake, img, 0, 0, 100, 100);
    return { calls, boxes: [fitBox({ x: 88, y: 88, w: 1424, h: 924 }, 605.7 / 1200.8), fitBox({ x: 0, y: 0, w: 100, h: 100 }, 2)] };
  });
  assert.deepEqual(r.calls, [[0, 0, 200, 100], [0, 25, 100, 50], [-90, 20, 200, 100], [-50, 0, 200, 100]]);
  const [a, b] = r.boxes;
  assert.deepEqual([a.x, a.y, a.w, a.h].map(v => Math.round(v * 100) / 100), [566.96, 88, 466.08, 924]);
  assert.deepEqual(b, { x: 0, y: 25, w: 100, h: 50 });
});

test('the placeholder screen writes "Twój screen" centred, at 0.09 of the shorter side but not under 10 px', async () => {
  const r = await page.evaluate(() => {
    const out = [];
    for (const [w, h] of [[300, 80], [1000, 600]]) {
      const c = newCanvas(w + 20, h + 20), ctx = c.getContext('2d');
      const fillText = ctx.fillText.bind(ctx);
      ctx.fillText = (t, x, y) => { out.push({ t, x, y, font: ctx.font, align: ctx.textAlign, base: ctx.textBaseline, color: ctx.fillStyle }); fillText(t, x, y); };
      drawScreen(ctx, null, 10, 10, w, h, 8, {});
      const d = ctx.getImageData(12, 12 + h / 2, 1, 1).data;
      out.push([...d]);
    }
    return out;
  });
  assert.deepEqual(r[0], { t: 'Twój screen', x: 160, y: 50, font: '600 10px Unbounded, sans-serif', align: 'center', base: 'middle', color: '#b99f93' });
  assert.deepEqual(r[1], [0xF3, 0xE7, 0xE0, 255]);
  assert.equal(r[2].font, '600 54px Unbounded, sans-serif');
});

test('a screen with a picture shows it over the dark screen colour, clipped to its rounded rectangle', async () => {
  const r = await page.evaluate(() => {
    const shot = newCanvas(100, 100);
    const sctx = shot.getContext('2d');
    sctx.fillStyle = '#00ff00'; sctx.fillRect(0, 0, 100, 100);
    const c = newCanvas(220, 120), ctx = c.getContext('2d');
    drawScreen(ctx, shot, 10, 10, 200, 100, 20, { fill: false, ox: 0, oy: 0.5 });
    const px = (x, y) => [...ctx.getImageData(x, y, 1, 1).data];
    return { leftShot: px(50, 60), rightDark: px(180, 60), corner: px(11, 11), outside: px(5, 60) };
  });
  assert.deepEqual(r.leftShot, [0, 255, 0, 255]);
  assert.deepEqual(r.rightDark, [0x17, 0x11, 0x0F, 255]);
  assert.deepEqual(r.corner, [0, 0, 0, 0]);
  assert.deepEqual(r.outside, [0, 0, 0, 0]);
});

test('wrapText keeps paragraphs, collapses white space and never breaks a word', async () => {
  const r = await page.evaluate(() => {
    const ctx = newCanvas(10, 10).getContext('2d');
    ctx.font = '700 20px Unbounded, sans-serif';
    const w = t => ctx.measureText(t).width;
    return {
      paragraphs: wrapText(ctx, 'a\n\nb', 1000),
      spaces: wrapText(ctx, 'a    b', 1000),
      leading: wrapText(ctx, '   a b  ', 1000),
      narrow: wrapText(ctx, 'ab cd ef', w('ab cd') + 0.5),
      long: wrapText(ctx, 'x Zażółćgęśląjaźń y', w('x')),
      empty: wrapText(ctx, '', 100),
    };
  });
  assert.deepEqual(r.paragraphs, ['a', '', 'b']);
  assert.deepEqual(r.spaces, ['a b']);
  assert.deepEqual(r.leading, ['a b ']);
  assert.deepEqual(r.narrow, ['ab cd', 'ef']);
  assert.deepEqual(r.long, ['x', 'Zażółćgęśląjaźń', 'y']);
  assert.deepEqual(r.empty, ['']);
});
