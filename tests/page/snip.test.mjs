import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, open, bridgeScript } from './harness.mjs';
import { png, view, until } from './editor-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

// The capture is 1320 x 860 like the window, as on a monitor of that size where the overlay covers it exactly.
async function capture(page, w = 1320, h = 860) {
  const url = 'data:image/png;base64,' + (await png(page, w, h)).toString('base64');
  // The overlay may still be up from an earlier capture: wait for this capture's picture.
  await page.evaluate(url => { window.__before = snip.img; window.__bridge.replies.get_shot = url; window.__bridge.emit('tesvo:shot'); }, url);
  await until(page, () => !$('snip').hidden && snip.img && snip.img !== window.__before);
}
const calls = page => page.evaluate(() => window.__bridge.calls.map(c => c.cmd));

async function dragAt(page, from, to, button = 'left') {
  await page.mouse.move(...from);
  await page.mouse.down({ button });
  await page.mouse.move(...to, { steps: 5 });
  await page.mouse.up({ button });
}

test('a capture opens the overlay at its own pixel size; a 9 x 9 drag places the cut-out and hands the window back', async () => {
  const page = await open(env, { init: bridgeScript() });
  await page.click('#editor [data-mode="thumbs"]');
  await capture(page);
  assert.deepEqual(await page.evaluate(() => [snipCanvas.width, snipCanvas.height, $('editor').hidden, $('thumbs').hidden]), [1320, 860, true, true]);
  assert.equal(await page.textContent('#snip .tip'), 'Zaznacz fragment · Enter cały ekran · Esc anuluj');
  // 8 pixels wide: the overlay stays.
  await dragAt(page, [100, 100], [108, 140]);
  assert.equal(await page.isHidden('#snip'), false);
  assert.deepEqual(await page.evaluate(() => snip.rect), { x: 100, y: 100, w: 8, h: 40 });
  // Dragged from bottom right to top left.
  await dragAt(page, [209, 309], [200, 300]);
  await until(page, () => !!state.shots[0]);
  const v = await view(page);
  assert.deepEqual([v.shots[0].w, v.shots[0].h], [9, 9]);
  assert.ok(v.shots[0].id);
  assert.deepEqual(await page.evaluate(() => [$('editor').hidden, $('thumbs').hidden, $('snip').hidden]), [false, true, true]);
  await until(page, () => window.__bridge.calls.some(c => c.cmd === 'show_editor'));
  assert.deepEqual(await calls(page), ['get_settings', 'get_shot', 'show_editor']);
  const kept = await page.evaluate(async () => (await shotStore('readonly', st => st.getAll())).length);
  assert.equal(kept, 1);
  await page.context().close();
});

test('Enter takes the whole capture, Esc places nothing; editor keys do nothing meanwhile', async () => {
  const page = await open(env, { init: bridgeScript() });
  await capture(page, 800, 500);
  await page.keyboard.press('Control+z');
  await page.mouse.move(10, 10); await page.mouse.down(); await page.mouse.move(300, 300, { steps: 3 });
  await page.keyboard.press('Enter');
  await until(page, () => !!state.shots[0]);
  assert.deepEqual([(await view(page)).shots[0].w, (await view(page)).shots[0].h], [800, 500]);
  await page.mouse.up();
  await capture(page);
  await page.keyboard.press('Escape');
  await until(page, () => window.__bridge.calls.filter(c => c.cmd === 'show_editor').length === 2);
  const v = await view(page);
  assert.equal(v.past, 1);
  assert.equal(await page.evaluate(async () => (await shotStore('readonly', st => st.count()))), 1);
  await page.context().close();
});

test('a click, or a right-button drag, selects nothing; a second capture starts afresh', async () => {
  const page = await open(env, { init: bridgeScript() });
  await capture(page);
  await page.mouse.click(400, 400);
  await dragAt(page, [100, 100], [400, 400], 'right');
  assert.equal(await page.isHidden('#snip'), false);
  assert.equal(await page.evaluate(() => snip.rect), null);
  await dragAt(page, [100, 100], [104, 104]);
  await capture(page, 640, 480);
  assert.deepEqual(await page.evaluate(() => [snip.rect, snipCanvas.width]), [null, 640]);
  await page.keyboard.press('Enter');
  await until(page, () => !!state.shots[0]);
  assert.equal((await view(page)).shots[0].w, 640);
  await page.context().close();
});

test('a failed hand-over shows the host text, or the decoding failure, after show_editor', async () => {
  const page = await open(env, { init: bridgeScript({ get_shot: { reject: 'Brak zrzutu.' } }) });
  await page.evaluate(() => window.__bridge.emit('tesvo:shot'));
  await until(page, () => $('status').textContent === 'Brak zrzutu.');
  assert.deepEqual(await calls(page), ['get_settings', 'get_shot', 'show_editor']);
  await page.evaluate(() => { window.__bridge.replies.get_shot = 'data:image/png;base64,AAAA'; window.__bridge.emit('tesvo:shot'); });
  await until(page, () => $('status').textContent === 'To nie wygląda na obrazek.');
  assert.equal(await page.isHidden('#snip'), true);
  await page.context().close();
});

test('without a host there is no listener and "+ Nowy screen" opens the picker', async () => {
  const page = await open(env);
  const chooser = page.waitForEvent('filechooser', { timeout: 3000 });
  await page.click('#new');
  assert.ok(await chooser);
  assert.equal(await page.isHidden('#snip'), true);
  await page.context().close();
});

test('with a host "+ Nowy screen" asks for a capture', async () => {
  const page = await open(env, { init: bridgeScript() });
  await page.click('#new');
  await until(page, () => window.__bridge.calls.some(c => c.cmd === 'new_shot'));
  assert.deepEqual(await page.evaluate(() => window.__bridge.calls.find(c => c.cmd === 'new_shot').args), {});
  await page.context().close();
});
