import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openRenderer } from './render-fixture.mjs';

let env, page;
before(async () => {
  env = await start();
  page = await openRenderer(env);
  await page.evaluate(() => {
    window.BASE = { W: 1600, H: 1100, device: 'iphone', count: 3, tilt: 30, shadow: 60, pad: 8, radius: 18, bg: 1, scene: '', title: '', fill: true, ox: 0.5, oy: 0.5 };
    window.picture = (w, h, color = '#3060c0') => {
      const c = newCanvas(w, h), ctx = c.getContext('2d');
      ctx.fillStyle = color; ctx.fillRect(0, 0, w, h);
      return c;
    };
    window.same = (a, b) => {
      const x = a.getContext('2d').getImageData(0, 0, a.width, a.height).data, y = b.getContext('2d').getImageData(0, 0, b.width, b.height).data;
      if (x.length !== y.length) return false;
      for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
      return true;
    };
  });
});
after(async () => { await page.context().close(); await env.close(); });

test('a drawing names the pictures it asked for that have not come; once they have, it waits for none', async () => {
  const r = await page.evaluate(async () => {
    const shots = [picture(600, 1200), null, null];
    const names = list => list.map(img => new URL(img.src).pathname.slice(1)).sort();
    const out = {};
    for (const [name, s] of [['fan', { ...BASE, tilt: 0 }], ['floor', { ...BASE, scene: 'podium' }], ['hand', { ...BASE, scene: 'dlon', count: 1 }]]) {
      const c = document.createElement('canvas');
      const early = renderArt(c, 400, 275, s, shots, null, 'preview');
      await spritesReady();
      const late = renderArt(c, 400, 275, s, shots, null, 'preview');
      out[name] = { early: names(early.waiting), late: late.waiting.length, drafted: [early.drafted, late.drafted] };
    }
    return out;
  });
  // Each case on the same page: a render the fan's drawing brought in is not awaited again.
  assert.deepEqual(r.fan, { early: ['devices/iphone_0.webp'], late: 0, drafted: [[], []] });
  assert.deepEqual(r.floor, { early: ['devices/iphone_-10.webp', 'devices/iphone_10.webp', 'scenes/podium.webp'], late: 0, drafted: [[], []] });
  assert.deepEqual(r.hand, { early: ['scenes/dlon.webp'], late: 0, drafted: [[], []] });
});

test('only a draft pass drafts, and every pass paints the same picture when no draft stands in', async () => {
  const r = await page.evaluate(async () => {
    const shots = [picture(600, 1200), picture(600, 1200, '#c06030'), null];
    const notes = [{ type: 'arrow', x1: 0.1, y1: 0.1, x2: 0.4, y2: 0.4, color: '#FFD23F' }, { type: 'zoom', x1: 0.5, y1: 0.5, x2: 0.6, y2: 0.6, color: '#FFD23F' }];
    const paint = (c, s, pass) => {
      const art = renderArt(c, 800, 550, s, shots, null, pass);
      return [...art.drafted, ...drawNotes(c, notes, -1, pass).drafted];
    };
    renderCache.clear();
    renderArt(document.createElement('canvas'), 800, 550, BASE, shots, null);
    await spritesReady();
    const out = {};
    // Each pass right after a preview at another margin, so at a device size not drawn yet: a draft may stand in.
    ['export', 'preview', 'draft', undefined, 'nonsense'].forEach((pass, i) => {
      paint(document.createElement('canvas'), { ...BASE, pad: 8 }, 'preview');
      const c = document.createElement('canvas');
      out[String(pass)] = paint(c, { ...BASE, pad: 3 + i }, pass).sort();
      if (pass === 'preview') out.full = c;
    });
    const exported = document.createElement('canvas');
    paint(exported, { ...BASE, pad: 4 }, 'export');
    const { full, ...drafted } = out;
    return { drafted, same: same(full, exported) };
  });
  assert.deepEqual(r.drafted, { export: [], preview: [], draft: ['device', 'note shadows', 'shadow'], undefined: [], nonsense: [] });
  assert.ok(r.same, 'a preview differs from an export of the same graphic');
});

test('an export keeps no whole-canvas layer; a preview keeps its background for the next repaint', async () => {
  const r = await page.evaluate(() => {
    let fills = 0;
    const draw = window.drawBackground;
    window.drawBackground = (...a) => { fills++; return draw(...a); };
    const count = pass => {
      renderCache.clear();
      fills = 0;
      for (let i = 0; i < 3; i++) renderArt(document.createElement('canvas'), 800, 550, { ...BASE, count: 1 }, [], null, pass);
      return fills;
    };
    const out = { preview: count('preview'), draft: count('draft'), export: count('export') };
    window.drawBackground = draw;
    return out;
  });
  assert.deepEqual(r, { preview: 1, draft: 1, export: 3 });
});

test('a web font arriving forgets the lettered placeholder screens only; clear() forgets everything', async () => {
  const r = await page.evaluate(() => {
    const shot = picture(600, 1200);
    let screens = 0;
    const original = window.drawScreen;
    window.drawScreen = (...a) => { screens++; return original(...a); };
    const made = () => {
      screens = 0;
      device3d('iphone', 0, 0.5, null, {});
      const placeholder = screens;
      screens = 0;
      device3d('iphone', 0, 0.5, shot, {});
      return [placeholder, screens];
    };
    renderCache.clear();
    const out = { first: made(), again: made() };
    document.fonts.dispatchEvent(new Event('loadingdone'));
    out.afterFont = made();
    renderCache.clear();
    out.afterClear = made();
    window.drawScreen = original;
    return out;
  });
  assert.deepEqual(r, { first: [1, 1], again: [0, 0], afterFont: [1, 0], afterClear: [1, 1] });
});

test('forgetting what was drawn keeps the decoded pixels of the pictures brought in', async () => {
  const r = await page.evaluate(async () => {
    const img = new Image();
    img.src = picture(40, 30).toDataURL();
    await img.decode();
    const bitmap = await createImageBitmap(img);
    renderCache.keepPixels(img, bitmap);
    renderCache.put('device', 'probe', { canvas: picture(10, 10), drawing: 0 }, { pixels: 100 });
    renderCache.forgetDrawn();
    return { decoded: pixels(img) === bitmap && bitmap.width === 40, device: renderCache.peek('device', 'probe') === undefined };
  });
  assert.deepEqual(r, { decoded: true, device: true });
});

test('a draft lays each kind of note\'s shadow as the full paint does, from a layer of the shadows\' box only', async () => {
  const r = await page.evaluate(() => {
    const W = 1600, H = 1100;
    const cases = [
      ['arrow', { type: 'arrow', x1: 0.1, y1: 0.1, x2: 0.4, y2: 0.4 }],
      ['arrow up and left', { type: 'arrow', x1: 0.7, y1: 0.8, x2: 0.55, y2: 0.3 }],
      ['box', { type: 'box', x1: 0.2, y1: 0.6, x2: 0.5, y2: 0.9 }],
      ['text', { type: 'text', x1: 0.3, y1: 0.5, x2: 0.3, y2: 0.5, text: 'Tu kliknij' }],
      ['number', { type: 'num', x1: 0.8, y1: 0.2, x2: 0.8, y2: 0.2 }],
      ['magnifier', { type: 'zoom', x1: 0.5, y1: 0.5, x2: 0.6, y2: 0.6 }],
      ['at the edge', { type: 'num', x1: 0.995, y1: 0.5, x2: 0.995, y2: 0.5 }],
    ];
    const ground = () => {
      const c = newCanvas(W, H, true), x = c.getContext('2d');
      const g = x.createLinearGradient(0, 0, W, H);
      g.addColorStop(0, '#f4f1ea'); g.addColorStop(1, '#3a6cff');
      x.fillStyle = g; x.fillRect(0, 0, W, H);
      return c;
    };
    const out = {};
    for (const [name, n] of cases) {
      const notes = [{ ...n, color: '#FFD23F' }];
      renderCache.clear();
      const draft = ground(), full = ground();
      const drafted = drawNotes(draft, notes, -1, 'draft').drafted;
      drawNotes(full, notes, -1, 'preview');
      const layer = renderCache.peek('note shadows', '').canvas;
      const a = draft.getContext('2d').getImageData(0, 0, W, H).data, b = full.getContext('2d').getImageData(0, 0, W, H).data;
      // A draft lays the shadows under all the notes: the one the magnifier's ring throws inward onto its own
      // picture is covered there, so that ring is left out of the comparison.
      const g = noteGeometry(notes[0], W, H), r = n.type === 'zoom' ? zoomRadius(g) : 0;
      const ring = i => {
        const p = i >> 2, d = Math.hypot((p % W) - g.x1, Math.floor(p / W) - g.y1);
        return r && d > r - 25 * g.u && d < r + 5 * g.u;
      };
      let worst = 0, off = 0;
      for (let i = 0; i < a.length; i++) {
        if (ring(i)) continue;
        const d = Math.abs(a[i] - b[i]);
        worst = Math.max(worst, d);
        if (d > 6) off++;
      }
      out[name] = { drafted, worst, off, layer: layer.width * layer.height / (W * H) };
    }
    return out;
  });
  for (const [name, c] of Object.entries(r)) {
    assert.deepEqual(c.drafted, ['note shadows'], name);
    // Rounding of the layer's own blend aside, a shadow cut off at the layer's edge differs by tens of levels.
    assert.ok(c.off === 0, `${name}: ${c.off} values differ by more than 6 (worst ${c.worst})`);
    assert.ok(c.layer < 0.25, `${name}: the layer covers ${(c.layer * 100).toFixed(0)}% of the graphic`);
  }
});
