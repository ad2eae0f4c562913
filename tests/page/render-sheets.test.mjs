// Writes picture sheets for looking at by eye (not compared): /tmp/backgrounds-sheet.png and /tmp/devices-sheet.png.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { start } from './harness.mjs';
import { openRenderer } from './render-fixture.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

// Page-side: sample screenshots, tiles drawn by renderArt, and a labelled sheet of tiles.
function helpers() {
  window.sampleShot = (w, h) => {
    const c = newCanvas(w, h), ctx = c.getContext('2d');
    const g = ctx.createLinearGradient(0, 0, w, h);
    g.addColorStop(0, '#3A6CFF'); g.addColorStop(1, '#2FBF71');
    ctx.fillStyle = g; ctx.fillRect(0, 0, w, h);
    const u = Math.min(w, h) / 100;
    ctx.fillStyle = '#ffffffd0';
    for (let i = 0; i < 6; i++) fillRound(ctx, 6 * u, (14 + i * 16) * u, w - 12 * u, 11 * u, 3 * u, '#ffffffd0');
    ctx.fillStyle = '#2A120C';
    ctx.font = `700 ${6 * u}px 'Space Grotesk', sans-serif`;
    ctx.fillText('Zażółć 12:45', 6 * u, 9 * u);
    return c;
  };
  window.BASE = { W: 1600, H: 1100, device: 'iphone', count: 1, tilt: 30, shadow: 60, pad: 8, radius: 18, bg: 1, scene: '', title: '', fill: true, ox: 0.5, oy: 0.5 };
  window.tile = (s, shots, W = 480, H = 330) => {
    const c = document.createElement('canvas');
    renderArt(c, W, H, s, shots || [s.device === 'iphone' || s.device === 'android' ? phoneShot : wideShot, null, null], null);
    return c.toDataURL();
  };
  window.sheet = async (tiles, cols, W = 480, H = 330) => {
    const rows = Math.ceil(tiles.length / cols);
    const out = newCanvas(cols * (W + 8) + 8, rows * (H + 30) + 8), ctx = out.getContext('2d');
    ctx.fillStyle = '#202020'; ctx.fillRect(0, 0, out.width, out.height);
    for (let i = 0; i < tiles.length; i++) {
      const [label, url] = tiles[i];
      const img = new Image();
      await new Promise(r => { img.onload = r; img.src = url; });
      const x = 8 + (i % cols) * (W + 8), y = 8 + Math.floor(i / cols) * (H + 30);
      ctx.drawImage(img, x, y + 22);
      ctx.fillStyle = '#eeeeee'; ctx.font = '14px sans-serif'; ctx.textBaseline = 'top'; ctx.textAlign = 'left';
      ctx.fillText(label, x, y + 2);
    }
    return out.toDataURL();
  };
}

const save = (file, url) => writeFileSync(file, Buffer.from(url.split(',')[1], 'base64'));

test('sheets of every background and every device are written for a look', async () => {
  const flat = await openRenderer(env, { withCatalogue: false });
  await flat.evaluate(helpers);
  const flatTiles = await flat.evaluate(async () => {
    window.phoneShot = sampleShot(1170, 2532);
    window.wideShot = sampleShot(1920, 1080);
    const backgrounds = BACKGROUNDS.map((_, i) => [`${i}`, (() => {
      const c = newCanvas(480, 330), ctx = c.getContext('2d');
      drawBackground(ctx, 480, 330, { bg: i }, wideShot, null);
      return c.toDataURL();
    })()]);
    backgrounds.push(['17 bez screena', (() => { const c = newCanvas(480, 330); drawBackground(c.getContext('2d'), 480, 330, { bg: 17 }, null, null); return c.toDataURL(); })()]);
    backgrounds.push(['16 bardzo szerokie', (() => { const c = newCanvas(480, 330); const w = newCanvas(4000, 60); drawBackground(w.getContext('2d'), 4000, 60, { bg: 16 }); c.getContext('2d').drawImage(w, 0, 0); return c.toDataURL(); })()]);
    const devices = Object.keys(DEVICES).map(d => [`płaski ${d}`, tile({ ...BASE, device: d, bg: 2 })]);
    devices.push(['płaski iphone bez screena', tile({ ...BASE, bg: 7 }, [null, null, null])]);
    devices.push(['płaskie okno x3', tile({ ...BASE, device: 'windows', count: 3, bg: 4 })]);
    return { backgrounds: await sheet(backgrounds, 4), devices };
  });
  save('/tmp/backgrounds-sheet.png', flatTiles.backgrounds);
  assert.deepEqual(flat.errors, []);
  await flat.context().close();

  const page = await openRenderer(env);
  await page.evaluate(helpers);
  const url = await page.evaluate(async flatDevices => {
    window.phoneShot = sampleShot(1170, 2532);
    window.wideShot = sampleShot(1920, 1080);
    const draw = () => {
      const tiles = [];
      for (const device of ['iphone', 'android']) {
        for (const [bg, tilt] of [[1, -100], [7, 0], [14, 100]]) tiles.push([`3D ${device} tilt ${tilt} tło ${bg}`, tile({ ...BASE, device, bg, tilt })]);
      }
      tiles.push(['wachlarz x3', tile({ ...BASE, count: 3, bg: 3 })]);
      tiles.push(['biurko x2', tile({ ...BASE, count: 2, scene: 'biurko' })]);
      tiles.push(['podium android x3', tile({ ...BASE, device: 'android', count: 3, scene: 'podium' })]);
      tiles.push(['dłoń', tile({ ...BASE, scene: 'dlon', bg: 9 })]);
      tiles.push(['nagłówek', tile({ ...BASE, count: 2, bg: 5, title: 'Nowość w apce: zażółć gęślą jaźń' })]);
      tiles.push(['nagłówek długi', tile({ ...BASE, bg: 12, title: 'Bardzo długi nagłówek, który musi się zmieścić w trzech wierszach, więc maleje krok po kroku aż do końca' })]);
      tiles.push(['nagłówek na biurku', tile({ ...BASE, scene: 'noc', title: 'Nocą też działa' })]);
      return tiles;
    };
    draw();
    await spritesReady();
    return sheet([...flatDevices, ...draw()], 4);
  }, flatTiles.devices);
  save('/tmp/devices-sheet.png', url);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
