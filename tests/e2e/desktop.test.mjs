// Capture and the editor window on a desktop like a user's (desktop-kit.mjs): the editor framed at start, and
// rounds of captures by every trigger. (Bursts, the way back from hiding, a crash and two monitors:
// desktop-return.test.mjs.)
import { test } from '../needs.mjs';
import assert from 'node:assert/strict';
import { W, H, SEED, page, editor, x, sleep, random, overlayOver, frozenPictureOnTop, editorBack, triggers } from './desktop-kit.mjs';

test('openbox leaves Print to the program, and the editor starts framed inside the screen', async () => {
  assert.equal(await page.evaluate(() => window.__TESVO__.invoke('get_settings', {}).then(s => s.active)), 'PrintScreen');
  assert.ok(editor.frame.x >= 0 && editor.frame.y >= 0 && editor.frame.x + editor.frame.w <= W && editor.frame.y + editor.frame.h <= H,
    JSON.stringify(editor));
  assert.deepEqual([editor.w, editor.h], [1320, 860]);
});

test('capture rounds by key, button and tray, ended by Enter or Esc: overlay over the monitor, editor back unmoved', async () => {
  const next = random(SEED);
  const rounds = [];
  for (let i = 0; i < 9; i++) rounds.push({ trigger: ['key', 'button', 'tray'][i % 3], end: i % 6 < 3 ? 'Return' : 'Escape', delay: Math.round(200 + next() * 1300) });
  const monitor = { x: 0, y: 0, w: W, h: H };
  for (const [i, round] of rounds.entries()) {
    const what = `round ${i} of seed ${SEED} ${JSON.stringify(round)}`;
    const shots = await page.evaluate(() => window.__shots);
    await triggers[round.trigger]();
    await overlayOver(monitor, what);
    await frozenPictureOnTop(monitor, what);
    await sleep(round.delay);
    x('xdotool', ['key', round.end]);
    await editorBack(what);
    await page.waitForFunction(() => document.getElementById('snip').hidden);
    assert.equal(await page.evaluate(() => window.__shots), shots + 1, `${what}: one capture`);
  }
});
