// Renderer timings in headless Chromium: median and worst of 25 runs per case, each run flushed to pixels.
// Uses the real device renders when src/devices holds them, else the small stand-in catalogue of the tests.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, open } from '../tests/page/harness.mjs';
import { fixtureRoutes } from '../tests/page/render-fixture.mjs';

const RUNS = 25;
const src = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');
const catalogueFile = join(src, 'devices', 'devices.js');
const real = existsSync(catalogueFile) && /\bDEVICE3D\s*=/.test(readFileSync(catalogueFile, 'utf8')) &&
  readdirSync(join(src, 'devices')).some(f => f.endsWith('.webp'));
const sceneReal = existsSync(join(src, 'scenes', 'biurko.webp'));

const env = await start();
const routes = fixtureRoutes();
if (real) { delete routes['devices/devices.js']; delete routes['devices/*.webp']; }
if (sceneReal) delete routes['scenes/*.webp'];
const page = await open(env, { routes, path: 'render-page.html' });

const results = await page.evaluate(async RUNS => {
  await document.fonts.load('700 60px Unbounded', 'Zażółć');
  const shot = (w, h) => {
    const c = newCanvas(w, h), ctx = c.getContext('2d');
    const g = ctx.createLinearGradient(0, 0, w, h);
    g.addColorStop(0, '#3A6CFF'); g.addColorStop(1, '#2FBF71');
    ctx.fillStyle = g; ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = '#fff'; ctx.font = `${h / 30}px sans-serif`;
    for (let i = 0; i < 20; i++) ctx.fillText('Zażółć gęślą jaźń 12:45 ' + i, w / 20, (i + 1) * h / 21);
    return c;
  };
  const phone = shot(1170, 2532), wide = shot(1920, 1080);
  const BASE = { W: 1600, H: 1100, device: 'iphone', count: 1, tilt: 30, shadow: 60, pad: 8, radius: 18, bg: 1, scene: '', title: '', fill: true, ox: 0.5, oy: 0.5 };
  const heavy = { ...BASE, count: 3, scene: 'biurko', title: 'Nowość w apce' };
  const canvas = document.createElement('canvas');
  // Drawing is recorded and rasterised lazily; reading one pixel makes each run pay for its pixels.
  const flush = c => c.getContext('2d').getImageData(0, 0, 1, 1);
  const time = fn => {
    for (let i = 0; i < 3; i++) fn();
    const ms = [];
    for (let i = 0; i < RUNS; i++) { const t = performance.now(); fn(); ms.push(performance.now() - t); }
    ms.sort((a, b) => a - b);
    return { median: ms[ms.length >> 1], worst: ms[ms.length - 1] };
  };
  // Previews repaint as the editor's preview does; the larger sizes are exports.
  const art = (s, scale, shots = [phone, phone, phone]) => () => {
    renderArt(canvas, Math.round(s.W * scale), Math.round(s.H * scale), s, shots, null, scale < 1 ? 'preview' : 'export');
    flush(canvas);
  };
  // Load every picture the cases need before timing.
  for (const s of [BASE, heavy]) for (const k of [1, 0.625]) art(s, k)();
  await spritesReady();
  const preview = 1000 / 1600;
  const rows = [];
  rows.push(['renderArt defaults, preview 1000x688', time(art(BASE, preview))]);
  rows.push(['renderArt defaults, 2x 3200x2200', time(art(BASE, 2))]);
  rows.push(['renderArt defaults, 4x 6400x4400', time(art(BASE, 4))]);
  rows.push(['renderArt 3 devices on "biurko" + title, preview', time(art(heavy, preview))]);
  rows.push(['renderArt 3 devices on "biurko" + title, 2x', time(art(heavy, 2))]);
  rows.push(['renderArt 3 devices on "biurko" + title, 4x', time(art(heavy, 4))]);
  // A turn to a yaw not drawn lately: every device warped again (renders already decoded), or seen the first
  // time (also the render's scaled frame and the flat screen made again).
  let turn = 0;
  const turned = (clear) => () => {
    renderCache.clear('device');
    if (clear) { renderCache.clear('flat'); renderCache.clear('frame'); }
    renderArt(canvas, 1000, 688, { ...heavy, tilt: [30, 12, 50, 20, 40][turn++ % 5] }, [phone, phone, phone], null, 'preview');
    flush(canvas);
  };
  rows.push(['renderArt 3 devices on "biurko", preview, new yaw', time(turned(false))]);
  rows.push(['  the same, first sight of the renders at that size', time(turned(true))]);
  rows.push(['renderArt 3 devices fan, bg 17 blurred, preview', time(art({ ...BASE, count: 3, bg: 17 }, preview))]);
  const flat = newCanvas(1920, 1080);
  flat.getContext('2d').drawImage(wide, 0, 0);
  const target = newCanvas(1800, 1200), tctx = target.getContext('2d');
  const quad = [[100, 50], [1700, 150], [1700, 1050], [100, 1150]];
  rows.push(['warpScreen 1920x1080 alone', time(() => { tctx.clearRect(0, 0, 1800, 1200); warpScreen(tctx, flat, quad); flush(target); })]);
  // Where the time goes in the default preview: its parts alone.
  const k = 688 * (1 - 0.16) / 1200.8;
  rows.push(['  part: drawBackground bg 1, preview', time(() => { const c = newCanvas(1000, 688); drawBackground(c.getContext('2d'), 1000, 688, BASE, phone, null); flush(c); })]);
  rows.push(['  part: device3d iphone yaw 10, preview k', time(() => flush(device3d('iphone', 10, k, phone, BASE)))]);
  rows.push(['  part: flat screen 555x1172 with drawScreen', time(() => { const c = newCanvas(555, 1172); drawScreen(c.getContext('2d'), phone, 0, 0, 555, 1172, 81.6, BASE); flush(c); })]);
  rows.push(['  part: device canvas drawn with shadow, preview', (() => {
    const dev = device3d('iphone', 10, k, phone, BASE); flush(dev);
    const c = newCanvas(1000, 688), ctx = c.getContext('2d');
    return time(() => { ctx.clearRect(0, 0, 1000, 688); ctx.save(); ctx.translate(500, 344); drawShadowed(ctx, dev, 'rgba(25,4,0,0.4)', 54, 25, 0); ctx.restore(); flush(c); });
  })()]);
  // Machine reference from the same run: one full copy of a preview-sized picture, and of a 4x-sized one.
  const copy = (w, h) => { const a = newCanvas(w, h); a.getContext('2d').fillRect(0, 0, w, h); const b = newCanvas(w, h); return () => { b.getContext('2d').drawImage(a, 0, 0); flush(b); }; };
  rows.push(['reference: one canvas copy 1000x688', time(copy(1000, 688))]);
  rows.push(['reference: one canvas copy 6400x4400', time(copy(6400, 4400))]);
  return rows;
}, RUNS);

const pad = (s, n) => String(s).padEnd(n);
console.log(`renderer benchmark, ${RUNS} runs each, headless Chromium (${env.browser.version()}), software raster`);
console.log(`device renders: ${real ? 'real (src/devices)' : 'stand-in catalogue of the tests (no real renders yet)'}; scenes: ${sceneReal ? 'real' : 'stand-in'}`);
console.log(pad('case', 52) + pad('median ms', 12) + 'worst ms');
for (const [name, { median, worst }] of results) console.log(pad(name, 52) + pad(median.toFixed(2), 12) + worst.toFixed(2));
await page.context().close();
await env.close();
