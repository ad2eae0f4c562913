// The tray icon under a real tray host (trayer) on an X server of the test's own, driven by pointer clicks.
import { test, before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launch, connect, stop, until, ownDisplay, newHome, visibleWindow, requestClose, trayHost } from './launch.mjs';

needs({ trayer: 'trayer', xwininfo: 'x11-utils' });

let xvfb, display, trayer;
const env = () => ({ ...process.env, DISPLAY: display });
const x = (cmd, args) => execFileSync(cmd, args, { env: env(), encoding: 'utf8' });
const sleep = ms => new Promise(r => setTimeout(r, ms));

before(async () => {
  [xvfb, display] = await ownDisplay(1920, 1080);
  trayer = await trayHost(display);
});
after(() => { if (trayer) trayer.kill(); if (xvfb) xvfb.kill(); });

// The program's windows (the only ones of class "tesvo" on this display) as [{ id, w, h, x, y }].
function programWindows() {
  const out = [];
  for (const line of x('xwininfo', ['-root', '-tree']).split('\n')) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "Tesvo": \("tesvo" "Tesvo"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/);
    if (m) out.push({ id: Number(m[1]), w: +m[2], h: +m[3], x: +m[4], y: +m[5] });
  }
  return out;
}
function visibleIds() {
  try { return x('xdotool', ['search', '--onlyvisible', '--class', '^tesvo$']).trim().split('\n').map(Number); } catch { return []; }
}
// The icon is the small window that the tray host embedded; the menu a mid-sized one that is mapped.
const trayIcon = () => programWindows().find(w => w.w <= 64 && w.h <= 64);
const menuWindow = () => {
  const visible = visibleIds();
  return programWindows().find(w => visible.includes(w.id) && w.w > 64 && w.w < 400 && w.h < 300);
};
const clickAt = (px, py, button) => x('xdotool', ['mousemove', String(px), String(py), 'click', String(button)]);
const clickIcon = (proc, button) => { const i = trayIcon(); clickAt(i.x + (i.w >> 1), i.y + (i.h >> 1), button); };

async function chooseFromMenu(proc, index) {
  const wasHidden = visibleWindow(proc, env()) === null;
  clickIcon(proc, 3);
  let menu;
  const shown = () => (menu = menuWindow()) !== undefined;
  // Seen on loaded machines, right after the window was hidden: a right press that opened no menu. A user
  // presses again; so does this, once.
  await until(shown, 5000, 'the tray menu').catch(() => {
    clickIcon(proc, 3);
    return until(shown, 15000, 'the tray menu after a second press');
  }).catch(e => {
    // Seen once on a loaded machine: what the display held then tells where the click went.
    throw new Error(`${e.message}; the program's windows: ${JSON.stringify(programWindows())}, visible: ${JSON.stringify(visibleIds())}, ` +
      `pointer: ${x('xdotool', ['getmouselocation']).trim()}`);
  });
  if (wasHidden) assert.equal(visibleWindow(proc, env()), null, 'a right click does not show the window');
  // Three items of equal height.
  clickAt(menu.x + (menu.w >> 1), menu.y + Math.round(menu.h * (2 * index + 1) / 6), 1);
}

const hidden = async (proc, page) => {
  requestClose(visibleWindow(proc, env()), env());
  await until(() => visibleWindow(proc, env()) === null, 15000, 'the window to hide');
  await page.waitForFunction(() => document.visibilityState === 'hidden');
};

test('the tray icon shows the window on a left click and its menu works item by item; "Zakończ" ends with 0', async () => {
  const home = newHome();
  const proc = await launch({ home, args: ['--tray'], extraEnv: { DISPLAY: display } });
  try {
    const page = await connect(proc);
    await until(() => trayIcon() !== undefined, 10000, 'the tray icon');
    assert.equal(visibleWindow(proc, env()), null, 'started for the tray: hidden');

    clickIcon(proc, 1);
    await until(() => visibleWindow(proc, env()) !== null, 15000, 'the window after a left click');
    await page.waitForFunction(() => document.visibilityState === 'visible');
    assert.equal(menuWindow(), undefined, 'a left click opens no menu');
    await hidden(proc, page);

    await chooseFromMenu(proc, 1);  // "Otwórz Tesvo"
    await until(() => visibleWindow(proc, env()) !== null, 15000, 'the window after "Otwórz Tesvo"');
    await hidden(proc, page);

    await chooseFromMenu(proc, 0);  // "Nowy screen"
    await page.waitForFunction(() => !document.getElementById('snip').hidden && window.innerWidth === screen.width, null, { timeout: 10000 });
    await page.evaluate(() => endSnip(null));
    await page.waitForFunction(() => document.getElementById('snip').hidden && window.outerWidth === 1320);

    await page.evaluate(() => localStorage.setItem('tesvo-tray', 'kept'));
    await chooseFromMenu(proc, 2);  // "Zakończ"
    const timer = setTimeout(() => proc.child.kill('SIGKILL'), 15000);
    assert.deepEqual(await proc.exit, { code: 0, signal: null });
    clearTimeout(timer);
  } finally {
    await stop(proc, { keepHome: true });
  }
  const again = await launch({ home, args: ['--tray'], extraEnv: { DISPLAY: display } });
  try {
    const page = await connect(again);
    assert.equal(await page.evaluate(() => localStorage.getItem('tesvo-tray')), 'kept');
  } finally {
    await stop(again);
  }
});

test('without a tray host the program says so in one line and shows its window even for the tray', async () => {
  const [bare, name] = await ownDisplay();
  const proc = await launch({ args: ['--tray'], extraEnv: { DISPLAY: name } });
  try {
    const page = await connect(proc);
    await page.waitForFunction(() => document.visibilityState === 'visible', null, { timeout: 10000 });
    const lines = proc.stderr.split('\n').filter(l => l.includes('zasobnika'));
    assert.deepEqual(lines, ['Tesvo: ten pulpit nie ma zasobnika systemowego; Tesvo działa bez ikony, a zamknięte okno wraca po ponownym uruchomieniu programu.']);
    assert.deepEqual(await page.evaluate(() => window.__TESVO__.invoke('get_settings', {}).then(s => s.active)), 'PrintScreen');
  } finally {
    await stop(proc);
    bare.kill();
  }
});
