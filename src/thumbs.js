// The thumbnail editor: a stack of layers (background, pictures, texts, stickers, drawings) on one canvas.
// It keeps every name inside this closure and reaches the screenshot editor only through the page globals
// $, readFile, ICONS, state, newCanvas, fillRound, roundPath, asset, ort, and the two that both editors share:
// exportPicture (copy and save) and failText (a failure as a line).
(() => {
  // ---- Tables -----------------------------------------------------------------------------------------------

  const TOOLS = [
    { id: 'move', label: 'Ruch', path: 'M5 3l14 8-6 2-3 6z' },
    { id: 'text', label: 'Napis', path: 'M5 6h14M12 6v13' },
    { id: 'photo', label: 'Zdjęcie', path: 'M4 5h16v14H4zM4 16l5-5 4 4 2-2 5 5' },
    { id: 'cut', label: 'Wytnij tło', path: 'M6 4l10 14M18 4L8 18M6 17a2 2 0 100 4 2 2 0 000-4zM18 17a2 2 0 100 4 2 2 0 000-4z' },
    { id: 'brush', label: 'Pędzel', path: 'M4 20c3 0 5-1 5-4l10-12 1 1-10 13c-1 2-3 2-6 2z' },
    { id: 'erase', label: 'Gumka', path: 'M4 16l9-10 7 6-7 8H8zM8 20h12' },
    { id: 'sticker', label: 'Naklejki', path: 'M12 3l3 6 6 1-4 5 1 6-6-3-6 3 1-6-4-5 6-1z' },
    { id: 'filter', label: 'Filtry', path: 'M12 3a9 9 0 100 18 9 9 0 000-18zM12 3v18' },
  ];

  const FONTS = ['Unbounded', 'Space Grotesk', 'Impact', 'Arial Black', 'Bahnschrift', 'Segoe UI', 'Georgia',
    'Comic Sans MS', 'Segoe Print', 'Consolas'];

  const PALETTE = ['#FFFFFF', '#FFD23F', '#C8321B', '#2FBF71', '#3A6CFF', '#8B5CF6', '#FF5FA2', '#FF8A2A', '#000000'];

  const SIZES = [
    { value: '1280x720', label: 'YouTube 1280×720' },
    { value: '1080x1920', label: 'TikTok / Shorts 9:16' },
    { value: '1080x1080', label: 'Instagram 1:1' },
    { value: '1500x500', label: 'Baner X' },
    { value: '1920x1080', label: 'Twitch / Discord 1920×1080' },
    { value: 'custom', label: 'Własny rozmiar' },
  ];

  const STICKER_BUTTONS = [
    ['arrow', '↷'], ['circle', '◯'], ['frame', '▢'], ['star', '★'], ['burst', '✹'], ['badge', 'NOWE'], ['line', '▬'],
    ...['🔥', '😱', '❗', '❓', '👇', '✅', '❌', '💰', '🚚'].map(e => [e, e]),
    ['headphones', '🎧'],
  ];

  const BG_STYLES = [['plain', 'Gładkie'], ['rays', 'Promienie'], ['split', 'Na pół'], ['road', 'Droga'], ['dots', 'Kropki']];

  const MAX_HISTORY = 40;
  const MAX_PHOTO_SIDE = 2600;
  const HEADPHONES = 'scenes/headphones.webp';

  // ---- Document and view state ------------------------------------------------------------------------------

  const doc = { w: 1280, h: 720, layers: [] };
  const ui = { tool: 'move', sel: null, color: '#FFD23F', brush: 24, ready: false };
  let nextId = 1;

  function base(type, name, over) {
    return {
      id: nextId++, type, name, visible: true, x: doc.w / 2, y: doc.h / 2, scale: 1, rot: 0,
      opacity: 100, bright: 100, contrast: 100, sat: 100, blur: 0, ...over,
    };
  }
  function bgLayer(c1, c2, style = 'plain') { return base('bg', 'Tło', { c1, c2, style }); }
  function textLayer(text, over) {
    return base('text', 'Napis', {
      text, font: 'Unbounded', color: '#FFFFFF', size: 120, stroke: 16, strokeColor: '#17060A', shadow: 30, glow: 0, ...over,
    });
  }
  function sticker(kind, over) {
    return base('sticker', 'Naklejka', { kind, color: ui.color, label: kind === 'badge' ? 'NOWE' : '', size: 220, shadow: 30, ...over });
  }
  function pictureLayer(name, canvas, over) { return base('image', name, { canvas, ...over }); }
  function paintLayer() { return base('paint', 'Rysunek', { canvas: pictureCanvas(doc.w, doc.h) }); }

  const selected = () => doc.layers.find(l => l.id === ui.sel);

  // ---- Measuring and drawing --------------------------------------------------------------------------------

  const measurer = document.createElement('canvas').getContext('2d');
  const fontOf = l => `700 ${l.size}px '${l.font}', sans-serif`;
  const badgeFont = s => `700 ${0.28 * s}px Unbounded, sans-serif`;
  function measure(font, text) {
    measurer.font = font;
    return measurer.measureText(text).width;
  }
  const linesOf = l => l.text.split('\n');
  const contrastOf = color => (color === '#FFFFFF' || color === '#FFD23F' ? '#17060A' : '#FFFFFF');

  // Canvas shadows ignore the transform: sizes are given in output pixels, so callers pass them times k.
  function shade(ctx, color, blur, down) {
    ctx.shadowColor = color;
    ctx.shadowBlur = blur;
    ctx.shadowOffsetX = 0;
    ctx.shadowOffsetY = down;
  }
  const unshade = ctx => { ctx.shadowColor = 'transparent'; ctx.shadowBlur = 0; ctx.shadowOffsetY = 0; };

  function starPath(ctx, s, points, inner) {
    ctx.beginPath();
    for (let i = 0; i < 2 * points; i++) {
      const a = (i * 180 / points - 90) * Math.PI / 180, r = i % 2 ? s / 2 * inner : s / 2;
      ctx.lineTo(Math.cos(a) * r, Math.sin(a) * r);
    }
    ctx.closePath();
  }

  // Sticker shapes; any other kind is an emoji character. `box` is the shape's own size when it is not a square.
  const SHAPES = {
    arrow: { draw(ctx, s) {
      ctx.lineWidth = 0.11 * s;
      ctx.beginPath();
      ctx.moveTo(-0.45 * s, -0.25 * s);
      ctx.quadraticCurveTo(0.3 * s, -0.4 * s, 0.3 * s, 0.28 * s);
      ctx.moveTo(0.08 * s, 0.12 * s);
      ctx.lineTo(0.3 * s, 0.34 * s);
      ctx.lineTo(0.47 * s, 0.07 * s);
      ctx.stroke();
    } },
    circle: { draw(ctx, s) {
      ctx.lineWidth = 0.07 * s;
      ctx.beginPath();
      ctx.arc(0, 0, 0.46 * s, 0, 2 * Math.PI);
      ctx.stroke();
    } },
    frame: { draw(ctx, s) {
      ctx.lineWidth = 0.07 * s;
      roundPath(ctx, -0.46 * s, -0.46 * s, 0.92 * s, 0.92 * s, 0.08 * s);
      ctx.stroke();
    } },
    star: { draw(ctx, s) { starPath(ctx, s, 5, 0.45); ctx.fill(); } },
    burst: { draw(ctx, s) { starPath(ctx, s, 16, 0.76); ctx.fill(); } },
    line: {
      box: l => ({ w: l.size, h: 0.16 * l.size }),
      draw(ctx, s, l, { w, h }) { ctx.fillRect(-w / 2, -h / 2, w, h); },
    },
    badge: {
      box: l => ({ w: measure(badgeFont(l.size), l.label) + 0.4 * l.size, h: 0.5 * l.size }),
      draw(ctx, s, l, { w, h }) {
        fillRound(ctx, -w / 2, -h / 2, w, h, Math.min(0.08 * s, Math.min(w, h) / 2), l.color);
        unshade(ctx);
        const ink = contrastOf(l.color);
        ctx.strokeStyle = ink;
        ctx.lineWidth = 0.03 * s;
        ctx.stroke();
        ctx.fillStyle = ink;
        ctx.font = badgeFont(s);
        ctx.fillText(l.label, 0, 0.015 * s);
      },
    },
  };
  const EMOJI = {
    draw(ctx, s, l) {
      ctx.font = `${0.85 * s}px 'Segoe UI Emoji', sans-serif`;
      ctx.fillText(l.kind, 0, 0.05 * s);
    },
  };
  const shapeOf = l => (Object.prototype.hasOwnProperty.call(SHAPES, l.kind) ? SHAPES[l.kind] : EMOJI);

  // Background styles: what each draws over the gradient.
  const BG_EXTRAS = {
    plain() {},
    split() {},
    rays(ctx, w, h) {
      const r = Math.hypot(w, h), step = Math.PI / 12;
      ctx.fillStyle = '#ffffff1c';
      ctx.beginPath();
      for (let i = 0; i < 12; i++) {
        ctx.moveTo(w / 2, h / 2);
        ctx.arc(w / 2, h / 2, r, 2 * i * step, (2 * i + 1) * step);
        ctx.closePath();
      }
      ctx.fill();
    },
    road(ctx, w, h) {
      ctx.fillStyle = '#2B2A33';
      ctx.fillRect(0, 0.66 * h, w, 0.34 * h);
      ctx.fillStyle = '#ffffffb0';
      for (let i = 0; i * 0.13 * w < w; i++) ctx.fillRect(i * 0.13 * w, 0.83 * h, 0.07 * w, 0.015 * h);
    },
    dots(ctx, w, h) {
      ctx.fillStyle = '#ffffff22';
      ctx.beginPath();
      for (let y = 20; y < h; y += 40) {
        for (let x = 20; x < w; x += 40) { ctx.moveTo(x + 5, y); ctx.arc(x, y, 5, 0, 2 * Math.PI); }
      }
      ctx.fill();
    },
  };

  function drawBg(ctx, l) {
    const { w, h } = doc;
    const split = l.style === 'split';
    const g = split ? ctx.createLinearGradient(0, 0, w, 0) : ctx.createLinearGradient(0, 0, 0, h);
    g.addColorStop(split ? 0.5 : 0, l.c1);
    g.addColorStop(split ? 0.5 : 1, l.c2);
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, w, h);
    (BG_EXTRAS[l.style] || BG_EXTRAS.plain)(ctx, w, h);
  }

  function drawSticker(ctx, l) {
    ctx.fillStyle = ctx.strokeStyle = l.color;
    ctx.lineCap = ctx.lineJoin = 'round';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    shapeOf(l).draw(ctx, l.size, l, sizeOf(l));
  }

  function drawText(ctx, l, k = 1) {
    const lines = linesOf(l), n = lines.length, step = 1.08 * l.size;
    const each = fn => lines.forEach((line, i) => fn(line, 0, (i - (n - 1) / 2) * step));
    ctx.font = fontOf(l);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.lineJoin = 'round';
    ctx.fillStyle = l.color;
    if (l.glow) {
      shade(ctx, l.color, l.glow * k, 0);
      each((t, x, y) => ctx.fillText(t, x, y));
      each((t, x, y) => ctx.fillText(t, x, y));
    }
    if (l.shadow) shade(ctx, '#000b', 0.5 * l.shadow * k, 0.35 * l.shadow * k);
    else unshade(ctx);
    if (l.stroke) {
      ctx.strokeStyle = l.strokeColor;
      ctx.lineWidth = 2 * l.stroke;
      each((t, x, y) => ctx.strokeText(t, x, y));
      unshade(ctx);
    }
    each((t, x, y) => ctx.fillText(t, x, y));
  }

  const filterOf = (l, k) => `brightness(${l.bright}%) contrast(${l.contrast}%) saturate(${l.sat}%) blur(${l.blur * k}px)`;
  const neutral = l => l.bright === 100 && l.contrast === 100 && l.sat === 100 && !l.blur;

  // The program's engine takes a tenth of a second and more to resample a large picture in "high" quality, to
  // filter it and to blur its shadow, on every draw. A picture is therefore prepared once as it appears in the
  // output (scaled, turned, filtered, with its shadow) and afterwards only copied to its place, so moving it costs
  // one copy. Pictures never change in place (the eraser drops their preparations); drawings do, and are drawn
  // directly.
  const PREPARED_PER_PICTURE = 3;
  const MAX_PREPARED_AREA = 4096 * 4096;
  const preparations = new WeakMap();

  function preparedPicture(l, k) {
    const cw = l.canvas.width, ch = l.canvas.height, s = l.scale * k, a = l.rot * Math.PI / 180;
    // Under a lower opacity the picture and its shadow fade separately; only an opaque one can be baked whole.
    const shadow = l.opacity === 100 ? l.shadow || 0 : 0;
    const bw = (Math.abs(cw * Math.cos(a)) + Math.abs(ch * Math.sin(a))) * s;
    const bh = (Math.abs(cw * Math.sin(a)) + Math.abs(ch * Math.cos(a))) * s;
    const pad = Math.ceil(3 * l.blur * k + 2 * shadow * k) + 2;
    const w = Math.ceil(bw) + 2 * pad, h = Math.ceil(bh) + 2 * pad;
    if (w * h > MAX_PREPARED_AREA) return null;
    const key = `${s}:${l.rot}:${shadow * k}:${neutral(l) ? '' : filterOf(l, k)}`;
    let kept = preparations.get(l.canvas);
    if (!kept) preparations.set(l.canvas, kept = new Map());
    if (kept.has(key)) return kept.get(key);
    const c = pictureCanvas(w, h), g = c.getContext('2d');
    g.imageSmoothingQuality = 'high';
    g.translate(w / 2, h / 2);
    g.rotate(a);
    g.scale(s, s);
    if (shadow) shade(g, '#000a', shadow * k, 0.5 * shadow * k);
    if (!neutral(l)) g.filter = filterOf(l, k);
    g.drawImage(l.canvas, -cw / 2, -ch / 2);
    const entry = { canvas: c, shadow: !!shadow };
    kept.set(key, entry);
    if (kept.size > PREPARED_PER_PICTURE) kept.delete(kept.keys().next().value);
    return entry;
  }

  function drawPicture(ctx, l, k) {
    const ready = l.type === 'image' && preparedPicture(l, k);
    if (ready) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      if (l.shadow && !ready.shadow) shade(ctx, '#000a', l.shadow * k, 0.5 * l.shadow * k);
      ctx.drawImage(ready.canvas, l.x * k - ready.canvas.width / 2, l.y * k - ready.canvas.height / 2);
      return;
    }
    if (l.shadow) shade(ctx, '#000a', l.shadow * k, 0.5 * l.shadow * k);
    if (!neutral(l)) ctx.filter = filterOf(l, k);
    ctx.drawImage(l.canvas, -l.canvas.width / 2, -l.canvas.height / 2);
  }

  // Each layer kind in one place: its box in its own pixels, how it draws, and what the layer list calls it.
  const KINDS = {
    bg: { box: () => ({ w: doc.w, h: doc.h }), draw: drawBg, fixed: true },
    text: {
      box(l) {
        const lines = linesOf(l), font = fontOf(l);
        const widest = Math.max(20, ...lines.map(t => measure(font, t)));
        return { w: widest + 2 * l.stroke, h: lines.length * l.size * 1.08 + l.stroke };
      },
      draw: drawText,
      title: l => l.text.replace(/\n/g, ' '),
    },
    sticker: {
      box: l => (shapeOf(l).box ? shapeOf(l).box(l) : { w: l.size, h: l.size }),
      draw(ctx, l, k) {
        if (l.shadow) shade(ctx, '#000a', 0.5 * l.shadow * k, 0.3 * l.shadow * k);
        drawSticker(ctx, l);
      },
    },
    image: { box: l => ({ w: l.canvas.width, h: l.canvas.height }), draw: drawPicture, ownFilter: true },
    paint: { box: l => ({ w: l.canvas.width, h: l.canvas.height }), draw: drawPicture, ownFilter: true },
  };

  const sizeOf = l => KINDS[l.type].box(l);
  function drawLayer(ctx, l, k) {
    ctx.save();
    ctx.globalAlpha = l.opacity / 100;
    if (!neutral(l) && !KINDS[l.type].ownFilter) ctx.filter = filterOf(l, k);
    if (!KINDS[l.type].fixed) {
      ctx.translate(l.x, l.y);
      ctx.rotate(l.rot * Math.PI / 180);
      ctx.scale(l.scale, l.scale);
    }
    KINDS[l.type].draw(ctx, l, k);
    ctx.restore();
  }

  // A canvas of the right size is cleared rather than resized: setting its size again drops its pixel store,
  // which the next frame then has to allocate anew.
  function fresh(target, w, h) {
    const ctx = target.getContext('2d');
    if (target.width !== w || target.height !== h) {
      target.width = w;
      target.height = h;
    } else {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, w, h);
    }
    ctx.imageSmoothingQuality = 'high';
    return ctx;
  }

  function render(target, layers = doc.layers, k = 1) {
    const ctx = fresh(target, Math.round(doc.w * k), Math.round(doc.h * k));
    ctx.scale(k, k);
    for (const l of layers) if (l.visible) drawLayer(ctx, l, k);
    return ctx;
  }

  // ---- Markup -----------------------------------------------------------------------------------------------

  const view = $('thumbs');
  const svg = path => `<svg viewBox="0 0 24 24" aria-hidden="true"><path d="${path}"/></svg>`;
  const options = rows => rows.map(r => `<option value="${r.value}">${r.label}</option>`).join('');
  view.innerHTML = `<header>
    <svg class="logo" viewBox="0 0 64 64" aria-hidden="true"><rect width="64" height="64" rx="14" fill="#C8321B"/><rect x="13" y="13" width="38" height="38" fill="none" stroke="#FFF3EC" stroke-width="5"/><rect x="24" y="24" width="16" height="16" fill="#FFF3EC"/></svg>
    <b>Tesvo</b>
    <div class="modes"><button data-mode="screens">Screeny</button><button class="on">Miniaturki</button></div>
    <button class="ib" id="tUndo" title="Cofnij (Ctrl+Z)" aria-label="Cofnij">${svg(ICONS.undo)}</button>
    <button class="ib" id="tRedo" title="Ponów (Ctrl+Y)" aria-label="Ponów">${svg(ICONS.redo)}</button>
    <select id="tSize" aria-label="Rozmiar">${options(SIZES)}</select>
    <input class="num" id="tW" type="number" min="64" max="4096" aria-label="Szerokość" hidden>
    <input class="num" id="tH" type="number" min="64" max="4096" aria-label="Wysokość" hidden>
    <button class="go ghost" id="tQuick">⚡ Kreator</button>
    <button class="go ghost" id="tCopy">Kopiuj</button>
    <button class="go ghost" id="tJpg">JPG</button>
    <button class="go" id="tPng">Zapisz PNG</button>
  </header>
  <nav id="tTools" class="tbar glass" aria-label="Narzędzia"></nav>
  <div class="tstage"><canvas id="tCanvas" width="1280" height="720"></canvas><p id="tBusy" class="busy" hidden></p></div>
  <div id="tPresets" class="tstrip glass"></div>
  <aside class="glass"><div id="tProps"></div><h4>Warstwy</h4><div id="tLayers"></div><div id="tStatus" role="status"></div></aside>
  <input type="file" id="tFile" accept="image/*" hidden>`;

  // The view's status line, in the foot of its panel: each outcome is one line that replaces the last.
  function say(text) { $('tStatus').textContent = text; }

  const quick = document.createElement('dialog');
  quick.id = 'quick';
  quick.className = 'glass';
  quick.innerHTML = `<form method="dialog">
    <h4>Szybka miniaturka</h4>
    <div id="qPresets" class="row"></div>
    <h4>Tytuł</h4>
    <textarea id="qTitle" rows="2" maxlength="60" placeholder="np. NOWA MAPA!"></textarea>
    <select id="qSize" class="full">${options(SIZES.filter(s => s.value !== 'custom'))}</select>
    <label class="check"><input type="checkbox" id="qShot"> Wstaw mój screen</label>
    <div class="two"><button class="go ghost" value="no">Anuluj</button><button class="go" value="ok">Zrób miniaturkę</button></div>
  </form>`;
  document.body.append(quick);

  const canvas = $('tCanvas');
  // The editor's canvases stay on the CPU on either road: over a software OpenGL a layer drag on GPU canvases
  // showed two thirds of the frames at twice the delay (less still on a loaded machine), and the pictures drawn
  // into them are kept on the CPU anyway.
  canvas.getContext('2d', { willReadFrequently: true });

  // ---- Repaint ----------------------------------------------------------------------------------------------

  function toDoc(l, dx, dy) {
    const a = l.rot * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
    return { x: l.x + (dx * c - dy * s) * l.scale, y: l.y + (dx * s + dy * c) * l.scale };
  }

  function local(l, p) {
    const a = -l.rot * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
    const dx = p.x - l.x, dy = p.y - l.y;
    return { x: (dx * c - dy * s) / l.scale, y: (dx * s + dy * c) / l.scale };
  }

  function handles(l) {
    const { w, h } = sizeOf(l);
    const lift = 0.035 * Math.max(doc.w, doc.h) / l.scale;
    return {
      corners: [[-w / 2, -h / 2], [w / 2, -h / 2], [w / 2, h / 2], [-w / 2, h / 2]].map(([dx, dy]) => toDoc(l, dx, dy)),
      top: toDoc(l, 0, -h / 2),
      knob: toDoc(l, 0, -h / 2 - lift),
    };
  }

  function drawHandles(ctx, l) {
    const u = Math.max(doc.w, doc.h) / 1280, { corners, top, knob } = handles(l);
    ctx.strokeStyle = '#4FC3FF';
    ctx.fillStyle = '#fff';
    ctx.lineWidth = 2 * u;
    ctx.beginPath();
    corners.forEach(p => ctx.lineTo(p.x, p.y));
    ctx.closePath();
    ctx.moveTo(top.x, top.y);
    ctx.lineTo(knob.x, knob.y);
    ctx.stroke();
    for (const p of corners) {
      ctx.fillRect(p.x - 7 * u, p.y - 7 * u, 14 * u, 14 * u);
      ctx.strokeRect(p.x - 7 * u, p.y - 7 * u, 14 * u, 14 * u);
    }
    ctx.beginPath();
    ctx.arc(knob.x, knob.y, 8 * u, 0, 2 * Math.PI);
    ctx.fill();
    ctx.stroke();
  }

  // During a gesture the layers under and over the one being changed stay as they are: they are composed once
  // into two cached canvases, so a drag step draws three pictures instead of the whole stack.
  const cache = { key: '', under: null, over: null };
  function composeAround(l) {
    const i = doc.layers.indexOf(l);
    const key = `${nextId}:${doc.w}x${doc.h}:${l.id}:${i}:${doc.layers.length}`;
    if (cache.key !== key) {
      cache.under = cache.under || pictureCanvas(1, 1);
      cache.over = cache.over || pictureCanvas(1, 1);
      render(cache.under, doc.layers.slice(0, i));
      render(cache.over, doc.layers.slice(i + 1));
      cache.above = doc.layers.slice(i + 1).some(x => x.visible);
      cache.key = key;
    }
    const ctx = fresh(canvas, doc.w, doc.h);
    ctx.drawImage(cache.under, 0, 0);
    if (l.visible) drawLayer(ctx, l, 1);
    if (cache.above) ctx.drawImage(cache.over, 0, 0);
    return ctx;
  }

  function paint() {
    const begun = performance.now();
    const gesture = drag && doc.layers.includes(drag.l) ? drag.l : null;
    if (!gesture) cache.key = '';
    const ctx = gesture ? composeAround(gesture) : render(canvas);
    const l = selected();
    if (l && l.type !== 'bg' && ui.tool === 'move' && l.visible) drawHandles(ctx, l);
    if (repaintAfterCut !== null) {
      cutStep('repaint', begun);
      cutStep('whole', repaintAfterCut);
      repaintAfterCut = null;
    }
  }

  let queued = false;
  function draw() {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      paint();
      if (window.__paintMark) window.__paintMark(canvas);
    });
  }

  // ---- History ----------------------------------------------------------------------------------------------

  const past = [];
  const future = [];
  const snap = () => ({ w: doc.w, h: doc.h, sel: ui.sel, layers: doc.layers.map(l => ({ ...l })) });

  function remember() {
    past.push(snap());
    if (past.length > MAX_HISTORY) past.shift();
    future.length = 0;
    $('tUndo').disabled = false;
    $('tRedo').disabled = true;
  }

  function travel(from, to) {
    if (!from.length) return;
    to.push(snap());
    const s = from.pop();
    const resized = s.w !== doc.w || s.h !== doc.h;
    doc.w = s.w;
    doc.h = s.h;
    doc.layers = s.layers;
    ui.sel = s.sel;
    if (resized) buildStrip();
    refresh();
  }
  const undo = () => travel(past, future);
  const redo = () => travel(future, past);

  // ---- Canvas interaction -----------------------------------------------------------------------------------

  let drag = null;

  function pointerAt(e) {
    const r = canvas.getBoundingClientRect();
    return { x: (e.clientX - r.left) * doc.w / r.width, y: (e.clientY - r.top) * doc.h / r.height };
  }

  function hit(p) {
    for (let i = doc.layers.length - 1; i >= 0; i--) {
      const l = doc.layers[i];
      if (!l.visible || l.type === 'bg') continue;
      const q = local(l, p), { w, h } = sizeOf(l);
      if (Math.abs(q.x) > w / 2 || Math.abs(q.y) > h / 2) continue;
      if (l.canvas) {
        const px = Math.min(w - 1, Math.trunc(q.x + w / 2)), py = Math.min(h - 1, Math.trunc(q.y + h / 2));
        if (l.canvas.getContext('2d').getImageData(px, py, 1, 1).data[3] === 0) continue;
      }
      return l;
    }
    return doc.layers.find(l => l.type === 'bg') || null;
  }

  function ownCanvas(l) {
    const copy = (l.type === 'image' ? pictureCanvas : newCanvas)(l.canvas.width, l.canvas.height);
    copy.getContext('2d').drawImage(l.canvas, 0, 0);
    l.canvas = copy;
  }

  function stroke(l, from, to) {
    const half = p => { const q = local(l, p); return { x: q.x + l.canvas.width / 2, y: q.y + l.canvas.height / 2 }; };
    const a = half(from), b = half(to);
    const ctx = l.canvas.getContext('2d');
    ctx.save();
    ctx.lineWidth = ui.brush / l.scale;
    ctx.lineCap = ctx.lineJoin = 'round';
    ctx.strokeStyle = ui.color;
    if (ui.tool === 'erase') ctx.globalCompositeOperation = 'destination-out';
    ctx.beginPath();
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(b.x + 0.01, b.y);
    ctx.stroke();
    ctx.restore();
    preparations.delete(l.canvas);
  }

  const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

  function beginDraw(l, p) {
    ownCanvas(l);
    stroke(l, p, p);
    drag = { kind: 'draw', l, last: p };
  }

  // What a press does with each tool; "sticker" and "filter" select and move like "move" without handles.
  const PRESS = {
    text(p) {
      addLayer(textLayer('NAPIS', { x: p.x, y: p.y, size: Math.min(doc.w, doc.h) * 0.14, color: ui.color }));
      return false;
    },
    brush(p) {
      let l = selected();
      if (!l || l.type !== 'paint') {
        l = paintLayer();
        addLayer(l);
        ui.tool = 'brush';
        refresh();
      } else remember();
      beginDraw(l, p);
    },
    erase(p) {
      const l = selected();
      if (!l || !l.canvas) { say('Gumka działa na zdjęciu albo rysunku.'); return false; }
      remember();
      beginDraw(l, p);
    },
    move(p) {
      const l = selected();
      if (ui.tool === 'move' && l && l.type !== 'bg' && l.visible) {
        const near = q => distance(p, q) < 0.016 * Math.max(doc.w, doc.h), h = handles(l);
        if (near(h.knob)) drag = { kind: 'rotate', l };
        else if (h.corners.some(near)) drag = { kind: 'scale', l, start: distance(p, l), scale: l.scale };
      }
      if (!drag) {
        const under = hit(p);
        ui.sel = under ? under.id : null;
        if (under && under.type !== 'bg') drag = { kind: 'move', l: under, last: p };
        props();
        layerList();
      }
    },
  };

  const GESTURES = {
    draw(p) { stroke(drag.l, drag.last, p); drag.last = p; },
    move(p) { drag.l.x += p.x - drag.last.x; drag.l.y += p.y - drag.last.y; drag.last = p; },
    scale(p) { drag.l.scale = Math.max(0.05, drag.scale * distance(p, drag.l) / (drag.start || 1)); },
    rotate(p) {
      let angle = Math.atan2(p.y - drag.l.y, p.x - drag.l.x) * 180 / Math.PI + 90;
      if (angle > 180) angle -= 360;
      drag.l.rot = Math.round(angle);
    },
  };

  canvas.addEventListener('pointerdown', e => {
    if (e.button !== 0) return;
    const p = pointerAt(e);
    if (ui.tool !== 'text') canvas.setPointerCapture(e.pointerId);
    drag = null;
    (PRESS[ui.tool] || PRESS.move)(p);
    draw();
  });
  canvas.addEventListener('pointermove', e => {
    if (!drag) return;
    const p = pointerAt(e);
    if (drag.kind !== 'draw' && !drag.moved) { remember(); drag.moved = true; }
    GESTURES[drag.kind](p);
    draw();
  });
  function endGesture() {
    if (drag && drag.moved) props();
    drag = null;
    draw();
  }
  canvas.addEventListener('pointerup', endGesture);
  canvas.addEventListener('pointercancel', endGesture);

  // Keys typed into any text field are the field's own (a badge label's Backspace must not delete the layer).
  const NOT_TYPING = ['range', 'checkbox', 'radio', 'color', 'button', 'submit', 'reset', 'file', 'image'];
  const typing = t => t && (t.isContentEditable || t.tagName === 'TEXTAREA' ||
    (t.tagName === 'INPUT' && !NOT_TYPING.includes(t.type)));
  const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

  window.addEventListener('keydown', e => {
    if (view.hidden || quick.open || typing(e.target)) return;
    const key = e.key.toLowerCase(), l = selected(), movable = l && l.type !== 'bg';
    if ((e.ctrlKey || e.metaKey) && (key === 'z' || key === 'y')) {
      e.preventDefault();
      if (key === 'y' || e.shiftKey) redo(); else undo();
    } else if ((e.key === 'Delete' || e.key === 'Backspace') && movable) {
      e.preventDefault();
      remove(l);
    } else if (ARROWS[e.key] && movable) {
      e.preventDefault();
      const [dx, dy] = ARROWS[e.key], step = e.shiftKey ? 20 : 2;
      edit(l, { x: l.x + dx * step, y: l.y + dy * step });
    }
  });
  window.addEventListener('paste', e => {
    // A picture copied from another program comes as the engine's file "image.png": no name a person gave it.
    const file = e.clipboardData && e.clipboardData.files[0];
    if (!view.hidden && file) addPhoto(file, /^image\.[A-Za-z0-9_]+$/.test(file.name) ? 'Zdjęcie' : undefined);
  });
  window.addEventListener('drop', e => {
    if (!view.hidden && e.dataTransfer) addPhoto(e.dataTransfer.files[0]);
  });

  // ---- Panel ------------------------------------------------------------------------------------------------

  function el(tag, props, ...kids) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props || {})) {
      if (k === 'style') e.style.cssText = v;
      else e[k] = v;
    }
    e.append(...kids);
    return e;
  }
  const chip = (label, onclick) => el('button', { className: 'chip', type: 'button', textContent: label, onclick });
  const heading = text => el('h4', {}, text);
  const note = text => el('p', {}, text);

  // One drag of a slider is one undo step; `record` false for settings outside the document.
  function slider(label, value, min, max, set, record = true) {
    const out = el('output', {}, String(Math.round(value)));
    let sliding = false;
    const input = el('input', { type: 'range', min, max, value });
    input.addEventListener('input', () => {
      if (record && !sliding) remember();
      sliding = true;
      const v = Number(input.value);
      set(v);
      out.textContent = String(Math.round(v));
      if (record) draw();
    });
    input.addEventListener('change', () => { sliding = false; });
    return el('label', { className: 'sl' }, el('span', {}, label), input, out);
  }

  function colors(value, set) {
    const row = el('div', { className: 'colors' });
    for (const c of PALETTE) {
      row.append(el('button', {
        type: 'button', title: c, style: `background:${c}${c === value ? ';outline:2px solid #fff' : ''}`, onclick: () => set(c),
      }));
    }
    const picker = el('input', { type: 'color', title: 'Inny kolor', value: value.slice(0, 7).toLowerCase() });
    picker.addEventListener('change', () => set(picker.value.toUpperCase()));
    row.append(picker);
    return row;
  }

  // A field left by a press on another control must not rebuild the panel or the list under that press: the
  // click would find its button gone. Such a rebuild waits until the click has been delivered.
  let pressing = false;
  const afterPressing = [];
  window.addEventListener('pointerdown', () => { pressing = true; }, true);
  const released = () => {
    pressing = false;
    setTimeout(() => afterPressing.splice(0).forEach(fn => fn()));
  };
  window.addEventListener('pointerup', released, true);
  window.addEventListener('pointercancel', released, true);
  const afterPress = fn => (pressing ? afterPressing.push(fn) : fn());

  function edit(l, patch) {
    remember();
    Object.assign(l, patch);
    refresh();
  }

  const layerSliders = (l, rows) => rows.map(([label, field, min, max]) => slider(label, l[field], min, max, v => { l[field] = v; }));
  const colorsOf = (l, field) => colors(l[field], c => edit(l, { [field]: c }));

  function textField(l) {
    const area = el('textarea', { rows: 2, value: l.text });
    let run = false;
    area.addEventListener('input', () => {
      if (!run) remember();
      run = true;
      l.text = area.value;
      draw();
    });
    area.addEventListener('blur', () => {
      if (!run) return;
      run = false;
      afterPress(layerList);
    });
    return area;
  }

  // What the panel shows for the selected layer of each kind.
  const PANELS = {
    bg: l => [heading('Tło'), note('Góra'), colorsOf(l, 'c1'), note('Dół'), colorsOf(l, 'c2'),
      el('div', { className: 'row' }, ...BG_STYLES.map(([style, label]) => chip(label, () => edit(l, { style }))))],
    text(l) {
      const font = el('select', { className: 'full' }, ...FONTS.map(f => el('option', { value: f, selected: f === l.font }, f)));
      font.addEventListener('change', () => edit(l, { font: font.value }));
      return [heading('Napis'), textField(l), font, colorsOf(l, 'color'),
        ...layerSliders(l, [['Rozmiar', 'size', 20, 420], ['Obrys', 'stroke', 0, 60]]),
        note('Kolor obrysu'), colorsOf(l, 'strokeColor'),
        ...layerSliders(l, [['Cień', 'shadow', 0, 100], ['Poświata', 'glow', 0, 100]])];
    },
    sticker(l) {
      const out = [heading('Wybrana naklejka'), colorsOf(l, 'color'),
        ...layerSliders(l, [['Rozmiar', 'size', 40, 900], ['Cień', 'shadow', 0, 100]])];
      if (l.kind === 'badge') {
        const label = el('input', { type: 'text', value: l.label, className: 'full', ariaLabel: 'Napis na plakietce' });
        label.addEventListener('change', () => afterPress(() => edit(l, { label: label.value })));
        out.push(label);
      }
      return out;
    },
    image: () => [],
    paint: () => [],
  };
  const FILTERS = [['Jasność', 'bright', 20, 200], ['Kontrast', 'contrast', 20, 200], ['Nasycenie', 'sat', 0, 250], ['Rozmycie', 'blur', 0, 40]];

  function props() {
    const box = $('tProps');
    box.replaceChildren();
    if (ui.tool === 'brush' || ui.tool === 'erase') {
      const brush = ui.tool === 'brush';
      box.append(heading(brush ? 'Pędzel' : 'Gumka'), slider('Grubość', ui.brush, 2, 160, v => { ui.brush = v; }, false),
        brush ? colors(ui.color, c => { ui.color = c; props(); }) : note('Zaznacz warstwę ze zdjęciem albo rysunkiem i ścieraj.'));
      return;
    }
    if (ui.tool === 'sticker') {
      box.append(heading('Naklejki'), el('div', { className: 'stickers' }, ...STICKER_BUTTONS.map(([kind, text]) =>
        el('button', { type: 'button', title: kind, textContent: text,
          onclick: () => (kind === 'headphones' ? addHeadphones() : addLayer(sticker(kind))) }))));
    }
    const l = selected();
    if (!l) { box.append(note('Kliknij warstwę na grafice albo na liście.')); return; }
    box.append(...PANELS[l.type](l));
    if (ui.tool === 'filter' || l.type === 'image') box.append(heading('Filtry'), ...layerSliders(l, FILTERS));
    box.append(...layerSliders(l, [['Krycie', 'opacity', 0, 100]]));
    if (l.type !== 'bg') {
      box.append(...layerSliders(l, [['Obrót', 'rot', -180, 180]]), el('div', { className: 'row' },
        chip('Wyśrodkuj', () => edit(l, { x: doc.w / 2, y: doc.h / 2 })),
        chip('Duplikuj', () => addLayer({ ...l, id: nextId++, x: l.x + 30, y: l.y + 30 }))));
    }
    if (l.type === 'image') {
      box.append(el('div', { className: 'row' }, chip('Wytnij tło', () => cutBackground(l)),
        chip('Na całość', () => edit(l, {
          x: doc.w / 2, y: doc.h / 2, rot: 0, scale: Math.max(doc.w / l.canvas.width, doc.h / l.canvas.height),
        }))));
    }
  }

  function swap(l, by) {
    const i = doc.layers.indexOf(l), j = i + by;
    if (i < 0 || j < 0 || j >= doc.layers.length) return;
    remember();
    [doc.layers[i], doc.layers[j]] = [doc.layers[j], doc.layers[i]];
    refresh();
  }

  const titleOf = l => (KINDS[l.type].title || (x => x.name))(l) || '(pusty napis)';

  function layerList() {
    const list = $('tLayers');
    list.replaceChildren();
    for (const l of doc.layers.slice().reverse()) {
      const row = el('div', { className: 'layer' + (l.id === ui.sel ? ' on' : '') },
        el('button', { type: 'button', title: 'Pokaż / ukryj', textContent: l.visible ? '👁' : '—', onclick: () => edit(l, { visible: !l.visible }) }),
        el('button', { type: 'button', className: 'name', textContent: titleOf(l), onclick: () => { ui.sel = l.id; refresh(); } }),
        el('button', { type: 'button', title: 'Wyżej', textContent: '↑', onclick: () => swap(l, 1) }),
        el('button', { type: 'button', title: 'Niżej', textContent: '↓', onclick: () => swap(l, -1) }),
        el('button', { type: 'button', title: 'Usuń warstwę', textContent: '×', onclick: () => remove(l) }));
      row.dataset.id = l.id;
      list.append(row);
    }
  }

  const sizeSelect = $('tSize'), widthField = $('tW'), heightField = $('tH');

  function refresh() {
    for (const b of $('tTools').children) b.classList.toggle('on', b.dataset.tool === ui.tool);
    const key = `${doc.w}x${doc.h}`, known = SIZES.some(s => s.value === key);
    if (!(sizeSelect.value === 'custom' && !known)) sizeSelect.value = known ? key : 'custom';
    widthField.hidden = heightField.hidden = sizeSelect.value !== 'custom';
    widthField.value = doc.w;
    heightField.value = doc.h;
    $('tUndo').disabled = !past.length;
    $('tRedo').disabled = !future.length;
    props();
    layerList();
    draw();
  }

  function addLayer(l) {
    remember();
    doc.layers.push(l);
    ui.sel = l.id;
    if (ui.tool !== 'sticker') ui.tool = 'move';
    refresh();
  }

  function remove(l) {
    remember();
    doc.layers = doc.layers.filter(x => x !== l);
    if (ui.sel === l.id) ui.sel = null;
    refresh();
  }

  // ---- Pictures ---------------------------------------------------------------------------------------------

  // A picture keeps its pixels in the page's memory, not on the graphics processor: the network's input and a
  // click's hit test read them, and reading a canvas kept there waits for all the drawing queued before it (a
  // tenth of a second and more in the program's engine after a repaint, with the page's thread held meanwhile).
  // Its canvas is copied to the graphics processor once, when it is prepared.
  function pictureCanvas(w, h) {
    const c = newCanvas(w, h);
    c.getContext('2d', { willReadFrequently: true });
    return c;
  }

  function copyScaled(picture, s) {
    const w = picture.naturalWidth || picture.width, h = picture.naturalHeight || picture.height;
    const c = pictureCanvas(w * s, h * s);
    const ctx = c.getContext('2d');
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(picture, 0, 0, c.width, c.height);
    return c;
  }

  async function addPhoto(file, name = file && file.name.replace(/\.[A-Za-z0-9_]+$/, '')) {
    if (!file || !/^image\//.test(file.type || '')) return;
    let picture;
    try {
      picture = await readFile(file);
    } catch (e) {
      say(failText(e));
      return;
    }
    const c = copyScaled(picture, Math.min(1, MAX_PHOTO_SIDE / Math.max(picture.naturalWidth, picture.naturalHeight)));
    addLayer(pictureLayer(name || 'Zdjęcie', c, { scale: 0.9 * Math.min(doc.w / c.width, doc.h / c.height) }));
  }

  async function addHeadphones() {
    const picture = asset(HEADPHONES);
    await picture.ready;
    if (!picture.naturalWidth) return;
    const c = copyScaled(picture, 1);
    addLayer(pictureLayer('Słuchawki', c, { scale: 0.6 * Math.min(doc.w, doc.h) / c.width }));
  }

  // ---- Background removal -----------------------------------------------------------------------------------

  const NET = 320;
  const MEAN = [0.485, 0.456, 0.406];
  const DEVIATION = [0.229, 0.224, 0.225];
  const STAND_IN_MARK = 'tesvo.stand_in';
  let session = null;
  let failedStarts = 0;
  // The id of the layer whose background is being cut, or null.
  let cutting = null;
  let repaintAfterCut = null;
  let standInTold = false;

  async function vendorBytes(name) {
    const url = new URL('vendor/' + name, location.href).href;
    let response;
    try {
      response = await fetch(url);
    } catch {
      throw new Error(`brak pliku vendor/${name}`);
    }
    if (!response.ok) throw new Error(`brak pliku vendor/${name} (${response.status})`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (!bytes.length) throw new Error(`plik vendor/${name} jest pusty`);
    return bytes;
  }

  // The runtime keeps a failed start of its WebAssembly for the page's life: after one, its script is loaded
  // again under a new address (the host ignores the query), so the next attempt really starts afresh.
  function reloadRuntime(attempt) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = `vendor/ort.wasm.min.js?attempt=${attempt}`;
      s.onload = resolve;
      s.onerror = () => reject(new Error('brak pliku vendor/ort.wasm.min.js'));
      document.head.append(s);
    });
  }

  async function createSession() {
    const attempt = failedStarts;
    if (attempt) await reloadRuntime(attempt);
    // Fetched here rather than by the runtime: a missing module then fails before the runtime starts, and its
    // worker needs no fetch of its own (the page's fetch stand-in does not reach workers).
    const [wasm, bytes] = await Promise.all([vendorBytes('ort-wasm-simd-threaded.wasm'), vendorBytes('u2netp.onnx')]);
    const folder = new URL('vendor/', location.href).href;
    ort.env.wasm.wasmPaths = attempt
      ? { mjs: `${folder}ort-wasm-simd-threaded.mjs?attempt=${attempt}`, wasm: `${folder}ort-wasm-simd-threaded.wasm` }
      : folder;
    ort.env.wasm.numThreads = 1;
    // One computing thread still, but in the runtime's own worker, so the editor answers the pointer meanwhile.
    ort.env.wasm.proxy = true;
    ort.env.wasm.wasmBinary = wasm.buffer;
    // The generated stand-in marks itself near its end; real weights carry no such mark.
    const tail = bytes.subarray(Math.max(0, bytes.length - 4096));
    const standIn = String.fromCharCode.apply(null, tail).includes(STAND_IN_MARK);
    const created = await ort.InferenceSession.create(bytes, { executionProviders: ['wasm'] });
    return { created, standIn };
  }

  function model() {
    if (!session) {
      session = createSession().catch(e => {
        session = null;
        failedStarts++;
        throw e;
      });
    }
    return session;
  }

  // Each step of a cut leaves a user-timing measure ("cut: input" … "cut: repaint", and "cut: whole" from the
  // click to the new picture painted), so a profile or the benchmark shows where its time goes.
  function cutStep(name, start) {
    performance.measure('cut: ' + name, { start });
    return performance.now();
  }

  function networkInput(source) {
    const small = pictureCanvas(NET, NET);
    const ctx = small.getContext('2d');
    ctx.drawImage(source, 0, 0, NET, NET);
    const px = ctx.getImageData(0, 0, NET, NET).data;
    let max = 1;
    for (let i = 0; i < px.length; i += 4) {
      const r = px[i], g = px[i + 1], b = px[i + 2];
      if (r > max) max = r;
      if (g > max) max = g;
      if (b > max) max = b;
    }
    // (v / max - mean) / deviation as one multiply and one subtraction per value, all three planes in one pass.
    const plane = NET * NET, input = new Float32Array(3 * plane);
    const [kr, kg, kb] = DEVIATION.map(d => 1 / (max * d)), [or, og, ob] = MEAN.map((m, c) => m / DEVIATION[c]);
    for (let i = 0, j = 0; i < plane; i++, j += 4) {
      input[i] = px[j] * kr - or;
      input[plane + i] = px[j + 1] * kg - og;
      input[2 * plane + i] = px[j + 2] * kb - ob;
    }
    return input;
  }

  function maskOf(values) {
    if (!values || values.length !== NET * NET) throw new Error(`model daje mapę innego rozmiaru niż ${NET}×${NET}`);
    let lo = Infinity, hi = -Infinity;
    for (let i = 0; i < values.length; i++) {
      const v = values[i];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    const k = 255 / (hi - lo || 1);
    const mask = pictureCanvas(NET, NET), ctx = mask.getContext('2d');
    const img = ctx.createImageData(NET, NET), alpha = img.data;
    // The clamped array rounds to the nearest step itself.
    for (let i = 0; i < values.length; i++) alpha[i * 4 + 3] = (values[i] - lo) * k;
    ctx.putImageData(img, 0, 0);
    return mask;
  }

  async function cutBackground(l) {
    if (!l || l.type !== 'image') { say('Zaznacz warstwę ze zdjęciem.'); return; }
    if (cutting) {
      const other = doc.layers.find(x => x.id === cutting);
      say(cutting === l.id ? 'Poczekaj: tło tej warstwy jeszcze się wycina.'
        : other ? `Poczekaj: jeszcze wycinam tło warstwy „${other.name}”.` : 'Poczekaj: tło innej warstwy jeszcze się wycina.');
      return;
    }
    cutting = l.id;
    const busy = $('tBusy');
    busy.textContent = 'Wycinam tło…';
    busy.hidden = false;
    const begun = performance.now();
    try {
      const { created, standIn } = await model();
      const source = l.canvas;
      let t = performance.now();
      const input = new ort.Tensor('float32', networkInput(source), [1, 3, NET, NET]);
      t = cutStep('input', t);
      // Only the fused map is fetched: the six side maps would each be copied out of the runtime and across
      // from its worker for nothing.
      const fused = created.outputNames[0];
      const answer = await created.run({ [created.inputNames[0]]: input }, [fused]);
      t = cutStep('run', t);
      const mask = maskOf(answer[fused].data);
      t = cutStep('mask', t);
      const cut = pictureCanvas(source.width, source.height), ctx = cut.getContext('2d');
      ctx.drawImage(source, 0, 0);
      ctx.globalCompositeOperation = 'destination-in';
      // Bilinear is plenty for a mask; "high" costs the program's engine a quarter of a second here.
      ctx.imageSmoothingQuality = 'low';
      ctx.drawImage(mask, 0, 0, cut.width, cut.height);
      // An undo or a deletion while the network ran replaced or dropped the record; the layer is its id.
      const now = doc.layers.find(x => x.id === l.id);
      if (!now || now.type !== 'image') throw new Error('warstwa zniknęła, zanim skończyłem');
      if (now.canvas !== source) throw new Error('zdjęcie warstwy zmieniło się w trakcie');
      t = cutStep('composite', t);
      edit(now, { canvas: cut, name: now.name.replace(/ \(bez tła\)$/, '') + ' (bez tła)' });
      cutStep('edit', t);
      repaintAfterCut = begun;
      let done = 'Gotowe. Cofnij (Ctrl+Z), jeśli wyszło źle.';
      if (standIn && !standInTold) {
        standInTold = true;
        done += ' Uwaga: plik modelu do wycinania tła to zastępczy model bez wyuczonych wag, więc to wycięcie jest przypadkowe.';
      }
      say(done);
    } catch (e) {
      say('Nie udało się wyciąć tła: ' + failText(e));
    } finally {
      cutting = null;
      busy.hidden = true;
    }
  }

  // ---- Size -------------------------------------------------------------------------------------------------

  function side(v) {
    const n = Math.round(Number(v));
    return Math.min(4096, Math.max(64, n || 64));
  }

  function resize(w, h) {
    w = side(w);
    h = side(h);
    if (w === doc.w && h === doc.h) return;
    remember();
    const kx = w / doc.w, ky = h / doc.h, k = Math.min(kx, ky);
    doc.layers = doc.layers.map(l => ({ ...l, x: l.x * kx, y: l.y * ky, scale: l.scale * k }));
    doc.w = w;
    doc.h = h;
    buildStrip();
    refresh();
  }

  sizeSelect.addEventListener('change', () => {
    if (sizeSelect.value === 'custom') {
      widthField.hidden = heightField.hidden = false;
      return;
    }
    const [w, h] = sizeSelect.value.split('x').map(Number);
    resize(w, h);
  });
  for (const field of [widthField, heightField]) {
    field.addEventListener('change', () => {
      resize(widthField.value, heightField.value);
      widthField.value = doc.w;
      heightField.value = doc.h;
    });
  }

  // ---- Export -----------------------------------------------------------------------------------------------

  // The document at its own pixel size, every visible layer and no handles, for the export routine to encode.
  function output() {
    return render(document.createElement('canvas')).canvas;
  }

  const save = ext => exportPicture('save', output, { ext, name: 'miniaturka', say });
  const copy = () => exportPicture('copy', output, { copied: 'Skopiowane.', say });

  // ---- Presets ----------------------------------------------------------------------------------------------

  // Layouts in fractions of the document's sides, sizes in parts of its shorter side; bottom layer first.
  const LAYOUTS = {
    Czyste: ({ bg }) => [bg('#1A100D', '#1A100D', 'plain')],
    Gaming: ({ bg, text, stick, tall }) => [bg('#2B1B52', '#6C4BF4', 'rays'),
      text('EPICKA\nAKCJA!', tall ? 0.5 : 0.34, 0.3, 0.17, { rot: -5, glow: 40 }),
      stick('burst', 0.82, 0.74, 0.34, '#FFD23F'),
      stick('🔥', 0.82, 0.74, 0.22, '#FFFFFF')],
    ETS2: ({ bg, text, stick, tall }) => [bg('#3B1D6E', '#F7C948', 'road'),
      text('NOWA\nMAPA!', tall ? 0.5 : 0.3, 0.27, 0.17, { rot: -4 }),
      stick('badge', tall ? 0.5 : 0.16, 0.88, 0.3, '#C8321B', { label: 'ETS2' }),
      stick('arrow', tall ? 0.6 : 0.58, tall ? 0.45 : 0.26, 0.26, '#FFFFFF')],
    Poradnik: ({ bg, text, stick }) => [bg('#123640', '#1F4D5A', 'dots'),
      text('JAK TO\nZROBIĆ?', 0.5, 0.42, 0.17, { color: '#FFFFFF' }),
      stick('badge', 0.5, 0.78, 0.26, '#FFD23F', { label: 'PORADNIK' })],
    Reakcja: ({ bg, text, stick }) => [bg('#C8321B', '#4A0D05', 'rays'),
      text('NIE WIERZĘ!', 0.5, 0.16, 0.14, { font: 'Impact', color: '#FFD23F' }),
      stick('😱', 0.5, 0.62, 0.55, '#FFFFFF')],
    Versus: ({ bg, text }) => [bg('#20348C', '#C8321B', 'split'),
      text('VS', 0.5, 0.5, 0.3, { font: 'Impact', color: '#FFD23F', rot: -6 }),
      text('TEN', 0.22, 0.82, 0.11),
      text('TAMTEN', 0.77, 0.82, 0.11)],
    Nowość: ({ bg, text, stick }) => [bg('#0E3B27', '#2FBF71', 'plain'),
      stick('burst', 0.5, 0.5, 0.85, '#FFD23F'),
      text('NOWOŚĆ', 0.5, 0.5, 0.13, { color: '#17060A', stroke: 0, shadow: 0 })],
    Vlog: ({ bg, text, stick }) => [bg('#FF8A2A', '#FF5FA2', 'plain'),
      text('mój dzień', 0.5, 0.45, 0.17, { font: 'Segoe Print', stroke: 14 }),
      stick('line', 0.5, 0.64, 0.5, '#FFFFFF'),
      stick('⭐', 0.84, 0.2, 0.2, '#FFFFFF')],
    TikTok: ({ bg, text, stick }) => [bg('#000000', '#1B1030', 'plain'),
      text('CZEKAJ\nDO KOŃCA', 0.5, 0.24, 0.13, { color: '#FFFFFF', strokeColor: '#FF5FA2' }),
      stick('👇', 0.5, 0.55, 0.3, '#FFFFFF')],
    Baner: ({ bg, text }) => [bg('#F08A5D', '#C8321B', 'dots'),
      text('TWÓJ KANAŁ', 0.5, 0.42, 0.2),
      text('nowe filmy co tydzień', 0.5, 0.72, 0.09, { font: 'Space Grotesk', stroke: 0 })],
  };
  const PRESETS = Object.keys(LAYOUTS);

  function preset(name) {
    const { w, h } = doc, m = Math.min(w, h);
    return LAYOUTS[name]({
      tall: h > w,
      bg: bgLayer,
      text: (t, x, y, f, over) => textLayer(t, { x: w * x, y: h * y, size: m * f, stroke: m * f * 0.13, ...over }),
      stick: (kind, x, y, f, color, over) => sticker(kind, { x: w * x, y: h * y, size: m * f, color, ...over }),
    });
  }

  function applyPreset(name, remembering = true) {
    if (remembering) remember();
    const [background, ...rest] = preset(name);
    const kept = doc.layers.filter(l => l.type === 'image' || l.type === 'paint');
    doc.layers = [background, ...kept, ...rest];
    ui.sel = (rest.find(l => l.type === 'text') || background).id;
    ui.tool = 'move';
    refresh();
  }

  function buildStrip() {
    const strip = $('tPresets'), k = Math.min(116 / doc.w, 58 / doc.h);
    strip.replaceChildren(...PRESETS.map(name => {
      const miniature = document.createElement('canvas');
      render(miniature, preset(name), k);
      return el('button', { type: 'button', onclick: () => applyPreset(name) }, miniature, el('span', {}, name));
    }));
  }

  // ---- Quick creator ----------------------------------------------------------------------------------------

  let quickPreset = 'Gaming';

  function shotNow() {
    return state.shots[state.slot] || state.shots.find(Boolean) || null;
  }

  function framed(picture) {
    const pw = picture.naturalWidth || picture.width, ph = picture.naturalHeight || picture.height;
    const s = Math.min(1, 1600 / Math.max(pw, ph)), dw = pw * s, dh = ph * s;
    const b = 0.012 * Math.max(dw, dh);
    const c = newCanvas(dw + 2 * b, dh + 2 * b), ctx = c.getContext('2d');
    fillRound(ctx, 0, 0, c.width, c.height, 2 * b, '#FFFFFF');
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(picture, b, b, dw, dh);
    return c;
  }

  // A long title breaks at the space nearest its middle (counted in characters; the earlier of two equals).
  function breakTitle(text) {
    const chars = Array.from(text);
    if (chars.length <= 9 || text.includes('\n')) return text;
    const middle = chars.length / 2;
    let best = -1;
    chars.forEach((c, i) => {
      if (c === ' ' && i > 0 && (best < 0 || Math.abs(i - middle) < Math.abs(best - middle))) best = i;
    });
    if (best < 0) return text;
    return chars.slice(0, best).join('') + '\n' + chars.slice(best + 1).join('');
  }

  function openQuick() {
    const chips = $('qPresets');
    chips.replaceChildren(...PRESETS.filter(n => n !== 'Czyste').map(name => {
      const c = chip(name, () => {
        quickPreset = name;
        for (const other of chips.children) other.classList.toggle('on', other === c);
      });
      c.classList.toggle('on', name === quickPreset);
      return c;
    }));
    const shot = shotNow(), box = $('qShot');
    box.checked = !!shot;
    box.disabled = !shot;
    quick.returnValue = '';
    quick.showModal();
    $('qTitle').focus();
  }

  async function makeQuick() {
    await show(true);
    const [w, h] = $('qSize').value.split('x').map(Number);
    resize(w, h);
    remember();
    doc.layers = [];
    applyPreset(quickPreset, false);
    const title = $('qTitle').value.trim();
    const main = doc.layers.find(l => l.type === 'text');
    if (title && main) {
      main.text = breakTitle(quickPreset === 'Vlog' ? title : title.toUpperCase());
      const limit = 1.9 * Math.min(main.x, doc.w - main.x), width = sizeOf(main).w;
      if (width > limit) {
        main.size *= limit / width;
        main.stroke *= limit / width;
      }
    }
    const shot = $('qShot').checked && shotNow();
    if (shot) {
      const c = framed(shot), tall = doc.h > doc.w;
      doc.layers.splice(1, 0, pictureLayer('Screen', c, {
        scale: Math.min((tall ? 0.86 : 0.52) * doc.w / c.width, 0.56 * doc.h / c.height),
        x: (tall ? 0.5 : 0.69) * doc.w, y: 0.66 * doc.h, rot: tall ? 0 : 3, shadow: 40,
      }));
    }
    ui.sel = main ? main.id : null;
    refresh();
  }

  quick.addEventListener('close', () => {
    if (quick.returnValue === 'ok') makeQuick();
  });

  // ---- Wiring -----------------------------------------------------------------------------------------------

  const toolBar = $('tTools');
  for (const t of TOOLS) {
    const b = el('button', { type: 'button', className: 'tool', title: t.label });
    b.dataset.tool = t.id;
    b.innerHTML = svg(t.path);
    b.append(el('span', {}, t.label));
    b.addEventListener('click', () => {
      if (t.id === 'photo') $('tFile').click();
      else if (t.id === 'cut') cutBackground(selected());
      else { ui.tool = t.id; refresh(); }
    });
    toolBar.append(b);
  }
  $('tFile').addEventListener('change', () => {
    addPhoto($('tFile').files[0]);
    $('tFile').value = '';
  });
  $('tUndo').addEventListener('click', undo);
  $('tRedo').addEventListener('click', redo);
  $('tPng').addEventListener('click', () => save('png'));
  $('tJpg').addEventListener('click', () => save('jpg'));
  $('tCopy').addEventListener('click', copy);
  $('tQuick').addEventListener('click', openQuick);
  $('quickBtn').addEventListener('click', openQuick);
  // A face that arrives after the first drawing (a look-alike font, the emoji font) is drawn when it lands.
  document.fonts.addEventListener('loadingdone', () => {
    cache.key = '';
    if (ui.ready && !view.hidden) { buildStrip(); draw(); }
  });

  // ---- View switch ------------------------------------------------------------------------------------------

  let firstShowing = null;
  function show(thumbs) {
    $('editor').hidden = thumbs;
    view.hidden = !thumbs;
    if (!thumbs) return Promise.resolve();
    if (ui.ready) { draw(); return firstShowing; }
    ui.ready = true;
    // The presets' other faces and the emoji too, so that the strip and the quick creator's title fit are
    // measured in the fonts they are drawn with.
    firstShowing = Promise.all([
      document.fonts.load('700 80px Unbounded', 'ZAŻÓŁĆ'),
      document.fonts.load("700 80px 'Space Grotesk'", 'Zażółć'),
      ...FONTS.slice(2).map(f => document.fonts.load(`700 80px '${f}'`, 'ZAŻÓŁĆ zażółć')),
      document.fonts.load("80px 'Segoe UI Emoji'", '🔥'),
    ].map(loading => loading.catch(() => {}))).then(() => {
      applyPreset('ETS2', false);
      buildStrip();
    });
    return firstShowing;
  }

  document.querySelector('#editor [data-mode="thumbs"]').addEventListener('click', () => show(true));
  view.querySelector('[data-mode="screens"]').addEventListener('click', () => show(false));

  // Read-only look into the view for the page tests and the benchmark.
  Object.defineProperty(window, 'thumbsProbe', {
    value: Object.freeze({ doc, ui, past, future, sizeOf, handles, preset, framed, render, bgLayer, textLayer, sticker, pictureLayer }),
  });
})();
