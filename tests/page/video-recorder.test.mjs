// The device-turn video's pass over its frames, and recorders that fail, with stand-ins for the engine's recorder.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, open, bridgeScript } from './harness.mjs';
import { png, chooseFile, until } from './editor-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

// The page's clock, its timers included, made FAST times as quick from the call on: waits the page measures by
// that clock (its patience with an encoder that shows no progress) pass in a fraction of their time.
const quickClock = `window.quickClock = fast => {
  const real = performance.now.bind(performance), from = real();
  performance.now = () => from + (real() - from) * fast;
  for (const name of ['setTimeout', 'setInterval']) {
    const timer = window[name];
    window[name] = (fn, ms = 0, ...args) => timer(fn, ms / fast, ...args);
  }
};`;

test('a recorder that delivers no frame saves nothing and says so', async () => {
  // The engine's recorder, left without frames (seen on a machine under heavy load), hands over no data.
  const silent = `window.takes = 0;
  window.MediaRecorder = class {
    static isTypeSupported(t) { return t.startsWith('video/webm'); }
    start() { window.takes++; }
    requestData() { setTimeout(() => this.ondataavailable && this.ondataavailable({ data: new Blob([]) })); }
    stop() { setTimeout(() => this.onstop && this.onstop()); }
  };`;
  const page = await open(env, { init: bridgeScript({ save_image: '/home/a/Obrazy/Tesvo/tesvo-9.webm' }) + silent + quickClock });
  // Two takes, each waiting its while for an encoder that never shows a frame: ten seconds of the page's clock.
  await page.evaluate(() => window.quickClock(20));
  await page.click('#video');
  await page.waitForFunction(() => !$('video').disabled && $('status').textContent !== 'Nagrywam…', null, { timeout: 60000 });
  assert.equal(await page.textContent('#status'), 'Nagranie wyszło puste: przeglądarka nie dała ani jednej klatki. Spróbuj jeszcze raz.');
  assert.equal(await page.evaluate(() => window.takes), 2, 'one more take after the empty one');
  assert.deepEqual(await page.evaluate(() => window.__bridge.calls.filter(c => c.cmd === 'save_image')), []);
  await page.context().close();
});

// As the engine's recorder refuses to start: an exception of its own, with an English message.
const failing = `window.MediaRecorder = class {
  static isTypeSupported(t) { return t.startsWith('video/webm'); }
  start() { throw new DOMException("Failed to execute 'start' on 'MediaRecorder': There was an error starting the MediaRecorder.", 'NotSupportedError'); }
  stop() {}
};`;

test('a recorder that fails is a Polish line from its first word, and nothing is saved', async () => {
  const page = await open(env, { init: bridgeScript({ save_image: '/home/a/Obrazy/Tesvo/tesvo-9.webm' }) + failing });
  await page.click('#video');
  await page.waitForFunction(() => !$('video').disabled && $('status').textContent !== 'Nagrywam…', null, { timeout: 30000 });
  assert.equal(await page.textContent('#status'),
    "Nie udało się nagrać wideo: Failed to execute 'start' on 'MediaRecorder': There was an error starting the MediaRecorder.");
  assert.deepEqual(await page.evaluate(() => window.__bridge.calls.filter(c => c.cmd === 'save_image')), []);
  await page.context().close();
});

test('the video pass paints its status line and gives the event loop a turn between its frames', async () => {
  // The recording after the pass is not looked at here: a recorder that refuses to start ends it at once.
  const page = await open(env, { init: failing });
  await chooseFile(page, await png(page));
  await until(page, () => !!state.shots[0]);
  // Frames drawn so far, as seen by animation-frame callbacks that run while the video is being made.
  const seen = await page.evaluate(async () => {
    let drawn = 0;
    const renderAll = renderArt;
    window.renderArt = (...args) => { drawn++; return renderAll(...args); };
    const seen = [];
    let on = true;
    const look = () => { if (!on) return; seen.push([drawn, $('status').textContent]); requestAnimationFrame(look); };
    requestAnimationFrame(look);
    await animate();
    on = false;
    return seen;
  });
  const counting = seen.filter(([, text]) => text === 'Liczę klatki…').map(([n]) => n);
  assert.ok(counting.some(n => n > 0 && n < 33), `a frame callback ran during the first pass: ${counting}`);
  assert.ok(counting.some(n => n > 33 && n < 66), `and during the second: ${counting}`);
  await page.context().close();
});
