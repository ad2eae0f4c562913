// Renderer: drawing primitives, backgrounds, devices, composition and annotations.
// Every length of the graphic is a multiple of u = min(W, H) / 1000 of the canvas being drawn.
/* global DEVICE3D */

const ownKey = (o, k) => o != null && Object.prototype.hasOwnProperty.call(o, k);

// A picture that can be drawn: loaded with pixels (a failed <img> makes drawImage throw), or a canvas.
function drawable(img) {
  if (!img) return false;
  if (typeof HTMLImageElement !== 'undefined' && img instanceof HTMLImageElement) return img.complete && img.naturalWidth > 0;
  return img.width > 0 && img.height > 0;
}
const pictureWidth = img => img.naturalWidth || img.width || 0;
const pictureHeight = img => img.naturalHeight || img.height || 0;

// ---------- render cache ----------

// A cache that forgets its least recently used entries once their weight passes limit (it always keeps the
// newest); evict is told of each entry it forgets.
function lruCache(limit, weight = () => 1, evict = () => {}) {
  const map = new Map();
  let total = 0;
  const forget = key => {
    const gone = map.get(key);
    map.delete(key);
    total -= weight(gone);
    evict(gone);
  };
  const cache = {
    has: key => map.has(key),
    // The entry under key, now the most recently used, or undefined.
    peek(key) {
      const hit = map.get(key);
      if (hit !== undefined) {
        map.delete(key);
        map.set(key, hit);
      }
      return hit;
    },
    put(key, value) {
      // A value put again under its key is replaced, not evicted.
      if (map.has(key)) total -= weight(map.get(key));
      map.delete(key);
      map.set(key, value);
      total += weight(value);
      while (total > limit && map.size > 1) forget(map.keys().next().value);
    },
    // The entry under key, made and kept when there is none.
    get(key, make) {
      let hit = cache.peek(key);
      if (hit === undefined) cache.put(key, hit = make());
      return hit;
    },
    delete(key) { if (map.has(key)) forget(key); },
    // Forgets every entry that test picks.
    drop(test) {
      for (const [key, value] of [...map]) if (test(value)) forget(key);
    },
    clear() { cache.drop(() => true); },
  };
  return cache;
}

const canvasPixels = c => c.width * c.height;

// Everything the renderer keeps from one drawing for the next, in one place. Pictures kept by kind and key share
// one budget in pixels and go least recently used first; a memo hangs on the picture it was derived from and goes
// with it; a web font's arrival forgets what was lettered before it. Pictures are never changed in place, so
// their identity (a number the cache gives each) is their key.
const RENDER_CACHE_PIXELS = 96e6;
const renderCache = (() => {
  const kept = lruCache(RENDER_CACHE_PIXELS, entry => entry.pixels, entry => entry.dispose && entry.dispose(entry.value));
  // The newest keys of the kinds kept by count as well as by pixels.
  const counted = new Map();
  let memos = new Map(), ids = new WeakMap(), nextId = 1, drawings = 0;
  const name = (kind, key) => `${kind}|${key}`;
  const cache = {
    // What is kept under kind and key, now the most recently used, or undefined.
    peek: (kind, key) => { const hit = kept.peek(name(kind, key)); return hit && hit.value; },
    // Keeps value under kind and key. pixels: its weight (a canvas's own by default); lettered: drawn with the
    // web fonts; dispose: told when it is forgotten; most: how many entries of this kind to keep at most.
    put(kind, key, value, { pixels = canvasPixels(value), lettered = false, dispose = null, most = 0 } = {}) {
      kept.put(name(kind, key), { kind, value, pixels, lettered, dispose });
      if (!most) return;
      const keys = counted.get(kind) || [];
      counted.set(kind, keys);
      const at = keys.indexOf(key);
      if (at >= 0) keys.splice(at, 1);
      keys.push(key);
      while (keys.length > most) kept.delete(name(kind, keys.shift()));
    },
    // What is kept under kind and key, made by make() and kept when there is none.
    get(kind, key, make, options) {
      let hit = cache.peek(kind, key);
      if (hit === undefined) cache.put(kind, key, hit = make(), options);
      return hit;
    },
    // A memo of this kind on a picture: it lives as long as the picture does.
    memo: (kind, owner) => { const m = memos.get(kind); return m ? m.get(owner) : undefined; },
    setMemo(kind, owner, value) {
      if (!memos.has(kind)) memos.set(kind, new WeakMap());
      memos.get(kind).set(owner, value);
    },
    // The number that stands for a picture in keys (0 for none).
    id(picture) {
      if (!picture) return 0;
      if (!ids.has(picture)) ids.set(picture, nextId++);
      return ids.get(picture);
    },
    // A number for each drawing, so that one drawing can tell its own entries from earlier ones.
    nextDrawing: () => ++drawings,
    // Decoded pixels of a picture brought in: the engine keeps decoded pictures only up to a small total and
    // decodes a larger one (a 4K screenshot) again on every draw, tens of ms per repaint, each pointer move of a
    // pan or of the region overlay. A picture keeps its pixels while it is among the newest in use.
    keepPixels(img, bitmap) {
      if (kept.has(name('decoded', cache.id(img)))) bitmap.close();
      else cache.put('decoded', cache.id(img), bitmap, { dispose: b => b.close() });
    },
    // What to hand drawImage for a picture: its kept pixels where there are any.
    pixels: img => cache.peek('decoded', cache.id(img)) || img,
    fontsArrived() { kept.drop(entry => entry.lettered); },
    // Forgets everything drawn, keeping the decoded pixels of the pictures brought in.
    forgetDrawn() {
      kept.drop(entry => entry.kind !== 'decoded');
      counted.clear();
      memos = new Map();
    },
    // Forgets everything, or everything of one kind.
    clear(kind) {
      if (kind !== undefined) {
        kept.drop(entry => entry.kind === kind);
        counted.delete(kind);
        memos.delete(kind);
        return;
      }
      kept.clear();
      counted.clear();
      memos = new Map();
    },
  };
  return cache;
})();
// The placeholder screens, the labels and the badges are lettered in the web fonts.
if (document.fonts && document.fonts.addEventListener) document.fonts.addEventListener('loadingdone', () => renderCache.fontsArrived());

const pixels = img => renderCache.pixels(img);
const pictureKey = img => renderCache.id(img);

// What a drawing may do, by its pass: keep its whole-canvas layers for the next repaint (the preview, and the
// video's frames, repaint one graphic at one size), and stand in for its slowest parts with drafts while a slider
// is dragged. An export does neither: its layers are large and seldom drawn twice.
const PASSES = { preview: { keeps: true, drafts: false }, draft: { keeps: true, drafts: true }, export: { keeps: false, drafts: false } };

// One drawing's pass and what it learns: which parts it drafted, which pictures it asked for that have not come.
// `devices`: a map that keeps the device canvases of this drawing for the next band of the same picture, of
// which at most `newDevices` are made by this drawing (the others are left out and counted as `deferred`).
function renderJob(pass, devices = null, newDevices = Infinity) {
  const rule = PASSES[ownKey(PASSES, pass) ? pass : 'export'];
  const drafted = new Set(), waiting = new Set();
  let deferred = 0;
  return {
    keeps: rule.keeps,
    drafts: rule.drafts,
    devices,
    // Whether one more device may be made now; counted when not.
    mayMake() {
      if (newDevices > 0) { newDevices--; return true; }
      deferred++;
      return false;
    },
    drawing: renderCache.nextDrawing(),
    // The picture, noted as awaited while it has not loaded or failed.
    need(img) {
      if (img && !img.complete) waiting.add(img);
      return img;
    },
    draft(part) { drafted.add(part); },
    result: () => ({ drafted: [...drafted], waiting: [...waiting], deferred }),
  };
}

// ---------- primitives ----------

// Set while the editor's first picture is painted on the CPU (`firstPicture` in app.js).
let cpuCanvases = false;

// `cpu`: a canvas kept on the CPU whatever the road, for the blurs (see blurredSilhouette).
function newCanvas(w, h, cpu = false) {
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.round(w) || 0);
  c.height = Math.max(1, Math.round(h) || 0);
  if (cpuCanvases || cpu) c.getContext('2d', { willReadFrequently: true });
  return c;
}

function roundPath(ctx, x, y, w, h, r) {
  r = Math.max(0, Math.min(r, w / 2, h / 2)) || 0;
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

function fillRound(ctx, x, y, w, h, r, color) {
  ctx.fillStyle = color;
  roundPath(ctx, x, y, w, h, r);
  ctx.fill();
}

function cover(ctx, img, x, y, w, h, fill = true, ox = 0.5, oy = 0.5) {
  if (!drawable(img)) return;
  const iw = pictureWidth(img), ih = pictureHeight(img);
  const k = (fill ? Math.max : Math.min)(w / iw, h / ih);
  const dw = iw * k, dh = ih * k;
  ctx.drawImage(pixels(img), x + (w - dw) * ox, y + (h - dh) * oy, dw, dh);
}

function drawScreen(ctx, img, x, y, w, h, r, s) {
  s = s || {};
  ctx.save();
  roundPath(ctx, x, y, w, h, r);
  ctx.clip();
  ctx.fillStyle = img ? '#17110F' : '#F3E7E0';
  ctx.fillRect(x, y, w, h);
  if (img) {
    cover(ctx, img, x, y, w, h, s.fill, s.ox, s.oy);
  } else {
    ctx.fillStyle = '#B99F93';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.font = `600 ${Math.max(10, 0.09 * Math.min(w, h))}px Unbounded, sans-serif`;
    ctx.fillText('Twój screen', x + w / 2, y + h / 2);
  }
  ctx.restore();
}

function fitBox(area, ratio) {
  const w = Math.min(area.w, area.h * ratio), h = w / ratio;
  return { x: area.x + (area.w - w) / 2, y: area.y + (area.h - h) / 2, w, h };
}

// ---------- backgrounds ----------

const BACKGROUNDS = [
  { base: '#C8321B' },
  { base: '#D8432A', mesh: [['#FF9A62', 0.15, 0.15], ['#8E1F6B', 0.85, 0.8]] },
  { base: '#1F4D5A', mesh: [['#9BE7D8', 0.75, 0.15], ['#0E2A3A', 0.15, 0.9]] },
  { base: '#F08A5D', mesh: [['#F7C948', 0.25, 0.85], ['#E8436B', 0.85, 0.15]] },
  { base: '#2B1B52', mesh: [['#6C4BF4', 0.2, 0.2], ['#E8436B', 0.9, 0.9]] },
  { base: '#EDE7FF', mesh: [['#FFD9C7', 0.15, 0.2], ['#C9ECDD', 0.85, 0.85]], light: true },
  { base: '#2A120C' },
  { base: '#F6E3D3', light: true },
  { base: '#FFFFFF', light: true },
  { base: '#101540', mesh: [['#2F4FD0', 0.2, 0.1]] },
  { base: '#1F4D3A' },
  { base: '#0D0B0B', mesh: [['#C8321B', 0.5, 1.05]] },
  { base: '#FFF3EC', pattern: 'stripes', light: true },
  { base: '#FFF3EC', pattern: 'dots', light: true },
  { base: '#1A1210', pattern: 'grid' },
  { base: '#C8321B', pattern: 'dots' },
  { base: '#E8603C', mesh: [['#8E1F3D', 0.9, 0.9]], pattern: 'noise' },
  { base: '#3A2A24', shot: true },
];

// Made on first use and kept, so preview, exports and video frames share one grain.
function makeNoiseTile() {
  const tile = newCanvas(160, 160);
  const t = tile.getContext('2d');
  for (let y = 0; y < 160; y += 2) {
    for (let x = 0; x < 160; x += 2) {
      t.fillStyle = Math.random() > 0.5 ? '#ffffff18' : '#00000018';
      t.fillRect(x, y, 2, 2);
    }
  }
  return tile;
}

function drawBackground(ctx, W, H, s, shot, bgImage) {
  const u = Math.min(W, H) / 1000;
  if (bgImage) {
    cover(ctx, bgImage, 0, 0, W, H, true, 0.5, 0.5);
    return;
  }
  const row = BACKGROUNDS[(s || {}).bg] || BACKGROUNDS[0];
  ctx.fillStyle = row.base;
  ctx.fillRect(0, 0, W, H);
  if (row.shot && drawable(shot)) {
    drawBlurredShot(ctx, W, H, u, shot);
    ctx.fillStyle = '#1405022e';
    ctx.fillRect(0, 0, W, H);
  }
  drawGlows(ctx, W, H, row.mesh || []);
  // A zero-sized canvas has u = 0: the pattern loops below would never end.
  if (!row.pattern || !(u > 0)) return;
  const ink = row.light ? '#2A120C14' : '#ffffff1c';
  const gap = 56 * u;
  if (row.pattern === 'stripes') {
    ctx.beginPath();
    for (let x = -H; x < W; x += gap) { ctx.moveTo(x, H); ctx.lineTo(x + H, 0); }
    ctx.lineWidth = 20 * u;
    ctx.strokeStyle = ink;
    ctx.stroke();
  } else if (row.pattern === 'grid') {
    ctx.beginPath();
    for (let x = gap / 2; x < W; x += gap) { ctx.moveTo(x, 0); ctx.lineTo(x, H); }
    for (let y = gap / 2; y < H; y += gap) { ctx.moveTo(0, y); ctx.lineTo(W, y); }
    ctx.lineWidth = 2 * u;
    ctx.strokeStyle = ink;
    ctx.stroke();
  } else if (row.pattern === 'dots') {
    ctx.beginPath();
    for (let y = 18 * u; y < H; y += 36 * u) {
      for (let x = 18 * u; x < W; x += 36 * u) { ctx.moveTo(x + 4 * u, y); ctx.arc(x, y, 4 * u, 0, 2 * Math.PI); }
    }
    ctx.fillStyle = ink;
    ctx.fill();
  } else if (row.pattern === 'noise') {
    const noiseTile = renderCache.get('noise', '', makeNoiseTile);
    // Laid 1:1: "high" smoothing would sample every pixel with a cubic filter (nearly a second over a preview in
    // the program's engine) and soften the cells; bilinear at whole pixels copies them exactly.
    const quality = ctx.imageSmoothingQuality;
    ctx.imageSmoothingQuality = 'low';
    ctx.fillStyle = ctx.createPattern(noiseTile, 'repeat');
    ctx.fillRect(0, 0, W, H);
    ctx.imageSmoothingQuality = quality;
  }
}

// How many times smaller, at most `most`, a blur of this sigma can be made and scaled up. The engine's blur
// works in whole pixels: at a sigma below about 8 its Gaussian strays by more than a few levels of 255 from the
// one asked for.
const blurReduction = (sigma, most) => Math.max(1, Math.min(most, Math.floor(sigma / 8)));

// The screenshot blurred by 50 u behind everything: a blur this wide keeps no detail that a smaller copy would
// lose, and over the full canvas it costs a quarter of a second in the program's engine (seconds at 4x). It is
// made at up to an eighth of the size and scaled up.
function drawBlurredShot(ctx, W, H, u, shot) {
  const sigma = 50 * u, f = blurReduction(sigma, 8);
  const paint = (g, blur) => {
    g.filter = `blur(${blur}px) saturate(1.5)`;
    cover(g, shot, -150 * u, -150 * u, W + 300 * u, H + 300 * u, true, 0.5, 0.5);
    g.filter = 'none';
  };
  if (f === 1) {
    paint(ctx, sigma);
    return;
  }
  drawReduced(ctx, W, H, f, (g, k) => {
    g.imageSmoothingQuality = 'high';
    paint(g, sigma * k);
  }, true);
}

// A gradient costs per pixel (in the program's own engine about 70 ns, a tenth of a second for one glow over
// a preview), and a glow changes by well under a level of 255 across a few pixels: over a large canvas the
// glows are drawn together at a quarter of the size and laid over the base scaled up, in one draw.
const GLOW_REDUCE_PIXELS = 250e3;

function drawGlows(ctx, W, H, mesh) {
  if (!mesh.length) return;
  const paint = g => {
    for (const [color, gx, gy] of mesh) {
      const glow = g.createRadialGradient(gx * W, gy * H, 0, gx * W, gy * H, 0.65 * Math.max(W, H));
      glow.addColorStop(0, color);
      glow.addColorStop(1, color + '00');
      g.fillStyle = glow;
      g.fillRect(0, 0, W, H);
    }
  };
  if (W * H > GLOW_REDUCE_PIXELS) drawReduced(ctx, W, H, 4, paint);
  else paint(ctx);
}

// paint(g, k) draws in ctx's W x H units onto a layer 1/f of the size (k layer pixels to a unit), which is then
// laid over ctx scaled up, bilinear: for pictures with no detail that the smaller size could lose.
function drawReduced(ctx, W, H, f, paint, cpu = false) {
  const layer = newCanvas(Math.ceil(W / f), Math.ceil(H / f), cpu), g = layer.getContext('2d');
  g.scale(layer.width / W, layer.height / H);
  paint(g, layer.width / W);
  const quality = ctx.imageSmoothingQuality, smooth = ctx.imageSmoothingEnabled;
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'low';
  ctx.drawImage(layer, 0, 0, W, H);
  ctx.imageSmoothingEnabled = smooth;
  ctx.imageSmoothingQuality = quality;
}

function wrapText(ctx, text, max) {
  const lines = [];
  for (const paragraph of String(text).split('\n')) {
    let line = '';
    for (const word of paragraph.split(/\s+/)) {
      const candidate = line ? line + ' ' + word : word;
      if (line && ctx.measureText(candidate).width > max) {
        lines.push(line);
        line = word;
      } else {
        line = candidate;
      }
    }
    lines.push(line);
  }
  return lines;
}

// ---------- pictures and 3D renders ----------

const sprites = {};

function asset(src) {
  if (ownKey(sprites, src)) return sprites[src];
  const img = new Image();
  // Listeners, not onload: a caller that sets its own handler must not keep `ready` from settling.
  img.ready = new Promise(resolve => {
    img.addEventListener('load', () => resolve(), { once: true });
    img.addEventListener('error', () => resolve(), { once: true });
  });
  img.src = src;
  sprites[src] = img;
  return img;
}

function sprite(type, yaw) {
  return asset(`devices/${type}_${Math.round(yaw)}.webp`);
}

function spritesReady() {
  return Promise.all(Object.values(sprites).map(img => img.ready)).then(() => undefined);
}

function has3d(type) {
  return typeof DEVICE3D !== 'undefined' && !!DEVICE3D && ownKey(DEVICE3D, type);
}

function nearest(type, yaw) {
  const yaws = Object.keys(DEVICE3D[type]).map(Number);
  const order = [...yaws.filter(a => a >= 0).sort((a, b) => a - b), ...yaws.filter(a => a < 0).sort((a, b) => a - b)];
  let best = order[0];
  for (const a of order) if (Math.abs(a - yaw) < Math.abs(best - yaw)) best = a;
  return best;
}

// The box at yaw 0: its aspect is the device's aspect in every layout.
function frontBox(type) {
  const poses = DEVICE3D[type];
  return (poses['0'] || poses[String(nearest(type, 0))]).box;
}

const CORNERS = {
  watch: 0.25, tv: 0.002, handheld: 0.01, iphone: 0.147, android: 0.086, ipad: 0.035, macbook: 0.012, monitor: 0.003,
};

function device3d(type, yaw, k, img, s) {
  const poses = DEVICE3D[type];
  if (!ownKey(poses, String(yaw))) yaw = nearest(type, yaw);
  const pose = poses[String(yaw)];
  const render = sprite(type, yaw);
  const [bx, by, bw, bh] = pose.box;
  const canvas = newCanvas(bw * k, bh * k);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingQuality = 'high';
  ctx.scale(k, k);
  ctx.translate(-bx, -by);
  const [tl, tr, br, bl] = pose.quad;
  const width = Math.hypot(tr[0] - tl[0], tr[1] - tl[1]) / Math.cos(yaw * Math.PI / 180);
  const height = ((bl[1] - tl[1]) + (br[1] - tr[1])) / 2;
  // Above the render's own scale its frame can only be scaled up, but the screenshot has detail of its own:
  // its flat screen is made at the output's pixels, so text on it stays as sharp as the output allows.
  const detail = Math.max(1, k);
  warpScreen(ctx, flatScreen(type, width * detail, height * detail, img, s), pose.quad);
  if (drawable(render)) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(frameAt(render, pose.box, k), 0, 0);
  }
  return canvas;
}

// Kept under device3d, by everything that shapes their pixels: a turn to another yaw keeps the flat screen (its
// size moves by a pixel at most), and a repaint at the same size keeps each render's scaled frame: a WebP render
// of 2 MP is decoded again on every draw once the engine drops its pixels, and scaled to the preview with fresh
// mipmaps each time, which costs several times the warp itself. A flat screen is never drawn on after it is
// made ('still'), so a copy derived from one stays valid.
function flatScreen(type, width, height, img, s) {
  const key = [type, Math.round(width), Math.round(height), pictureKey(img), s.fill, s.ox, s.oy].join('|');
  return renderCache.get('flat', key, () => {
    // The warp reads it back: kept on the CPU, that read is a copy, where a GPU canvas would cost far more.
    const flat = newCanvas(width, height);
    drawScreen(flat.getContext('2d', { willReadFrequently: true }), img, 0, 0, flat.width, flat.height, flat.width * (CORNERS[type] || 0), s);
    renderCache.setMemo('still', flat, true);
    return flat;
  }, { lettered: !img });
}

// The render's box at k canvas pixels per render pixel, as device3d lays it over the screen.
function frameAt(render, box, k) {
  const [bx, by, bw, bh] = box;
  return renderCache.get('frame', [pictureKey(render), box.join(','), k.toFixed(6)].join('|'), () => {
    const frame = newCanvas(bw * k, bh * k);
    const ctx = frame.getContext('2d');
    ctx.imageSmoothingQuality = 'high';
    ctx.scale(k, k);
    ctx.translate(-bx, -by);
    // A GPU canvas scales a picture element with "high" smoothing at about a second a render (the same
    // pixels from a canvas: milliseconds), so the render goes through a canvas of its own size first.
    const full = newCanvas(render.naturalWidth, render.naturalHeight);
    full.getContext('2d').drawImage(render, 0, 0);
    ctx.drawImage(full, 0, 0);
    return frame;
  });
}

function warpScreen(ctx, flat, quad) {
  if (warpPixels(ctx, flat, quad)) return;
  const [tl, tr, br, bl] = quad;
  const hl = bl[1] - tl[1], hr = br[1] - tr[1];
  const w = flat.width;
  // A plane turned about a vertical axis: equal steps on the flat screen shrink towards the far edge.
  const land = t => {
    const a = t * hl / ((1 - t) * hr + t * hl);
    return { x: tl[0] + a * (tr[0] - tl[0]), top: tl[1] + a * (tr[1] - tl[1]), height: hl + a * (hr - hl) };
  };
  const strips = [];
  let p = land(0);
  for (let i = 0; i < w; i += 2) {
    const sw = Math.min(2, w - i);
    const q = land((i + sw) / w);
    // One pixel above and below and 0.8 of overlap keep the background from showing along the frame.
    strips.push([i, sw, p.x, p.top - 1, q.x - p.x + 0.8, p.height + 2]);
    p = q;
  }
  drawStrips(ctx, flat, strips);
}

// The strips' turned plane, evaluated for every canvas pixel where the transform only scales and moves: a
// software canvas pays a fixed cost per drawing call (in the program's own engine about a quarter of a ms, a
// tenth of a second for a device's few hundred strips), while this reads the screen once and draws once.
// Each column samples the flat screen where the plane puts it, over the strips' extent (a render pixel of
// margin above and below, 0.8 of overlap at the far edge), with its covered share at the edges.
const WARP_PIXELS = 16e6;
function warpPixels(ctx, flat, quad) {
  const m = ctx.getTransform();
  if (m.b !== 0 || m.c !== 0 || !(m.a > 0 && m.d > 0)) return false;
  const at = ([x, y]) => [m.a * x + m.e, m.d * y + m.f];
  const [tl, tr, br, bl] = quad.map(at);
  const hl = bl[1] - tl[1], hr = br[1] - tr[1], span = tr[0] - tl[0];
  if (!(hl > 0 && hr > 0 && span > 0)) return false;
  const left = tl[0], right = tr[0] + 0.8 * m.a, margin = m.d;
  const X0 = Math.max(0, Math.floor(left)), X1 = Math.min(ctx.canvas.width, Math.ceil(right));
  const Y0 = Math.max(0, Math.floor(Math.min(tl[1], tr[1]) - margin));
  const Y1 = Math.min(ctx.canvas.height, Math.ceil(Math.max(bl[1], br[1]) + margin));
  if (X1 <= X0 || Y1 <= Y0) return true;
  if ((X1 - X0) * (Y1 - Y0) > WARP_PIXELS) return false;
  // The screen brought near the canvas's scale first, with the context's smoothing, as the strips would be.
  const src = scaledPixels(flat, Math.min(1, m.a), Math.min(1, m.d), ctx.imageSmoothingEnabled, ctx.imageSmoothingQuality);
  // Whole pixels as little-endian words (R in the low byte): a quarter of the loads and stores of the bytes.
  const sw = src.width, sh = src.height, sd = new Uint32Array(src.data.buffer);
  const out = new ImageData(X1 - X0, Y1 - Y0), od = new Uint32Array(out.data.buffer), ow = out.width;
  for (let X = X0; X < X1; X++) {
    const coverX = Math.min(1, right - X) - Math.max(0, left - X);
    if (coverX <= 0) continue;
    const a = Math.min(1, Math.max(0, (X + 0.5 - left) / span));
    const t = a * hr / (hl - a * (hl - hr));
    const top = tl[1] + a * (tr[1] - tl[1]), height = hl + a * (hr - hl);
    // Two neighbouring source columns (one when the screen is a single pixel wide) and their weights.
    const u = Math.min(sw - 1, Math.max(0, t * sw - 0.5)), ua = Math.floor(u), ub = Math.min(sw - 1, ua + 1);
    const wb = u - ua, wa = 1 - wb;
    const yTop = top - margin, yBottom = top + height + margin;
    const from = Math.max(Y0, Math.floor(yTop)), to = Math.min(Y1, Math.ceil(yBottom));
    const rows = sh / height;
    let o = (from - Y0) * ow + (X - X0);
    for (let Y = from; Y < to; Y++, o += ow) {
      let v = (Y + 0.5 - top) * rows - 0.5;
      if (v < 0) v = 0; else if (v > sh - 1) v = sh - 1;
      const va = v | 0, vb = va + 1 < sh ? va + 1 : va, fv = v - va;
      // Bilinear on premultiplied colour, so transparent corners do not darken their neighbours.
      const A = sd[va * sw + ua], B = sd[va * sw + ub], C = sd[vb * sw + ua], D = sd[vb * sw + ub];
      const w0 = (A >>> 24) * wa * (1 - fv), w1 = (B >>> 24) * wb * (1 - fv), w2 = (C >>> 24) * wa * fv, w3 = (D >>> 24) * wb * fv;
      const alpha = w0 + w1 + w2 + w3;
      if (!(alpha > 0)) continue;
      const inv = 1 / alpha;
      const r = ((A & 255) * w0 + (B & 255) * w1 + (C & 255) * w2 + (D & 255) * w3) * inv + 0.5;
      const g = ((A >>> 8 & 255) * w0 + (B >>> 8 & 255) * w1 + (C >>> 8 & 255) * w2 + (D >>> 8 & 255) * w3) * inv + 0.5;
      const b = ((A >>> 16 & 255) * w0 + (B >>> 16 & 255) * w1 + (C >>> 16 & 255) * w2 + (D >>> 16 & 255) * w3) * inv + 0.5;
      const opacity = alpha * coverX * Math.min(1, Y + 1 - yTop, yBottom - Y) + 0.5;
      od[o] = (r | 0) | (g | 0) << 8 | (b | 0) << 16 | (opacity | 0) << 24;
    }
  }
  // Written by the CPU: a canvas kept there takes the pixels as they are, and one draw carries them over.
  const patch = newCanvas(out.width, out.height);
  patch.getContext('2d', { willReadFrequently: true }).putImageData(out, 0, 0);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(patch, X0, Y0);
  ctx.restore();
  return true;
}

// The picture's pixels scaled by kx across and ky down; a still picture keeps its last scaled read.
function scaledPixels(src, kx, ky, smooth, quality) {
  const key = [kx, ky, smooth, quality].join('|');
  const still = renderCache.memo('still', src);
  const memo = still && renderCache.memo('scaled', src);
  if (memo && memo.key === key) return memo.pixels;
  // Made to be read: on a GPU canvas each read would wait for the GPU and copy back.
  const c = newCanvas(src.width * kx, src.height * ky), x = c.getContext('2d', { willReadFrequently: true });
  x.imageSmoothingEnabled = smooth && (kx !== 1 || ky !== 1);
  x.imageSmoothingQuality = quality;
  x.drawImage(src, 0, 0, c.width, c.height);
  const pixels = x.getImageData(0, 0, c.width, c.height);
  if (still) renderCache.setMemo('scaled', src, { key, pixels });
  return pixels;
}

// Draws vertical strips [sx, sw, x, y, width, height] of src (full height) in ctx's coordinates.
// A software rasteriser pays per scan line, and tall thin strips are all scan lines: where the transform
// allows, the strips are drawn transposed (as short wide bands) and the result turned back in one draw.
// Their sides are then put on whole pixels: side by side, the soft edges of thin strips would let
// the background through.
function drawStrips(ctx, src, strips) {
  const h = src.height;
  const m = ctx.getTransform();
  let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
  for (const [, , x, y, width, height] of strips) {
    x0 = Math.min(x0, m.a * x + m.e); x1 = Math.max(x1, m.a * (x + width) + m.e);
    y0 = Math.min(y0, m.d * y + m.f); y1 = Math.max(y1, m.d * (y + height) + m.f);
  }
  // Only the part that lands on the canvas needs a band.
  const X0 = Math.max(0, Math.floor(x0)), Y0 = Math.max(0, Math.floor(y0));
  const across = Math.min(ctx.canvas.width, Math.ceil(x1)) - X0, down = Math.min(ctx.canvas.height, Math.ceil(y1)) - Y0;
  if (m.b !== 0 || m.c !== 0 || !(m.a > 0 && m.d > 0) || !(across > 0 && down > 0) || across * down > 64e6) {
    for (const [sx, sw, x, y, width, height] of strips) ctx.drawImage(src, sx, 0, sw, h, x, y, width, height);
    return;
  }
  // The source goes in once, transposed and (when the strips shrink it) brought near the canvas's scale with
  // the context's smoothing; the strips then copy it at about 1:1, cheap at any smoothing setting.
  const kx = Math.min(1, m.a), ky = Math.min(1, m.d);
  const srcT = transposedCopy(src, kx, ky, ctx.imageSmoothingEnabled, ctx.imageSmoothingQuality);
  const band = newCanvas(down, across), b = band.getContext('2d');
  b.imageSmoothingEnabled = ctx.imageSmoothingEnabled;
  b.imageSmoothingQuality = kx < 1 || ky < 1 ? 'low' : ctx.imageSmoothingQuality;
  // Canvas point (X, Y) lies at band point (Y - Y0, X - X0).
  for (const [sx, sw, x, y, width, height] of strips) {
    const r0 = Math.round(m.a * x + m.e - X0), r1 = Math.max(r0 + 1, Math.round(m.a * (x + width) + m.e - X0));
    b.drawImage(srcT, 0, sx * kx, h * ky, sw * kx, m.d * y + m.f - Y0, r0, m.d * height, r1 - r0);
  }
  ctx.save();
  ctx.setTransform(0, 1, 1, 0, X0, Y0);
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(band, 0, 0);
  ctx.restore();
}

// The picture mirrored about its main diagonal, scaled by kx across and ky down before the turn.
function transposedCopy(src, kx, ky, smooth, quality) {
  const out = newCanvas(src.height * ky, src.width * kx), ctx = out.getContext('2d');
  ctx.imageSmoothingEnabled = smooth && (kx !== 1 || ky !== 1);
  ctx.imageSmoothingQuality = quality;
  ctx.setTransform(0, kx, ky, 0, 0, 0);
  ctx.drawImage(src, 0, 0);
  return out;
}

// ---------- flat devices ----------

const DEVICES = {
  screen: 'Sam screen',
  iphone: 'iPhone',
  android: 'Android',
  ipad: 'iPad',
  macbook: 'MacBook',
  monitor: 'Monitor',
  watch: 'Zegarek',
  tv: 'Telewizor',
  handheld: 'Konsolka',
  windows: 'Okno Windows',
  browser: 'Przeglądarka',
};

const RATIOS = { iphone: 0.488, android: 0.47, ipad: 0.74, macbook: 1.66, monitor: 1.4 };

// The flat drawings' look, one record a device. Lengths are fractions of the canvas's width w, or of its height
// h where the name ends in H; a phone's pill top counts in bezels, a frame's title bar parts in bars.
const FLAT_DEVICES = {
  iphone: { kind: 'phone', bezel: 0.032, outer: 0.17, pill: { x: 0.35, top: 1.8, w: 0.3, h: 0.085, r: 0.045 } },
  android: { kind: 'phone', bezel: 0.032, outer: 0.11, hole: { below: 0.055, r: 0.024 } },
  ipad: { kind: 'phone', bezel: 0.04, outer: 0.07 },
  macbook: {
    kind: 'laptop', bezel: 0.012, chin: 2.4, screenRadius: 0.008,
    lid: { x: 0.08, w: 0.84, hH: 0.94, r: 0.022 }, baseRadius: 0.016, notch: { x: 0.43, w: 0.14, ofBase: 0.42, r: 0.006 },
  },
  monitor: {
    kind: 'monitor', bezel: 0.012, screenRadius: 0.008, panel: { hH: 0.8, r: 0.018 },
    neck: { x: 0.44, w: 0.12, overlap: 2, gapH: 0.02 }, foot: { x: 0.32, yH: 0.965, w: 0.36, hH: 0.035, r: 0.01 },
  },
  windows: {
    kind: 'frame', bar: 0.04, page: '#F3F1F0',
    badge: { x: 0.4, y: 0.28, size: 0.44, r: 0.08 }, caption: { half: 0.14, at: [2.9, 1.8, 0.7], line: 0.035 },
  },
  browser: {
    kind: 'frame', bar: 0.04, page: '#FFFFFF',
    lights: { x: 0.55, step: 0.48, r: 0.14, colors: ['#E4574C', '#E9B23C', '#43A95C'] },
    address: { x: 0.18, y: 0.2, w: 0.64, h: 0.6, r: 0.18 },
  },
};
const FLAT_COLORS = {
  rim: '#8C8582', front: '#0D0B0B', base: '#B7B1AE', notch: '#8F8986', neck: '#A9A3A0', foot: '#C4BEBB',
  caption: '#3A302C', badge: '#C8321B', address: '#F1ECEA',
};
// The phones' front lies this far inside the rim.
const FLAT_RIM = 0.006;

function deviceCanvas(type, w, h, img, s) {
  s = s || {};
  const canvas = newCanvas(w, h);
  w = canvas.width;
  h = canvas.height;
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingQuality = 'high';
  const corner = ((+s.radius || 0) / 1000) * Math.min(w, h) * 1.6;
  const look = ownKey(FLAT_DEVICES, type) ? FLAT_DEVICES[type] : { kind: 'bare' };
  const c = FLAT_COLORS;
  if (look.kind === 'phone') {
    const bezel = look.bezel * w;
    const outer = look.outer * w;
    fillRound(ctx, 0, 0, w, h, outer, c.rim);
    fillRound(ctx, FLAT_RIM * w, FLAT_RIM * w, (1 - 2 * FLAT_RIM) * w, h - 2 * FLAT_RIM * w, outer, c.front);
    drawScreen(ctx, img, bezel, bezel, w - 2 * bezel, h - 2 * bezel, outer - bezel, s);
    const { pill, hole } = look;
    if (pill) fillRound(ctx, pill.x * w, pill.top * bezel, pill.w * w, pill.h * w, pill.r * w, c.front);
    if (hole) {
      ctx.fillStyle = c.front;
      ctx.beginPath();
      ctx.arc(w / 2, bezel + hole.below * w, hole.r * w, 0, 2 * Math.PI);
      ctx.fill();
    }
  } else if (look.kind === 'laptop') {
    const bezel = look.bezel * w;
    const { lid, notch } = look;
    fillRound(ctx, lid.x * w, 0, lid.w * w, lid.hH * h, lid.r * w, c.front);
    drawScreen(ctx, img, lid.x * w + bezel, bezel, lid.w * w - 2 * bezel, lid.hH * h - look.chin * bezel, look.screenRadius * w, s);
    fillRound(ctx, 0, lid.hH * h - 1, w, h - lid.hH * h + 1, look.baseRadius * w, c.base);
    fillRound(ctx, notch.x * w, lid.hH * h - 1, notch.w * w, notch.ofBase * (h - lid.hH * h), notch.r * w, c.notch);
  } else if (look.kind === 'monitor') {
    const bezel = look.bezel * w;
    const { panel, neck, foot } = look;
    ctx.fillStyle = c.neck;
    ctx.fillRect(neck.x * w, panel.hH * h - neck.overlap, neck.w * w, h - panel.hH * h - neck.gapH * h);
    fillRound(ctx, foot.x * w, foot.yH * h, foot.w * w, foot.hH * h, foot.r * w, c.foot);
    fillRound(ctx, 0, 0, w, panel.hH * h, panel.r * w, c.front);
    drawScreen(ctx, img, bezel, bezel, w - 2 * bezel, panel.hH * h - 2 * bezel, look.screenRadius * w, s);
  } else if (look.kind === 'frame') {
    const bar = look.bar * w, mid = bar / 2;
    ctx.save();
    roundPath(ctx, 0, 0, w, h, corner);
    ctx.clip();
    ctx.fillStyle = look.page;
    ctx.fillRect(0, 0, w, h);
    const { lights, address, badge, caption } = look;
    if (lights) {
      lights.colors.forEach((color, i) => {
        ctx.fillStyle = color;
        ctx.beginPath();
        ctx.arc(bar * (lights.x + lights.step * i), mid, lights.r * bar, 0, 2 * Math.PI);
        ctx.fill();
      });
    }
    if (address) fillRound(ctx, address.x * w, address.y * bar, address.w * w, address.h * bar, address.r * bar, c.address);
    if (badge) fillRound(ctx, badge.x * bar, badge.y * bar, badge.size * bar, badge.size * bar, badge.r * bar, c.badge);
    if (caption) {
      // Minimise, maximise and close as one stroked path.
      const q = caption.half * bar;
      const [minimise, maximise, close] = caption.at.map(at => w - at * bar);
      ctx.beginPath();
      ctx.moveTo(minimise - q, mid);
      ctx.lineTo(minimise + q, mid);
      ctx.rect(maximise - q, mid - q, 2 * q, 2 * q);
      ctx.moveTo(close - q, mid - q);
      ctx.lineTo(close + q, mid + q);
      ctx.moveTo(close + q, mid - q);
      ctx.lineTo(close - q, mid + q);
      ctx.strokeStyle = c.caption;
      ctx.lineWidth = Math.max(1, caption.line * bar);
      ctx.stroke();
    }
    drawScreen(ctx, img, 0, bar, w, h - bar, 0, s);
    ctx.restore();
  } else {
    drawScreen(ctx, img, 0, 0, w, h, corner, s);
  }
  return canvas;
}

function tiltCanvas(src, yaw) {
  if (!(Math.abs(yaw) >= 0.005)) return src;
  const w = src.width, h = src.height;
  const f = 2.2 * Math.max(w, h);
  const sin = Math.sin(yaw), cos = Math.cos(yaw);
  const scale = t => f / (f + t * sin);
  const xAt = t => t * cos * scale(t);
  const left = xAt(-w / 2);
  const out = newCanvas(xAt(w / 2) - left + 2, h * Math.max(scale(-w / 2), scale(w / 2)) + 2);
  const step = Math.max(1, Math.round(w / 500));
  const strips = [];
  for (let i = 0; i < w; i += step) {
    const sw = Math.min(step, w - i);
    const tp = i - w / 2, tq = i + sw - w / 2;
    const dh = h * scale(tp);
    strips.push([i, sw, xAt(tp) - left, (out.height - dh) / 2, xAt(tq) - xAt(tp) + 0.8, dh]);
  }
  drawStrips(out.getContext('2d'), src, strips);
  return out;
}

// ---------- composition ----------

const SCENES = { '': 'Brak', biurko: 'Biurko', podium: 'Podium', noc: 'Neony', dlon: 'W dłoni' };
const HANDHELD = ['iphone', 'android'];
const FLOOR = 0.82;
const FANS = {
  1: [[0, 0, 1, 1, 0]],
  2: [[-0.54, 0.02, 0.96, 1, -0.035], [0.54, -0.02, 0.96, -1, 0.035]],
  3: [[-0.86, 0.04, 0.88, 1, -0.07], [0.86, 0.04, 0.88, -1, 0.07], [0, 0, 1, 0, 0]],
};
// Which slot each fan row shows: the middle device of three is drawn last, over both sides.
const FAN_SLOTS = { 1: [0], 2: [0, 1], 3: [0, 2, 1] };

// The record as the renderer reads it: missing or broken numbers fall back, so a redraw never throws.
function artSettings(s) {
  s = s || {};
  const num = (v, d) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
  return {
    ...s,
    device: String(s.device ?? 'screen'),
    count: Math.min(3, Math.max(1, Math.round(num(s.count, 1)))),
    tilt: num(s.tilt, 0),
    shadow: num(s.shadow, 0),
    pad: num(s.pad, 0),
    radius: num(s.radius, 0),
    scene: String(s.scene ?? ''),
    title: String(s.title ?? ''),
    ox: num(s.ox, 0.5),
    oy: num(s.oy, 0.5),
  };
}

function deviceCount(s, shots) {
  return s.device === 'screen' && !shots.some(Boolean) ? 1 : s.count;
}

function deviceAspect(type, first, inFan) {
  if (has3d(type)) { const b = frontBox(type); return b[2] / b[3]; }
  if (ownKey(RATIOS, type)) return RATIOS[type];
  const r = drawable(first) ? pictureWidth(first) / pictureHeight(first) : 1.6;
  // In the fan the content area under the 0.04-wide title bar keeps the screenshot's aspect.
  return inFan && (type === 'windows' || type === 'browser') ? r / (1 + 0.04 * r) : r;
}

// The background of the last drawing whose pass keeps it: glows and patterns over the whole canvas cost more
// than the devices on a repaint for a slider, and they depend on little.
function drawCachedBackground(ctx, W, H, s, first, bgImage, job) {
  const row = BACKGROUNDS[s.bg] || BACKGROUNDS[0];
  const key = [W, H, bgImage ? 'own:' + pictureKey(bgImage) : s.bg, !bgImage && row.shot ? pictureKey(first) : 0].join('|');
  drawCached(ctx, W, H, key, job, () => drawBackground(ctx, W, H, s, first, bgImage));
}

// A scene's picture is scaled up to cover the canvas, which with "high" smoothing costs as much as the devices.
function drawScene(ctx, W, H, scene, job) {
  const picture = job.need(asset(`scenes/${scene}.webp`));
  const ready = drawable(picture);
  drawCached(ctx, W, H, ready ? 'scene:' + scene + '|' + W + '|' + H : null, job, () => {
    ctx.fillStyle = '#2A120C';
    ctx.fillRect(0, 0, W, H);
    const k = Math.max(W / 1920, H / 1080);
    if (ready) ctx.drawImage(picture, (W - 1920 * k) / 2, FLOOR * (H - 1080 * k), 1920 * k, 1080 * k);
  });
}

// Paints the whole canvas with paint(), or copies what the last paint with this key left (a null key is not
// kept); only a pass that repaints keeps the layer.
function drawCached(ctx, W, H, key, job, paint) {
  const kept = key !== null && renderCache.peek('background', '');
  if (kept && kept.key === key) {
    ctx.drawImage(kept.canvas, 0, 0);
    return;
  }
  paint();
  if (key === null || !job.keeps) return;
  const canvas = newCanvas(W, H);
  canvas.getContext('2d').drawImage(ctx.canvas, 0, 0);
  renderCache.put('background', '', { key, canvas }, { pixels: canvasPixels(canvas) });
}

// pass: 'preview', 'draft' or 'export' (the default). Returns what the drawing drafted and the pictures it asked
// for that have not come yet: once they have, the same drawing differs.
// band: { top, rows, devices, newDevices } paints only rows top..top+rows of the W x H graphic onto a canvas that
// high, laid out as the whole; `devices` (a Map) carries the device canvases from one band to the next, and
// `newDevices` caps how many of them this paint makes (see renderJob).
function renderArt(canvas, W, H, s, shots, bgImage, pass, band = null) {
  const job = renderJob(pass, band && band.devices, band && band.newDevices !== undefined ? band.newDevices : Infinity);
  W = Math.max(1, Math.round(W) || 0);
  H = Math.max(1, Math.round(H) || 0);
  canvas.width = W;
  canvas.height = band ? band.rows : H;
  const ctx = canvas.getContext('2d');
  if (band) ctx.translate(0, -band.top);
  ctx.imageSmoothingQuality = 'high';
  s = artSettings(s);
  shots = Array.isArray(shots) ? shots : [];
  const u = Math.min(W, H) / 1000;
  const first = shots.find(Boolean) || null;
  const standing = ownKey(SCENES, s.scene) && s.scene !== '' && s.scene !== 'dlon';
  const floor = FLOOR * H;

  if (standing) {
    drawScene(ctx, W, H, s.scene, job);
  } else {
    drawCachedBackground(ctx, W, H, s, first, bgImage, job);
  }

  const pad = Math.min(W, H) * s.pad / 100;
  const area = { x: pad, y: pad, w: W - 2 * pad, h: H - 2 * pad };

  const title = s.title.trim();
  if (title) {
    let size = 66 * u, lines;
    for (;;) {
      ctx.font = `700 ${size}px Unbounded, sans-serif`;
      lines = wrapText(ctx, title, 0.86 * W);
      const fits = lines.length <= 3 && lines.every(line => ctx.measureText(line).width <= 0.86 * W);
      if (fits || size <= 24 * u) break;
      size *= 0.94;
    }
    const top = Math.max(pad, 0.06 * H);
    const row = BACKGROUNDS[s.bg] || BACKGROUNDS[0];
    ctx.fillStyle = !standing && !bgImage && row.light ? '#2A120C' : '#FFFFFF';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    lines.forEach((line, i) => ctx.fillText(line, W / 2, top + i * 1.22 * size));
    const used = top + lines.length * 1.22 * size + 0.6 * size;
    if (used > area.y) {
      area.h -= used - area.y;
      area.y = used;
    }
  }

  const phone = HANDHELD.includes(s.device) ? s.device : 'iphone';
  if (standing) drawOnFloor(ctx, W, H, area.y, floor, s, shots, first, job);
  else if (s.scene === 'dlon' && has3d(phone)) drawInHand(ctx, W, H, area.y, s, first, job);
  else drawFan(ctx, W, H, area, s, shots, first, job);
  return job.result();
}

function drawFan(ctx, W, H, area, s, shots, first, job) {
  if (!(area.h > 0 && area.w > 0)) return;
  const u = Math.min(W, H) / 1000;
  const count = deviceCount(s, shots);
  const rows = FANS[count];
  const span = 1 + 2 * 0.92 * Math.max(...rows.map(r => Math.abs(r[0])));
  const group = fitBox(area, deviceAspect(s.device, first, true) * span);
  const w = group.w / span, h = group.h;
  const cx = group.x + group.w / 2, cy = group.y + group.h / 2;
  rows.forEach(([dx, dy, scale, dir, roll], j) => {
    const img = shots[FAN_SLOTS[count][j]] || first;
    const turn = count === 1 ? s.tilt / 100 : s.tilt / 100 * dir;
    const c = deviceAt(s.device, turn, w * scale, h * scale, img, s, job);
    ctx.save();
    ctx.translate(cx + dx * w, cy + dy * h);
    const angle = roll * Math.min(1, Math.abs(s.tilt) / 30);
    ctx.rotate(angle);
    drawShadowed(ctx, c, `rgba(25,4,0,${s.shadow / 150})`, 1.3 * s.shadow * u, 0.6 * s.shadow * u, angle, job);
    ctx.restore();
  });
}

function drawOnFloor(ctx, W, H, top, floor, s, shots, first, job) {
  s = artSettings(s);
  shots = Array.isArray(shots) ? shots : [];
  const u = Math.min(W, H) / 1000;
  const count = deviceCount(s, shots);
  const aspect = deviceAspect(s.device, first, false);
  const room = (s.scene === 'podium' ? 0.66 : 0.8) * W;
  const gap = 0.06;
  const factor = s.device === 'handheld' ? 0.6 : s.device === 'watch' ? 0.85 : 1;
  const h = Math.min(floor - top - 0.02 * H, 0.68 * H, room / (aspect * (count + gap * (count - 1)))) * factor;
  if (!(h > 0)) return;
  const w = h * aspect, step = w * (1 + gap);
  for (let i = 0; i < count; i++) {
    const x = W / 2 + (i - (count - 1) / 2) * step;
    const turn = count === 1 ? s.tilt / 100 : s.tilt / 100 * ((count - 1) / 2 - i);
    const c = deviceAt(s.device, turn, w, h, shots[i] || first, s, job);
    // Contact shadow: a circle of radius 0.6 w squeezed to 0.07 of its height.
    ctx.save();
    ctx.translate(x, floor);
    ctx.scale(1, 0.07);
    const g = ctx.createRadialGradient(0, 0, 0, 0, 0, 0.6 * w);
    g.addColorStop(0, `rgba(10,0,0,${s.shadow / 110})`);
    g.addColorStop(1, 'rgba(10,0,0,0)');
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(0, 0, 0.6 * w, 0, 2 * Math.PI);
    ctx.fill();
    ctx.restore();
    ctx.save();
    ctx.translate(x, floor - c.height / 2);
    drawShadowed(ctx, c, `rgba(10,0,0,${s.shadow / 220})`, 0.6 * s.shadow * u, 0, 0, job);
    ctx.restore();
  }
}

function drawInHand(ctx, W, H, top, s, img, job) {
  s = artSettings(s);
  const type = HANDHELD.includes(s.device) ? s.device : 'iphone';
  const [bx, by, bw, bh] = frontBox(type);
  const h = Math.min((H - top) / 1.7, 0.6 * W * bh / bw);
  if (!(h > 0)) return;
  const k = h / bh;
  const x = W / 2, y = Math.max(top, H - 1.8 * h) + h / 2;
  const phone = device3d(type, 0, k, img, s);
  ctx.drawImage(phone, x - phone.width / 2, y - phone.height / 2);
  const hand = job.need(asset('scenes/dlon.webp'));
  const render = job.need(sprite(type, 0));
  if (drawable(hand) && drawable(render)) {
    const rw = render.naturalWidth, rh = render.naturalHeight;
    const hw = 2 * rw * k, hh = 2 * rh * k;
    const hx = x + (rw / 2 - bx - bw / 2) * k, hy = y + (rh / 2 - by - bh / 2) * k;
    ctx.drawImage(hand, hx - hw / 2, hy - hh / 2, hw, hh);
  }
}

// ---------- device canvases and their shadows ----------

// One device canvas, h high, turned by turn (-1..1): a 3D render when the catalogue has it, else a flat drawing.
// Device canvases up to a preview's size are kept, by everything that shapes them: a repaint for a slider that
// only moves or shades the devices (shadow, margin steps that keep the size, headline typing) reuses them instead
// of warping the screenshot again, and a turn there and back passes the same yaws again. Within one drawing every
// device canvas is made anew.
const DEVICE_CACHE_PIXELS = 1.5e6;
function deviceAt(type, turn, w, h, img, s, job) {
  const three = has3d(type);
  const yaw = three ? nearest(type, 32 * turn) : 0;
  const rendered = three && drawable(job.need(sprite(type, yaw)));
  const key = [type, three ? yaw : turn, Math.round(w * 100), Math.round(h * 100), pictureKey(img),
    s.fill, s.ox, s.oy, three ? rendered : s.radius].join('|');
  const hit = renderCache.peek('device', key);
  if (hit && hit.drawing !== job.drawing) return hit.canvas;
  const earlierBand = job.devices && job.devices.get(key);
  if (earlierBand) return earlierBand;
  if (job.devices && !job.mayMake()) return newCanvas(1, 1);
  const k = three ? h / frontBox(type)[3] : 0;
  // Drafts: while a slider is being dragged, a 3D device whose size changed is drawn as its last canvas of
  // another size scaled to the new one, which costs a fraction of a new warp and frame.
  const subject = three ? [type, yaw, pictureKey(img), s.fill, s.ox, s.oy, rendered].join('|') : '';
  const earlierKey = job.drafts && three && renderCache.peek('sized device', subject);
  const earlier = earlierKey && renderCache.peek('device', earlierKey);
  if (earlier) {
    const [, , bw, bh] = DEVICE3D[type][String(yaw)].box;
    job.draft('device');
    return scaledDraft(earlier.canvas, bw * k, bh * k);
  }
  const c = three ? device3d(type, yaw, k, img, s) : tiltCanvas(deviceCanvas(type, w, h, img, s), 0.75 * turn);
  if (job.devices) job.devices.set(key, c);
  if (canvasPixels(c) <= DEVICE_CACHE_PIXELS) {
    renderCache.put('device', key, { canvas: c, drawing: job.drawing }, { pixels: canvasPixels(c), lettered: !img });
    if (three) renderCache.put('sized device', subject, key, { pixels: 0, most: 9 });
  }
  return c;
}

// A draft is never kept, and the editor paints the full drawing once the drag rests.
function scaledDraft(c, w, h) {
  const out = newCanvas(w, h), ctx = out.getContext('2d');
  ctx.imageSmoothingQuality = 'low';
  ctx.drawImage(c, 0, 0, out.width, out.height);
  return out;
}

// A canvas shadow costs with its blur radius and the area it spreads over, and is paid on every repaint; past this
// radius the same Gaussian is made at a quarter of the size, kept with the device canvas it belongs to, and laid
// under it: a blurred shade has no detail that the scaling could lose.
const SOFT_SHADOW_BLUR = 32;

function shadeOf(c, color, blur, job) {
  const key = color + '|' + blur;
  const hit = renderCache.memo('shade', c);
  if (hit && hit.key === key) return hit;
  // A draft spreads the last shade made over this canvas: between two steps of a drag the outline moves
  // little, and on a GPU canvas a new blur costs more than the rest of the device.
  const lastShade = renderCache.peek('last shade', '');
  const ratio = lastShade && c.width / lastShade.width;
  if (job && job.drafts && lastShade && lastShade.key === key && Math.abs(ratio - 1) < 0.25) {
    job.draft('shadow');
    return { ...lastShade, f: lastShade.f * ratio };
  }
  const sigma = blur / 2, f = blurReduction(sigma, 4), pad = Math.ceil(3 * sigma / f) + 1;
  const w = Math.max(1, Math.round(c.width / f)), h = Math.max(1, Math.round(c.height / f));
  const canvas = blurredSilhouette(w + 2 * pad, h + 2 * pad, color, sigma / f, sc => sc.drawImage(c, pad, pad, w, h),
    !job || job.keeps);
  const shade = { key, canvas, pad, f, width: c.width };
  renderCache.setMemo('shade', c, shade);
  renderCache.put('last shade', '', shade, { pixels: canvasPixels(canvas) });
  return shade;
}

// A width x height picture of what draw(ctx) paints, in color, blurred by sigma, on the CPU when `cpu`.
// On the GPU road over a software OpenGL the engine compiles a program for every blur radius at its first use,
// and one for drawing a GPU canvas into a CPU one, each most of a second with no frame shown meanwhile; the
// editor's shades are made on the CPU so that the start pays neither. The silhouette is drawn where its source
// is and crosses over as pixels. An export's large shades, and a turned shade, made again on every step of a
// drag, stay on the GPU road, where they cost less.
function blurredSilhouette(width, height, color, sigma, draw, cpu) {
  const silhouette = newCanvas(width, height), sc = silhouette.getContext('2d');
  draw(sc);
  sc.setTransform(1, 0, 0, 1, 0, 0);
  sc.globalCompositeOperation = 'source-in';
  sc.fillStyle = color;
  sc.fillRect(0, 0, silhouette.width, silhouette.height);
  let flat = silhouette;
  if (cpu && !cpuCanvases) {
    flat = newCanvas(silhouette.width, silhouette.height, true);
    flat.getContext('2d').putImageData(sc.getImageData(0, 0, silhouette.width, silhouette.height), 0, 0);
  }
  const canvas = newCanvas(silhouette.width, silhouette.height, cpu), g = canvas.getContext('2d');
  g.filter = `blur(${sigma}px)`;
  g.drawImage(flat, 0, 0);
  return canvas;
}

// Draws c centred on the origin with a shadow of this blur, falling offsetY canvas pixels straight down whatever
// the context's turn by angle (shadows ignore the transform).
function drawShadowed(ctx, c, color, blur, offsetY, angle, job) {
  const m = ctx.getTransform();
  if (m.a === 1 && m.d === 1 && m.b === 0 && m.c === 0) {
    // On whole pixels the device is copied as it is; half a pixel off, "high" smoothing resamples every pixel
    // with a cubic filter, several times the cost of the copy, and blurs it a little.
    const x = -c.width / 2, y = -c.height / 2;
    paintShadowed(ctx, c, color, blur, offsetY, angle, x + Math.round(m.e + x) - (m.e + x), y + Math.round(m.f + y) - (m.f + y), job);
    return;
  }
  // Turned (the fan's roll), the device and its shade are resampled wherever they are drawn: in the program's
  // engine a tenth of a second each. They are turned once into a picture kept with the device canvas, at the
  // same fraction of a pixel, and that is copied on every repaint.
  const placed = placedOf(c, color, blur, offsetY, angle, m);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(placed.canvas, placed.x, placed.y);
  ctx.restore();
}

function placedOf(c, color, blur, offsetY, angle, m) {
  const X = Math.floor(m.e), Y = Math.floor(m.f), fx = m.e - X, fy = m.f - Y;
  const key = [color, blur, offsetY, angle, m.a, m.b, m.c, m.d, fx, fy].join('|');
  const hit = renderCache.memo('placed', c);
  if (hit && hit.key === key) return { canvas: hit.canvas, x: X + hit.dx, y: Y + hit.dy };
  // Everything lands within the turned device's box grown by the shadow's reach.
  const reach = 1.5 * blur + Math.abs(offsetY) + 6;
  const corners = [[-1, -1], [1, -1], [1, 1], [-1, 1]].map(([sx, sy]) => {
    const px = sx * c.width / 2, py = sy * c.height / 2;
    return [m.a * px + m.c * py, m.b * px + m.d * py];
  });
  const dx = Math.floor(Math.min(...corners.map(p => p[0])) - reach), dy = Math.floor(Math.min(...corners.map(p => p[1])) - reach);
  const canvas = newCanvas(Math.ceil(Math.max(...corners.map(p => p[0])) + reach) - dx, Math.ceil(Math.max(...corners.map(p => p[1])) + reach) - dy);
  const g = canvas.getContext('2d');
  if (blur > SOFT_SHADOW_BLUR) {
    // The shade made from the turned silhouette and laid unturned: scaling a picture up without a turn costs
    // a fraction of scaling it turned.
    const sigma = blur / 2, f = blurReduction(sigma, 4), pad = Math.ceil(3 * sigma / f) + 1;
    const shade = blurredSilhouette(canvas.width / f + 2 * pad, canvas.height / f + 2 * pad, color, sigma / f, sc => {
      sc.setTransform(m.a / f, m.b / f, m.c / f, m.d / f, (fx - dx) / f + pad, (fy - dy) / f + pad);
      sc.drawImage(c, -c.width / 2, -c.height / 2);
    });
    g.imageSmoothingQuality = 'low';
    g.drawImage(shade, -pad * f, -pad * f + offsetY, shade.width * f, shade.height * f);
    g.setTransform(m.a, m.b, m.c, m.d, fx - dx, fy - dy);
    g.drawImage(c, -c.width / 2, -c.height / 2);
  } else {
    g.setTransform(m.a, m.b, m.c, m.d, fx - dx, fy - dy);
    paintShadowed(g, c, color, blur, offsetY, angle, -c.width / 2, -c.height / 2);
  }
  renderCache.setMemo('placed', c, { key, canvas, dx, dy });
  return { canvas, x: X + dx, y: Y + dy };
}

function paintShadowed(ctx, c, color, blur, offsetY, angle, x, y, job) {
  const m = ctx.getTransform();
  const quality = ctx.imageSmoothingQuality;
  // Turned at 1:1, bilinear keeps the detail and costs a fraction of the cubic filter.
  const own = m.a === 1 && m.d === 1 && m.b === 0 && m.c === 0 ? quality : 'low';
  if (blur <= SOFT_SHADOW_BLUR) {
    ctx.shadowColor = color;
    ctx.shadowBlur = blur;
    ctx.shadowOffsetX = 0;
    ctx.shadowOffsetY = offsetY;
    ctx.imageSmoothingQuality = own;
    ctx.drawImage(c, x, y);
    ctx.shadowColor = 'transparent';
    ctx.imageSmoothingQuality = quality;
    return;
  }
  const { canvas, pad, f } = shadeOf(c, color, blur, job);
  // Bilinear is enough to scale a blur, and "high" would cost several times more over this area.
  ctx.imageSmoothingQuality = 'low';
  ctx.drawImage(canvas, x - pad * f + offsetY * Math.sin(angle), y - pad * f + offsetY * Math.cos(angle),
    canvas.width * f, canvas.height * f);
  ctx.imageSmoothingQuality = own;
  ctx.drawImage(c, x, y);
  ctx.imageSmoothingQuality = quality;
}

// ---------- annotations ----------

const darkInk = color => (color === '#FFFFFF' || color === '#FFD23F' ? '#2A120C' : '#FFFFFF');

// A note's points and unit on a W x H graphic.
function noteGeometry(n, W, H) {
  return { W, H, u: Math.min(W, H) / 1000, x1: n.x1 * W, y1: n.y1 * H, x2: n.x2 * W, y2: n.y2 * H };
}

// The rectangle [x, y, width, height] spanned by the note's two points, grown by grow on every side.
const spanned = (g, grow) => [Math.min(g.x1, g.x2) - grow, Math.min(g.y1, g.y2) - grow,
  Math.abs(g.x2 - g.x1) + 2 * grow, Math.abs(g.y2 - g.y1) + 2 * grow];
const grown = ([x, y, w, h], by) => [x - by, y - by, w + 2 * by, h + 2 * by];
const insideBox = ([x, y, w, h], px, py) => px > x && px < x + w && py > y && py < y + h;
const fromFirstPoint = (g, px, py) => Math.hypot(px - g.x1, py - g.y1);

// How far (px, py) lies from the line between the note's points.
function fromLine(g, px, py) {
  const dx = g.x2 - g.x1, dy = g.y2 - g.y1;
  const t = Math.min(1, Math.max(0, ((px - g.x1) * dx + (py - g.y1) * dy) / (dx * dx + dy * dy || 1)));
  return Math.hypot(px - (g.x1 + t * dx), py - (g.y1 + t * dy));
}

// The rounded label of a "text" note on a W × H graphic, [x, y, width, height], from its measured text: its
// selection frame and the editor's hit test follow the label as drawn, wide letters or narrow.
const noteMeasurer = document.createElement('canvas').getContext('2d');
function textNoteBox(n, W, H) {
  const u = Math.min(W, H) / 1000;
  noteMeasurer.font = `700 ${44 * u}px 'Space Grotesk', sans-serif`;
  const width = noteMeasurer.measureText(String(n.text ?? '')).width;
  return [n.x1 * W - 16 * u, n.y1 * H - 36 * u, width + 32 * u, 72 * u];
}

const zoomRadius = g => Math.max(50 * g.u, Math.hypot(g.x2 - g.x1, g.y2 - g.y1));

// One record per kind of note, all lengths in the graphic's pixels (g from noteGeometry):
// draw(ctx, n, g): draws it on a context set to its colour and the notes' shadow; g.number is its place among
// the notes of its kind, g.under the graphic under every note (see notesUnder);
// shadow: whether it casts the notes' shadow; reads(g): the square of the graphic it enlarges, if any;
// frame(n, g): its selection frame; hit(n, g, px, py): whether a press at (px, py) takes it.
const NOTE_KINDS = {
  arrow: {
    shadow: true,
    draw(ctx, n, g) {
      const { x1, y1, x2, y2, u } = g, a = Math.atan2(y2 - y1, x2 - x1), head = 38 * u;
      ctx.lineWidth = 11 * u;
      ctx.beginPath();
      ctx.moveTo(x1, y1);
      ctx.lineTo(x2, y2);
      ctx.moveTo(x2 - head * Math.cos(a - 0.55), y2 - head * Math.sin(a - 0.55));
      ctx.lineTo(x2, y2);
      ctx.lineTo(x2 - head * Math.cos(a + 0.55), y2 - head * Math.sin(a + 0.55));
      ctx.stroke();
    },
    frame: (n, g) => spanned(g, 24 * g.u),
    // What the drawing covers: the head reaches back 38 units from the tip, the line's caps stand out by half of it.
    reach: (n, g) => spanned(g, 45 * g.u),
    hit: (n, g, px, py) => fromLine(g, px, py) < 28 * g.u,
  },
  box: {
    shadow: true,
    draw(ctx, n, g) {
      ctx.lineWidth = 8 * g.u;
      const [x, y, w, h] = spanned(g, 0);
      roundPath(ctx, x, y, w, h, 16 * g.u);
      ctx.stroke();
    },
    frame: (n, g) => spanned(g, 24 * g.u),
    reach: (n, g) => spanned(g, 5 * g.u),
    hit: (n, g, px, py) => insideBox(spanned(g, 15 * g.u), px, py),
  },
  marker: {
    shadow: false,
    draw(ctx, n, g) {
      const { x1, y1, x2, y2, u } = g;
      ctx.globalAlpha = 0.45;
      ctx.lineWidth = 38 * u;
      ctx.beginPath();
      if (x1 === x2 && y1 === y2) {
        // The canvas drops a zero-length line, caps and all: a click still leaves its round dot.
        ctx.arc(x1, y1, 19 * u, 0, 2 * Math.PI);
        ctx.fill();
      } else {
        ctx.moveTo(x1, y1);
        ctx.lineTo(x2, y2);
        ctx.stroke();
      }
    },
    frame: (n, g) => spanned(g, 24 * g.u),
    hit: (n, g, px, py) => fromLine(g, px, py) < 28 * g.u,
  },
  text: {
    shadow: true,
    draw(ctx, n, g) {
      const u = g.u;
      ctx.font = `700 ${44 * u}px 'Space Grotesk', sans-serif`;
      const [bx, by, bw, bh] = textNoteBox(n, g.W, g.H);
      fillRound(ctx, bx, by, bw, bh, 14 * u, n.color);
      ctx.shadowColor = 'transparent';
      ctx.fillStyle = darkInk(n.color);
      ctx.textBaseline = 'middle';
      ctx.fillText(String(n.text ?? ''), g.x1, g.y1 + 2 * u);
    },
    frame: (n, g) => grown(textNoteBox(n, g.W, g.H), 12 * g.u),
    reach: (n, g) => grown(textNoteBox(n, g.W, g.H), g.u),
    // The label as drawn, with a little to spare.
    hit: (n, g, px, py) => insideBox(grown(textNoteBox(n, g.W, g.H), 4 * g.u), px, py),
  },
  num: {
    shadow: true,
    draw(ctx, n, g) {
      const u = g.u;
      ctx.beginPath();
      ctx.arc(g.x1, g.y1, 32 * u, 0, 2 * Math.PI);
      ctx.fill();
      ctx.shadowColor = 'transparent';
      ctx.fillStyle = darkInk(n.color);
      ctx.font = `700 ${30 * u}px Unbounded, sans-serif`;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(String(g.number), g.x1, g.y1 + 2 * u);
    },
    frame: (n, g) => [g.x1 - 60 * g.u, g.y1 - 60 * g.u, 120 * g.u, 120 * g.u],
    reach: (n, g) => grown([g.x1, g.y1, 0, 0], 33 * g.u),
    hit: (n, g, px, py) => fromFirstPoint(g, px, py) < 40 * g.u,
  },
  zoom: {
    shadow: true,
    draw(ctx, n, g) {
      const { x1, y1, u } = g, r = zoomRadius(g), under = g.under;
      ctx.fillStyle = '#000';
      ctx.beginPath();
      ctx.arc(x1, y1, r, 0, 2 * Math.PI);
      ctx.fill();
      ctx.save();
      ctx.clip();
      ctx.shadowColor = 'transparent';
      if (under) ctx.drawImage(under.canvas, x1 - r / 2 - under.x, y1 - r / 2 - under.y, r, r, x1 - r, y1 - r, 2 * r, 2 * r);
      ctx.restore();
      ctx.strokeStyle = '#FFFFFF';
      ctx.lineWidth = 9 * u;
      ctx.beginPath();
      ctx.arc(x1, y1, r, 0, 2 * Math.PI);
      ctx.stroke();
    },
    // A magnification by 2: the square of side r around the first point fills the circle of radius r.
    reads: g => { const r = zoomRadius(g); return [g.x1 - r / 2, g.y1 - r / 2, r, r]; },
    frame: (n, g) => [g.x1 - 60 * g.u, g.y1 - 60 * g.u, 120 * g.u, 120 * g.u],
    reach: (n, g) => grown([g.x1, g.y1, 0, 0], zoomRadius(g) + 5 * g.u),
    hit: (n, g, px, py) => fromFirstPoint(g, px, py) < zoomRadius(g),
  },
};

const noteKind = n => (n && ownKey(NOTE_KINDS, n.type) ? NOTE_KINDS[n.type] : null);

// Whether a press at (px, py) on a W x H graphic takes the note.
function noteHit(n, px, py, W, H) {
  const kind = noteKind(n);
  return !!kind && kind.hit(n, noteGeometry(n, W, H), px, py);
}

// pass: as renderArt's. Returns what it drafted (and no picture to wait for).
// band: { top, W, H, under } draws the notes of a W x H graphic onto the band of it that starts at row `top`,
// with `under` the graphic under the squares that the notes enlarge (see notesUnder), painted apart.
function drawNotes(canvas, notes, selected, pass, band = null) {
  const job = renderJob(pass);
  notes = Array.isArray(notes) ? notes : [];
  if (band) {
    const ctx = canvas.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, -band.top);
    paintNotes(ctx, null, notes, selected, 'whole', { W: band.W, H: band.H, under: band.under });
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    return job.result();
  }
  const W = canvas.width, H = canvas.height;
  if (!job.drafts || !notes.some(n => noteKind(n) && noteKind(n).shadow)) {
    paintNotes(canvas.getContext('2d'), canvas, notes, selected, 'whole');
    return job.result();
  }
  // A draft lays every shadow from the picture kept since the notes last changed (under all of them, not each
  // under its own note) and draws the notes without: on a GPU canvas each soft shadow of a path costs more
  // than the whole rest of the notes, and a slider's drag repaints them unchanged many times.
  // What the magnifiers enlarge is taken before the shadows are laid, as in a full paint.
  const under = notesUnder(canvas, notes, W, H);
  const key = [W, H, JSON.stringify(notes)].join('|');
  let shadows = renderCache.peek('note shadows', '');
  if (!shadows || shadows.key !== key) {
    // Only the box the shadows fall in: a layer of the whole canvas, laid every frame, cost a tilt drag over a
    // software OpenGL about 60 ms of CPU a frame.
    const box = shadowsBox(notes, W, H);
    let layer = null;
    if (box) {
      layer = newCanvas(box[2] - box[0], box[3] - box[1]);
      const ctx = layer.getContext('2d');
      ctx.translate(-box[0], -box[1]);
      paintNotes(ctx, null, notes, -1, 'shadows', { W, H, under: null });
    }
    shadows = { key, canvas: layer, x: box ? box[0] : 0, y: box ? box[1] : 0 };
    renderCache.put('note shadows', '', shadows, { pixels: layer ? canvasPixels(layer) : 1, lettered: true });
  }
  if (shadows.canvas) canvas.getContext('2d').drawImage(shadows.canvas, shadows.x, shadows.y);
  paintNotes(canvas.getContext('2d'), null, notes, selected, 'bare', { W, H, under });
  job.draft('note shadows');
  return job.result();
}

// The box [X0, Y0, X1, Y1] on whole pixels within W x H that the shadows of the notes fall in, or null.
function shadowsBox(notes, W, H) {
  return pixelBox(notes.map(n => {
    const kind = noteKind(n);
    if (!kind || !kind.shadow) return null;
    const g = noteGeometry(n, W, H);
    // A kind that does not say what it covers may cover anything; a blur of 8 units reaches about 12 beyond.
    return kind.reach ? grown(kind.reach(n, g), 16 * g.u + 2) : [0, 0, W, H];
  }), W, H);
}

// The box [X0, Y0, X1, Y1] on whole pixels within W x H around the boxes [x, y, w, h] given (nulls skipped),
// or null when none of it lies on the graphic.
function pixelBox(boxes, W, H) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const box of boxes) {
    if (!box) continue;
    const [x, y, w, h] = box;
    x0 = Math.min(x0, x); y0 = Math.min(y0, y);
    x1 = Math.max(x1, x + w); y1 = Math.max(y1, y + h);
  }
  const X0 = Math.max(0, Math.floor(x0)), Y0 = Math.max(0, Math.floor(y0));
  const X1 = Math.min(W, Math.ceil(x1)), Y1 = Math.min(H, Math.ceil(y1));
  return X1 > X0 && Y1 > Y0 ? [X0, Y0, X1, Y1] : null;
}

// The notes on ctx, whole, 'bare' (without their shadows) or only their 'shadows' (the shapes themselves
// drawn off the canvas, each shadow thrown back onto it); source is the canvas the magnifiers enlarge, or
// `whole` gives the graphic's size and what lies under the magnifiers when ctx holds only a band of it.
function paintNotes(ctx, source, notes, selected, part, whole = null) {
  const W = whole ? whole.W : ctx.canvas.width, H = whole ? whole.H : ctx.canvas.height, u = Math.min(W, H) / 1000;
  const away = part === 'shadows' ? 2 * W + 1000 : 0;
  if (away) ctx.translate(-away, 0);
  // The magnifiers enlarge the graphic as it was before any note.
  const under = whole ? whole.under : source && notesUnder(source, notes, W, H);
  const counts = {};
  notes.forEach((n, index) => {
    const kind = noteKind(n);
    if (!kind) return;
    counts[n.type] = (counts[n.type] || 0) + 1;
    if (part === 'shadows' && !kind.shadow) return;
    const g = { ...noteGeometry(n, W, H), number: counts[n.type], under };
    ctx.save();
    ctx.textAlign = 'left';
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.strokeStyle = n.color;
    ctx.fillStyle = n.color;
    ctx.shadowColor = part === 'bare' || !kind.shadow ? 'transparent' : '#0005';
    ctx.shadowBlur = 8 * u;
    ctx.shadowOffsetX = away;
    ctx.shadowOffsetY = 0;
    kind.draw(ctx, n, g);
    ctx.restore();
    // At once, so that later notes lie over it.
    if (index === selected) selectionFrame(ctx, kind.frame(n, g), u);
  });
  if (away) ctx.translate(away, 0);
}

// The canvas's pixels under every square that a note enlarges, with where that copy starts: only that part is
// copied (a copy of the whole canvas costs more than the rest of the notes together).
function notesUnder(canvas, notes, W, H) {
  const area = notesRead(notes, W, H);
  if (!area) return null;
  const [X0, Y0, X1, Y1] = area;
  const copy = newCanvas(X1 - X0, Y1 - Y0);
  // Copied by drawing, not read: reading a GPU canvas moves it to the CPU for good, and every later
  // drawing on it then pays the CPU's price.
  copy.getContext('2d').drawImage(canvas, X0, Y0, X1 - X0, Y1 - Y0, 0, 0, X1 - X0, Y1 - Y0);
  return { canvas: copy, x: X0, y: Y0 };
}

// The box [X0, Y0, X1, Y1] of the graphic's pixels that the notes enlarge, on whole pixels within W x H, or null.
function notesRead(notes, W, H) {
  // Wholly off the graphic: nothing to enlarge.
  return pixelBox((Array.isArray(notes) ? notes : []).map(n => {
    const kind = noteKind(n);
    return kind && kind.reads ? kind.reads(noteGeometry(n, W, H)) : null;
  }), W, H);
}

// The dashed frame of the selected note around box.
function selectionFrame(ctx, box, u) {
  ctx.save();
  ctx.setLineDash([10 * u, 8 * u]);
  ctx.lineWidth = 3 * u;
  ctx.strokeStyle = '#fff';
  ctx.shadowColor = 'transparent';
  ctx.strokeRect(...box);
  ctx.restore();
}

// ---------- redaction ----------

function redact(img, r) {
  const canvas = newCanvas(pictureWidth(img), pictureHeight(img));
  const ctx = canvas.getContext('2d');
  ctx.drawImage(pixels(img), 0, 0);
  const tiny = newCanvas(Math.min(6, r.w), Math.min(2, r.h));
  tiny.getContext('2d').drawImage(pixels(img), r.x, r.y, r.w, r.h, 0, 0, tiny.width, tiny.height);
  // Cleared first: over a picture with transparency the blend would let the original show through.
  ctx.clearRect(r.x, r.y, r.w, r.h);
  ctx.drawImage(tiny, 0, 0, tiny.width, tiny.height, r.x, r.y, r.w, r.h);
  return canvas.toDataURL('image/png');
}
