import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openRenderer } from './render-fixture.mjs';

let env, page;
before(async () => { env = await start(); page = await openRenderer(env, { missing: ['devices/android_0.webp'] }); });
after(async () => { await page.context().close(); await env.close(); });

const round = (v, d = 2) => Math.round(v * 10 ** d) / 10 ** d;

test('has3d follows the catalogue; nearest picks the catalogue yaw with its tie-break', { timeout: 60000 }, async () => {
  const r = await page.evaluate(() => ({
    has: ['iphone', 'android', 'tv', 'screen', 'windows', 'browser', 'toString'].map(has3d),
    near: [9.6, 1, -1, 3, -3, 40, -40, 31, -31, 0, 32, -32, 5, -5, 0.2, -0.2, 11, -11].map(y => nearest('iphone', y)),
  }));
  assert.deepEqual(r.has, [true, true, false, false, false, false, false]);
  assert.deepEqual(r.near, [10, 0, 0, 2, -4, 32, -32, 30, -32, 0, 32, -32, 4, -6, 0, 0, 10, -12]);
  const bare = await openRenderer(env, { withCatalogue: false });
  const none = await bare.evaluate(async () => {
    // Nothing to wait for: the promise settles (a hang fails the test), and no picture was asked for.
    await spritesReady();
    return { has: ['iphone', 'screen', 'watch'].map(has3d), asked: Object.keys(sprites).length };
  });
  assert.deepEqual(none, { has: [false, false, false], asked: 0 });
  await bare.context().close();
});

test('device3d sizes its canvas by the pose box and its flat screen in render pixels', async () => {
  const r = await page.evaluate(() => {
    const seen = [];
    const original = drawScreen;
    window.drawScreen = (ctx, img, x, y, w, h, radius, s) => { seen.push([ctx.canvas.width, ctx.canvas.height, x, y, w, h, radius]); original(ctx, img, x, y, w, h, radius, s); };
    const out = [[0, 1], [0, 0.5], [32, 1], [-32, 1], [10, 0.7695]].map(([yaw, k]) => {
      renderCache.clear(); // a kept flat screen would not be painted again
      const c = device3d('iphone', yaw, k, null, {});
      return [c.width, c.height, ...seen.pop()];
    });
    window.drawScreen = original;
    return out;
  });
  assert.deepEqual(r.map(a => a.map(v => round(v, 3))), [
    [606, 1201, 555, 1172, 0, 0, 555, 1172, 81.585],
    [303, 600, 555, 1172, 0, 0, 555, 1172, 81.585],
    [529, 1235, 556, 1172, 0, 0, 556, 1172, 81.732],
    [529, 1235, 556, 1172, 0, 0, 556, 1172, 81.732],
    [461, 932, 555, 1172, 0, 0, 555, 1172, 81.585],
  ]);
});

test('the warp puts each column where the turned plane puts it, inside the quadrilateral, at any scale', async () => {
  const r = await page.evaluate(() => [1, 0.3, 2].map(k => {
    const quad = DEVICE3D.iphone['32'].quad;
    const flat = newCanvas(556, 1172), f = flat.getContext('2d');
    f.fillStyle = '#ff0000'; f.fillRect(0, 0, 278, 1172);
    f.fillStyle = '#0000ff'; f.fillRect(278, 0, 278, 1172);
    const W = Math.ceil(1167 * k), H = Math.ceil(1600 * k);
    const c = newCanvas(W, H), ctx = c.getContext('2d');
    ctx.imageSmoothingQuality = 'high';
    ctx.scale(k, k);
    warpScreen(ctx, flat, quad);
    const d = ctx.getImageData(0, 0, W, H).data;
    const px = (x, y) => [...d.subarray((y * W + x) * 4, (y * W + x) * 4 + 4)];
    const [tl, tr, br, bl] = quad;
    const top = x => tl[1] + (x - tl[0]) / (tr[0] - tl[0]) * (tr[1] - tl[1]);
    const bot = x => bl[1] + (x - bl[0]) / (br[0] - bl[0]) * (br[1] - bl[1]);
    let holes = 0, strays = 0;
    for (let Y = 0; Y < H; Y++) for (let X = 0; X < W; X++) {
      const a = d[(Y * W + X) * 4 + 3];
      const x = X / k, x1 = (X + 1) / k, y = Y / k, y1 = (Y + 1) / k;
      const inside = x >= tl[0] && x1 <= tr[0] && y >= Math.max(top(x), top(x1)) && y1 <= Math.min(bot(x), bot(x1));
      const near = x1 > tl[0] - 1.5 / k && x < tr[0] + 1.5 / k && y1 > Math.min(top(x), top(x1)) - 1 - 1.5 / k && y < Math.max(bot(x), bot(x1)) + 1 + 1.5 / k;
      if (inside && a < 255) holes++;
      if (!near && a > 0) strays++;
    }
    // The middle column of the flat screen lands at a = 0.5 hl / (0.5 hr + 0.5 hl) of the top edge.
    const hl = bl[1] - tl[1], hr = br[1] - tr[1], a = hl / (hr + hl);
    const mid = (tl[0] + a * (tr[0] - tl[0])) * k;
    return { k, holes, strays, mid: mid / k, left: px(Math.floor(mid) - 2, 800 * k), right: px(Math.ceil(mid) + 2, 800 * k) };
  }));
  for (const { k, holes, strays, mid, left, right } of r) {
    assert.equal(holes, 0, `no gap at scale ${k}`);
    assert.equal(strays, 0, `nothing outside at scale ${k}`);
    assert.equal(Math.round(mid * 10) / 10, 601.1);
    assert.deepEqual([left, right], [[255, 0, 0, 255], [0, 0, 255, 255]], `columns at scale ${k}`);
  }
});

test('with its render laid over, no background shows between screen and frame at any yaw or scale', async () => {
  const r = await page.evaluate(async () => {
    const shot = newCanvas(1080, 2340), sctx = shot.getContext('2d');
    sctx.fillStyle = '#10a050'; sctx.fillRect(0, 0, 1080, 2340);
    const out = [];
    for (const [type, yaw, k] of [['iphone', 0, 1], ['iphone', 32, 1], ['iphone', -32, 1], ['iphone', 10, 0.7695], ['android', 20, 0.5], ['iphone', -6, 2], ['iphone', 0, 0.25], ['iphone', 24, 0.3]]) {
      await sprite(type, yaw).ready;
      const c = device3d(type, yaw, k, shot, { fill: true, ox: 0.5, oy: 0.5 });
      const W = c.width, H = c.height, d = c.getContext('2d').getImageData(0, 0, W, H).data;
      const { box: [bx, by], quad: [tl, tr, br, bl] } = DEVICE3D[type][yaw];
      const top = x => tl[1] + (x - tl[0]) / (tr[0] - tl[0]) * (tr[1] - tl[1]);
      const bot = x => bl[1] + (x - bl[0]) / (br[0] - bl[0]) * (br[1] - bl[1]);
      let holes = 0, inside = 0, green = 0;
      for (let Y = 0; Y < H; Y++) for (let X = 0; X < W; X++) {
        // The canvas pixel in render pixels, widened by its own size.
        const x0 = X / k + bx, x1 = (X + 1) / k + bx, y0 = Y / k + by, y1 = (Y + 1) / k + by;
        if (!(x0 >= tl[0] && x1 <= tr[0] && y0 >= Math.max(top(x0), top(x1)) && y1 <= Math.min(bot(x0), bot(x1)))) continue;
        inside++;
        const o = (Y * W + X) * 4;
        // The render's own edge, resampled, may dip a few levels; a gap to the background would go far lower.
        if (d[o + 3] < 230) holes++;
        if (d[o] === 0x10 && d[o + 1] === 0xa0 && d[o + 2] === 0x50) green++;
      }
      out.push([type, yaw, k, holes, inside > 1000, green / inside > 0.9]);
    }
    return out;
  });
  for (const [type, yaw, k, holes, big, shown] of r) {
    assert.equal(holes, 0, `${type} ${yaw} at ${k}`);
    assert.ok((big || k < 0.5) && shown, `${type} ${yaw} at ${k}: the screenshot fills the screen`);
  }
});

test('a device drawn above its render\'s scale keeps the screenshot\'s fine detail on its screen', async () => {
  const r = await page.evaluate(async () => {
    // Stripes 4 px wide and a line of small text across a 2220 px screenshot: at the render's own 555 px
    // they are finer than a pixel, at twice that scale they are 2 px.
    const shot = newCanvas(2220, 4688), x = shot.getContext('2d');
    x.fillStyle = '#ffffff'; x.fillRect(0, 0, 2220, 4688);
    x.fillStyle = '#000000';
    for (let i = 0; i < 2220; i += 8) x.fillRect(i, 0, 4, 4688);
    x.font = '28px sans-serif';
    for (let y = 2000; y < 2600; y += 36) x.fillText('Konsolka 1234 tabela wiersz kolumna', 40, y);
    const out = [];
    for (const [type, yaw] of [['iphone', 0], ['iphone', 20], ['android', -10]]) {
      await sprite(type, yaw).ready;
      const { quad: [tl, tr, br], box: [bx, by] } = DEVICE3D[type][yaw];
      // Mean step between neighbours across the middle of the screen, in a canvas drawn at scale k.
      const energy = (c, k) => {
        const X0 = Math.round((tl[0] + 0.25 * (tr[0] - tl[0]) - bx) * k), X1 = Math.round((tl[0] + 0.75 * (tr[0] - tl[0]) - bx) * k);
        const Y0 = Math.round((tl[1] + 0.4 * (br[1] - tl[1]) - by) * k), Y1 = Math.round((tl[1] + 0.6 * (br[1] - tl[1]) - by) * k);
        const d = c.getContext('2d').getImageData(X0, Y0, X1 - X0, Y1 - Y0).data, w = X1 - X0;
        let sum = 0, n = 0;
        for (let i = 0; i + 4 < d.length; i += 4) if ((i / 4) % w !== w - 1) { sum += Math.abs(d[i] - d[i + 4]); n++; }
        return sum / n;
      };
      const sharp = device3d(type, yaw, 2, shot, { fill: true });
      // The same device warped at the render's scale and then scaled up, as the frame is.
      const base = device3d(type, yaw, 1, shot, { fill: true });
      const soft = newCanvas(sharp.width, sharp.height), s = soft.getContext('2d');
      s.imageSmoothingQuality = 'high';
      s.drawImage(base, 0, 0, soft.width, soft.height);
      out.push([type, yaw, energy(sharp, 2), energy(soft, 2)]);
    }
    return out;
  });
  for (const [type, yaw, sharp, soft] of r) {
    assert.ok(sharp > 60, `${type} ${yaw}: the stripes stand out (${sharp.toFixed(1)})`);
    assert.ok(sharp > 2 * soft, `${type} ${yaw}: ${sharp.toFixed(1)} against ${soft.toFixed(1)} at the render's scale`);
  }
});

test('a render that fails leaves the warped screen alone, is kept and never asked for again', async () => {
  const asked = [];
  page.on('request', q => { if (q.url().includes('android_0')) asked.push(q.url()); });
  const r = await page.evaluate(async () => {
    const first = sprite('android', 0);
    await spritesReady();
    const c = device3d('android', 0, 0.5, null, {});
    const again = sprite('android', 0);
    device3d('android', 0, 0.5, null, {});
    await spritesReady();
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const mid = ((c.height >> 2) * c.width + (c.width >> 1)) * 4;
    const keys = Object.keys(sprites);
    return { same: first === again, width: first.naturalWidth, path: keys.includes('devices/android_0.webp'),
      middle: [...d.subarray(mid, mid + 4)], corner: [...d.subarray(0, 4)] };
  });
  assert.deepEqual(r, { same: true, width: 0, path: true, middle: [0xF3, 0xE7, 0xE0, 255], corner: [0, 0, 0, 0] });
  assert.ok(asked.length <= 1);
});

test('tiltCanvas: sizes, strip widths and edge heights of the turned drawing', async () => {
  const r = await page.evaluate(() => {
    // The strips as [source x, source width, x, y, width, height] on the output canvas.
    let calls = [];
    const draw = drawStrips;
    window.drawStrips = (ctx, src, strips) => { calls = strips; return draw(ctx, src, strips); };
    const run = (w, h, yaw) => {
      calls = [];
      const src = newCanvas(w, h), out = tiltCanvas(src, yaw);
      return { same: out === src, size: [out.width, out.height], n: calls.length,
        widths: [...new Set(calls.map(c => c[1]))], leftH: calls.length && calls[0][5] / h, rightH: calls.length && calls[calls.length - 1][5] / h,
        firstX: calls.length && calls[0][2], topOk: calls.every(c => Math.abs(c[3] - (out.height - c[5]) / 2) < 1e-9) };
    };
    const out = [run(1000, 600, 0.004), run(1000, 600, 0.75), run(1000, 600, -0.75), run(400, 800, 0.3), run(1001, 600, 0.75)];
    window.drawStrips = draw;
    return out;
  });
  assert.equal(r[0].same, true);
  assert.deepEqual(r[1].size, [752, 712]);
  assert.deepEqual(r[1].widths, [2]);
  assert.equal(r[1].n, 500);
  assert.deepEqual([round(r[1].leftH, 3), round(r[1].rightH, 3)], [1.183, 0.866]);
  assert.equal(r[1].firstX, 0);
  assert.ok(r[1].topOk);
  assert.deepEqual(r[2].size, [752, 712]);
  assert.equal(round(r[2].leftH, 3), 0.866);
  assert.ok(Math.abs(r[2].rightH - 1.183) < 0.002);
  assert.deepEqual(r[3].widths, [1]);
  assert.equal(r[3].n, 400);
  assert.deepEqual(r[4].widths, [2, 1]);
});

test('flat drawings put their screen where the proportions say', async () => {
  const r = await page.evaluate(() => {
    const seen = [];
    const original = drawScreen;
    window.drawScreen = (ctx, img, x, y, w, h, radius, s) => { seen.push([x, y, w, h, radius].map(v => Math.round(v * 1000) / 1000)); original(ctx, img, x, y, w, h, radius, s); };
    const out = {};
    for (const [type, w, h, radius] of [['screen', 1000, 625, 60], ['screen', 1000, 625, 0], ['windows', 1000, 665, 18], ['browser', 1000, 665, 18],
      ['iphone', 500, 1024, 18], ['ipad', 1000, 1351, 18], ['macbook', 1000, 602, 18], ['monitor', 1000, 714, 18], ['tv', 800, 450, 10], ['nonsense', 10.4, 20.6, 18]]) {
      const c = deviceCanvas(type, w, h, null, { radius });
      out[`${type} ${radius}`] = [c.width, c.height, ...seen.pop()];
    }
    window.drawScreen = original;
    return out;
  });
  assert.deepEqual(r, {
    'screen 60': [1000, 625, 0, 0, 1000, 625, 60],
    'screen 0': [1000, 625, 0, 0, 1000, 625, 0],
    'windows 18': [1000, 665, 0, 40, 1000, 625, 0],
    'browser 18': [1000, 665, 0, 40, 1000, 625, 0],
    'iphone 18': [500, 1024, 16, 16, 468, 992, 69],
    'ipad 18': [1000, 1351, 40, 40, 920, 1271, 30],
    'macbook 18': [1000, 602, 92, 12, 816, 537.08, 8],
    'monitor 18': [1000, 714, 12, 12, 976, 547.2, 8],
    'tv 10': [800, 450, 0, 0, 800, 450, 7.2],
    'nonsense 18': [10, 21, 0, 0, 10, 21, 0.288],
  });
});

test('flat corners, the window frame and the camera cut-outs over the placeholder screen', async () => {
  const r = await page.evaluate(() => {
    const px = (c, x, y) => [...c.getContext('2d').getImageData(x, y, 1, 1).data];
    const round60 = deviceCanvas('screen', 1000, 625, null, { radius: 60 });
    const square = deviceCanvas('screen', 1000, 625, null, { radius: 0 });
    const phone = deviceCanvas('iphone', 500, 1024, null, {});
    const android = deviceCanvas('android', 500, 1040, null, {});
    const win = deviceCanvas('windows', 1000, 665, null, { radius: 0 });
    return {
      round: [px(round60, 15, 15)[3], px(round60, 19, 19)[3], px(round60, 980, 605)[3]],
      square: px(square, 0, 0)[3],
      // pill: 0.35 w .. 0.65 w across, from 1.8 bezel (28.8) down 0.085 w (42.5)
      pill: px(phone, 250, 50), beside: px(phone, 150, 300),
      hole: px(android, 250, 16 + 27), rim: px(phone, 1, 512),
      bar: px(win, 500, 20), badge: px(win, 25, 20), content: px(win, 500, 400),
    };
  });
  assert.deepEqual(r.round, [0, 255, 255]);
  assert.equal(r.square, 255);
  assert.deepEqual(r.pill, [0x0D, 0x0B, 0x0B, 255]);
  assert.deepEqual(r.beside, [0xF3, 0xE7, 0xE0, 255]);
  assert.deepEqual(r.hole, [0x0D, 0x0B, 0x0B, 255]);
  assert.deepEqual(r.rim, [0x8C, 0x85, 0x82, 255]);
  assert.deepEqual(r.bar, [0xF3, 0xF1, 0xF0, 255]);
  assert.deepEqual(r.badge, [0xC8, 0x32, 0x1B, 255]);
  assert.deepEqual(r.content, [0xF3, 0xE7, 0xE0, 255]);
});

test('a turned drawing has no gaps between its strips and a trapezoid outline', async () => {
  const r = await page.evaluate(() => [0.75, -0.75, 0.2].map(yaw => {
    const src = newCanvas(1000, 600), s = src.getContext('2d');
    s.fillStyle = '#C8321B'; s.fillRect(0, 0, 1000, 600);
    const out = tiltCanvas(src, yaw), W = out.width, H = out.height;
    const d = out.getContext('2d').getImageData(0, 0, W, H).data;
    const alpha = (x, y) => d[(y * W + x) * 4 + 3];
    let gaps = 0;
    for (let x = 1; x < W - 2; x++) for (const y of [H >> 1, (H >> 1) - 250, (H >> 1) + 250]) if (alpha(x, y) < 255) gaps++;
    // Near edge taller than the far one: the corners on the far side stay clear.
    const far = yaw > 0 ? W - 3 : 2;
    return { gaps, farCorner: alpha(far, 5), nearCorner: alpha(yaw > 0 ? 2 : W - 3, 5) };
  }));
  assert.deepEqual(r[0], { gaps: 0, farCorner: 0, nearCorner: 255 });
  assert.deepEqual(r[1], { gaps: 0, farCorner: 0, nearCorner: 255 });
  assert.equal(r[2].gaps, 0);
});

test('kept screens and frames follow every input: another picture, layout, scale or a render that arrives late', async () => {
  const r = await page.evaluate(async () => {
    const picture = (color, w = 600, h = 1200) => {
      const c = newCanvas(w, h), x = c.getContext('2d');
      x.fillStyle = color; x.fillRect(0, 0, w, h);
      x.fillStyle = '#ffffff'; x.fillRect(0, 0, w, h / 10);
      return c;
    };
    const red = picture('#ff0000'), blue = picture('#0000ff'), wide = picture('#00ff00', 2400, 600);
    const tall = picture('#ff0000', 600, 1600);
    sprite('iphone', 0); sprite('android', 0);
    await spritesReady();
    // The screen's middle and a point near its top, in the device canvas.
    const probe = (c, k, type = 'iphone', yaw = 0) => {
      const [tl, tr, br] = DEVICE3D[type][yaw].quad, [bx, by] = DEVICE3D[type][yaw].box;
      const x = ((tl[0] + tr[0]) / 2 - bx) * k, ctx = c.getContext('2d');
      return [(tl[1] + 0.03 * (br[1] - tl[1]) - by) * k, ((tl[1] + br[1]) / 2 - by) * k]
        .map(y => [...ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)].join(','));
    };
    const out = {
      red: probe(device3d('iphone', 0, 0.5, red, { fill: true }), 0.5),
      blue: probe(device3d('iphone', 0, 0.5, blue, { fill: true }), 0.5),
      up: probe(device3d('iphone', 0, 0.5, tall, { fill: true, oy: 0 }), 0.5),
      down: probe(device3d('iphone', 0, 0.5, tall, { fill: true, oy: 1 }), 0.5),
      fit: probe(device3d('iphone', 0, 0.5, wide, { fill: false }), 0.5),
      cover: probe(device3d('iphone', 0, 0.5, wide, { fill: true }), 0.5),
    };
    // Below the screen, on the device's chin: the frame, at whatever scale the device is drawn.
    const chin = (c, k) => {
      const { quad: [tl, tr, br], box: [bx, by, , bh] } = DEVICE3D.iphone[0];
      const px = c.getContext('2d').getImageData(Math.round(((tl[0] + tr[0]) / 2 - bx) * k), Math.round(((br[1] + by + bh) / 2 - by) * k), 1, 1).data;
      return [...px].join(',');
    };
    const half = device3d('iphone', 0, 0.5, blue, { fill: true }), quarter = device3d('iphone', 0, 0.25, blue, { fill: true });
    out.quarter = [quarter.width, quarter.height, ...probe(quarter, 0.25)];
    out.chins = [chin(half, 0.5), chin(quarter, 0.25)];
    // android_0 never loads here: its device is the bare warped screen, and stays so.
    const bare = device3d('android', 0, 0.5, blue, { fill: true });
    out.bareCorner = [...bare.getContext('2d').getImageData(0, 0, 1, 1).data];
    return out;
  });
  assert.deepEqual(r.red, ['255,255,255', '255,0,0']);
  assert.deepEqual(r.blue, ['255,255,255', '0,0,255']);
  // A tall picture slides with oy: its white top band shows at oy 0 and is cut off at oy 1.
  assert.deepEqual(r.up, ['255,255,255', '255,0,0']);
  assert.deepEqual(r.down, ['255,0,0', '255,0,0']);
  // Fitted, the wide picture leaves the screen's own dark ground around it; covering, it fills the screen.
  assert.deepEqual(r.fit, ['23,17,15', '0,255,0']);
  assert.deepEqual(r.cover, ['255,255,255', '0,255,0']);
  assert.deepEqual(r.quarter.slice(0, 2), [151, 300]);
  assert.equal(r.quarter[3], '0,0,255');
  // The body's grey, not the blue screen a frame of another scale would leave there.
  for (const c of r.chins) {
    const [red, green, blue, alpha] = c.split(',').map(Number);
    assert.ok(alpha === 255 && Math.abs(red - blue) < 40 && red > 20, c);
  }
  assert.equal(r.bareCorner[3], 0);
});

test('the warp keeps colour at the screen\'s transparent corners and outside a turned context falls back to strips', async () => {
  const r = await page.evaluate(() => {
    const flat = newCanvas(556, 1172);
    fillRound(flat.getContext('2d'), 0, 0, 556, 1172, 80, '#ffffff');
    const quad = DEVICE3D.iphone['32'].quad;
    const darkest = (turn) => {
      const c = newCanvas(700, 900), ctx = c.getContext('2d');
      ctx.scale(0.5, 0.5);
      if (turn) ctx.rotate(0.001);
      warpScreen(ctx, flat, quad);
      const d = ctx.getImageData(0, 0, 700, 900).data;
      let min = 255, soft = 0, opaque = 0;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i + 3] === 0) continue;
        if (d[i + 3] === 255) opaque++; else soft++;
        // Edge pixels of little coverage carry their colour at 8 bits; only a blend with black goes far lower.
        if (d[i + 3] >= 16) min = Math.min(min, d[i], d[i + 1], d[i + 2]);
      }
      return { min, soft, opaque };
    };
    return [darkest(false), darkest(true)];
  });
  // Per pixel: a solid inside with soft edges, and no edge pixel blended with the transparent corners' black.
  assert.ok(r[0].opaque > 100000 && r[0].soft > 500, JSON.stringify(r[0]));
  assert.ok(r[0].min >= 245, JSON.stringify(r[0]));
  // Turned, the strips draw it, as many pixels in all.
  assert.ok(Math.abs(r[1].opaque + r[1].soft - r[0].opaque - r[0].soft) < 3000 && r[1].min >= 200, JSON.stringify(r));
});
