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

function icon(name) {
  return `<svg viewBox="0 0 24 24" aria-hidden="true"><path d="${ICONS[name]}"/></svg>`;
}

// What a drag does to the note its press made: its second point follows the pointer, or all of it does.
const stretchNote = (n, p) => { n.x2 = p.x; n.y2 = p.y; };
const carryNote = (n, p) => { n.x1 = n.x2 = p.x; n.y1 = n.y2 = p.y; };

// The canvas tools. A tool either makes a note of kind `makes` on a press, which `drag` then shapes, or has a
// press of its own (`press(p, e)`), which gives the gesture that the pointer's moves and release drive, if any.
// `holdsFocus`: a press must not take the focus from the page (the label input it opens keeps it).
const TOOLS = [
  { id: 'cursor', label: 'Wskaźnik: przesuwaj i usuwaj (Delete)', press: p => pickOrPan(p) },
  { id: 'arrow', label: 'Strzałka', makes: 'arrow', drag: stretchNote },
  { id: 'box', label: 'Ramka', makes: 'box', drag: stretchNote },
  { id: 'marker', label: 'Zakreślacz', makes: 'marker', drag: stretchNote },
  { id: 'text', label: 'Tekst', holdsFocus: true, press: (p, e) => openLabel(p, e) },
  { id: 'blur', label: 'Zamaż hasła i dane', press: p => startRedaction(p) },
  { id: 'num', label: 'Numerki kroków', makes: 'num', drag: carryNote },
  { id: 'zoom', label: 'Lupa', makes: 'zoom', drag: stretchNote },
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
// When the templates were last written: kept beside them in localStorage and in their copy, to tell the newer.
const TEMPLATES_AT_KEY = 'tesvo:templates-at';
const MAX_UNDO = 60;
const MAX_RENDER = 8192;
// Pictures beyond this cannot get a canvas of their own size (redaction, cut-outs) in the web view.
const MAX_PICTURE_SIDE = 16384;
const MAX_PICTURE_AREA = 16384 * 8192;
// A template's graphic size: whole pixels, at most what an export renders.
const MIN_TEMPLATE_SIDE = 16;

// ---- State: the one editing record and the preview canvas ---------------------------------------------------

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

const canvas = $('canvas');

// ---- Status line: one line per outcome, and a failure as its text -------------------------------------------

// The status line has a fixed place and height, so that no text moves the export buttons under the pointer. Its
// text stays whole in the document and the tooltip; a text too long for the line is shown shortened in the middle,
// where a saved path keeps its folder's start and its file name.
const statusLine = $('status');

function status(text) {
  statusLine.textContent = text;
  statusLine.title = text;
  fitStatus();
}

function fitStatus() {
  const line = statusLine;
  delete line.dataset.shown;
  const fits = () => line.scrollHeight <= line.clientHeight;
  // Not laid out (another view is shown): the resize observer fits it once it is.
  if (!line.clientHeight || fits()) return;
  const chars = Array.from(line.textContent);
  const separator = i => chars[i] === '/' || chars[i] === '\\';
  // Keeps about `keep` characters from both ends; a path is cut at its folder separators where that costs little
  // ("…/Tesvo/tesvo-1.png", not "Pic…ures").
  const cut = (keep, atFolders) => {
    let head = Math.ceil(keep / 2), tail = chars.length - Math.floor(keep / 2);
    if (atFolders) {
      for (let i = head; i > head * 2 / 3; i--) if (separator(i - 1)) { head = i; break; }
      for (let i = tail; i < chars.length - (chars.length - tail) * 2 / 3; i++) if (separator(i)) { tail = i; break; }
    }
    return chars.slice(0, head).join('') + '…' + chars.slice(tail).join('');
  };
  const longest = atFolders => {
    let low = 0, high = chars.length - 1;
    while (low < high) {
      const keep = Math.ceil((low + high) / 2);
      line.dataset.shown = cut(keep, atFolders);
      if (fits()) low = keep; else high = keep - 1;
    }
    line.dataset.shown = cut(low, atFolders);
    return fits();
  };
  if (!longest(true)) longest(false);
}
new ResizeObserver(fitStatus).observe(statusLine);

// A failure as the line a person reads, shared by both editors: the host's rejection (a text) as it stands, an
// error by its message alone (never with the engine's English "Error: " before it).
function failText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string' && e.message) return e.message;
  return String(e);
}

// ---- Stored templates: local storage and its copy in the indexed database -----------------------------------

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

// The values each setting may take in a stored template; a missing one takes the base value.
const within = (low, high) => v => typeof v === 'number' && v >= low && v <= high;
const oneOf = table => v => typeof v === 'string' && Object.prototype.hasOwnProperty.call(table, v);
const SETTING_RANGES = {
  W: v => Number.isInteger(v) && v >= MIN_TEMPLATE_SIDE && v <= MAX_RENDER,
  H: v => Number.isInteger(v) && v >= MIN_TEMPLATE_SIDE && v <= MAX_RENDER,
  device: oneOf(DEVICES),
  count: v => v === 1 || v === 2 || v === 3,
  tilt: within(-100, 100),
  shadow: within(0, 100),
  pad: within(0, 20),
  radius: within(0, 60),
  bg: v => Number.isInteger(v) && v >= 0 && v < BACKGROUNDS.length,
  scene: oneOf(SCENES),
  title: v => typeof v === 'string' && v.length <= 90,
  fill: v => typeof v === 'boolean',
  ox: within(0, 1),
  oy: within(0, 1),
};

// Only well-formed records survive a read: the key is ours, but a damaged value must not break the strip, and
// a value out of its range (a count of ten million) must not hang the page when its tile is applied.
function validTemplate(t) {
  return !!t && typeof t.name === 'string' && !!t.s && typeof t.s === 'object' && 'W' in t.s && 'H' in t.s &&
    SETTING_KEYS.every(k => !(k in t.s) || SETTING_RANGES[k](t.s[k])) &&
    (t.thumb === 'w' || [1, 2, 3].includes(t.thumb)) && typeof t.color === 'string';
}
const stored = store(TEMPLATES_KEY);
const mine = Array.isArray(stored)
  ? stored.filter(validTemplate).map(t => ({ name: t.name, thumb: t.thumb, color: t.color, s: settingsCopy(t.s) }))
  : [];

// localStorage reaches the disk only seconds after a write (or when the program ends in order); a copy in
// IndexedDB is written when its transaction completes, so a template outlives a kill or a lost X server.
// The copy also tells when the disk refuses a write, which localStorage keeps to itself.
let templateWrites = 0;
const templateCopy = new Promise((resolve, reject) => {
  const req = indexedDB.open('tesvo-templates', 1);
  req.onupgradeneeded = () => req.result.createObjectStore('copy');
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => reject(req.error);
  req.onblocked = () => reject(new Error('blocked'));
});
// Runs fn on the copy's store in one transaction; resolves to the result of its request (or requests).
function templateCopyStep(mode, fn) {
  return templateCopy.then(base => new Promise((resolve, reject) => {
    const tx = base.transaction('copy', mode);
    const req = fn(tx.objectStore('copy'));
    tx.oncomplete = () => resolve(Array.isArray(req) ? req.map(r => r.result) : req.result);
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('abort'));
  }));
}
const storedAt = () => Number(store(TEMPLATES_AT_KEY)) || 0;
function saveTemplates() {
  templateWrites++;
  const at = Math.max(Date.now(), storedAt() + 1);
  store(TEMPLATES_KEY, mine);
  store(TEMPLATES_AT_KEY, at);
  const text = JSON.stringify(mine);
  templateCopyStep('readwrite', st => [st.put(text, TEMPLATES_KEY), st.put(at, TEMPLATES_AT_KEY)])
    .catch(() => status('Nie udało się zapisać w pamięci apki.'));
}
// After a kill the copy can be newer than localStorage, which lost its last writes; after a reload it is the copy
// that can lag, its transaction cut short. The newer wins, unless the user saved again meanwhile.
templateCopyStep('readonly', st => [st.get(TEMPLATES_KEY), st.get(TEMPLATES_AT_KEY)]).then(([text, at]) => {
  if (typeof text !== 'string' || templateWrites > 0 || !(Number(at) > storedAt())) return;
  const list = JSON.parse(text);
  if (!Array.isArray(list)) return;
  mine.splice(0, mine.length, ...list.filter(validTemplate)
    .map(t => ({ name: t.name, thumb: t.thumb, color: t.color, s: settingsCopy(t.s) })));
  store(TEMPLATES_KEY, mine);
  store(TEMPLATES_AT_KEY, Number(at));
  templates();
}).catch(() => {});

// ---- Redraw loop: at most one paint a frame, one more for each picture that arrives -------------------------

let queued = false;
const loading = new Set();

function redacting() {
  return state.tool === 'blur' && !!state.shots[state.slot];
}

// pass: as renderArt's, an export when not given; returns what renderArt returns.
// band: only some rows of it (see renderArt).
function paintArt(target, scale, pass = 'export', band = null) {
  const [W, H] = artSize(scale);
  return renderArt(target, W, H, state.s, state.shots, state.bgImage, pass, band);
}

// The graphic's size in pixels at this scale, no side past MAX_RENDER.
function artSize(scale) {
  const k = Math.min(scale, MAX_RENDER / Math.max(state.s.W, state.s.H));
  return [Math.max(1, Math.round(state.s.W * k) || 0), Math.max(1, Math.round(state.s.H * k) || 0)];
}

// ---- The first picture ---------------------------------------------------------------------------------------
// On the GPU road each of the canvas's drawing programs is compiled at its first use, most of a second over a
// software OpenGL, and no frame reaches the screen meanwhile. So the first picture is painted on CPU canvases, on
// a cover laid over the graphic; once that is on the screen the graphic's own canvas is painted, the programs
// compiled behind the cover, and the cover goes a frame later. Any input ends the cover at once.
const firstPicture = (() => {
  let cover = document.createElement('canvas');
  cover.id = 'cover';
  cover.width = canvas.width;
  cover.height = canvas.height;
  cover.getContext('2d', { willReadFrequently: true });
  canvas.after(cover);
  cpuCanvases = true;
  const framesLater = (n, fn) => requestAnimationFrame(() => (n > 1 ? framesLater(n - 1, fn) : fn()));
  const end = () => {
    if (!cover) return;
    const gone = cover;
    cover = null;
    cpuCanvases = false;
    // The CPU canvases kept from the first picture would be drawn from the CPU on every repaint.
    renderCache.forgetDrawn();
    removeEventListener('pointerdown', end, true);
    removeEventListener('keydown', end, true);
    paint();
    framesLater(2, () => {
      gone.remove();
      // Its pixels go in the next task, not when the garbage collector next comes by.
      setTimeout(() => { gone.width = gone.height = 0; });
    });
  };
  addEventListener('pointerdown', end, true);
  addEventListener('keydown', end, true);
  return {
    // Where a repaint goes: the cover while it stands. Its first paint ends it once shown.
    target() {
      if (cover && !cover.dataset.painted) {
        cover.dataset.painted = '1';
        // Not while the page is still being read: the compilation would hold its last scripts for most of a
        // second, and the canvases they make would be the GPU's.
        if (document.readyState === 'loading') addEventListener('DOMContentLoaded', () => framesLater(2, end), { once: true });
        else framesLater(2, end);
      }
      return cover || canvas;
    },
    // The canvas the last repaint went to.
    current: () => cover || canvas,
  };
})();

function paint() {
  const target = firstPicture.target();
  if (redacting()) {
    const img = state.shots[state.slot];
    target.width = img.naturalWidth;
    target.height = img.naturalHeight;
    target.getContext('2d').drawImage(pixels(img), 0, 0);
    return;
  }
  // A slider moving fast gets drafts; the drawing it rests on is painted in full once the inputs pause. The
  // pause is timed from the input, not from this frame: a busy frame can start later than the pause itself.
  const pass = sliding && !resting ? 'draft' : 'preview';
  const art = paintArt(target, 1, pass);
  const notes = drawNotes(target, state.notes, state.tool === 'cursor' ? state.selected : -1, pass);
  // Under the cover the graphic's canvas takes its size (no drawing, so no programs yet): the layout and the
  // pointer's mapping follow the graphic shown.
  if (target !== canvas && (canvas.width !== target.width || canvas.height !== target.height)) {
    canvas.width = target.width;
    canvas.height = target.height;
  }
  if (art.drafted.length || notes.drafted.length) {
    clearTimeout(restTimer);
    restTimer = setTimeout(rest, DRAFT_PAUSE);
  }
  redrawWhenLoaded(art.waiting);
}

function rest() {
  const quiet = performance.now() - lastSlide;
  if (quiet < DRAFT_PAUSE) {
    restTimer = setTimeout(rest, DRAFT_PAUSE - quiet);
    return;
  }
  resting = true;
  draw();
}

// One more repaint when each picture that the last one asked for has come.
function redrawWhenLoaded(waiting) {
  for (const img of waiting) {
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
    // A benchmark may mark each frame's paint on the canvas, to see when it reaches the screen.
    if (window.__paintMark) window.__paintMark(firstPicture.current());
  });
}

// ---- Undo and redo: whole snapshots, at most 60 -------------------------------------------------------------

const past = [];
const future = [];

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
let lastSlide = -Infinity, restTimer = 0, resting = false;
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

// A slot's button shows its screenshot small. Made once per picture: the screenshot's own data URL (megabytes)
// set as a background on every repaint of the panel cost each button press tens of milliseconds in the web
// view's engine.
const slotPictures = new WeakMap();
const SLOT_PICTURE_HEIGHT = 96;
function slotPicture(img) {
  let url = slotPictures.get(img);
  if (url) return url;
  const w = pictureWidth(img), h = pictureHeight(img);
  const k = Math.min(1, SLOT_PICTURE_HEIGHT / h, (4 * SLOT_PICTURE_HEIGHT) / w);
  const c = newCanvas(w * k, h * k, true), x = c.getContext('2d');
  x.imageSmoothingQuality = 'high';
  x.drawImage(pixels(img), 0, 0, c.width, c.height);
  url = c.toDataURL('image/png');
  // An engine that cannot encode it gives an empty URL: then the picture itself.
  if (url.length < 30) url = img.src;
  slotPictures.set(img, url);
  return url;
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
  saveTemplates();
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
        saveTemplates();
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
    if (state.shots[i]) b.style.backgroundImage = `url("${slotPicture(state.shots[i])}")`;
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
      resting = false;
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

// The gesture under way: move(p) for each pointer move, release() when the button comes up.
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

// The topmost note that a press at p takes, or -1.
function hit(p) {
  const { W, H } = state.s;
  for (let i = state.notes.length - 1; i >= 0; i--) if (noteHit(state.notes[i], p.x * W, p.y * H, W, H)) return i;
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

const toolNow = () => TOOLS.find(t => t.id === state.tool) || TOOLS[0];

// Keep the focus on the label input that a text-tool press is about to open.
canvas.addEventListener('mousedown', e => { if (toolNow().holdsFocus) e.preventDefault(); });

canvas.addEventListener('pointerdown', e => {
  if (e.button !== 0) return;
  const tool = toolNow(), p = at(e);
  drag = tool.press ? tool.press(p, e) : makeNote(tool, p);
  if (drag) canvas.setPointerCapture(e.pointerId);
  draw();
});

canvas.addEventListener('pointermove', e => {
  if (drag) drag.move(at(e));
});

canvas.addEventListener('pointerup', () => {
  const d = drag;
  drag = null;
  if (d && d.release) d.release();
});
// A gesture the system takes away ends here, without the redaction a release would make.
canvas.addEventListener('pointercancel', () => { drag = null; draw(); });

// A note tool's press: a note of its kind on the press point, shaped by the drag.
function makeNote(tool, p) {
  remember();
  const n = { type: tool.makes, x1: p.x, y1: p.y, x2: p.x, y2: p.y, color: state.color };
  state.notes.push(n);
  return { move(q) { tool.drag(n, q); draw(); } };
}

// The text tool's press: the label input opens at the press point; the label is made when it is committed.
function openLabel(p, e) {
  e.preventDefault();
  commitText();
  textAt = p;
  const area = canvas.parentElement.getBoundingClientRect();
  const input = $('textInput');
  input.style.left = `${Math.min(e.clientX - area.left, area.width - 240)}px`;
  input.style.top = `${e.clientY - area.top - 20}px`;
  input.hidden = false;
  input.focus();
  return null;
}

// The pointer's press: a drag moves the note under it, or pans the screenshot when there is none.
function pickOrPan(p) {
  state.selected = hit(p);
  const onNote = state.selected >= 0;
  let last = p, moved = false;
  return {
    move(q) {
      const dx = q.x - last.x, dy = q.y - last.y;
      if (!moved) {
        if (Math.abs(dx) + Math.abs(dy) < MOVE_THRESHOLD) return;
        remember();
        moved = true;
      }
      if (onNote) {
        const n = state.notes[state.selected];
        n.x1 += dx; n.x2 += dx; n.y1 += dy; n.y2 += dy;
      } else {
        state.s.ox = clamp01(state.s.ox - 2 * dx);
        state.s.oy = clamp01(state.s.oy - 2 * dy);
      }
      last = q;
      draw();
    },
  };
}

// The blur tool's press: a rectangle drawn over the screenshot, destroyed on release.
function startRedaction(start) {
  if (!redacting() || redactionPending) return null;
  let last = start;
  return {
    move(p) {
      last = p;
      paint();
      const ctx = canvas.getContext('2d');
      ctx.strokeStyle = '#FF5A3C';
      ctx.lineWidth = Math.max(2, canvas.width / 500);
      const x = Math.min(start.x, p.x) * canvas.width, y = Math.min(start.y, p.y) * canvas.height;
      ctx.strokeRect(x, y, Math.abs(p.x - start.x) * canvas.width, Math.abs(p.y - start.y) * canvas.height);
    },
    release() { redactRegion(start, last); },
  };
}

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

// ---- Screenshot intake: files, paste, drop and the checks before decoding -----------------------------------

// Why a picture of this size cannot be taken, or nothing.
function sizeProblem(w, h) {
  if (w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE) return `Obrazek jest za duży: ${w} × ${h} px (najwyżej ${MAX_PICTURE_SIDE} px na bok).`;
  if (w * h > MAX_PICTURE_AREA) return `Obrazek jest za duży: ${w} × ${h} px (najwyżej ${Math.floor(MAX_PICTURE_AREA / 1e6)} mln pikseli).`;
  return null;
}

// A start of frame may follow large metadata segments; a JPEG whose header lies beyond this is not taken.
const HEADER_BYTES = 1 << 20;

// Why these first bytes of a file are no picture the editors take, or nothing: a known raster format whose
// header states a size within the limits. A GIF is read whole for its frames (`whole`).
async function pictureProblem(blob) {
  const head = new Uint8Array(await blob.slice(0, HEADER_BYTES).arrayBuffer());
  const kind = pictureKind(head);
  const size = kind && headerSize(kind === 'gif' && blob.size > head.length ? new Uint8Array(await blob.arrayBuffer()) : head);
  if (!size) return 'To nie wygląda na obrazek.';
  return sizeProblem(size.w, size.h);
}

function loadImage(src) {
  const data = src.startsWith('data:');
  const blob = data ? Promise.resolve(src).then(dataUrlBlob) : Promise.resolve(null);
  // What is no picture the editors take, or one too large for the page, is refused from its bytes, before
  // anything decodes it.
  const checked = blob.then(b => (b ? pictureProblem(b) : null), () => 'To nie wygląda na obrazek.').then(problem => {
    if (problem) throw new Error(problem);
  });
  return checked.then(() => {
    const element = new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = reject;
      img.src = src;
    });
    // The element shows a cut-off file as far as it goes; a full decode tells a damaged one apart. Its pixels
    // are kept for drawing when they are the element's own: a PNG (no turn from photo metadata) of its size.
    const whole = data ? blob.then(createImageBitmap) : Promise.resolve(null);
    return Promise.allSettled([element, whole]);
  }).then(([{ value: img }, { value: bitmap }]) => {
    const w = img ? img.naturalWidth : 0, h = img ? img.naturalHeight : 0;
    const problem = w && h ? sizeProblem(w, h) : null;
    if (bitmap) {
      if (!problem && /^data:image\/png[;,]/i.test(src) && bitmap.width === w && bitmap.height === h) renderCache.keepPixels(img, bitmap);
      else bitmap.close();
    }
    // Either decode failing (a rejection leaves its value undefined) means no picture.
    if (!w || !h || (data && !bitmap)) throw new Error('To nie wygląda na obrazek.');
    if (problem) throw new Error(problem);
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
  // Decided from the file's first bytes before the whole file is even read.
  const problem = pictureProblem(file).catch(() => { throw new Error('Nie mogę odczytać pliku.'); });
  return problem.then(p => {
    if (p) throw new Error(p);
    return readDataUrl(file).catch(() => { throw new Error('Nie mogę odczytać pliku.'); });
  }).then(loadImage);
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
    status(failText(e));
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
    status(failText(e));
  }
});

// ---- Screenshot history: the last 20 screenshots in the indexed database ------------------------------------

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

const historyDate = new Intl.DateTimeFormat('pl-PL', {
  day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit',
});

async function showHistory() {
  let records;
  try { records = await shotStore('readonly', st => st.getAll()); } catch { records = []; }
  // A damaged record must not cost the others: one without a picture is left out, one whose key is no time
  // is shown after the rest with its key as its tooltip.
  records = records.filter(rec => rec && typeof rec.src === 'string' && rec.src.startsWith('data:image/'));
  const when = rec => {
    const date = typeof rec.id === 'number' ? new Date(rec.id) : null;
    return date && !isNaN(date) ? date : null;
  };
  records.sort((a, b) => (when(b) ? b.id : -Infinity) - (when(a) ? a.id : -Infinity) || 0);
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
    b.title = when(rec) ? historyDate.format(when(rec)) : String(rec.id);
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
    status(failText(e));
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
      status(failText(e));
    } catch { /* a refused hand-back leaves the line as it was */ }
  }
}
if (T) T.listen('tesvo:shot', onShot);

// ---- Export and drag-out ------------------------------------------------------------------------------------

// The graphic at the export scale with its notes, on a canvas of its own.
async function exportCanvas() {
  const target = document.createElement('canvas');
  await painted(100);
  // Painted again only when the first paint asked for a picture still loading: at 4x a paint takes seconds.
  if (paintArt(target, state.scale, 'export').waiting.length) {
    await spritesReady();
    await painted(100);
    paintArt(target, state.scale, 'export');
  }
  drawNotes(target, state.notes, -1, 'export');
  await painted(100);
  return target;
}

async function exportUrl(format = state.format) {
  if (format !== 'jpg') {
    const encoder = pngEncoder(...artSize(state.scale));
    if (encoder) return bandedPng(encoder);
  }
  return encodePicture(await exportCanvas(), format);
}

// Rows painted, read back and handed to the encoder at a time: the GPU rasters only what a band's canvas holds,
// so the window gets its frames between the bands instead of waiting for one raster, read and encoding of the
// whole picture.
const BAND_PIXELS = 1 << 21;

// The PNG export drawn band by band, each band's pixels read and compressed by a worker while the next one is
// painted.
async function bandedPng(encoder, bandPixels = BAND_PIXELS) {
  const [W, H] = artSize(state.scale);
  const rows = Math.max(1, Math.floor(bandPixels / W));
  const devices = new Map();
  // The devices first, one a step: at 4x each takes about a tenth of a second. Says whether a picture that
  // the graphic needs was still loading.
  const makeDevices = async () => {
    let waiting = false;
    for (;;) {
      await painted(100);
      const art = paintArt(document.createElement('canvas'), state.scale, 'export', { top: 0, rows: 1, devices, newDevices: 1 });
      waiting = waiting || art.waiting.length > 0;
      if (!art.deferred) return waiting;
    }
  };
  try {
    // Made again only when a picture was still loading.
    if (await makeDevices()) {
      await spritesReady();
      devices.clear();
      await makeDevices();
    }
    // The magnifiers enlarge the graphic under them, which may lie in other bands: that part is painted apart.
    const enlarged = notesRead(state.notes, W, H);
    let under = null;
    if (enlarged) {
      const c = document.createElement('canvas');
      paintArt(c, state.scale, 'export', { top: enlarged[1], rows: enlarged[3] - enlarged[1], devices });
      under = { canvas: c, x: 0, y: enlarged[1] };
    }
    for (let top = 0; top < H; top += rows) {
      await painted(100);
      const c = document.createElement('canvas');
      paintArt(c, state.scale, 'export', { top, rows: Math.min(rows, H - top), devices });
      drawNotes(c, state.notes, -1, 'export', { top, W, H, under });
      await encoder.add(c, Math.min(rows, H - top));
    }
    return await encoder.finish();
  } finally {
    encoder.drop();
  }
}

const JPEG_QUALITY = 0.93;

// A finished picture as a data URL: "jpg" as a JPEG, anything else as a PNG.
function encodePicture(target, format) {
  // Not toBlob: on a GPU canvas over software OpenGL it takes twice as long and holds the page about as long.
  const url = format === 'jpg' ? target.toDataURL('image/jpeg', JPEG_QUALITY) : target.toDataURL('image/png');
  // The engine answers an encoding it cannot make with an empty URL instead of an error.
  if (url.length < 30) throw new Error('Nie udało się zakodować grafiki.');
  return url;
}

// "Kopiuj" ('copy') and "Zapisz" ('save') of both editors: the canvas that `render(format)` gives (or promises) is
// encoded (a copy always as a PNG), or it gives the data URL itself; that goes to the host, or without one to the
// web clipboard or a download `name`.ext. The outcome, success or failure, is one line through `say`; `copied`
// is the line after a copy.
async function exportPicture(action, render, { ext = 'png', name, copied, say }) {
  const copy = action === 'copy';
  try {
    const format = copy ? 'png' : ext;
    const made = await render(format);
    const url = typeof made === 'string' ? made : encodePicture(made, format);
    if (copy) {
      if (invoke) await invoke('copy_png', { data: base64(url) });
      else await navigator.clipboard.write([new ClipboardItem({ 'image/png': dataUrlBlob(url) })]);
      say(copied);
    } else if (invoke) {
      say('Zapisane: ' + await invoke('save_image', { data: base64(url), ext }));
    } else {
      download(url, name + '.' + ext);
      say('Pobrane.');
    }
  } catch (e) {
    say((copy ? 'Nie udało się skopiować: ' : 'Nie udało się zapisać: ') + failText(e));
  }
}

// ---- PNG encoding in workers ---------------------------------------------------------------------------------
// The engine's own PNG encoding holds the page for the whole picture; png-worker.js compresses bands of it in
// parallel, and the file is put together here from the workers' chunks.

const PNG_WORKERS = Math.max(1, Math.min(8, (navigator.hardwareConcurrency || 2) - 1));
// A band goes to the workers in pieces of about this many pixels, so that all of them share even a small export.
const PIECE_PIXELS = 1 << 19;
const pngPool = { workers: null, next: 1 };

// The workers, started at the first use; null where the page cannot run them (then the engine encodes).
function pngWorkers() {
  if (pngPool.workers) return pngPool.workers;
  if (typeof Worker !== 'function' || location.protocol === 'file:') return null;
  try {
    pngPool.workers = Array.from({ length: PNG_WORKERS }, () => {
      const entry = { worker: new Worker('png-worker.js'), pending: new Map() };
      entry.worker.onmessage = e => {
        const job = entry.pending.get(e.data.id);
        if (!job) return;
        entry.pending.delete(e.data.id);
        if (e.data.error) {
          job.reject(new Error(ENCODE_FAILED));
          // Started anew for the next export: whatever broke them may not last.
          dropPngWorkers();
        } else {
          job.resolve(e.data);
        }
      };
      // A worker that cannot start or breaks fails what it holds; the next export starts new ones.
      entry.worker.onerror = e => {
        e.preventDefault();
        dropPngWorkers();
      };
      return entry;
    });
  } catch {
    dropPngWorkers();
    return null;
  }
  return pngPool.workers;
}

// Every worker ended, and what each held failed.
function dropPngWorkers() {
  const workers = pngPool.workers || [];
  pngPool.workers = null;
  for (const entry of workers) {
    entry.worker.terminate();
    entry.ended = true;
    for (const job of entry.pending.values()) job.reject(new Error(ENCODE_FAILED));
    entry.pending.clear();
  }
}

function pngTask(entry, message, transfer = []) {
  const id = pngPool.next++;
  // An export still under way when its workers ended gets no answer from them.
  if (entry.ended) return Promise.reject(new Error(ENCODE_FAILED));
  return new Promise((resolve, reject) => {
    entry.pending.set(id, { resolve, reject });
    entry.worker.postMessage({ id, ...message }, transfer);
  });
}

const ENCODE_FAILED = 'Nie udało się zakodować grafiki.';

// Pixels of a canvas are read by the workers from a picture of it where they can draw one.
const WORKERS_READ = typeof OffscreenCanvas === 'function' && typeof createImageBitmap === 'function';

// A W x H PNG taken band by band from the top: add(canvas, rows) hands on the canvas of the next band, `rows`
// high; finish() gives the file as a data URL, drop() forgets a picture left unfinished. Null without workers.
function pngEncoder(W, H) {
  const workers = pngWorkers();
  if (!workers) return null;
  const bands = [];
  let rowsDone = 0, failed = false;
  return {
    async add(canvas, rows) {
      // Once a piece has failed the picture cannot be made: the export stops at its next band.
      if (failed) throw new Error(ENCODE_FAILED);
      const pieceRows = Math.max(1, Math.floor(PIECE_PIXELS / W));
      for (let y = 0; y < rows; y += pieceRows) {
        const n = Math.min(pieceRows, rows - y);
        const message = { width: W, first: rowsDone === 0, last: rowsDone + n >= H };
        rowsDone += n;
        const entry = workers[bands.length % workers.length];
        let transfer;
        if (WORKERS_READ) {
          message.bitmap = await createImageBitmap(canvas, 0, y, W, n);
          transfer = [message.bitmap];
        } else {
          message.pixels = canvas.getContext('2d').getImageData(0, y, W, n).data.buffer;
          transfer = [message.pixels];
        }
        const done = pngTask(entry, message, transfer);
        // Reported by add() or finish(), not here.
        done.catch(() => { failed = true; });
        bands.push(done);
      }
    },
    async finish() {
      const chunks = await Promise.all(bands);
      if (rowsDone !== H) throw new Error(ENCODE_FAILED);
      const ends = await pngTask(workers[0], { ends: { width: W, height: H, sums: chunks.map(b => [b.adler, b.length]) } });
      if (!ends.head) throw new Error(ENCODE_FAILED);
      const blob = new Blob([ends.head, ...chunks.map(b => b.chunk), ends.tail], { type: 'image/png' });
      // Read by the browser off the page's thread; Base64 of a large picture would hold it.
      return new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.onerror = () => reject(new Error(ENCODE_FAILED));
        reader.readAsDataURL(blob);
      });
    },
    drop() {
      bands.length = 0;
    },
  };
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

$('copy').addEventListener('click', () =>
  exportPicture('copy', exportUrl, { copied: 'Skopiowane. Wklej, gdzie chcesz.', say: status }));
$('save').addEventListener('click', () =>
  exportPicture('save', exportUrl, { ext: state.format, name: 'tesvo', say: status }));
// The encoder's workers start as the pointer comes to an export button rather than on the press.
for (const id of ['copy', 'save', 'drag']) $(id).addEventListener('pointerenter', () => pngWorkers(), { once: true });

// The drag-out file of the graphic as it stands, kept while nothing changes, so that a press starts the drag at
// once instead of after a whole export; the pointer resting on the button prepares it.
let dragFile = null;
// The primary button is down on the drag-out button and has not been released since.
let dragHeld = false;

function exportInputs() {
  return { text: JSON.stringify([state.s, state.notes, state.scale, state.format]), shots: state.shots.slice(), bgImage: state.bgImage };
}

function sameInputs(a, b) {
  return a.text === b.text && a.bgImage === b.bgImage && a.shots.every((shot, i) => shot === b.shots[i]);
}

function dragPath() {
  const inputs = exportInputs();
  if (dragFile && sameInputs(dragFile.inputs, inputs)) return dragFile.path;
  const entry = { inputs };
  const ext = state.format;
  entry.path = exportUrl(ext).then(url => invoke('temp_image', { data: base64(url), ext }));
  // A failed file is not kept, and neither is one whose graphic changed while it was being made.
  entry.path.then(() => { if (!sameInputs(inputs, exportInputs()) && dragFile === entry) dragFile = null; },
    () => { if (dragFile === entry) dragFile = null; });
  dragFile = entry;
  return entry.path;
}

function prepareDrag() {
  if (invoke) dragPath().catch(() => {});
}

// A pointer that only passes over the button on its way elsewhere sets off no export (it holds the page for a while).
let dragHover = 0;
$('drag').addEventListener('pointerenter', () => { dragHover = setTimeout(prepareDrag, 150); });
$('drag').addEventListener('pointerleave', () => clearTimeout(dragHover));
$('drag').addEventListener('pointerdown', async e => {
  if (e.button !== 0) return;
  if (!invoke) { status('Przeciąganie działa w apce na Windows.'); return; }
  dragHeld = true;
  try {
    const path = await dragPath();
    // Released before the file was there: nothing to drag, and nothing went wrong.
    if (!dragHeld) return;
    await invoke('drag:start', { item: [path], image: path, onEvent: new T.Channel() });
  } catch (err) {
    status('Nie udało się przeciągnąć: ' + failText(err));
  }
});
for (const type of ['pointerup', 'pointercancel']) window.addEventListener(type, () => { dragHeld = false; });

// ---- Settings pop-up and the start-up line ------------------------------------------------------------------

const SNIPPING = 'PrintScreen przejmuje Windows. Wybierz inny skrót albo wyłącz to w Ustawienia → Ułatwienia dostępu → Klawiatura.';
const NO_HOST_SETTINGS = 'Ustawienia działają w apce na Windows.';
// The texts that name Windows hold only there; a host on another system says which through its bridge.
const SNIPPING_ELSEWHERE = 'PrintScreen trzyma inny program. Wybierz inny skrót albo zwolnij ten klawisz w tamtym programie.';
const hostOnWindows = () => !T.system || T.system === 'windows';
function systemTexts() {
  $('autostartLabel').textContent = hostOnWindows() ? 'Uruchamiaj z Windowsem' : 'Uruchamiaj przy starcie systemu';
  return { snipping: hostOnWindows() ? SNIPPING : SNIPPING_ELSEWHERE };
}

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
  $('setStatus').textContent = shortcutLine(hs, 'Skrót jest zajęty przez inny program. Wybierz inny.', systemTexts().snipping, 'Działa: ');
});

$('shortcut').addEventListener('change', async () => {
  const shortcut = $('shortcut').value;
  try {
    if (!invoke) throw new Error(NO_HOST_SETTINGS);
    await invoke('set_shortcut', { shortcut });
    $('setStatus').textContent = 'Działa: ' + shortcut;
  } catch (e) {
    $('setStatus').textContent = failText(e);
    // After a refusal the host is back on another shortcut (or kept the new one when only saving it failed): the
    // list shows the one that works, not the refused choice.
    if (!invoke) return;
    try {
      const hs = await invoke('get_settings', {});
      const shown = hs.choices.includes(hs.active) ? hs.active : hs.shortcut;
      if ($('shortcut').value === shortcut) $('shortcut').value = shown;
    } catch { /* the line already says what went wrong */ }
  }
});

$('autostart').addEventListener('change', async () => {
  const box = $('autostart');
  const enabled = box.checked;
  try {
    if (!invoke) throw new Error(NO_HOST_SETTINGS);
    await invoke('set_autostart', { enabled });
  } catch (e) {
    box.checked = !enabled;
    $('setStatus').textContent = failText(e);
  }
});

if (invoke) {
  invoke('get_settings', {}).then(hs => status(shortcutLine(hs, 'Skrót zajęty: wybierz inny w ustawieniach.', systemTexts().snipping, 'Skrót do screena: ')))
    .catch(() => {});
}

// ---- Device-turn video --------------------------------------------------------------------------------------

const VIDEO_TYPES = ['video/mp4;codecs=avc1.640028', 'video/mp4', 'video/webm;codecs=vp9', 'video/webm'];
const VIDEO_MS = 5000;
const VIDEO_FPS = 30;
// How long the recording waits for an encoder that makes no progress before it goes on without it.
const VIDEO_STALL_MS = 10000;

function videoSize(W, H) {
  const f = 1920 / Math.max(W, H);
  return [2 * Math.round(W * f / 2), 2 * Math.round(H * f / 2)];
}

// One turn of the event loop, so that the window takes input and repaints between long steps. A message to the page
// itself, unlike a timer, is not slowed down while the window is hidden.
function nextTask() {
  return new Promise(resolve => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { channel.port1.close(); resolve(); };
    channel.port2.postMessage(null);
  });
}

// Resolves once what the page shows now (the pressed button, the status line) has been painted, before the next
// long step; a hidden window paints no frames and does not wait, and a window that paints none gives up after
// `longest` ms.
function painted(longest = 250) {
  return new Promise(resolve => {
    if (document.hidden) { resolve(); return; }
    requestAnimationFrame(() => nextTask().then(resolve));
    setTimeout(resolve, longest);
  });
}

// Five seconds of the turn, recorded from the prepared frames; resolves to the recorder's pieces of the file and
// the moments its frames were handed over.
async function record(frames, vw, vh, type) {
  const out = newCanvas(vw, vh);
  const ctx = out.getContext('2d');
  // Each drawn frame is handed to the stream: a stream that samples the canvas by itself takes its frames from
  // the page's rendering, which a busy or covered window may skip altogether.
  const stream = out.captureStream(0);
  const [track] = stream.getVideoTracks();
  const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: 12000000 });
  const chunks = [];
  // The frames in the file so far, counted as its pieces come (a WebM only), and when that count last grew.
  const counter = type.startsWith('video/webm') ? webmFrameCounter() : null;
  let counted = Promise.resolve(), grew = performance.now();
  recorder.ondataavailable = e => {
    if (!e.data.size) return;
    chunks.push(e.data);
    if (counter) {
      counted = counted.then(() => e.data.arrayBuffer()).then(b => {
        const before = counter.frames;
        counter.add(new Uint8Array(b));
        if (counter.frames > before) grew = performance.now();
      });
    }
  };
  const stopped = new Promise((resolve, reject) => { recorder.onstop = resolve; recorder.onerror = e => reject(e.error || e); });
  // Pieces every second, not one at the stop: what was encoded is kept even if the last piece goes missing.
  recorder.start(1000);
  // Frame i shows the turn at i / 30 s whenever it is handed over, and the file is given those times afterwards
  // (webmRetimed): a tick that a busy page delays skips no frame. A frame also waits while the encoder is
  // several behind, since the recorder drops what its encoder cannot take (on a busy machine its start-up
  // alone took more than a second, and it stood still for seconds at a time); an encoder that shows no progress
  // for ten seconds is not waited for.
  const last = VIDEO_MS / 1000 * VIDEO_FPS;
  let index = 0;
  const handed = [];
  const hand = () => {
    handed.push(performance.now());
    const p = (1 - Math.cos(2 * Math.PI * index / last)) / 2;
    ctx.drawImage(frames[Math.round(p * 32)], 0, 0);
    if (track.requestFrame) track.requestFrame();
    index++;
  };
  hand();
  await new Promise(resolve => {
    const timer = setInterval(() => {
      if (counter) {
        recorder.requestData();
        // The first frame alone until the encoder is up: frames that came meanwhile were seen to go missing.
        if (index - counter.frames > (counter.frames ? 4 : 0) && performance.now() - grew < VIDEO_STALL_MS) return;
      }
      hand();
      if (index > last) { clearInterval(timer); resolve(); }
    }, 1000 / VIDEO_FPS);
  });
  // A stop drops the frames the encoder still holds: it waits until the file has them all, while they come.
  while (counter && counter.frames < index && performance.now() - grew < VIDEO_STALL_MS) {
    recorder.requestData();
    await new Promise(resolve => setTimeout(resolve, 50));
    await counted;
  }
  recorder.stop();
  await stopped;
  track.stop();
  return { chunks, handed };
}

async function animate() {
  const button = $('video');
  button.disabled = true;
  const frames = [];
  try {
    if (state.s.scene === 'dlon') throw new Error('Telefon w dłoni się nie obraca. Wybierz inną scenę.');
    const [vw, vh] = videoSize(state.s.W, state.s.H);
    const work = newCanvas(vw, vh);
    const angles = [];
    for (let a = -32; a <= 32; a += 2) angles.push(a);
    // Frames repaint one graphic at one size, as the preview does: they share its kept background.
    const frame = a => {
      renderArt(work, vw, vh, { ...state.s, tilt: a / 32 * 100 }, state.shots, state.bgImage, 'preview');
      drawNotes(work, state.notes, -1, 'preview');
    };
    status('Liczę klatki…');
    await painted();
    for (const a of angles) {
      frame(a);
      await nextTask();
    }
    await spritesReady();
    for (const a of angles) {
      frame(a);
      frames.push(await createImageBitmap(work));
      await nextTask();
    }
    status('Nagrywam…');
    const type = VIDEO_TYPES.find(t => window.MediaRecorder && MediaRecorder.isTypeSupported(t));
    if (!type) throw new Error('Ta przeglądarka nie nagrywa wideo (ani MP4, ani WebM).');
    // A busy machine has been seen to leave the recorder without a single frame: one more take then.
    let take;
    try {
      take = await record(frames, vw, vh, type);
      if (!take.chunks.length) take = await record(frames, vw, vh, type);
    } catch (e) {
      throw new Error('Nie udało się nagrać wideo: ' + failText(e));
    }
    const ext = type.startsWith('video/mp4') ? 'mp4' : 'webm';
    let blob = new Blob(take.chunks, { type: type.split(';')[0] });
    // A recorder that got no frame gives no file: nothing is saved, and the line says so.
    if (!blob.size) throw new Error('Nagranie wyszło puste: przeglądarka nie dała ani jednej klatki. Spróbuj jeszcze raz.');
    if (ext === 'webm') {
      const recorded = new Uint8Array(await blob.arrayBuffer());
      let timed = recorded;
      try { timed = webmWithDuration(webmRetimed(recorded, take.handed, 1000 / VIDEO_FPS), 1000 / VIDEO_FPS); } catch { /* kept as recorded: it still plays */ }
      blob = new Blob([timed], { type: blob.type });
    }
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

// ---- WebM: frame count, frame times and duration of the recorder's file -------------------------------------

// The engine's recorder writes a live stream, whose Segment Info carries no Duration, so that players show no
// length and cannot seek. The one element is written into the finished file here.

const EBML = {
  header: 0x1A45DFA3, segment: 0x18538067, seekHead: 0x114D9B74, info: 0x1549A966, timecodeScale: 0x2AD7B1,
  duration: 0x4489, tracks: 0x1654AE6B, cluster: 0x1F43B675, cues: 0x1C53BB6B, chapters: 0x1043A770,
  tags: 0x1254C367, attachments: 0x1941A469, timecode: 0xE7, simpleBlock: 0xA3, blockGroup: 0xA0, block: 0xA1,
};
const EBML_TOP = new Set([EBML.seekHead, EBML.info, EBML.tracks, EBML.cluster, EBML.cues, EBML.chapters, EBML.tags, EBML.attachments]);

// The element at `at`: its id, its data size (null when unknown), where its size field starts and how long it is,
// and where its data starts.
function ebmlElement(bytes, at) {
  const vint = (pos, keepMarker) => {
    const first = bytes[pos];
    if (first === undefined || first === 0) throw new Error('not EBML');
    const length = Math.clz32(first) - 23;
    if (pos + length > bytes.length) throw new Error('cut off');
    let value = keepMarker ? first : first & (0xFF >> length);
    let allOnes = value === (0xFF >> length);
    for (let i = 1; i < length; i++) {
      value = value * 256 + bytes[pos + i];
      allOnes = allOnes && bytes[pos + i] === 0xFF;
    }
    return { value, length, allOnes };
  };
  const id = vint(at, true);
  const size = vint(at + id.length, false);
  return { id: id.value, size: size.allOnes ? null : size.value, sizeAt: at + id.length, sizeLength: size.length, data: at + id.length + size.length };
}

function ebmlSize(value, length) {
  const out = new Uint8Array(length);
  for (let i = length - 1; i >= 0; i--) { out[i] = value % 256; value = Math.floor(value / 256); }
  out[0] |= 0x80 >> (length - 1);
  return out;
}

function ebmlUnsigned(bytes, from, to) {
  let value = 0;
  for (let i = from; i < to; i++) value = value * 256 + bytes[i];
  return value;
}

// The recorder's file as far as it is laid out as the recorder writes it: the Segment, its Info with the time
// scale, whether a seek index or a Duration is there, and every frame's block in file order (its cluster's time
// and where that time's value lies, and where the block's own two-byte time lies). Null for a file laid out
// otherwise. A file cut off in its frames gives the frames it holds.
function webmLayout(bytes) {
  let segment;
  try {
    const head = ebmlElement(bytes, 0);
    if (head.id !== EBML.header) return null;
    segment = ebmlElement(bytes, head.data + head.size);
  } catch {
    // Empty, or cut off inside its header or the Segment's head: nothing to lay out.
    return null;
  }
  if (segment.id !== EBML.segment) return null;
  const end = segment.size === null ? bytes.length : Math.min(bytes.length, segment.data + segment.size);
  const layout = { segment, info: null, scale: 1000000, seekHead: false, duration: false, blocks: [] };
  // Level-1 elements; a cluster of unknown size ends where the next level-1 element starts.
  try {
    for (let at = segment.data; at < end;) {
      const el = ebmlElement(bytes, at);
      if (el.id === EBML.seekHead) { layout.seekHead = true; return layout; }
      if (el.id === EBML.info) {
        layout.info = el;
        for (let i = el.data; i < el.data + el.size;) {
          const child = ebmlElement(bytes, i);
          if (child.id === EBML.duration) layout.duration = true;
          if (child.id === EBML.timecodeScale) layout.scale = ebmlUnsigned(bytes, child.data, child.data + child.size);
          i = child.data + child.size;
        }
      }
      if (el.id !== EBML.cluster) {
        if (el.size === null) return null;
        at = el.data + el.size;
        continue;
      }
      const clusterEnd = el.size === null ? end : el.data + el.size;
      const cluster = { time: 0, timeAt: -1, timeSize: 0 };
      at = el.data;
      while (at < clusterEnd) {
        const child = ebmlElement(bytes, at);
        if (el.size === null && EBML_TOP.has(child.id)) break;
        if (child.size === null) return null;
        let block = null;
        if (child.id === EBML.timecode) {
          Object.assign(cluster, { time: ebmlUnsigned(bytes, child.data, child.data + child.size), timeAt: child.data, timeSize: child.size });
        } else if (child.id === EBML.simpleBlock) block = child.data;
        else if (child.id === EBML.blockGroup) {
          for (let i = child.data; i < child.data + child.size;) {
            const part = ebmlElement(bytes, i);
            if (part.id === EBML.block) block = part.data;
            i = part.data + part.size;
          }
        }
        // Only a block that is there whole counts: the last one of a file still being written may be cut off.
        if (block !== null && child.data + child.size <= bytes.length) {
          const timeAt = block + Math.clz32(bytes[block]) - 23;
          layout.blocks.push({ cluster, at: timeAt, time: cluster.time + ((bytes[timeAt] << 24 >> 16) | bytes[timeAt + 1]) });
        }
        at = child.data + child.size;
      }
    }
  } catch (e) {
    if (!layout.info) throw e;
  }
  return layout;
}

// Counts the whole frames of a recorder's WebM as its pieces come, keeping only an element cut off at a piece's
// end. The recorder's Segment and Clusters have no size (a live stream): the count steps into them.
function webmFrameCounter() {
  let rest = new Uint8Array(0);
  const counter = { frames: 0 };
  counter.add = piece => {
    const bytes = new Uint8Array(rest.length + piece.length);
    bytes.set(rest);
    bytes.set(piece, rest.length);
    let at = 0;
    while (at < bytes.length) {
      let el;
      try {
        el = ebmlElement(bytes, at);
      } catch (e) {
        // An element's head (at most 12 bytes) cut off at the piece's end is read with the next piece.
        if (e.message === 'cut off' || bytes.length - at < 12) break;
        // Not laid out as expected: no count then, and nothing kept.
        counter.add = () => {};
        rest = new Uint8Array(0);
        return;
      }
      if (el.size === null || el.id === EBML.segment || el.id === EBML.cluster) { at = el.data; continue; }
      if (el.data + el.size > bytes.length) break;
      if (el.id === EBML.simpleBlock || el.id === EBML.blockGroup) counter.frames++;
      at = el.data + el.size;
    }
    rest = bytes.slice(at);
  };
  return counter;
}

// The file with its frames at their own times: frame i at i × frameMs, where the recorder stamped each with the
// moment it came. `handed` holds the moments (ms) the frames were handed over; when the recorder lost some, each
// frame in the file is taken for the one handed nearest its own stamp. A file with more frames than were handed,
// or whose frames lie too far from their clusters' times, is given back unchanged.
function webmRetimed(bytes, handed, frameMs) {
  const layout = webmLayout(bytes);
  if (!layout || !layout.blocks.length || layout.blocks.length > handed.length) return bytes;
  const slots = [];
  const lost = handed.length - layout.blocks.length;
  const stamp = b => (b.time - layout.blocks[0].time) * layout.scale / 1000000;
  layout.blocks.forEach((b, j) => {
    let i = j ? slots[j - 1] + 1 : 0;
    const most = Math.min(handed.length - layout.blocks.length + j, (j ? slots[j - 1] + 1 : 0) + lost);
    while (i < most && Math.abs(handed[i + 1] - handed[0] - stamp(b)) < Math.abs(handed[i] - handed[0] - stamp(b))) i++;
    slots.push(i);
  });
  const out = bytes.slice();
  let fits = true;
  const ticks = j => Math.round(slots[j] * frameMs * 1000000 / layout.scale);
  const clusters = new Map();
  layout.blocks.forEach((block, i) => {
    const c = block.cluster;
    // Each cluster starts at its first frame's new time where its time field holds that; else it keeps its time.
    if (!clusters.has(c)) {
      let time = c.time;
      if (c.timeAt >= 0 && ticks(i) < 256 ** c.timeSize) {
        time = ticks(i);
        for (let k = c.timeSize - 1, v = time; k >= 0; k--, v = Math.floor(v / 256)) out[c.timeAt + k] = v % 256;
      }
      clusters.set(c, time);
    }
    const relative = ticks(i) - clusters.get(c);
    if (relative < -32768 || relative > 32767) fits = false;
    out[block.at] = (relative >> 8) & 0xFF;
    out[block.at + 1] = relative & 0xFF;
  });
  return fits ? out : bytes;
}

// The file with its Segment Info Duration set from its last frame's time plus one frame. A file that already has
// one, or that is not laid out as the recorder writes it, is given back unchanged.
function webmWithDuration(bytes, frameMs) {
  const layout = webmLayout(bytes);
  // Offsets in a seek index would go stale when the Info grows.
  if (!layout || layout.seekHead || layout.duration) return bytes;
  const { segment, info, scale } = layout;
  const last = layout.blocks.reduce((most, b) => Math.max(most, b.time), -1);
  if (!info || !(last >= 0)) return bytes;
  const duration = new Uint8Array(11);
  duration.set([0x44, 0x89, 0x88]);
  new DataView(duration.buffer).setFloat64(3, last + frameMs * 1000000 / scale);
  const infoSize = info.size + duration.length;
  const sizeLength = Math.max(info.sizeLength, Math.ceil(Math.log2(infoSize + 2) / 7));
  const grown = info.data + info.size;
  const out = new Uint8Array(bytes.length + duration.length + sizeLength - info.sizeLength);
  out.set(bytes.subarray(0, info.sizeAt));
  out.set(ebmlSize(infoSize, sizeLength), info.sizeAt);
  out.set(bytes.subarray(info.data, grown), info.sizeAt + sizeLength);
  out.set(duration, info.sizeAt + sizeLength + info.size);
  out.set(bytes.subarray(grown), info.sizeAt + sizeLength + infoSize);
  if (segment.size !== null) out.set(ebmlSize(segment.size + out.length - bytes.length, segment.sizeLength), segment.sizeAt);
  return out;
}

// ---- Picture headers: format and stated size from a file's first bytes --------------------------------------

// The size a picture file states in its header (PNG, JPEG, GIF, WebP, BMP), or null when it is not found there.
function headerSize(b) {
  const u16 = i => b[i] << 8 | b[i + 1], u32 = i => (b[i] << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3]) >>> 0;
  const le16 = i => b[i] | b[i + 1] << 8, le24 = i => b[i] | b[i + 1] << 8 | b[i + 2] << 16;
  const le32 = i => (b[i] | b[i + 1] << 8 | b[i + 2] << 16 | b[i + 3] << 24) >>> 0;
  const text = (i, n) => String.fromCharCode(...b.subarray(i, i + n));
  if (b.length >= 24 && b[0] === 0x89 && text(1, 3) === 'PNG' && text(12, 4) === 'IHDR') return { w: u32(16), h: u32(20) };
  // The whole screen descriptor, or it is no GIF: a few stray bytes after the signature state no size.
  if (b.length >= 13 && /^GIF8[79]a$/.test(text(0, 6))) return gifSize(b);
  if (b.length >= 26 && text(0, 2) === 'BM') {
    if (le32(14) === 12) return { w: le16(18), h: le16(20) };
    return { w: Math.abs(le32(18) | 0), h: Math.abs(le32(22) | 0) };
  }
  if (b.length >= 30 && text(0, 4) === 'RIFF' && text(8, 4) === 'WEBP') {
    const kind = text(12, 4);
    if (kind === 'VP8X') return { w: le24(24) + 1, h: le24(27) + 1 };
    if (kind === 'VP8L') { const bits = le32(21); return { w: (bits & 0x3fff) + 1, h: (bits >>> 14 & 0x3fff) + 1 }; }
    if (kind === 'VP8 ') return { w: le16(26) & 0x3fff, h: le16(28) & 0x3fff };
    return null;
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
    // Segments up to the first start of frame (SOF0-SOF15 but DHT, JPG and DAC).
    for (let i = 2; i + 9 < b.length;) {
      if (b[i] !== 0xff) return null;
      const marker = b[i + 1];
      if (marker === 0xff) { i++; continue; }
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) return { w: u16(i + 7), h: u16(i + 5) };
      if (marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) { i += 2; continue; }
      i += 2 + u16(i + 2);
    }
  }
  return null;
}

// A GIF's frames may reach far beyond the size its screen descriptor states, and the decoder makes room for
// them: the size is the screen's or the largest frame's extent, whichever is larger.
function gifSize(b) {
  const le16 = i => b[i] | b[i + 1] << 8;
  let w = le16(6), h = le16(8);
  let i = 13 + (b[10] & 0x80 ? 3 << ((b[10] & 7) + 1) : 0);
  const skipBlocks = () => { while (i < b.length && b[i]) i += b[i] + 1; i++; };
  while (i < b.length) {
    if (b[i] === 0x2c && i + 10 <= b.length) {
      w = Math.max(w, le16(i + 1) + le16(i + 5));
      h = Math.max(h, le16(i + 3) + le16(i + 7));
      const flags = b[i + 9];
      i += 10 + (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0) + 1;
      skipBlocks();
    } else if (b[i] === 0x21) {
      i += 2;
      skipBlocks();
    } else {
      break;
    }
  }
  return { w, h };
}

// The raster formats the editors take, told by their first bytes. Anything else never reaches the engine's
// decoders: an SVG above all, whose few bytes can expand into more drawing than the page's memory holds.
function pictureKind(b) {
  const text = (i, n) => String.fromCharCode(...b.subarray(i, i + n));
  if (b.length >= 8 && text(0, 8) === '\x89PNG\r\n\x1a\n') return 'png';
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'jpeg';
  if (b.length >= 6 && /^GIF8[79]a$/.test(text(0, 6))) return 'gif';
  if (b.length >= 12 && text(0, 4) === 'RIFF' && text(8, 4) === 'WEBP') return 'webp';
  if (b.length >= 2 && text(0, 2) === 'BM') return 'bmp';
  return null;
}

// ---- Start-up -----------------------------------------------------------------------------------------------

// First panel and paint, then one more paint when each face with Polish letters has arrived.
sync();
document.fonts.load('700 60px Unbounded', 'Zażółć').then(draw);
document.fonts.load("700 40px 'Space Grotesk'", 'Zażółć').then(draw);
// The placeholder screens are lettered in Unbounded 600, which may arrive after both faces above.
document.fonts.addEventListener('loadingdone', draw);
