// A capture that cannot be taken (a 16-bit X screen, whose pixels the copy does not read) is told in the
// editor's status line, not only on standard error, and the window stays the editor.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { launch, connect, stop, until, ownDisplay, visibleWindow } from './launch.mjs';

let xvfb, display, proc, page;

before(async () => {
  [xvfb, display] = await ownDisplay(1280, 720, 16);
  proc = await launch({ extraEnv: { DISPLAY: display } });
  page = await connect(proc, 30000);
});
after(async () => {
  if (proc) await stop(proc);
  if (xvfb) xvfb.kill();
});

test('a failed capture reaches the status line and the editor comes back', async () => {
  const text = "Zrzut się nie udał: The screen's pixel format is not 32-bit BGRX";
  await page.click('#new');
  await page.waitForFunction(t => document.getElementById('status').textContent === t, text, { timeout: 10000 });
  assert.equal(await page.isHidden('#snip'), true);
  assert.ok(proc.stderr.includes(`${text}\n`), proc.stderr);
  await until(() => visibleWindow(proc, { ...process.env, DISPLAY: display }), 15000, 'the editor window');
  // The failure was told once: nothing else waits for the page.
  assert.deepEqual(await page.evaluate(() => window.__TESVO__.invoke('get_shot', {}).catch(e => e)), 'Brak zrzutu.');
});
