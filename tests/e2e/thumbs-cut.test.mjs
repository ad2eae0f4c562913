// "Wytnij tło" in the program: the runtime works in its own worker from the embedded catalogue, under the
// page's policy, while the editor keeps painting; the cut is one undo step.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { launch, connect, stop, until } from './launch.mjs';

let proc, page;
before(async () => {
  proc = await launch();
  page = await connect(proc);
  await page.click('#editor [data-mode="thumbs"]');
  await page.waitForFunction(() => document.querySelectorAll('#tPresets canvas').length === 10);
});
after(async () => { if (proc) await stop(proc); });

test('the headphones picture loses its background through real clicks, and undo brings it back', async () => {
  const errors = [];
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  await page.click('#tTools [data-tool="sticker"]');
  await page.click('#tProps .stickers button[title="headphones"]');
  await until(() => page.evaluate(() => thumbsProbe.doc.layers.some(l => l.name === 'Słuchawki')), 10000, 'the picture layer');
  const before = await page.evaluate(() => thumbsProbe.past.length);
  // Frames painted while the network runs: the page's thread stays free for the editor.
  await page.evaluate(() => {
    window.cutFrames = 0;
    let started = false;
    const tick = () => {
      if (!$('tBusy').hidden) { started = true; window.cutFrames++; } else if (started) return;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await page.click('#tTools [data-tool="cut"]');
  await until(() => page.evaluate(() => $('tBusy').hidden && !!$('tStatus').textContent), 60000, 'the cut');
  const v = await page.evaluate(() => {
    const l = thumbsProbe.doc.layers.find(x => x.id === thumbsProbe.ui.sel);
    return { status: $('tStatus').textContent, name: l.name, past: thumbsProbe.past.length, frames: window.cutFrames };
  });
  assert.match(v.status, /^Gotowe\. Cofnij \(Ctrl\+Z\), jeśli wyszło źle\./);
  assert.equal(v.name, 'Słuchawki (bez tła)');
  assert.equal(v.past, before + 1);
  assert.ok(v.frames >= 5, `the page painted ${v.frames} frames while the network ran`);
  await page.click('#tUndo');
  assert.equal(await page.evaluate(() => thumbsProbe.doc.layers.find(x => x.id === thumbsProbe.ui.sel).name), 'Słuchawki');
  assert.deepEqual(errors, []);
});
