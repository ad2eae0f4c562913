import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, open, bridgeScript } from './harness.mjs';
import { png } from './editor-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

test('the page loads from its own origin without errors, fonts included', async () => {
  const page = await open(env);
  assert.deepEqual(page.errors, []);
  assert.deepEqual(page.foreign, []);
  const faces = await page.evaluate(async () => {
    await document.fonts.ready;
    return [document.fonts.check('700 20px Unbounded', 'Zażółć'), document.fonts.check("500 13px 'Space Grotesk'", 'Zażółć')];
  });
  assert.deepEqual(faces, [true, true]);
  await page.context().close();
});

test('the head and the scripts stand in their order', async () => {
  const page = await open(env);
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    order: [...document.head.children].map(e => e.tagName === 'META' ? (e.getAttribute('charset') ? 'charset' : e.name)
      : e.tagName === 'LINK' ? e.getAttribute('href') : e.tagName.toLowerCase()),
    viewport: document.querySelector('meta[name=viewport]').content,
    title: document.title,
    scripts: [...document.scripts].map(s => s.getAttribute('src')),
    inline: [...document.scripts].filter(s => !s.src).length,
    views: ['editor', 'thumbs', 'snip'].map(id => document.getElementById(id).hidden),
    inputs: ['file', 'bgFile'].map(id => { const e = document.getElementById(id); return [e.type, e.accept, e.hidden]; }),
  }));
  assert.equal(head.lang, 'pl');
  assert.equal(head.charset, 'UTF-8');
  assert.deepEqual(head.order, ['charset', 'viewport', 'title', 'fonts/fonts.css', 'style.css', 'thumbs.css']);
  assert.equal(head.viewport, 'width=device-width,initial-scale=1');
  assert.equal(head.title, 'Tesvo');
  assert.deepEqual(head.scripts, ['devices/devices.js', 'render.js', 'app.js', 'vendor/ort.wasm.min.js', 'thumbs.js']);
  assert.equal(head.inline, 0);
  assert.deepEqual(head.views, [false, true, true]);
  assert.deepEqual(head.inputs, [['file', 'image/*', true], ['file', 'image/*', true]]);
  await page.context().close();
});

test('globals come from the scripts that own them', async () => {
  // A probe appended to each script records which page globals exist once that script has run.
  const probe = name => async route => {
    const res = await route.fetch();
    const names = ['DEVICE3D', 'newCanvas', '$', 'T', 'invoke', 'ort'];
    await route.fulfill({
      response: res,
      body: (await res.text()) + `\n;(window.__seen = window.__seen || {})[${JSON.stringify(name)}] = ` +
        `${JSON.stringify(names)}.filter(n => { try { return eval(n) !== undefined; } catch { return false; } });`,
    });
  };
  const page = await open(env, { routes: { 'render.js': probe('render'), 'app.js': probe('app') } });
  const seen = await page.evaluate(() => window.__seen);
  assert.ok(seen.render.includes('newCanvas'));
  assert.ok(!seen.render.includes('$') && !seen.render.includes('ort'));
  assert.ok(seen.app.includes('$') && !seen.app.includes('ort'));
  const kinds = await page.evaluate(() => ({ T: typeof T, invoke: typeof invoke, ort: typeof ort, canvas: $('canvas').id, missing: $('nope') }));
  assert.deepEqual(kinds, { T: 'undefined', invoke: 'undefined', ort: 'object', canvas: 'canvas', missing: null });
  await page.context().close();
});

test('with the shell bridge present, T and invoke are the bridge and its command call', async () => {
  const page = await open(env, { init: bridgeScript() });
  const same = await page.evaluate(() => [T === window.__TESVO__, invoke === window.__TESVO__.invoke]);
  assert.deepEqual(same, [true, true]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the mode switch shows one view at a time and marks its button', async () => {
  const page = await open(env);
  const views = () => page.evaluate(() => ['editor', 'thumbs', 'snip'].map(id => document.getElementById(id).hidden));
  await page.click('#editor [data-mode="thumbs"]');
  assert.deepEqual(await views(), [true, false, true]);
  const marks = await page.evaluate(() => [...document.querySelectorAll('#thumbs .modes button')].map(b => [b.textContent, b.className, b.dataset.mode || '']));
  assert.deepEqual(marks, [['Screeny', '', 'screens'], ['Miniaturki', 'on', '']]);
  await page.click('#thumbs [data-mode="screens"]');
  assert.deepEqual(await views(), [false, true, true]);
  await page.click('#editor [data-mode="thumbs"]');
  assert.deepEqual(await views(), [true, false, true]);
  await page.context().close();
});

test('files dragged onto the window never replace the page', async () => {
  const page = await open(env);
  const prevented = await page.evaluate(() => ['dragover', 'drop'].map(type => {
    const e = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() });
    document.body.dispatchEvent(e);
    return e.defaultPrevented;
  }));
  assert.deepEqual(prevented, [true, true]);
  await page.context().close();
});

test('devices drawn while the web fonts are still on their way are lettered in them once they arrive', async () => {
  const canvasAfter = async delayFonts => {
    const context = await env.browser.newContext({ viewport: { width: 1320, height: 860 }, deviceScaleFactor: 1 });
    const page = await context.newPage();
    let release;
    const held = new Promise(r => { release = r; });
    if (delayFonts) await page.route('**/fonts/unbounded-*', async route => { await held; await route.continue(); });
    // The load event waits for the fonts; the page is at work before that.
    await page.goto(env.base + 'index.html', { waitUntil: 'domcontentloaded' });
    await page.locator('#templates .tile', { hasText: 'Premiera' }).first().click();
    // Three placeholder phones painted, and kept, in the fallback face.
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    release();
    await page.waitForFunction(() => document.fonts.check('600 20px Unbounded', 'Twój'));
    await page.evaluate(() => new Promise(r => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(r)), 200)));
    return { page, context };
  };
  // The two paintings are compared inside the page that holds the second: one PNG crosses the protocol, not
  // every pixel value.
  const early = await canvasAfter(false);
  const picture = await early.page.evaluate(() => canvas.toDataURL('image/png'));
  await early.context.close();
  const late = await canvasAfter(true);
  const differing = await late.page.evaluate(async url => {
    const img = new Image();
    img.src = url;
    await img.decode();
    if (img.width !== canvas.width || img.height !== canvas.height) return `size ${img.width}x${img.height} against ${canvas.width}x${canvas.height}`;
    const other = document.createElement('canvas');
    other.width = img.width;
    other.height = img.height;
    const octx = other.getContext('2d');
    octx.drawImage(img, 0, 0);
    const a = octx.getImageData(0, 0, other.width, other.height).data;
    const b = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let i = 0; i < a.length; i += 4) {
      if (Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2])) > 48) n++;
    }
    return n;
  }, picture);
  await late.context.close();
  assert.equal(typeof differing, 'number', differing);
  assert.ok(differing < 50, `${differing} pixels still drawn in the fallback face`);
});

// Pixels of `a` and `b` that differ by more than 24 in a channel, drawn through one scratch canvas; null when
// their sizes differ. In the page.
const COMPARE = `window.__differing = (a, b) => {
  if (a.width !== b.width || a.height !== b.height) return null;
  const c = document.createElement('canvas');
  c.width = a.width;
  c.height = a.height;
  const ctx = c.getContext('2d', { willReadFrequently: true });
  const read = from => { ctx.clearRect(0, 0, c.width, c.height); ctx.drawImage(from, 0, 0); return ctx.getImageData(0, 0, c.width, c.height).data; };
  const p = read(a), q = read(b);
  let n = 0;
  for (let i = 0; i < p.length; i += 4) if (Math.max(Math.abs(p[i] - q[i]), Math.abs(p[i + 1] - q[i + 1]), Math.abs(p[i + 2] - q[i + 2])) > 24) n++;
  return n / (p.length / 4);
};`;

test('the first picture stands on a CPU cover until the graphic\'s canvas holds it; input ends the cover at once', async () => {
  for (const withInput of [false, true]) {
    const watch = `${COMPARE}
      window.__cover = { gone: null, input: null, sizes: null };
      new MutationObserver(records => {
        for (const r of records) {
          if (r.type === 'attributes' && r.target.id === 'cover' && !${withInput} && !window.__cover.sizes) {
            // A graphic of another size painted under the cover: the graphic's canvas takes that size, so the
            // layout and the pointer follow what is shown.
            window.__cover.sizes = [];
            Object.assign(state.s, { W: 1200, H: 1200 });
            draw();
            requestAnimationFrame(() => {
              const c = document.getElementById('canvas');
              window.__cover.sizes = [[c.width, c.height], [r.target.width, r.target.height]];
            });
          }
          if (r.type === 'attributes' && r.target.id === 'cover' && ${withInput} && !window.__cover.input) {
            // Right after the cover's first paint, before its own frames have ended it.
            window.dispatchEvent(new PointerEvent('pointerdown'));
            window.__cover.input = { cpu: cpuCanvases, differing: __differing(r.target, document.getElementById('canvas')) };
          }
          for (const n of r.removedNodes) if (n.id === 'cover') window.__cover.gone = __differing(n, document.getElementById('canvas'));
        }
      }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-painted'] });`;
    const page = await open(env, { init: watch });
    const seen = await page.evaluate(() => window.__cover);
    // A blank canvas under the cover would differ nearly everywhere; late web fonts may change the lettering.
    assert.ok(seen.gone !== null && seen.gone < 0.02, `at the cover's end ${JSON.stringify(seen)}`);
    if (!withInput) assert.deepEqual(seen.sizes, [[1200, 1200], [1200, 1200]]);
    if (withInput) assert.ok(seen.input && seen.input.cpu === false && seen.input.differing < 0.02, JSON.stringify(seen));
    assert.equal(await page.evaluate(() => document.querySelectorAll('main canvas').length), 1);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('a cover painted while the page is still being read stands until it has been read', async () => {
  // The last script comes late, as from a slow disk: the first picture is painted meanwhile.
  const late = async route => { await new Promise(r => setTimeout(r, 600)); await route.continue(); };
  const watch = `
    window.__read = { paintedWhileLoading: false, atRead: null };
    new MutationObserver(() => {
      const cover = document.getElementById('cover');
      if (cover && cover.dataset.painted && document.readyState === 'loading') window.__read.paintedWhileLoading = true;
    }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-painted'] });
    document.addEventListener('DOMContentLoaded', () => {
      window.__read.atRead = { cover: !!document.getElementById('cover'), cpu: cpuCanvases };
    });`;
  const page = await open(env, { init: watch, routes: { 'thumbs.js': late } });
  const seen = await page.evaluate(() => window.__read);
  assert.equal(seen.paintedWhileLoading, true, 'the first picture came while the page was read');
  // Its canvases are still the CPU's, and so are those the last script makes.
  assert.deepEqual(seen.atRead, { cover: true, cpu: true });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the editor\'s repaints ask no blur and no copy from the GPU road into a CPU canvas of a canvas that may be on the GPU', async () => {
  // Over a software OpenGL each is a program compiled at its first use, most of a second with every frame and
  // the pointer's moves held: the start's first picture and the blurred screenshot behind it must not pay that.
  // A canvas made without willReadFrequently is one the engine may put on the GPU.
  const page = await open(env);
  const found = await page.evaluate(async shot => {
    const P = CanvasRenderingContext2D.prototype, seen = [];
    const gpu = c => c instanceof HTMLCanvasElement && !c.getContext('2d').getContextAttributes().willReadFrequently;
    const filter = Object.getOwnPropertyDescriptor(P, 'filter');
    Object.defineProperty(P, 'filter', { ...filter, set(v) { if (/blur/.test(v) && gpu(this.canvas)) seen.push('blur on the GPU: ' + v); filter.set.call(this, v); } });
    const drawImage = P.drawImage;
    P.drawImage = function (src, ...rest) {
      if (!gpu(this.canvas) && gpu(src)) seen.push(`GPU ${src.width}x${src.height} into CPU ${this.canvas.width}x${this.canvas.height}`);
      return drawImage.call(this, src, ...rest);
    };
    const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    const out = {};
    const look = async name => {
      renderCache.clear();
      seen.length = 0;
      paint();
      await spritesReady();
      paint();
      await frames();
      out[name] = [...seen];
    };
    await look('start');
    state.shots[0] = await loadImage(shot);
    state.s.bg = BACKGROUNDS.findIndex(b => b.shot);
    await look('screenshot blurred behind');
    return out;
  }, await png(page, 640, 400, 1).then(b => 'data:image/png;base64,' + b.toString('base64')));
  assert.deepEqual(found, { start: [], 'screenshot blurred behind': [] });
  await page.context().close();
});
