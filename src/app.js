// The screenshot editor. Its first lines are the page's bridge to the host, its last lines the start-up.
const $ = id => document.getElementById(id);
// The shell injects its bridge before any page script runs; a plain browser has none.
const T = window.__TESVO__;
const invoke = T && T.invoke;

// ---- Tables -------------------------------------------------------------------------------------------------

const ICONS = {
  cursor: 'M5 3l14 8-6 2-3 6z',
  arrow: 'M5 19L19 5M9 5h10v10',
  box: 'M4 5h16v14H4z',
  marker: 'M4 20h16M7 16l9-12 4 3-9 12H7z',
  text: 'M5 6h14M12 6v13',
  blur: 'M12 3c4 5 6 8 6 11a6 6 0 01-12 0c0-3 2-6 6-11z',
  num: 'M12 3a9 9 0 100 18 9 9 0 000-18zM11 9l2-1v8',
  zoom: 'M10 4a6 6 0 100 12 6 6 0 000-12zM15 15l5 5M7 10h6M10 7v6',
  undo: 'M9 7L4 12l5 5M4 12h10a5 5 0 015 5',
  redo: 'M15 7l5 5-5 5M20 12H10a5 5 0 00-5 5',
  histBtn: 'M12 3a9 9 0 100 18 9 9 0 000-18zM12 7v5l4 2',
  setBtn: 'M12 9a3 3 0 100 6 3 3 0 000-6zM12 2v3M12 19v3M2 12h3M19 12h3M5 5l2 2M17 17l2 2M19 5l-2 2M7 17l-2 2',
};

const TOOLS = [
  { id: 'cursor', label: 'Wskaźnik: przesuwaj i usuwaj (Delete)' },
  { id: 'arrow', label: 'Strzałka' },
  { id: 'box', label: 'Tesvo' },
  { id: 'marker', label: 'Zakreślacz' },
  { id: 'text', label: 'Tekst' },
  { id: 'blur', label: 'Zamaż hasła i dane' },
  { id: 'num', label: 'Numerki kroków' },
  { id: 'zoom', label: 'Lupa' },
];

const COLORS = ['#FFD23F', '#C8321B', '#FFFFFF', '#2A120C', '#2FBF71', '#3A6CFF'];

const BASE = {
  W: 1600, H: 1100, device: 'iphone', count: 1, tilt: 30, shadow: 60, pad: 8, radius: 18, bg: 1,
  scene: '', title: '', fill: true, ox: 0.5, oy: 0.5,
};
const SETTING_KEYS = Object.keys(BASE);

// A settings record with its fourteen fields in their fixed order, as templates store them.
function settingsCopy(s) {
  const out = {};
  for (const k of SETTING_KEYS) out[k] = k in s ? s[k] : BASE[k];
  return out;
}

function preset(name, thumb, color, overrides) {
  return { name, thumb, color, s: settingsCopy({ ...BASE, ...overrides }) };
}

const PRESETS = [
  preset('Sam screen', 'w', '#C8321B', { device: 'screen', tilt: 0, W: 1600, H: 1000 }),
  preset('Premiera', 3, '#D8432A', { count: 3 }),
  preset('Post IG', 1, '#E8603C', { W: 1080, H: 1080, bg: 3 }),
  preset('Story', 1, '#6C4BF4', { W: 1080, H: 1920, bg: 4, tilt: 14, pad: 9 }),
  preset('Miniatura YT', 2, '#2A120C', { W: 1280, H: 720, count: 2, bg: 11 }),
  preset('App Store', 1, '#101540', { W: 1290, H: 2796, bg: 9, tilt: 0, pad: 7, title: 'Wszystko pod ręką' }),
  preset('MacBook', 'w', '#1F4D5A', { W: 1600, H: 1000, device: 'macbook', tilt: 50, bg: 2 }),
  preset('Monitor', 'w', '#F08A5D', { device: 'monitor', tilt: 50, bg: 3 }),
  preset('Okno', 'w', '#8E1F6B', { W: 1600, H: 1000, device: 'windows', tilt: 0, bg: 17 }),
];

const TEMPLATES_KEY = 'tesvo:templates';
const MAX_UNDO = 60;
const MAX_RENDER = 8192;
// Pictures beyond this cannot get a canvas of their own size (redaction, cut-outs) in the web view.
const MAX_PICTURE_SIDE = 16384;
const MAX_PICTURE_AREA = 16384 * 8192;

// ---- State --------------------------------------------------------------------------------------------------

const state = {
  s: settingsCopy(PRESETS[0].s),
  shots: [null, null, null],
  notes: [],
  bgImage: null,
  slot: 0,
  tool: 'cursor',
  color: COLORS[0],
  selected: -1,
  preset: PRESETS[0].name,
  scale: 2,
  format: 'png',
};

const past = [];
const future = [];
let queued = false;
const loading = new Set();
const canvas = $('canvas');

function icon(name) {
  return `<svg viewBox="0 0 24 24" aria-hidden="true"><path d="${ICONS[name]}"/></svg>`;
}

function status(text) { $('status').textContent = text; }

function store(key, value) {
  try {
    if (arguments.length < 2) {
      const text = localStorage.getItem(key);
      return text === null ? null : JSON.parse(text);
    }
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    status('Nie udało się zapisać w pamięci apki.');
  }
  return null;
}

// Only well-formed records survive a read: the key is ours, but a damaged value must not break the strip.
function validTemplate(t) {
  return t && typeof t.name === 'string' && t.s && typeof t.s === 'object' &&
    (t.thumb === 'w' || [1, 2, 3].includes(t.thumb)) && typeof t.color === 'string';
}
const stored = store(TEMPLATES_KEY);
const mine = Array.isArray(stored)
  ? stored.filter(validTemplate).map(t => ({ name: t.name, thumb: t.thumb, color: t.color, s: settingsCopy(t.s) }))
  : [];

function redacting() {
  return state.tool === 'blur' && !!state.shots[state.slot];
}

function paintArt(target, scale) {
  const k = Math.min(scale, MAX_RENDER / Math.max(state.s.W, state.s.H));
  renderArt(target, Math.round(state.s.W * k), Math.round(state.s.H * k), state.s, state.shots, state.bgImage);
}

function paint() {
  if (redacting()) {
    const img = state.shots[state.slot];
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    canvas.getContext('2d').drawImage(pixels(img), 0, 0);
    return;
  }
  // A slider moving fast gets drafts; the drawing it rests on is painted in full once the inputs pause.
  allowDrafts(sliding && performance.now() - lastSlide < DRAFT_PAUSE);
  paintArt(canvas, 1);
  drawNotes(canvas, state.notes, state.tool === 'cursor' ? state.selected : -1);
  if (allowDrafts(false)) {
    clearTimeout(restTimer);
    restTimer = setTimeout(draw, DRAFT_PAUSE);
  }
}

function redrawWhenLoaded() {
  for (const img of Object.values(sprites)) {
    if (img.complete || loading.has(img)) continue;
    loading.add(img);
    img.ready.then(draw);
  }
}

function draw() {
  if (queued) return;
  queued = true;
  requestAnimationFrame(() => {
    queued = false;
    paint();
    redrawWhenLoaded();
  });
}

function snapshot() {
  return {
    s: { ...state.s },
    shots: state.shots.slice(),
    notes: state.notes.map(n => ({ ...n })),
    bgImage: state.bgImage,
    preset: state.preset,
  };
}

function remember() {
  past.push(snapshot());
  if (past.length > MAX_UNDO) past.shift();
  future.length = 0;
  buttons();
}

function travel(from, to) {
  if (!from.length) return;
  to.push(snapshot());
  const snap = from.pop();
  state.s = snap.s;
  state.shots = snap.shots;
  state.notes = snap.notes;
  state.bgImage = snap.bgImage;
  state.preset = snap.preset;
  state.selected = -1;
  state.slot = Math.min(state.slot, state.s.count - 1);
  sync();
}

function buttons() {
  $('undo').disabled = !past.length;
  $('redo').disabled = !future.length;
}

// ---- Side panel and template strip --------------------------------------------------------------------------

let sliding = false;
// Milliseconds without slider input after which the editor paints the full drawing instead of drafts.
const DRAFT_PAUSE = 20;
let lastSlide = -Infinity, restTimer = 0;
const SLIDERS = ['tilt', 'shadow', 'pad', 'radius'];

// The renderer's id/label tables, read as [value, label] pairs whatever their row shape.
function pairs(table) {
  if (!Array.isArray(table)) return Object.entries(table);
  return table.map(row => Array.isArray(row) ? [row[0], row[1]] : [row.id, row.label]);
}

function segment(id, items, current, pick) {
  const el = $(id);
  el.textContent = '';
  for (const [value, label] of items) {
    const b = document.createElement('button');
    b.textContent = label;
    b.setAttribute('aria-pressed', String(value === current));
    b.addEventListener('click', () => pick(value));
    el.append(b);
  }
}

function change(patch) {
  remember();
  Object.assign(state.s, patch);
  sync();
}

function swatchCss(bg) {
  bg = bg || BACKGROUNDS[0];
  let css = {
    stripes: 'repeating-linear-gradient(45deg,transparent 0 5px,#8884 5px 8px),',
    dots: 'radial-gradient(#8886 1.5px,transparent 2px) 0 0/8px 8px,',
    grid: 'linear-gradient(#ffffff33 1px,transparent 1px) 0 0/9px 9px,linear-gradient(90deg,#ffffff33 1px,transparent 1px) 0 0/9px 9px,',
    noise: 'repeating-conic-gradient(#0002 0 25%,transparent 0 50%) 0 0/4px 4px,',
  }[bg.pattern] || '';
  for (const [colour, x, y] of bg.mesh || []) css += `radial-gradient(at ${x * 100}% ${y * 100}%,${colour},transparent 65%),`;
  return css + (bg.shot ? 'conic-gradient(#C8321B,#FFD23F,#3A6CFF,#C8321B)' : bg.base);
}

function thumbButton(name, color, inner) {
  const b = document.createElement('button');
  b.className = 'tile';
  const face = document.createElement('div');
  face.className = 'face';
  face.style.background = color;
  face.innerHTML = inner;
  b.append(face, name);
  return b;
}

function thumbFace(thumb) {
  return thumb === 'w' ? '<i class="wide"></i>' : '<i class="phone"></i>'.repeat(thumb);
}

function applyTemplate(t) {
  remember();
  state.s = settingsCopy({ ...t.s, title: t.s.title === '' ? state.s.title : t.s.title });
  state.preset = t.name;
  state.slot = Math.min(state.slot, state.s.count - 1);
  sync();
}

function saveTemplate() {
  let n = 1;
  while (mine.some(t => t.name === `Mój ${n}`)) n++;
  const name = `Mój ${n}`;
  const thumb = ['iphone', 'android', 'ipad'].includes(state.s.device) ? state.s.count : 'w';
  mine.push({ name, thumb, color: swatchCss(BACKGROUNDS[state.s.bg]), s: settingsCopy(state.s) });
  store(TEMPLATES_KEY, mine);
  state.preset = name;
  templates();
}

function templates() {
  const tiles = [];
  for (const t of PRESETS.concat(mine)) {
    const b = thumbButton(t.name, t.color, thumbFace(t.thumb));
    if (t.name === state.preset) b.classList.add('on');
    b.addEventListener('click', () => applyTemplate(t));
    if (mine.includes(t)) {
      const del = document.createElement('span');
      del.className = 'del';
      del.textContent = '×';
      del.title = 'Usuń szablon';
      del.setAttribute('role', 'button');
      del.addEventListener('click', e => {
        e.stopPropagation();
        mine.splice(mine.indexOf(t), 1);
        store(TEMPLATES_KEY, mine);
        templates();
      });
      b.append(del);
    }
    tiles.push(b);
  }
  const add = thumbButton('Zapisz mój', 'transparent', '+');
  add.classList.add('add');
  add.addEventListener('click', saveTemplate);
  $('templates').replaceChildren(...tiles, add);
}

function sync() {
  const s = state.s;
  segment('devices', pairs(DEVICES), s.device, device => change({ device }));
  segment('scenes', pairs(SCENES), s.scene, scene =>
    change(scene === 'dlon' && !HANDHELD.includes(s.device) ? { scene, device: 'iphone' } : { scene }));
  segment('count', [[1, '1'], [2, '2'], [3, '3']], s.count, count => {
    state.slot = Math.min(state.slot, count - 1);
    change({ count });
  });
  segment('scale', [[1, '1x'], [2, '2x'], [4, '4x']], state.scale, v => { state.scale = v; sync(); });
  segment('format', [['png', 'PNG'], ['jpg', 'JPG']], state.format, v => { state.format = v; sync(); });

  const slots = [];
  for (let i = 0; i < s.count; i++) {
    const b = document.createElement('button');
    b.textContent = String(i + 1);
    b.title = 'Nowy screen trafi w to miejsce';
    if (state.shots[i]) b.style.backgroundImage = `url("${state.shots[i].src}")`;
    b.setAttribute('aria-pressed', String(i === state.slot));
    b.addEventListener('click', () => { state.slot = i; sync(); });
    slots.push(b);
  }
  $('slots').replaceChildren(...slots);

  const swatches = BACKGROUNDS.map((bg, i) => {
    const b = document.createElement('button');
    b.style.background = swatchCss(bg);
    b.title = bg.shot ? 'Rozmyty screen' : `Tło ${i + 1}`;
    b.setAttribute('aria-label', b.title);
    b.setAttribute('aria-pressed', String(!state.bgImage && i === s.bg));
    b.addEventListener('click', () => {
      remember();
      state.bgImage = null;
      state.s.bg = i;
      sync();
    });
    return b;
  });
  const own = document.createElement('button');
  own.className = 'own';
  own.textContent = '+';
  own.title = 'Własne zdjęcie w tle';
  own.setAttribute('aria-pressed', String(!!state.bgImage));
  own.addEventListener('click', () => $('bgFile').click());
  $('swatches').replaceChildren(...swatches, own);

  for (const key of SLIDERS) {
    $(key).value = s[key];
    $(key + 'Out').textContent = s[key];
  }
  if (document.activeElement !== $('title')) $('title').value = s.title;
  $('fill').checked = s.fill;

  const banner = $('mode');
  banner.hidden = state.tool !== 'blur';
  banner.textContent = state.shots[state.slot]
    ? `Zamazywanie screena ${state.slot + 1}: zaznacz to, co ukryć`
    : 'Najpierw zrób screen';

  for (const b of $('tools').children) b.classList.toggle('on', b.dataset.tool === state.tool);
  for (const b of $('colors').children) b.setAttribute('aria-pressed', String(b.dataset.color === state.color));

  templates();
  buttons();
  draw();
}

for (const key of [...SLIDERS, 'title']) {
  const el = $(key);
  el.addEventListener('input', () => {
    if (!sliding) { remember(); sliding = true; }
    if (key === 'title') {
      state.s.title = el.value;
    } else {
      state.s[key] = Number(el.value);
      $(key + 'Out').textContent = el.value;
      lastSlide = performance.now();
    }
    draw();
  });
  el.addEventListener('change', () => { sliding = false; });
}
$('fill').addEventListener('change', () => change({ fill: $('fill').checked }));

for (const id of ['undo', 'redo', 'histBtn', 'setBtn']) $(id).innerHTML = icon(id);
$('undo').addEventListener('click', () => travel(past, future));
$('redo').addEventListener('click', () => travel(future, past));

// ---- Annotation tools and keyboard --------------------------------------------------------------------------

let drag = null;
let textAt = null;
// A redaction in flight: further blur presses wait for it to land, so no rectangle starts from a stale picture.
let redactionPending = false;
const MOVE_THRESHOLD = 0.002;

const clamp01 = v => Math.min(1, Math.max(0, v));

function at(e) {
  const r = canvas.getBoundingClientRect();
  return { x: clamp01((e.clientX - r.left) / r.width), y: clamp01((e.clientY - r.top) / r.height) };
}

function onThumbs() { return !$('thumbs').hidden; }

function hit(p) {
  const { W, H } = state.s;
  const u = Math.min(W, H) / 1000;
  const px = p.x * W, py = p.y * H;
  for (let i = state.notes.length - 1; i >= 0; i--) {
    const n = state.notes[i];
    const ax = n.x1 * W, ay = n.y1 * H, bx = n.x2 * W, by = n.y2 * H;
    const toA = Math.hypot(px - ax, py - ay);
    let inside = false;
    if (n.type === 'num') inside = toA < 40 * u;
    else if (n.type === 'zoom') inside = toA < Math.max(50 * u, Math.hypot(bx - ax, by - ay));
    else if (n.type === 'text') inside = px > ax - 20 * u && px < ax + n.text.length * 26 * u + 20 * u && Math.abs(py - ay) < 40 * u;
    else if (n.type === 'box') {
      inside = px > Math.min(ax, bx) - 15 * u && px < Math.max(ax, bx) + 15 * u &&
        py > Math.min(ay, by) - 15 * u && py < Math.max(ay, by) + 15 * u;
    } else if (n.type === 'arrow' || n.type === 'marker') {
      const dx = bx - ax, dy = by - ay;
      const len2 = dx * dx + dy * dy || 1;
      const t = clamp01(((px - ax) * dx + (py - ay) * dy) / len2);
      inside = Math.hypot(px - (ax + t * dx), py - (ay + t * dy)) < 28 * u;
    }
    if (inside) return i;
  }
  return -1;
}

function commitText() {
  const input = $('textInput');
  const text = input.value.trim();
  const p = textAt;
  textAt = null;
  input.hidden = true;
  input.value = '';
  if (p && text) {
    remember();
    state.notes.push({ type: 'text', x1: p.x, y1: p.y, x2: p.x, y2: p.y, color: state.color, text });
  }
  draw();
}

for (const t of TOOLS) {
  const b = document.createElement('button');
  b.className = 'ib';
  b.dataset.tool = t.id;
  b.title = t.label;
  b.setAttribute('aria-label', t.label);
  b.innerHTML = icon(t.id);
  b.addEventListener('click', () => {
    commitText();
    state.tool = t.id;
    state.selected = -1;
    sync();
  });
  $('tools').append(b);
}
for (const c of COLORS) {
  const b = document.createElement('button');
  b.style.background = c;
  b.dataset.color = c;
  b.setAttribute('aria-label', `Kolor ${c}`);
  b.addEventListener('click', () => {
    state.color = c;
    if (state.selected >= 0 && state.notes[state.selected]) {
      remember();
      state.notes[state.selected].color = c;
    }
    sync();
  });
  $('colors').append(b);
}

// Keep the focus on the label input that a text-tool press is about to open.
canvas.addEventListener('mousedown', e => { if (state.tool === 'text') e.preventDefault(); });

canvas.addEventListener('pointerdown', e => {
  if (e.button !== 0) return;
  const p = at(e);
  if (state.tool === 'text') {
    e.preventDefault();
    commitText();
    textAt = p;
    const area = canvas.parentElement.getBoundingClientRect();
    const input = $('textInput');
    input.style.left = `${Math.min(e.clientX - area.left, area.width - 240)}px`;
    input.style.top = `${e.clientY - area.top - 20}px`;
    input.hidden = false;
    input.focus();
    return;
  }
  canvas.setPointerCapture(e.pointerId);
  if (state.tool === 'cursor') {
    state.selected = hit(p);
    drag = { kind: state.selected >= 0 ? 'note' : 'image', last: p, moved: false };
  } else if (state.tool === 'blur') {
    if (redacting() && !redactionPending) drag = { kind: 'blur', start: p, last: p };
  } else {
    remember();
    state.notes.push({ type: state.tool, x1: p.x, y1: p.y, x2: p.x, y2: p.y, color: state.color });
    drag = { kind: 'new' };
  }
  draw();
});

canvas.addEventListener('pointermove', e => {
  if (!drag) return;
  const p = at(e);
  if (drag.kind === 'new') {
    const n = state.notes[state.notes.length - 1];
    n.x2 = p.x; n.y2 = p.y;
    if (n.type === 'num') { n.x1 = p.x; n.y1 = p.y; }
    draw();
  } else if (drag.kind === 'blur') {
    drag.last = p;
    paint();
    const ctx = canvas.getContext('2d');
    ctx.strokeStyle = '#FF5A3C';
    ctx.lineWidth = Math.max(2, canvas.width / 500);
    const x = Math.min(drag.start.x, p.x) * canvas.width, y = Math.min(drag.start.y, p.y) * canvas.height;
    ctx.strokeRect(x, y, Math.abs(p.x - drag.start.x) * canvas.width, Math.abs(p.y - drag.start.y) * canvas.height);
  } else {
    const dx = p.x - drag.last.x, dy = p.y - drag.last.y;
    if (!drag.moved) {
      if (Math.abs(dx) + Math.abs(dy) < MOVE_THRESHOLD) return;
      remember();
      drag.moved = true;
    }
    if (drag.kind === 'note') {
      const n = state.notes[state.selected];
      n.x1 += dx; n.x2 += dx; n.y1 += dy; n.y2 += dy;
    } else {
      state.s.ox = clamp01(state.s.ox - 2 * dx);
      state.s.oy = clamp01(state.s.oy - 2 * dy);
    }
    drag.last = p;
    draw();
  }
});

canvas.addEventListener('pointerup', () => {
  const d = drag;
  drag = null;
  if (d && d.kind === 'blur') redactRegion(d.start, d.last);
});
// A gesture the system takes away ends here, without the redaction a release would make.
canvas.addEventListener('pointercancel', () => { drag = null; draw(); });

async function redactRegion(start, last) {
  const old = state.shots[state.slot];
  const w = old.naturalWidth, h = old.naturalHeight;
  const r = {
    x: Math.round(Math.min(start.x, last.x) * w),
    y: Math.round(Math.min(start.y, last.y) * h),
    w: Math.round(Math.abs(last.x - start.x) * w),
    h: Math.round(Math.abs(last.y - start.y) * h),
  };
  if (r.w < 4 || r.h < 4) { draw(); return; }
  redactionPending = true;
  try {
    let img;
    try { img = await loadImage(redact(old, r)); } catch { return; }
    await keep(img, old.dataset.id ? Number(old.dataset.id) : Date.now());
    remember();
    state.shots = state.shots.map(shot => shot === old ? img : shot);
    sync();
  } finally {
    redactionPending = false;
  }
}

const $text = $('textInput');
$text.addEventListener('keydown', e => {
  if (e.key === 'Enter') { e.preventDefault(); commitText(); }
  else if (e.key === 'Escape') { $text.value = ''; commitText(); }
});
$text.addEventListener('blur', () => { if (textAt) commitText(); });

window.addEventListener('keydown', e => {
  if (onThumbs()) return;
  if (!$('snip').hidden) {
    if (e.key === 'Escape') endSnip(null);
    else if (e.key === 'Enter' && snip.img) endSnip({ x: 0, y: 0, w: snip.img.naturalWidth, h: snip.img.naturalHeight });
    return;
  }
  const t = e.target;
  if (t instanceof HTMLTextAreaElement || (t instanceof HTMLInputElement && t.type === 'text')) return;
  const key = e.key.toLowerCase();
  if (e.ctrlKey && key === 'z') {
    e.preventDefault();
    if (e.shiftKey) travel(future, past); else travel(past, future);
  } else if (e.ctrlKey && key === 'y') {
    e.preventDefault();
    travel(future, past);
  } else if ((e.key === 'Delete' || e.key === 'Backspace') && state.selected >= 0 && state.notes[state.selected]) {
    remember();
    state.notes.splice(state.selected, 1);
    state.selected = -1;
    draw();
  }
});

// ---- Screenshot intake and history --------------------------------------------------------------------------

function loadImage(src) {
  const element = new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = reject;
    img.src = src;
  });
  const data = src.startsWith('data:');
  // The element shows a cut-off file as far as it goes; a full decode tells a damaged one apart. Its pixels
  // are kept for drawing when they are the element's own: a PNG (no turn from photo metadata) of its size.
  const whole = data
    ? Promise.resolve(src).then(dataUrlBlob).then(createImageBitmap)
    : Promise.resolve(null);
  return Promise.allSettled([element, whole]).then(([{ value: img }, { value: bitmap }]) => {
    const w = img ? img.naturalWidth : 0, h = img ? img.naturalHeight : 0;
    const fits = w && h && w <= MAX_PICTURE_SIDE && h <= MAX_PICTURE_SIDE && w * h <= MAX_PICTURE_AREA;
    if (bitmap) {
      if (fits && /^data:image\/png[;,]/i.test(src) && bitmap.width === w && bitmap.height === h) keepDecoded(img, bitmap);
      else bitmap.close();
    }
    // Either decode failing (a rejection leaves its value undefined) means no picture.
    if (!w || !h || (data && !bitmap)) throw new Error('To nie wygląda na obrazek.');
    if (!fits) throw new Error(`Obrazek jest za duży: ${w} × ${h} px (najwyżej ${MAX_PICTURE_SIDE} px na bok).`);
    return img;
  });
}

function readDataUrl(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

function readFile(file) {
  return readDataUrl(file).catch(() => { throw new Error('Nie mogę odczytać pliku.'); }).then(loadImage);
}

const db = new Promise((resolve, reject) => {
  const req = indexedDB.open('tesvo', 1);
  req.onupgradeneeded = () => req.result.createObjectStore('shots', { keyPath: 'id' });
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => reject(req.error);
  req.onblocked = () => reject(new Error('blocked'));
});
db.catch(() => {}); // a failed opening is met by each history operation, not reported at load

async function shotStore(mode, fn) {
  const base = await db;
  return new Promise((resolve, reject) => {
    const tx = base.transaction('shots', mode);
    const req = fn(tx.objectStore('shots'));
    tx.oncomplete = () => resolve(req ? req.result : undefined);
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('abort'));
  });
}

async function keep(img, id = Date.now()) {
  img.dataset.id = String(id);
  try {
    await shotStore('readwrite', st => st.put({ id, src: img.src }));
    const keys = await shotStore('readonly', st => st.getAllKeys());
    for (const key of keys.slice(0, Math.max(0, keys.length - 20))) await shotStore('readwrite', st => st.delete(key));
  } catch {
    status('Historia niedostępna.');
  }
}

function putShot(img) {
  remember();
  const shots = state.shots.slice();
  shots[state.slot] = img;
  state.shots = shots;
  state.s.ox = 0.5;
  state.s.oy = 0.5;
  const empty = shots.slice(0, state.s.count).indexOf(null);
  if (empty >= 0) state.slot = empty;
  status('');
  sync();
}

async function addFile(file) {
  if (!file || !file.type.startsWith('image/')) return;
  let img;
  try {
    img = await readFile(file);
  } catch (e) {
    status(e.message);
    return;
  }
  await keep(img);
  putShot(img);
}

$('new').addEventListener('click', () => {
  if (invoke) invoke('new_shot', {}).catch(() => {});
  else $('file').click();
});
$('file').addEventListener('change', () => {
  const file = $('file').files[0];
  addFile(file);
  $('file').value = '';
});

window.addEventListener('paste', e => {
  if (onThumbs()) return;
  const files = e.clipboardData ? e.clipboardData.files : [];
  addFile(files[0]);
});
// Files dragged onto the window are offered to the editors and never replace the page.
window.addEventListener('dragover', e => e.preventDefault());
window.addEventListener('drop', e => {
  e.preventDefault();
  if (!onThumbs() && e.dataTransfer) addFile(e.dataTransfer.files[0]);
});

$('bgFile').addEventListener('change', async () => {
  const file = $('bgFile').files[0];
  $('bgFile').value = '';
  if (!file) return;
  try {
    const img = await readFile(file);
    remember();
    state.bgImage = img;
    sync();
  } catch (e) {
    status(e.message);
  }
});

const historyDate = new Intl.DateTimeFormat('pl-PL', {
  day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit',
});

async function showHistory() {
  let records;
  try { records = await shotStore('readonly', st => st.getAll()); } catch { records = []; }
  records.sort((a, b) => b.id - a.id);
  const list = $('histList');
  if (!records.length) {
    const p = document.createElement('p');
    p.textContent = 'Jeszcze pusto.';
    list.replaceChildren(p);
    return;
  }
  list.replaceChildren(...records.map(rec => {
    const b = document.createElement('button');
    b.style.backgroundImage = `url("${rec.src}")`;
    b.title = historyDate.format(new Date(rec.id));
    b.addEventListener('click', async () => {
      let img;
      try { img = await loadImage(rec.src); } catch { return; }
      img.dataset.id = String(rec.id);
      putShot(img);
      $('history').hidden = true;
    });
    return b;
  }));
}

$('histBtn').addEventListener('click', () => {
  $('settings').hidden = true;
  const pop = $('history');
  pop.hidden = !pop.hidden;
  if (!pop.hidden) showHistory();
});
$('histClear').addEventListener('click', async () => {
  try { await shotStore('readwrite', st => st.clear()); } catch { status('Nie udało się wyczyścić.'); }
  await showHistory();
});

// ---- Region-selection overlay -------------------------------------------------------------------------------

const snip = { img: null, start: null, rect: null };
const snipCanvas = $('snipCanvas');

async function startSnip(src) {
  snip.img = await loadImage(src);
  snip.rect = null;
  snip.start = null;
  snipCanvas.width = snip.img.naturalWidth;
  snipCanvas.height = snip.img.naturalHeight;
  $('editor').hidden = true;
  $('thumbs').hidden = true;
  $('snip').hidden = false;
  drawSnip();
}

function drawSnip() {
  const ctx = snipCanvas.getContext('2d');
  const { img, rect } = snip;
  if (!img) return;
  ctx.drawImage(pixels(img), 0, 0);
  ctx.fillStyle = 'rgba(20, 6, 2, 0.45)';
  ctx.fillRect(0, 0, snipCanvas.width, snipCanvas.height);
  if (rect && rect.w > 0 && rect.h > 0) {
    ctx.drawImage(pixels(img), rect.x, rect.y, rect.w, rect.h, rect.x, rect.y, rect.w, rect.h);
    ctx.strokeStyle = '#FF5A3C';
    ctx.lineWidth = 2;
    ctx.strokeRect(rect.x, rect.y, rect.w, rect.h);
  }
}

function snipPoint(e) {
  const r = snipCanvas.getBoundingClientRect();
  const x = (e.clientX - r.left) * snipCanvas.width / r.width;
  const y = (e.clientY - r.top) * snipCanvas.height / r.height;
  return {
    x: Math.round(Math.min(snipCanvas.width, Math.max(0, x))),
    y: Math.round(Math.min(snipCanvas.height, Math.max(0, y))),
  };
}

async function endSnip(rect) {
  const img = snip.img;
  if (!img) return;
  snip.img = null;
  snip.start = null;
  $('snip').hidden = true;
  $('editor').hidden = false;
  try {
    if (rect) {
      const cut = newCanvas(rect.w, rect.h);
      cut.getContext('2d').drawImage(pixels(img), rect.x, rect.y, rect.w, rect.h, 0, 0, rect.w, rect.h);
      const pic = await loadImage(cut.toDataURL('image/png'));
      await keep(pic);
      putShot(pic);
    }
  } catch (e) {
    status(e.message);
  }
  if (invoke) await invoke('show_editor', {}).catch(() => {});
}

const snipView = $('snip');
snipView.addEventListener('pointerdown', e => {
  if (e.button !== 0 || !snip.img) return;
  snipView.setPointerCapture(e.pointerId);
  snip.start = snipPoint(e);
});
snipView.addEventListener('pointermove', e => {
  if (!snip.start) return;
  const p = snipPoint(e), s = snip.start;
  snip.rect = { x: Math.min(s.x, p.x), y: Math.min(s.y, p.y), w: Math.abs(p.x - s.x), h: Math.abs(p.y - s.y) };
  drawSnip();
});
snipView.addEventListener('pointerup', () => {
  if (!snip.start) return;
  snip.start = null;
  const r = snip.rect;
  if (r && r.w > 8 && r.h > 8) endSnip(r);
});

async function onShot() {
  try {
    await startSnip(await invoke('get_shot', {}));
  } catch (e) {
    try {
      await invoke('show_editor', {});
      status(String(e));
    } catch { /* a refused hand-back leaves the line as it was */ }
  }
}
if (T) T.listen('tesvo:shot', onShot);

// ---- Export, drag-out and settings --------------------------------------------------------------------------

const SNIPPING = 'PrintScreen przejmuje Windows. Wybierz inny skrót albo wyłącz to w Ustawienia → Ułatwienia dostępu → Klawiatura.';
const NO_HOST_SETTINGS = 'Ustawienia działają w apce na Windows.';

function failText(e) {
  return typeof e === 'string' ? e : String(e);
}

// A turn for the window to paint (the pressed button, the status line) before the next long step; a hidden
// window gets no animation frames, so a timer ends the wait too.
function windowTurn() {
  return new Promise(resolve => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, 100);
  });
}

async function exportUrl(format = state.format) {
  const target = document.createElement('canvas');
  await windowTurn();
  picturesPending();
  paintArt(target, state.scale);
  // Painted again only when the first paint asked for a picture still loading: at 4x a paint takes seconds.
  if (picturesPending()) {
    await spritesReady();
    await windowTurn();
    paintArt(target, state.scale);
  }
  drawNotes(target, state.notes, -1);
  await windowTurn();
  // Not toBlob: on a GPU canvas over software OpenGL it takes twice as long and holds the page about as long.
  const url = format === 'jpg' ? target.toDataURL('image/jpeg', 0.93) : target.toDataURL('image/png');
  // The engine answers an encoding it cannot make with an empty URL instead of an error.
  if (url.length < 30) throw new Error('Nie udało się zakodować grafiki.');
  return url;
}

function base64(url) {
  const rest = url.slice(url.indexOf(',') + 1);
  const end = rest.indexOf(',');
  return end < 0 ? rest : rest.slice(0, end);
}

function dataUrlBlob(url) {
  const bytes = /;base64,/.test(url.slice(0, url.indexOf(',') + 1)) ? atob(base64(url)) : decodeURIComponent(base64(url));
  const data = new Uint8Array(bytes.length);
  for (let i = 0; i < bytes.length; i++) data[i] = bytes.charCodeAt(i);
  return new Blob([data], { type: url.slice(5, url.search(/[;,]/)) });
}

function download(url, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(dataUrlBlob(url));
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

$('copy').addEventListener('click', async () => {
  try {
    const url = await exportUrl('png');
    if (invoke) await invoke('copy_png', { data: base64(url) });
    else await navigator.clipboard.write([new ClipboardItem({ 'image/png': dataUrlBlob(url) })]);
    status('Skopiowane. Wklej, gdzie chcesz.');
  } catch (e) {
    status('Nie udało się skopiować: ' + failText(e));
  }
});

$('save').addEventListener('click', async () => {
  try {
    const url = await exportUrl();
    if (invoke) {
      status('Zapisane: ' + await invoke('save_image', { data: base64(url), ext: state.format }));
    } else {
      download(url, 'tesvo.' + state.format);
      status('Pobrane.');
    }
  } catch (e) {
    status('Nie udało się zapisać: ' + failText(e));
  }
});

$('drag').addEventListener('pointerdown', async e => {
  if (e.button !== 0) return;
  if (!invoke) { status('Przeciąganie działa w apce na Windows.'); return; }
  try {
    const url = await exportUrl();
    const path = await invoke('temp_image', { data: base64(url), ext: state.format });
    await invoke('drag:start', { item: [path], image: path, onEvent: new T.Channel() });
  } catch (err) {
    status('Nie udało się przeciągnąć: ' + failText(err));
  }
});

function shortcutLine(hs, busy, snipping, working) {
  if (hs.active === '') return busy;
  if (hs.active === 'PrintScreen' && hs.snipping) return snipping;
  return working + hs.active;
}

$('setBtn').addEventListener('click', async () => {
  $('history').hidden = true;
  const pop = $('settings');
  pop.hidden = !pop.hidden;
  if (pop.hidden) return;
  if (!invoke) { $('setStatus').textContent = NO_HOST_SETTINGS; return; }
  let hs;
  try { hs = await invoke('get_settings', {}); } catch { return; }
  $('shortcut').replaceChildren(...hs.choices.map(c => {
    const o = document.createElement('option');
    o.textContent = c;
    o.value = c;
    o.selected = c === hs.shortcut;
    return o;
  }));
  $('autostart').checked = hs.autostart === true;
  $('setStatus').textContent = shortcutLine(hs, 'Skrót jest zajęty przez inny program. Wybierz inny.', SNIPPING, 'Działa: ');
});

$('shortcut').addEventListener('change', async () => {
  const shortcut = $('shortcut').value;
  try {
    if (!invoke) throw NO_HOST_SETTINGS;
    await invoke('set_shortcut', { shortcut });
    $('setStatus').textContent = 'Działa: ' + shortcut;
  } catch (e) {
    $('setStatus').textContent = failText(e);
  }
});

$('autostart').addEventListener('change', async () => {
  const box = $('autostart');
  const enabled = box.checked;
  try {
    if (!invoke) throw NO_HOST_SETTINGS;
    await invoke('set_autostart', { enabled });
  } catch (e) {
    box.checked = !enabled;
    $('setStatus').textContent = failText(e);
  }
});

if (invoke) {
  invoke('get_settings', {}).then(hs => status(shortcutLine(hs, 'Skrót zajęty: wybierz inny w ustawieniach.', SNIPPING, 'Skrót do screena: ')))
    .catch(() => {});
}

// ---- Device-turn video --------------------------------------------------------------------------------------

const VIDEO_TYPES = ['video/mp4;codecs=avc1.640028', 'video/mp4', 'video/webm;codecs=vp9', 'video/webm'];
const VIDEO_MS = 5000;
const VIDEO_FPS = 30;

function videoSize(W, H) {
  const f = 1920 / Math.max(W, H);
  return [2 * Math.round(W * f / 2), 2 * Math.round(H * f / 2)];
}

async function animate() {
  const button = $('video');
  button.disabled = true;
  const frames = [];
  try {
    if (state.s.scene === 'dlon') throw 'Telefon w dłoni się nie obraca. Wybierz inną scenę.';
    const [vw, vh] = videoSize(state.s.W, state.s.H);
    const work = newCanvas(vw, vh);
    const angles = [];
    for (let a = -32; a <= 32; a += 2) angles.push(a);
    const frame = a => {
      renderArt(work, vw, vh, { ...state.s, tilt: a / 32 * 100 }, state.shots, state.bgImage);
      drawNotes(work, state.notes, -1);
    };
    status('Liczę klatki…');
    for (const a of angles) frame(a);
    await spritesReady();
    for (const a of angles) {
      frame(a);
      frames.push(await createImageBitmap(work));
    }
    status('Nagrywam…');
    const type = VIDEO_TYPES.find(t => window.MediaRecorder && MediaRecorder.isTypeSupported(t));
    if (!type) throw 'Ta przeglądarka nie nagrywa wideo (ani MP4, ani WebM).';
    const out = newCanvas(vw, vh);
    const ctx = out.getContext('2d');
    ctx.drawImage(frames[0], 0, 0);
    const recorder = new MediaRecorder(out.captureStream(VIDEO_FPS), { mimeType: type, videoBitsPerSecond: 12000000 });
    const chunks = [];
    recorder.ondataavailable = e => { if (e.data.size) chunks.push(e.data); };
    const stopped = new Promise((resolve, reject) => { recorder.onstop = resolve; recorder.onerror = e => reject(e.error); });
    recorder.start();
    const t0 = performance.now();
    await new Promise(resolve => {
      const timer = setInterval(() => {
        const t = Math.min(1, (performance.now() - t0) / VIDEO_MS);
        const p = (1 - Math.cos(2 * Math.PI * t)) / 2;
        ctx.drawImage(frames[Math.round(p * 32)], 0, 0);
        if (t >= 1) { clearInterval(timer); resolve(); }
      }, 1000 / VIDEO_FPS);
    });
    recorder.stop();
    await stopped;
    const ext = type.startsWith('video/mp4') ? 'mp4' : 'webm';
    const blob = new Blob(chunks, { type: type.split(';')[0] });
    const url = await readDataUrl(blob);
    if (invoke) {
      status('Wideo zapisane: ' + await invoke('save_image', { data: base64(url), ext }));
    } else {
      download(url, 'tesvo.' + ext);
      status(`Pobrane (${ext}).`);
    }
    return blob.size;
  } catch (e) {
    status(failText(e));
  } finally {
    for (const f of frames) f.close();
    button.disabled = false;
  }
}
$('video').addEventListener('click', animate);

// ---- Start-up -----------------------------------------------------------------------------------------------

// First panel and paint, then one more paint when each face with Polish letters has arrived.
sync();
document.fonts.load('700 60px Unbounded', 'Zażółć').then(draw);
document.fonts.load("700 40px 'Space Grotesk'", 'Zażółć').then(draw);
