import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openRenderer } from './render-fixture.mjs';

let env, page;
before(async () => {
  env = await start();
  page = await openRenderer(env);
  await page.evaluate(installSpies);
});
after(async () => { await page.context().close(); await env.close(); });

// Page-side helpers: a default record, pictures, and a recorder of what renderArt draws onto its canvas.
function installSpies() {
  window.BASE = { W: 1600, H: 1100, device: 'iphone', count: 1, tilt: 30, shadow: 60, pad: 8, radius: 18, bg: 1, scene: '', title: '', fill: true, ox: 0.5, oy: 0.5 };
  window.picture = (w, h, color = '#3060c0') => {
    const c = newCanvas(w, h), ctx = c.getContext('2d');
    ctx.fillStyle = color; ctx.fillRect(0, 0, w, h);
    c.tag = color;
    return c;
  };
  const r4 = v => Math.round(v * 10000) / 10000;
  window.record = (s, shots = [picture(1170, 2532), null, null], bg = null, W = s.W, H = s.H) => {
    const target = document.createElement('canvas');
    // Warm caches would hide the device canvases and background fills this recorder watches being made.
    renderCache.clear();
    const log = { draws: [], devices: [], flats: [], texts: [], gradients: [], stops: [], deviceDraws: [] };
    const proto = CanvasRenderingContext2D.prototype;
    const saved = { drawImage: proto.drawImage, fillText: proto.fillText, createRadialGradient: proto.createRadialGradient, device3d, deviceCanvas, drawShadowed };
    proto.drawImage = function (src, ...a) {
      if (this.canvas === target) {
        const t = this.getTransform();
        const [x, y] = a.length >= 8 ? a.slice(4, 6) : a;
        const [w, h] = a.length >= 8 ? a.slice(6, 8) : a.length === 4 ? a.slice(2, 4) : [src.width, src.height];
        log.draws.push({ src: src instanceof HTMLImageElement ? new URL(src.src).pathname.slice(1) : src.tag || 'canvas',
          size: [src.width, src.height], box: [x, y, w, h].map(r4),
          centre: [r4(t.e + t.a * (x + w / 2) + t.c * (y + h / 2)), r4(t.f + t.b * (x + w / 2) + t.d * (y + h / 2))],
          bottom: r4(t.f + t.d * (y + h)), roll: r4(Math.atan2(t.b, t.a)),
          shadow: [this.shadowColor, r4(this.shadowBlur), r4(this.shadowOffsetX), r4(this.shadowOffsetY)] });
      }
      return saved.drawImage.call(this, src, ...a);
    };
    proto.fillText = function (text, x, y) {
      if (this.canvas === target) log.texts.push({ text, x: r4(x), y: r4(y), font: this.font, color: this.fillStyle, align: this.textAlign, base: this.textBaseline, width: this.measureText(text).width });
      return saved.fillText.call(this, text, x, y);
    };
    proto.createRadialGradient = function (...a) {
      const g = saved.createRadialGradient.apply(this, a);
      if (this.canvas === target) {
        const t = this.getTransform();
        log.gradients.push({ at: [r4(t.e), r4(t.f)], r: r4(a[5] * t.a), ry: r4(a[5] * t.d) });
        const add = g.addColorStop.bind(g);
        g.addColorStop = (o, c) => { log.stops.push([o, c]); add(o, c); };
      }
      return g;
    };
    window.device3d = (type, yaw, k, img, st) => {
      log.devices.push({ type, yaw, k: r4(k), img: img ? img.tag || 'picture' : null });
      const c = saved.device3d(type, yaw, k, img, st);
      c.tag = 'device';
      return c;
    };
    window.deviceCanvas = (type, w, h, img, st) => { log.flats.push({ type, w: r4(w), h: r4(h), img: img ? img.tag || 'picture' : null }); return saved.deviceCanvas(type, w, h, img, st); };
    // Where the layout puts the device, as it asks for it: the device is then laid on whole pixels, or turned
    // into a picture of its own with its shade.
    window.drawShadowed = (ctx, c, color, blur, offsetY, angle) => {
      const t = ctx.getTransform();
      if (ctx.canvas === target) {
        log.deviceDraws.push({ src: c.tag || 'canvas', size: [c.width, c.height], shadow: [color, r4(blur), 0, r4(offsetY)],
          centre: [r4(t.e), r4(t.f)], bottom: r4(t.f + t.d * c.height / 2), roll: r4(Math.atan2(t.b, t.a)) });
      }
      return saved.drawShadowed(ctx, c, color, blur, offsetY, angle);
    };
    try {
      renderArt(target, W, H, s, shots, bg);
    } finally {
      Object.assign(proto, { drawImage: saved.drawImage, fillText: saved.fillText, createRadialGradient: saved.createRadialGradient });
      window.device3d = saved.device3d;
      window.deviceCanvas = saved.deviceCanvas;
      window.drawShadowed = saved.drawShadowed;
    }
    log.size = [target.width, target.height];
    return log;
  };
}

test('the defaults: one phone at yaw 10 in the middle of the group box, with the fan shadow', async () => {
  const log = await page.evaluate(() => record(BASE));
  assert.deepEqual(log.size, [1600, 1100]);
  assert.deepEqual(log.devices, [{ type: 'iphone', yaw: 10, k: 0.7695, img: '#3060c0' }]);
  const [d] = log.deviceDraws;
  assert.deepEqual(d.size, [461, 932]);
  assert.deepEqual(d.centre, [800, 550]);
  assert.equal(d.roll, 0);
  assert.deepEqual(d.shadow, ['rgba(25,4,0,0.4)', 85.8, 0, 39.6]);
});

test('three devices: span 2.5824, side phones turned to the middle and rolled, the middle one last', async () => {
  const log = await page.evaluate(() => record({ ...BASE, count: 3 }, [picture(10, 20, '#000001'), picture(10, 20, '#000002'), picture(10, 20, '#000003')]));
  assert.deepEqual(log.devices, [
    { type: 'iphone', yaw: 10, k: 0.6771, img: '#000001' },
    { type: 'iphone', yaw: -10, k: 0.6771, img: '#000003' },
    { type: 'iphone', yaw: 0, k: 0.7695, img: '#000002' },
  ]);
  const round2 = v => Math.round(v * 100) / 100;
  assert.deepEqual(log.deviceDraws.map(d => [...d.centre.map(round2), round2(d.roll)]), [[399.17, 586.96, -0.07], [1200.83, 586.96, 0.07], [800, 550, 0]]);
  // The shadow falls straight down whatever the roll.
  assert.ok(log.deviceDraws.every(d => d.shadow[2] === 0 && d.shadow[3] === 39.6));
});

test('tilt sets turn and roll together; slots fall back to the first screenshot', async () => {
  const r = await page.evaluate(() => ({
    half: record({ ...BASE, count: 2, tilt: 15 }).deviceDraws.map(d => d.roll),
    flat: record({ ...BASE, count: 3, tilt: 0 }),
    onlySecond: record({ ...BASE, count: 2 }, [null, picture(10, 20, '#00000b'), null]).devices.map(d => d.img),
    none: record({ ...BASE, count: 2 }, [null, null, null]).devices.map(d => d.img),
    negative: record({ ...BASE, tilt: -50 }).devices.map(d => d.yaw),
  }));
  assert.deepEqual(r.half, [-0.0175, 0.0175]);
  assert.deepEqual(r.flat.devices.map(d => d.yaw), [0, 0, 0]);
  assert.deepEqual(r.flat.deviceDraws.map(d => d.roll), [0, 0, 0]);
  assert.deepEqual(r.onlySecond, ['#00000b', '#00000b']);
  assert.deepEqual(r.none, [null, null]);
  assert.deepEqual(r.negative, [-16]);
});

test('flat devices: the bare screen without a screenshot is one placeholder at 1.6; frames keep the content aspect', async () => {
  const r = await page.evaluate(() => ({
    screen: record({ ...BASE, device: 'screen', count: 3 }, [null, null, null]).flats,
    wide: record({ ...BASE, device: 'screen', count: 1, tilt: 0 }, [picture(16000, 1000), null, null]).flats,
    tiny: record({ ...BASE, device: 'screen', count: 2 }, [picture(1, 1), null, null]).flats,
    windows: record({ ...BASE, device: 'windows', tilt: 0 }, [picture(1600, 1000), null, null]).flats,
    browserFloor: record({ ...BASE, device: 'browser', scene: 'biurko' }, [picture(1600, 1000), null, null]).flats,
    unknown: record({ ...BASE, device: 'toaster' }).flats,
  }));
  assert.equal(r.screen.length, 1);
  assert.equal(Math.round(r.screen[0].w / r.screen[0].h * 1000) / 1000, 1.6);
  assert.equal(r.screen[0].img, null);
  assert.equal(Math.round(r.wide[0].w / r.wide[0].h), 16);
  assert.equal(r.tiny.length, 2);
  const win = r.windows[0];
  assert.equal(Math.round(win.w / (win.h - 0.04 * win.w) * 1000) / 1000, 1.6);
  assert.equal(Math.round(r.browserFloor[0].w / r.browserFloor[0].h * 1000) / 1000, 1.6);
  assert.equal(r.unknown.length, 1);
});

test('standing scene "biurko": the picture covers with its floor on 0.82 H; the phone stands on it with its contact shadow', async () => {
  await page.evaluate(async () => { record({ ...BASE, scene: 'biurko' }); await spritesReady(); });
  const r = await page.evaluate(() => ({ tall: record({ ...BASE, scene: 'biurko' }), low: record({ ...BASE, scene: 'biurko', H: 700 }) }));
  const round2 = v => Math.round(v * 100) / 100;
  const scene = r.tall.draws.find(d => d.src === 'scenes/biurko.webp');
  assert.deepEqual(scene.box.map(round2), [-177.78, 0, 1955.56, 1100]);
  assert.deepEqual(r.tall.devices.map(d => [d.yaw, Math.round(d.k * 1200.8)]), [[10, 748]]);
  const phone = r.tall.deviceDraws[0];
  assert.equal(phone.bottom, 902);
  assert.equal(phone.centre[0], 800);
  assert.deepEqual(phone.shadow, [`rgba(10,0,0,${60 / 220})`, 39.6, 0, 0]);
  const [contact] = r.tall.gradients;
  assert.deepEqual([contact.at, round2(contact.r), round2(contact.ry)], [[800, 902], 226.38, 15.85]);
  assert.match(r.tall.stops[0][1], /^rgba\(10,0,0,0\.5454/);
  const low = r.low.draws.find(d => d.src === 'scenes/biurko.webp');
  assert.deepEqual(low.box.map(round2), [0, -164, 1600, 900]);
  assert.equal(r.low.deviceDraws[0].bottom, 574);
});

test('on the floor two or three devices face the middle; small devices stay small', async () => {
  const r = await page.evaluate(() => ({
    video2: record({ ...BASE, scene: 'noc', count: 2, tilt: 6.25 }).devices.map(d => d.yaw),
    video6: record({ ...BASE, scene: 'noc', count: 2, tilt: 18.75 }).devices.map(d => d.yaw),
    three: record({ ...BASE, scene: 'podium', count: 3, tilt: 50 }),
    console: record({ ...BASE, scene: 'podium', device: 'handheld', tilt: 0 }).flats,
  }));
  assert.deepEqual(r.video2, [0, 0]);
  assert.deepEqual(r.video6, [2, -4]);
  assert.deepEqual(r.three.devices.map(d => d.yaw), [16, 0, -16]);
  // podium: room 0.66 W = 1056 for three phones of aspect 0.5044 with gaps of 0.06: h = 1056 / (0.5044 x 3.12)
  const h = 1056 / (605.7 / 1200.8 * 3.12), w = h * 605.7 / 1200.8;
  const xs = r.three.deviceDraws.map(d => Math.round(d.centre[0] * 100) / 100);
  assert.deepEqual(xs, [800 - w * 1.06, 800, 800 + w * 1.06].map(v => Math.round(v * 100) / 100));
  assert.ok(Math.abs(r.three.devices[1].k * 1200.8 - h) < 0.1);
  // the console, drawn flat here, is 0.6 of the height the layout allows (748) at the screenshot's aspect
  assert.equal(Math.round(r.console[0].h * 10) / 10, Math.round(748 * 0.6 * 10) / 10);
});

test('the hand scene holds one phone at yaw 0 under the hand picture', async () => {
  await page.evaluate(async () => { record({ ...BASE, scene: 'dlon' }); await spritesReady(); });
  const r = await page.evaluate(() => record({ ...BASE, scene: 'dlon', device: 'ipad', count: 3 }));
  assert.deepEqual(r.devices.map(d => [d.type, d.yaw]), [['iphone', 0]]);
  const k = (1100 - 88) / 1.7 / 1200.8, h = k * 1200.8;
  assert.equal(r.devices[0].k, Math.round(k * 10000) / 10000);
  const phone = r.draws.find(d => d.src === 'device');
  const cy = Math.max(88, 1100 - 1.8 * h) + h / 2;
  assert.deepEqual(phone.centre.map(v => Math.round(v)), [800, Math.round(cy)]);
  assert.equal(phone.shadow[1], 0);
  const hand = r.draws.find(d => d.src === 'scenes/dlon.webp');
  assert.deepEqual(hand.box.slice(2).map(v => Math.round(v * 10) / 10), [2 * 1167 * k, 2 * 1600 * k].map(v => Math.round(v * 10) / 10));
  assert.deepEqual(hand.centre.map(v => Math.round(v * 10) / 10),
    [800 + (583.5 - 280.6 - 605.7 / 2) * k, cy + (800 - 199.6 - 1200.8 / 2) * k].map(v => Math.round(v * 10) / 10));
});

test('the headline: 66 u while it fits, shrinking by 6 % to about 23.05 u, in the colour of its ground', async () => {
  const r = await page.evaluate(() => {
    const lines = n => Array.from({ length: n }, (_, i) => 'Wiersz ' + i).join('\n');
    return {
      short: record({ ...BASE, title: '  Nowość w apce  ' }),
      wraps: record({ ...BASE, title: 'Zażółć gęślą jaźń i wszystko to, co w tej apce nowego, w jednym miejscu' }),
      many: record({ ...BASE, title: lines(10) }),
      long: record({ ...BASE, title: 'Bardzo długi nagłówek '.repeat(300) }),
      blank: record({ ...BASE, title: ' \n\t ' }),
      none: record(BASE),
      light: record({ ...BASE, bg: 5, title: 'Jasne' }).texts[0].color,
      own: record({ ...BASE, bg: 5, title: 'Własne' }, undefined, picture(100, 100, '#ffffff')).texts[0].color,
      scene: record({ ...BASE, bg: 5, scene: 'biurko', title: 'Scena' }).texts[0].color,
      dark: record({ ...BASE, bg: 1, title: 'Ciemne' }).texts[0].color,
    };
  });
  const u = 1.1;
  const [t] = r.short.texts;
  assert.deepEqual(t, { ...t, text: 'Nowość w apce', x: 800, y: 88, font: 'bold 72.6px Unbounded, sans-serif', color: '#ffffff', align: 'center', base: 'top' });
  // The layout area's top moves below the headline: used = 88 + 1.22 size + 0.6 size.
  const used = 88 + 1.82 * 66 * u;
  const centre = log => log.deviceDraws[0].centre[1];
  assert.equal(Math.round(centre(r.short) * 100), Math.round((used + 1012) / 2 * 100));
  const sizes = r.wraps.texts.map(x => parseFloat(x.font.split(' ')[1]));
  assert.ok(r.wraps.texts.length >= 2 && r.wraps.texts.length <= 3);
  assert.ok(r.wraps.texts.every(x => x.width <= 0.86 * 1600));
  assert.deepEqual(r.wraps.texts.map(x => x.y), r.wraps.texts.map((x, i) => Math.round((88 + i * 1.22 * sizes[0]) * 10000) / 10000));
  const floor = 66 * 0.94 ** 17 * u;
  assert.equal(r.many.texts.length, 10);
  assert.equal(Math.round(parseFloat(r.many.texts[0].font.split(' ')[1]) * 1000), Math.round(floor * 1000));
  assert.equal(Math.round(parseFloat(r.long.texts[0].font.split(' ')[1]) * 1000), Math.round(floor * 1000));
  const manySize = parseFloat(r.many.texts[0].font.split(' ')[1]);
  assert.equal(Math.round(centre(r.many) * 100), Math.round((88 + 10 * 1.22 * manySize + 0.6 * manySize + 1012) / 2 * 100));
  // Lines past the canvas push the area below it: no devices are drawn, and nothing throws.
  assert.ok(r.long.texts.length > 50);
  assert.equal(r.long.deviceDraws.length, 0);
  assert.equal(r.blank.texts.length, 0);
  assert.deepEqual(r.blank.deviceDraws.map(d => d.centre), r.none.deviceDraws.map(d => d.centre));
  assert.deepEqual([r.light, r.own, r.scene, r.dark], ['#2a120c', '#ffffff', '#ffffff', '#ffffff']);
});

test('bad input draws what it can and never throws', async () => {
  const r = await page.evaluate(async () => {
    const broken = new Image();
    broken.src = 'nope/missing.png';
    await new Promise(res => { broken.onerror = res; broken.onload = res; });
    const cases = [
      [{}, [null, null, null]], [null, undefined], [undefined, 'x'],
      [{ ...BASE, device: 'nonsense', bg: 99, scene: 'xyz' }],
      [{ ...BASE, device: 'android' }, [broken, null, null], broken],
      [{ ...BASE, bg: 17 }, [broken, null, null]],
      [{ ...BASE, device: 'screen', bg: 17 }, [picture(16000, 1000), picture(1, 1), null]],
      [{ ...BASE, count: 7, tilt: NaN, shadow: 'x', pad: 200, title: 42 }],
      [{ ...BASE, pad: 50, title: 'x' }],
      [{ ...BASE, scene: 'dlon', device: 'android', title: 'W dłoni' }],
      [{ ...BASE, scene: 'podium', title: '\n'.repeat(40) + 'x' }],
    ];
    const out = [];
    for (const [s, shots, bg] of cases) {
      try {
        const c = document.createElement('canvas');
        renderArt(c, 800, 500, s, shots, bg);
        renderArt(c, 0, 0, s, shots, bg);
        renderArt(c, 3, 2000, s, shots, bg);
        out.push('ok');
      } catch (e) { out.push(String(e.stack)); }
    }
    return out;
  });
  assert.deepEqual(r, r.map(() => 'ok'));
});

test('without the catalogue every device is drawn flat, the hand scene as a fan', async () => {
  const bare = await openRenderer(env, { withCatalogue: false });
  await bare.evaluate(installSpies);
  const r = await bare.evaluate(() => ({
    phone: record(BASE),
    hand: record({ ...BASE, scene: 'dlon' }),
    watch: record({ ...BASE, device: 'watch', tilt: 0 }, [picture(400, 500), null, null]).flats,
  }));
  assert.equal(r.phone.devices.length, 0);
  assert.equal(r.phone.flats.length, 1);
  assert.equal(Math.round(r.phone.flats[0].w / r.phone.flats[0].h * 1000) / 1000, 0.488);
  // turned by tiltCanvas (0.75 x 0.3 radians): wider than the flat drawing's 0.488 x 924
  assert.ok(r.phone.deviceDraws[0].size[0] > 0.488 * 924 * 0.9 && r.phone.deviceDraws[0].size[0] < 0.488 * 924 * 1.1);
  assert.equal(r.hand.flats.length, 1);
  assert.equal(Math.round(r.watch[0].w / r.watch[0].h * 100) / 100, 0.8);
  await bare.context().close();
});

test('a wide shadow laid as a shade picture matches the canvas shadow it stands for', async () => {
  const r = await page.evaluate(() => {
    const device = newCanvas(240, 480);
    fillRound(device.getContext('2d'), 10, 10, 220, 460, 40, '#3060c0');
    const paint = (blur, offsetY, angle, how) => {
      const c = newCanvas(900, 900), ctx = c.getContext('2d');
      ctx.fillStyle = '#F6E3D3';
      ctx.fillRect(0, 0, 900, 900);
      // Unturned, a device is laid on whole pixels; turned, it keeps its fraction of a pixel.
      if (angle) ctx.translate(450.4, 420.6); else ctx.translate(450, 420);
      ctx.rotate(angle);
      if (how === 'shade') {
        drawShadowed(ctx, device, 'rgba(25,4,0,0.4)', blur, offsetY, angle);
      } else {
        if (how === 'canvas') Object.assign(ctx, { shadowColor: 'rgba(25,4,0,0.4)', shadowBlur: blur, shadowOffsetX: 0, shadowOffsetY: offsetY });
        ctx.drawImage(device, -120, -240);
      }
      return ctx.getImageData(0, 0, 900, 900).data;
    };
    // Where the shadow lies: the centre of the darkening against the device drawn alone.
    const centre = (img, plain) => {
      let m = 0, mx = 0, my = 0;
      for (let i = 0; i < img.length; i += 4) {
        const d = plain[i] - img[i], p = i / 4;
        m += d; mx += d * (p % 900); my += d * Math.floor(p / 900);
      }
      return [mx / m, my / m, m];
    };
    return [[20, 10, 0.3], [34, 15, 0], [40, 20, 0], [50, 25, 0.3], [86, 40, 0.3], [200, 90, -0.3]].map(([blur, offsetY, angle]) => {
      const a = paint(blur, offsetY, angle, 'shade'), b = paint(blur, offsetY, angle, 'canvas'), plain = paint(0, 0, angle, 'none');
      let max = 0;
      for (let i = 0; i < a.length; i++) max = Math.max(max, Math.abs(a[i] - b[i]));
      return { max, shade: centre(a, plain), canvas: centre(b, plain) };
    });
  });
  for (const { max, shade, canvas } of r) {
    // The engine blurs in whole pixels, so the two Gaussians differ a little in width: a few levels of 255 and a
    // few pixels of where the shadow's weight lies, which cannot be seen on such a soft edge.
    assert.ok(max <= 6, JSON.stringify(r));
    assert.ok(Math.hypot(shade[0] - canvas[0], shade[1] - canvas[1]) < 4, JSON.stringify(r));
    assert.ok(Math.abs(shade[2] / canvas[2] - 1) < 0.08, JSON.stringify(r));
  }
});
