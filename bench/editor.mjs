// Screenshot editor figures in headless Chromium: slider-to-paint latency, intake of a large picture,
// the history pop-up, export by stage and the device-turn video.
import { start, open } from '../tests/page/harness.mjs';
import { stats } from './lib/stats.mjs';
import { recordVideo } from './lib/editor-figures.mjs';

const row = (name, { median, worst, n }, unit = 'ms') => console.log(`${name.padEnd(52)} median ${median.toFixed(1).padStart(7)} ${unit}   worst ${worst.toFixed(1).padStart(7)} ${unit}   (n=${n})`);

const env = await start();
const page = await open(env);
const real = await page.evaluate(() => typeof DEVICE3D !== 'undefined' && !!DEVICE3D.iphone);
console.log(`device renders: ${real ? 'real catalogue' : 'none (flat devices only)'}`);

// A 1920x1080 screenshot in three 3D phones standing on the desk scene.
await page.evaluate(async () => {
  const c = newCanvas(1920, 1080);
  const x = c.getContext('2d');
  for (let i = 0; i < 40; i++) { x.fillStyle = `hsl(${i * 9},70%,50%)`; x.fillRect(i * 48, 0, 48, 1080); }
  x.fillStyle = '#fff'; x.font = '80px sans-serif'; x.fillText('Tesvo benchmark', 400, 540);
  const img = await loadImage(c.toDataURL('image/png'));
  state.shots = [img, img, img];
  Object.assign(state.s, { device: 'iphone', count: 3, scene: 'biurko', W: 1600, H: 1100, tilt: 30, title: 'Nowość w apce' });
  state.notes = [{ type: 'arrow', x1: 0.1, y1: 0.1, x2: 0.4, y2: 0.4, color: '#FFD23F' }, { type: 'zoom', x1: 0.5, y1: 0.5, x2: 0.6, y2: 0.6, color: '#FFD23F' }];
  sync();
  paintArt(document.createElement('canvas'), 1);
  await spritesReady();
});
await page.waitForTimeout(300);

// Slider input to finished repaint, through real pointer drags on the slider.
await page.evaluate(() => {
  window.__lat = []; window.__paint = [];
  const original = paint;
  let pendingInput = null;
  $('tilt').addEventListener('input', e => { if (pendingInput === null) pendingInput = e.timeStamp; });
  window.paint = function () {
    const t0 = performance.now();
    original();
    const t1 = performance.now();
    window.__paint.push(t1 - t0);
    if (pendingInput !== null) { window.__lat.push(t1 - pendingInput); pendingInput = null; }
  };
});
await page.locator('#tilt').scrollIntoViewIfNeeded();
const box = await page.locator('#tilt').boundingBox();
await page.mouse.move(box.x + 2, box.y + box.height / 2);
await page.mouse.down();
for (let i = 0; i < 100; i++) {
  await page.mouse.move(box.x + 2 + ((i * 7) % 100) / 100 * (box.width - 4), box.y + box.height / 2);
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0))));
}
await page.mouse.up();
const { lat, paints } = await page.evaluate(() => ({ lat: window.__lat, paints: window.__paint }));
row('slider input -> finished repaint (3 x 3D on scene)', stats(lat));
row('  of which the paint itself', stats(paints));
// The same drag with the device canvases forgotten before every input: each step warps its devices anew,
// as the first pass over the yaws does.
await page.evaluate(() => {
  window.__lat = []; window.__paint = [];
  $('tilt').addEventListener('input', () => { renderCache.clear('device'); }, { capture: true });
});
await page.mouse.down();
for (let i = 0; i < 100; i++) {
  await page.mouse.move(box.x + 2 + ((i * 7 + 3) % 100) / 100 * (box.width - 4), box.y + box.height / 2);
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0))));
}
await page.mouse.up();
const cold = await page.evaluate(() => window.__lat);
row('  the same, every device warped anew', stats(cold));

// A 4000x3000 picture pasted into a slot, until the slot holds it and the preview has painted.
const paste = [];
for (let i = 0; i < 5; i++) {
  paste.push(await page.evaluate(async i => {
    const c = newCanvas(4000, 3000);
    const x = c.getContext('2d');
    x.fillStyle = `hsl(${i * 40},60%,50%)`; x.fillRect(0, 0, 4000, 3000);
    for (let k = 0; k < 200; k++) { x.fillStyle = `hsl(${k * 13},70%,${30 + k % 40}%)`; x.fillRect((k * 97) % 4000, (k * 61) % 3000, 300, 200); }
    const blob = await new Promise(r => c.toBlob(r, 'image/png'));
    const file = new File([blob], 'big.png', { type: 'image/png' });
    const t0 = performance.now();
    await addFile(file);
    await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - t0;
  }, i));
}
row('paste of a 4000x3000 picture -> placed and painted', stats(paste));

// The history pop-up with 20 entries of full-HD screenshots.
await page.evaluate(async () => {
  const c = newCanvas(1920, 1080);
  c.getContext('2d').fillRect(0, 0, 100, 100);
  const src = c.toDataURL('image/png');
  for (let i = 0; i < 20; i++) await shotStore('readwrite', st => st.put({ id: 5000 + i, src }));
});
const hist = [];
for (let i = 0; i < 10; i++) {
  hist.push(await page.evaluate(async () => {
    $('history').hidden = true;
    const t0 = performance.now();
    $('histBtn').click();
    await showHistory();
    await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - t0;
  }));
}
row('history pop-up open with 20 entries', stats(hist));

// Export by stage: render (twice around the picture wait), encode, Base64.
for (const scale of [1, 2, 4]) {
  const runs = [];
  for (let i = 0; i < (scale === 4 ? 5 : 10); i++) {
    runs.push(await page.evaluate(async scale => {
      state.scale = scale;
      const c = document.createElement('canvas');
      const t0 = performance.now();
      paintArt(c, scale); await spritesReady(); paintArt(c, scale); drawNotes(c, state.notes, -1);
      const t1 = performance.now();
      const url = c.toDataURL('image/png');
      const t2 = performance.now();
      base64(url);
      const t3 = performance.now();
      return [t1 - t0, t2 - t1, t3 - t2, t3 - t0];
    }, scale));
  }
  for (const [k, name] of ['render', 'PNG encode', 'base64', 'total'].entries()) row(`export ${scale}x PNG: ${name}`, stats(runs.map(r => r[k])));
}

// The video: frames drawn first, then five seconds of recording.
const video = await recordVideo(page);
console.log(`video: 33 frames drawn in ${video.frames.toFixed(0)} ms, total ${video.total.toFixed(0)} ms, ${(video.bytes / 1e6).toFixed(2)} MB (${video.status})`);

await page.context().close();
await env.close();
