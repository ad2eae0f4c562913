// The editor's figures as the screen shows them, in any engine showing the editor page in a window on the X
// server the probe watches (the program, or Debian's Chromium). See screen.mjs for the method.
import { installMarks, locate, shownMarks, takeMarks, sleep, median, quantile } from './screen.mjs';

const MOVE_EVERY = 16; // ms between pointer moves, about a 60 Hz mouse
const DRAG_MOVES = 250;

const NOTES = [{ type: 'arrow', x1: 0.1, y1: 0.1, x2: 0.4, y2: 0.4, color: '#FFD23F' }, { type: 'zoom', x1: 0.5, y1: 0.5, x2: 0.6, y2: 0.6, color: '#FFD23F' }];
export const PHONES = { device: 'iphone', count: 3, scene: 'biurko', W: 1600, H: 1100, tilt: 30, pad: 8, title: 'Nowość w apce', notes: NOTES };
export const MACBOOKS = { device: 'macbook', count: 3, scene: '', W: 1600, H: 1100, tilt: 40, pad: 8, title: '', bg: 2 };

export async function shotPicture(page) {
  await page.evaluate(async () => {
    await document.fonts.load('700 60px Unbounded', 'Zażółć');
    const c = newCanvas(1920, 1080), x = c.getContext('2d');
    for (let i = 0; i < 40; i++) { x.fillStyle = `hsl(${i * 9},70%,50%)`; x.fillRect(i * 48, 0, 48, 1080); }
    x.fillStyle = '#fff'; x.font = '40px sans-serif';
    for (let i = 0; i < 20; i++) x.fillText('Tesvo benchmark: tabela, wiersz ' + i, 100, 60 + i * 50);
    window.__benchShot = await loadImage(c.toDataURL('image/png'));
  });
}

export async function setup(page, patch) {
  await page.evaluate(async patch => {
    const img = window.__benchShot;
    state.shots = [img, img, img];
    Object.assign(state.s, patch);
    state.notes = patch.notes || [];
    sync();
    paintArt(document.createElement('canvas'), 1);
    await spritesReady();
    draw();
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  }, patch);
  await sleep(400);
}

const rectOf = (page, selector) => page.evaluate(sel => {
  const el = document.querySelector(sel);
  // The middle of the panel: its lower edge lies under the fixed export buttons.
  el.scrollIntoView({ block: 'center' });
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
}, selector);

// Each move's time to the first shown paint that had seen it, and the paints shown per second while moving.
export function dragFigures(path, moves, shown, d) {
  const index = [];
  let from = 0;
  for (const m of shown) {
    const sx = m.x + d.dx, sy = m.y + d.dy;
    let found = -1;
    for (let j = from; j < path.length; j++) if (Math.round(path[j][0]) === sx && Math.round(path[j][1]) === sy) { found = j; break; }
    index.push(found);
    if (found >= 0) from = found;
  }
  const lat = [];
  for (const [t, i] of moves) {
    const j = shown.findIndex((m, k) => index[k] >= i && m.t >= t);
    if (j >= 0) lat.push(shown[j].t - t);
  }
  const t0 = moves[0][0], t1 = moves[moves.length - 1][0];
  const frames = shown.filter(m => m.t >= t0 && m.t <= t1).length;
  return { fps: frames / ((t1 - t0) / 1000), median: median(lat), p90: quantile(lat, 0.9), n: lat.length };
}

// A real drag of the tilt slider's thumb: a sweep that stays within the slider's range and gives each move a
// value of its own.
export async function tiltDrag(page, probe, d, runs) {
  const r = await rectOf(page, '#tilt');
  const y = r.y + r.h / 2 + d.dy;
  // Where values sit on the screen: two presses, read back from the slider.
  const valueAt = async x => { await probe.click(x, y); await sleep(250); return page.evaluate(() => Number($('tilt').value)); };
  const xa = r.x + d.dx + r.w * 0.2, xb = r.x + d.dx + r.w * 0.8;
  const va = await valueAt(xa), vb = await valueAt(xb);
  const perValue = (xb - xa) / (vb - va);
  const xOf = v => xa + (v - va) * perValue + perValue / 4;
  const { min, max } = await page.evaluate(() => ({ min: Number($('tilt').min), max: Number($('tilt').max) }));
  const lo = min + 2, hi = max - 2, span = hi - lo;
  const values = Array.from({ length: DRAG_MOVES + 1 }, (_, i) => { const p = i % (2 * span); return lo + (p <= span ? p : 2 * span - p); });
  const out = [];
  for (let run = 0; run < runs; run++) {
    await setup(page, { tilt: values[0] });
    await takeMarks(page);
    const path = values.map(v => [xOf(v), y]);
    await probe.watch(...d.watch);
    const moves = await probe.drag(MOVE_EVERY, path);
    await sleep(800);
    probe.unwatch();
    const marks = await takeMarks(page);
    const f = dragFigures(path, moves, shownMarks(marks, probe.changes), d);
    out.push(f);
  }
  return out;
}

async function clickFigures(page, probe, d, targets, settle = 700) {
  const lat = [];
  await probe.watch(...d.watch);
  await takeMarks(page);
  const base = await page.evaluate(() => window.__pointer.clicks);
  const times = [];
  for (const [x, y] of targets) { times.push(await probe.click(x, y)); await sleep(settle); }
  probe.unwatch();
  const shown = shownMarks(await takeMarks(page), probe.changes);
  times.forEach((t, i) => {
    const mine = shown.filter(m => m.clicks - base === i + 1);
    if (mine.length) lat.push(mine[mine.length - 1].t - t);
  });
  return lat;
}

const centre = (r, d) => [r.x + r.w / 2 + d.dx, r.y + r.h / 2 + d.dy];
const buttonIn = (page, list, label) => page.evaluate(([list, label]) => {
  const b = [...document.getElementById(list).querySelectorAll('button')].find(e => e.textContent.trim() === label || e.textContent.includes(label));
  b.scrollIntoView({ block: 'center', inline: 'nearest' });
  const r = b.getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
}, [list, label]);

// Press on a button, then the status line's arrival on the screen and the longest the screen went without a new
// frame meanwhile (a frame loop marks the canvas every frame).
export async function exportFigures(page, probe, d, canvasId, buttonSel, runs, prepare) {
  const times = [], gaps = [];
  const button = centre(await rectOf(page, buttonSel), d);
  for (let i = 0; i < runs; i++) {
    await page.evaluate(prepare);
    await sleep(300);
    await probe.watch(...d.watch);
    const status0 = await page.evaluate(id => {
      const c = document.getElementById(id);
      window.__beating = true;
      const beat = () => { if (!window.__beating) return; window.__paintMark(c); requestAnimationFrame(beat); };
      requestAnimationFrame(beat);
      return window.__pointer.status;
    }, canvasId);
    await sleep(300);
    await takeMarks(page);
    const t0 = await probe.click(...button);
    const deadline = Date.now() + 60000;
    while (await page.evaluate(s => window.__pointer.status === s, status0) && Date.now() < deadline) await sleep(20);
    await sleep(400);
    await page.evaluate(() => { window.__beating = false; });
    probe.unwatch();
    const shown = shownMarks(await takeMarks(page), probe.changes);
    const at = shown.find(m => m.status > status0);
    if (!at) continue;
    times.push(at.t - t0);
    let gap = 0, last = t0;
    for (const [t] of probe.changes) if (t > t0 && t <= at.t) { gap = Math.max(gap, t - last); last = t; }
    gaps.push(gap);
  }
  return { times, gaps };
}

// All editor figures of one engine: [name, value, unit] rows. `runs` is the number of drags (and exports);
// `only`, when given, the groups measured: 'drag', 'switch', 'save', 'thumbs'.
export async function screenFigures(page, probe, { runs = 3, switches = 16, only = null } = {}) {
  const rows = [];
  const wanted = group => !only || only.includes(group);
  await shotPicture(page);
  await installMarks(page);
  await setup(page, PHONES);
  const d = await locate(page, probe, 'canvas');
  rows.d = d;

  const drags = async (name, patch) => {
    await setup(page, patch);
    const f = await tiltDrag(page, probe, d, runs);
    rows.push([`${name}: frames shown / s`, median(f.map(x => x.fps)), '/s']);
    rows.push([`${name}: move → screen, median`, median(f.map(x => x.median)), 'ms']);
    rows.push([`${name}: move → screen, p90`, median(f.map(x => x.p90)), 'ms']);
  };
  if (wanted('drag')) {
    await drags('tilt drag, 3 iPhones on "biurko"', PHONES);
    await drags('tilt drag, 3 MacBooks fanned', MACBOOKS);
  }
  if (wanted('switch')) await switchFigures(page, probe, d, rows, switches);
  if (wanted('save')) await saveFigures(page, probe, rows, runs);
  if (wanted('thumbs')) await thumbFigures(page, probe, rows, runs);
  return rows;
}

async function switchFigures(page, probe, d, rows, switches) {

  // Templates of one size, so the canvas stays where the probe looks.
  const names = ['Premiera', 'MacBook', 'Monitor', 'Okno'];
  const tButtons = [];
  for (const n of names) tButtons.push(centre(await buttonIn(page, 'templates', n), d));
  const tTargets = Array.from({ length: switches }, (_, i) => tButtons[(i + 1) % tButtons.length]);
  await probe.click(...tButtons[0]);
  await sleep(700);
  const dt = await locate(page, probe, 'canvas');
  rows.push(['template switch, click → screen', median(await clickFigures(page, probe, dt, tTargets)), 'ms']);
  await setup(page, MACBOOKS);
  const dd = await locate(page, probe, 'canvas');
  const dButtons = [centre(await buttonIn(page, 'devices', 'iPhone'), dd), centre(await buttonIn(page, 'devices', 'MacBook'), dd)];
  const dTargets = Array.from({ length: switches }, (_, i) => dButtons[i % 2]);
  rows.push(['device switch, click → screen', median(await clickFigures(page, probe, dd, dTargets)), 'ms']);
}

async function saveFigures(page, probe, rows, runs) {
  await setup(page, PHONES);
  const de = await locate(page, probe, 'canvas');
  for (const scale of [2, 4]) {
    const f = await exportFigures(page, probe, de, 'canvas', '#save', runs, `state.scale = ${scale}; state.format = 'png'; status('');`);
    rows.push([`"Zapisz" ${scale}x → status line`, median(f.times), 'ms']);
    rows.push([`"Zapisz" ${scale}x: longest frame gap`, median(f.gaps), 'ms']);
  }
}

async function thumbFigures(page, probe, rows, runs) {
  // The thumbnail editor: 1280x720, twelve layers, a picture layer dragged.
  await page.evaluate(() => document.querySelector('#editor [data-mode="thumbs"]').click());
  await page.waitForFunction(() => document.querySelectorAll('#tPresets canvas').length === 10);
  await thumbDocument(page);
  await sleep(500);
  const t = await locate(page, probe, 'tCanvas');
  const k = t.rect.w / 1280;
  const f = [];
  for (let run = 0; run < runs; run++) {
    await page.evaluate(() => { thumbsProbe.doc.layers[1].x = 420; thumbsProbe.doc.layers[1].y = 380; });
    await page.evaluate(() => document.querySelector('#tTools [data-tool="move"]')?.click());
    await sleep(300);
    const path = Array.from({ length: DRAG_MOVES + 1 }, (_, i) => [
      t.rect.x + t.dx + (420 + 150 * Math.sin(i / 40)) * k, t.rect.y + t.dy + (380 + 40 * Math.sin(i / 7)) * k]);
    await takeMarks(page);
    await probe.watch(...t.watch);
    const moves = await probe.drag(MOVE_EVERY, path);
    await sleep(800);
    probe.unwatch();
    f.push(dragFigures(path.map(([x, y]) => [Math.round(x), Math.round(y)]), moves, shownMarks(await takeMarks(page), probe.changes), t));
    const gaps = [];
    let last = moves[0][0];
    for (const [tt] of probe.changes) if (tt > moves[0][0] && tt <= moves[moves.length - 1][0]) { gaps.push(tt - last); last = tt; }
    f[f.length - 1].gap = Math.max(0, ...gaps);
  }
  rows.push(['thumbnails, picture layer drag: frames shown / s', median(f.map(x => x.fps)), '/s']);
  rows.push(['thumbnails, picture layer drag: move → screen', median(f.map(x => x.median)), 'ms']);
  rows.push(['thumbnails, picture layer drag: worst gap', median(f.map(x => x.gap)), 'ms']);
  const e = await exportFigures(page, probe, t, 'tCanvas', '#tPng', runs, "$('tStatus').textContent = '';");
  rows.push(['thumbnail export 1920x1080 → status line', median(e.times), 'ms']);
}

export async function thumbDocument(page) {
  await page.evaluate(async () => {
    const P = thumbsProbe;
    const picture = (w, h, hue) => {
      // Kept in the page's memory, as the editor keeps the pictures it is given.
      const c = newCanvas(w, h), x = c.getContext('2d', { willReadFrequently: true });
      for (let i = 0; i < 30; i++) { x.fillStyle = `hsl(${hue + i * 7},70%,${30 + i}%)`; x.fillRect(i * w / 30, 0, w / 30 + 1, h); }
      x.fillStyle = '#fff'; x.font = '90px sans-serif'; x.fillText('Tesvo', w * 0.2, h * 0.5);
      return c;
    };
    const paint = newCanvas(1280, 720), g = paint.getContext('2d');
    g.strokeStyle = '#FFD23F'; g.lineWidth = 24; g.lineCap = 'round';
    g.beginPath(); for (let i = 0; i < 40; i++) g.lineTo(100 + i * 25, 500 + Math.sin(i / 3) * 80); g.stroke();
    P.doc.w = 1280; P.doc.h = 720;
    P.doc.layers.splice(0, P.doc.layers.length,
      P.bgLayer('#2B1B52', '#6C4BF4', 'rays'),
      P.pictureLayer('a', picture(1600, 1000, 0), { x: 420, y: 380, scale: 0.45, shadow: 40, bright: 110, contrast: 120, sat: 140 }),
      P.pictureLayer('b', picture(1200, 1200, 180), { x: 960, y: 420, scale: 0.4, rot: 6, shadow: 40, blur: 2, sat: 60 }),
      P.textLayer('EPICKA\nAKCJA!', { x: 430, y: 220, size: 122, stroke: 16, glow: 40, rot: -5 }),
      P.textLayer('odcinek 12', { x: 640, y: 650, size: 60, font: 'Space Grotesk' }),
      P.sticker('burst', { x: 1050, y: 540, size: 240, color: '#FFD23F' }),
      P.sticker('🔥', { x: 1050, y: 540, size: 160, color: '#FFFFFF' }),
      P.sticker('badge', { x: 200, y: 640, size: 200, color: '#C8321B' }),
      P.sticker('arrow', { x: 760, y: 200, size: 180, color: '#FFFFFF' }),
      P.sticker('star', { x: 1180, y: 90, size: 120, color: '#FFD23F' }),
      P.sticker('circle', { x: 880, y: 560, size: 150, color: '#2FBF71' }),
      Object.assign(P.pictureLayer('Rysunek', paint), { type: 'paint' }));
    P.ui.sel = P.doc.layers[1].id;
    P.ui.tool = 'move';
    $('tLayers').querySelector('.name').click();
    await document.fonts.ready;
  });
}
