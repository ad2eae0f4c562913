// Capture and the editor window on a desktop like a user's (desktop-kit.mjs): bursts of triggers, the window
// brought back after hiding, a crash of the page's process under the overlay and two RandR monitors.
import { test } from '../needs.mjs';
import assert from 'node:assert/strict';
import { launch, until, requestClose, renderProcesses } from './launch.mjs';
import { W, H, display, proc, page, env, x, sleep, mainWindow, overlayOver, frozenPictureOnTop, editorBack, clickTrayIcon, trayMenu, triggers, reconnect } from './desktop-kit.mjs';

test('a burst of triggers, and two Print presses 150 ms apart, start exactly one capture each', async () => {
  const monitor = { x: 0, y: 0, w: W, h: H };
  for (const [what, burst] of [
    ['100 new_shot calls', () => page.evaluate(() => Promise.all(Array.from({ length: 100 }, () => window.__TESVO__.invoke('new_shot', {}))))],
    ['two Print presses', async () => { x('xdotool', ['key', 'Print']); await sleep(150); x('xdotool', ['key', 'Print']); }],
  ]) {
    const shots = await page.evaluate(() => window.__shots);
    await burst();
    await overlayOver(monitor, what);
    await sleep(700);  // long enough for a second capture to show
    assert.equal(await page.evaluate(() => window.__shots), shots + 1, what);
    x('xdotool', ['key', 'Escape']);
    await editorBack(what);
  }
});

test('hidden after captures, the window comes back where it was by a tray click, "Otwórz Tesvo" and a second launch', async () => {
  const ways = [
    ['a left click on the tray icon', async () => clickTrayIcon(1)],
    ['"Otwórz Tesvo"', async () => trayMenu(1)],
    ['a second launch', async () => {
      const second = await launch({ home: proc.home, debug: false, extraEnv: { DISPLAY: display } });
      assert.deepEqual(await second.exit, { code: 0, signal: null });
    }],
  ];
  for (const [what, bringBack] of ways) {
    requestClose(mainWindow().id, env());
    await until(() => { const w = mainWindow(); return w && !w.viewable; }, 15000, `${what}: the window hidden`);
    await bringBack();
    await editorBack(what, 10000);
  }
});

test('the page\'s process crashing under the overlay: the editor comes back framed and the next capture works', async () => {
  const monitor = { x: 0, y: 0, w: W, h: H };
  await page.evaluate(() => window.__TESVO__.invoke('new_shot', {}));
  await overlayOver(monitor, 'before the crash');
  let pids = [];
  await until(() => (pids = renderProcesses(proc)).length > 0, 10000, 'a render process');
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  await editorBack('after the crash', 10000);
  await reconnect();
  await triggers.key();
  await overlayOver(monitor, 'after the crash');
  x('xdotool', ['key', 'Escape']);
  await editorBack('a capture after the crash');
});

test('on two RandR monitors the overlay covers the one under the pointer, and the editor comes back each time', async () => {
  x('xrandr', ['--setmonitor', 'tesvo-left', '800/210x1080/290+0+0', 'none']);
  x('xrandr', ['--setmonitor', 'tesvo-right', '1120/300x1080/290+800+0', 'none']);
  try {
    for (const [px, monitor] of [[1500, { x: 800, y: 0, w: 1120, h: H }], [200, { x: 0, y: 0, w: 800, h: H }]]) {
      x('xdotool', ['mousemove', String(px), '600']);
      await triggers.key();
      await overlayOver(monitor, `the monitor at ${monitor.x}`);
      await frozenPictureOnTop(monitor, `the monitor at ${monitor.x}`);
      x('xdotool', ['key', 'Escape']);
      await editorBack(`after the monitor at ${monitor.x}`);
    }
  } finally {
    x('xrandr', ['--delmonitor', 'tesvo-left']);
    x('xrandr', ['--delmonitor', 'tesvo-right']);
  }
});
