// The page from the embedded catalogue: load, origin, policy, the same-origin fetch and missing paths.
import { test, before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launch, connect, stop, until, visibleWindow, ownDisplay, ORIGIN } from './launch.mjs';

needs({ import: 'imagemagick', xwininfo: 'x11-utils' });

let proc, page;
before(async () => { proc = await launch(); page = await connect(proc); });
after(async () => { if (proc) await stop(proc); });

test('the page loads from the catalogue with no console error and no request outside its origin', async () => {
  const errors = [];
  const requests = [];
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', e => errors.push(String(e)));
  page.on('request', r => requests.push(r.url()));
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => document.fonts.status === 'loaded');
  assert.equal(page.url(), `${ORIGIN}/index.html`);
  assert.deepEqual(errors, []);
  const foreign = requests.filter(u => !u.startsWith(`${ORIGIN}/`) && !u.startsWith('data:') && !u.startsWith('blob:'));
  assert.deepEqual(foreign, []);
  for (const path of ['/style.css', '/app.js', '/render.js', '/thumbs.js', '/devices/devices.js', '/fonts/fonts.css'])
    assert.ok(requests.includes(ORIGIN + path), `${path} requested`);
  const state = await page.evaluate(() => ({
    title: document.title,
    fonts: [...document.fonts].filter(f => f.status === 'loaded').map(f => f.family.replace(/"/g, '')),
    editorShown: !document.getElementById('editor').hidden,
    hasOrt: typeof window.ort === 'object',
  }));
  assert.equal(state.title, 'Tesvo');
  assert.ok(state.editorShown);
  assert.ok(state.hasOrt, 'the runtime script loaded');
  assert.ok(state.fonts.includes('Unbounded') && state.fonts.includes('Space Grotesk'), state.fonts.join());
});

test('the policy is the first element of the head and refuses an inline script', async () => {
  const policy = await page.evaluate(() => {
    const m = document.head.firstElementChild;
    return m.httpEquiv === 'Content-Security-Policy' ? m.content : null;
  });
  assert.match(policy, /^default-src 'self'; script-src 'self' 'wasm-unsafe-eval'( 'sha256-[A-Za-z0-9+/]{43}=')+; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data: blob:; connect-src 'self' ipc:; form-action 'none'; frame-src 'none'$/);
  // Run as a page task: code evaluated over DevTools itself escapes the policy.
  const result = await page.evaluate(() => new Promise(resolve => {
    const violations = [];
    // An inline script runs as it is appended, if at all; the refusal's report comes after: it ends the wait
    // (5 s without one fails the test).
    const done = () => resolve({ ran: window.inlineProbeRan === true, violations });
    document.addEventListener('securitypolicyviolation', e => { violations.push(e.effectiveDirective); done(); });
    setTimeout(() => {
      const s = document.createElement('script');
      s.textContent = 'window.inlineProbeRan = true;';
      document.head.append(s);
      setTimeout(done, 5000);
    }, 0);
  }));
  assert.equal(result.ran, false);
  assert.ok(result.violations.includes('script-src-elem') || result.violations.includes('script-src'), result.violations.join());
});

test('fetch of the own origin works, missing paths fail cleanly', async () => {
  const r = await page.evaluate(async () => {
    const out = {};
    const wasm = await fetch('vendor/ort-wasm-simd-threaded.wasm');
    out.wasm = [wasm.status, wasm.headers.get('content-type'), (await wasm.arrayBuffer()).byteLength];
    out.compiles = WebAssembly.validate(new Uint8Array(await (await fetch('vendor/ort-wasm-simd-threaded.wasm')).arrayBuffer()));
    const mjs = await fetch(new Request(new URL('vendor/ort-wasm-simd-threaded.mjs', location.href)));
    out.mjs = [mjs.status, mjs.headers.get('content-type')];
    out.missing = [];
    for (const p of ['devices/iphone_-33.webp', 'Index.html', 'index.htm', 'nope/../../x', 'vendor/']) {
      try { await fetch(p); out.missing.push(`${p}: resolved`); } catch (e) { out.missing.push(`${p}: ${e.name}`); }
    }
    out.img = await new Promise(res => { const i = new Image(); i.onload = () => res('loaded'); i.onerror = () => res('error'); i.src = 'devices/monitor_33.webp'; });
    return out;
  });
  assert.deepEqual(r.wasm, [200, 'application/wasm', 14848852]);
  assert.equal(r.compiles, true);
  assert.deepEqual(r.mjs, [200, 'text/javascript']);
  assert.deepEqual(r.missing, ['devices/iphone_-33.webp: TypeError', 'Index.html: TypeError', 'index.htm: TypeError',
    'nope/../../x: TypeError', 'vendor/: TypeError']);
  assert.equal(r.img, 'error');
});

test('what the page paints reaches the window on screen', async () => {
  // A display of its own: other test files' windows on the shared one could lie over this window.
  const [xvfb, display] = await ownDisplay(1920, 1080);
  const own = await launch({ extraEnv: { DISPLAY: display } });
  try {
    const view = await connect(own);
    // The first picture stands on a cover for a frame or two; the graphic's own canvas is read below.
    await view.waitForFunction(() => !document.getElementById('cover'), null, { timeout: 15000 });
    // A graphic with large flat areas of known colours: the background swatch and a bare screen device.
    const probe = await view.evaluate(async () => {
      Object.assign(state.s, { device: 'screen', count: 1, scene: '', bg: 8, title: '', tilt: 0 });
      state.shots = [null, null, null];
      draw();
      await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
      const c = document.getElementById('canvas'), box = c.getBoundingClientRect();
      const at = (fx, fy) => {
        const d = c.getContext('2d').getImageData(Math.floor(fx * c.width), Math.floor(fy * c.height), 1, 1).data;
        return { x: Math.round(box.left + fx * box.width), y: Math.round(box.top + fy * box.height), rgb: [d[0], d[1], d[2]] };
      };
      return [at(0.03, 0.5), at(0.5, 0.5)];
    });
    // The two probes differ (background and placeholder screen), so a uniform or blank window cannot pass.
    assert.notDeepEqual(probe[0].rgb, probe[1].rgb);
    const env = { ...process.env, DISPLAY: display };
    let seen = '';
    // The compositor presents a frame or two later than the page paints it.
    await until(() => {
      const id = visibleWindow(own, env);
      if (!id) return false;
      const [w, h] = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', env }).match(/Width: (\d+)[\s\S]*Height: (\d+)/).slice(1).map(Number);
      const screen = execFileSync('import', ['-silent', '-window', id, '-depth', '8', 'rgb:-'], { maxBuffer: 64e6, env });
      seen = `window ${w}x${h}, ${screen.length} bytes read`;
      if (screen.length !== w * h * 3) return false;
      const got = probe.map(({ x, y }) => [...screen.subarray((y * w + x) * 3, (y * w + x) * 3 + 3)]);
      seen = got.map((g, i) => `screen ${g} vs page ${probe[i].rgb}`).join('; ');
      return got.every((g, i) => g.every((v, c) => Math.abs(v - probe[i].rgb[c]) <= 3));
    }, 10000, 'the painted graphic on screen').catch(e => { throw new Error(`${e.message}: ${seen}`); });
  } finally {
    await stop(own);
    xvfb.kill();
  }
});

test('in the program\'s window a tall or wide preview fits its area with its aspect kept', async () => {
  for (const name of ['Story', 'App Store', 'Monitor']) {
    await page.locator('#templates .tile', { hasText: name }).first().click();
    const [area, shown, size] = await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => {
      const c = document.getElementById('canvas');
      const box = el => (b => [b.left, b.top, b.right, b.bottom])(el.getBoundingClientRect());
      r([box(c.parentElement), box(c), [c.width, c.height]]);
    }))));
    assert.ok(shown[0] >= area[0] - 0.5 && shown[1] >= area[1] - 0.5 && shown[2] <= area[2] + 0.5 && shown[3] <= area[3] + 0.5,
      `${name}: ${shown} inside ${area}`);
    const aspect = (shown[2] - shown[0]) / (shown[3] - shown[1]);
    assert.ok(Math.abs(aspect / (size[0] / size[1]) - 1) < 0.01, `${name}: aspect ${aspect} of ${size}`);
  }
});
