// A desktop like a user's for the capture and editor window tests: an X server of the test file's own with the
// openbox window manager (frames, placement, focus) and trayer as the tray host, the program on it, and what the
// tests look at there. Geometry is read as the X server reports it. Importing this sets the desktop up for the file.
import { before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, connect, stop, until, ownDisplay, trayHost, windowManager } from './launch.mjs';

needs({ convert: 'imagemagick', display: 'imagemagick', import: 'imagemagick', xprop: 'x11-utils', xwininfo: 'x11-utils',
  xrandr: 'x11-xserver-utils', trayer: 'trayer', openbox: 'openbox' });

export const W = 1920, H = 1080;
// The rounds' delays come from this seed; a failing round names it, and TESVO_SEED repeats a run.
export const SEED = Number(process.env.TESVO_SEED || 20270101);
let xvfb, wm, trayer, dir;
export let display, proc, page, editor;

export const env = () => ({ ...process.env, DISPLAY: display });
// Windows come and go while they are looked at: the tools' complaints about a vanished one are not shown.
export const x = (cmd, args) => execFileSync(cmd, args, { env: env(), encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
export const sleep = ms => new Promise(r => setTimeout(r, ms));

// Waits for `check`; on a timeout the error tells what was last seen. The limits are for a machine short of
// CPU: there a full-screen frame on the canvas's GPU road (over a software OpenGL) has taken seconds.
async function waitFor(check, timeout, what) {
  try {
    await until(check, timeout, 'condition');
  } catch {
    throw new Error(`timed out waiting for ${what()}`);
  }
}

export function random(seed) {  // mulberry32
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The pattern on the desktop: left half red, right half blue, its bottom-right quarter green.
const pattern = (sx, sy) => (sx < W / 2 ? [224, 48, 32] : sy >= H / 2 ? [32, 192, 64] : [32, 64, 128]);
// The overlay shows the frozen picture darkened by the page.
const dimmed = c => c.map((v, i) => v * 0.55 + [20, 6, 2][i] * 0.45);

function geometryOf(id) {
  const info = x('xwininfo', ['-id', String(id)]);
  const n = re => Number(info.match(re)[1]);
  return { x: n(/Absolute upper-left X:\s+(-?\d+)/), y: n(/Absolute upper-left Y:\s+(-?\d+)/), w: n(/Width: (\d+)/), h: n(/Height: (\d+)/),
    viewable: /Map State: IsViewable/.test(info) };
}

// Window "main" as the X server has it: its own area, the window manager's frame around it (itself where the
// manager leaves it unframed, as the overlay), the frame extents the manager announces, whether it is kept above,
// whether the manager has it active and whether it has the keyboard. The tray icon is the program's other "Tesvo".
export function mainWindow() {
  let ids = [];
  try { ids = x('xdotool', ['search', '--all', '--pid', String(proc.child.pid), '--name', '^Tesvo$']).trim().split('\n').map(Number); } catch { return null; }
  let best = null;
  for (const id of ids) {
    try {
      const g = geometryOf(id);
      if (g.w >= 300 && (!best || g.viewable)) best = { id, ...g };
    } catch { /* gone meanwhile */ }
  }
  if (!best) return null;
  try {
    const parent = x('xwininfo', ['-tree', '-id', String(best.id)]).match(/Parent window id: (0x[0-9a-f]+)( \(the root window\))?/);
    best.frame = parent[2] ? { ...best } : geometryOf(Number(parent[1]));
    const extents = x('xprop', ['-id', String(best.id), '_NET_FRAME_EXTENTS']).match(/= (\d+), (\d+), (\d+), (\d+)/);
    best.extents = extents ? extents.slice(1).map(Number) : null;
    best.above = /_NET_WM_STATE_ABOVE/.test(x('xprop', ['-id', String(best.id), '_NET_WM_STATE']));
    const active = x('xprop', ['-root', '_NET_ACTIVE_WINDOW']).match(/# (0x[0-9a-f]+)/);  // none while nothing is focused
    best.active = !!active && Number(active[1]) === best.id;
    best.focused = Number(x('xdotool', ['getwindowfocus']).trim()) === best.id;
  } catch { return null; }
  return best;
}
const place = w => w && { x: w.x, y: w.y, w: w.w, h: w.h, frame: { x: w.frame.x, y: w.frame.y, w: w.frame.w, h: w.frame.h } };

// Waits until the overlay, top-level and frame alike, covers exactly `monitor` and has the keyboard. It is kept
// out of the window manager's hands, so the manager neither frames it nor counts it as its active window.
export async function overlayOver(monitor, what) {
  let seen;
  const want = { ...monitor, frame: monitor };
  await waitFor(() => {
    seen = mainWindow();
    return seen && seen.viewable && seen.focused && JSON.stringify(place(seen)) === JSON.stringify(want);
  }, 10000, () => `${what}: the overlay over ${JSON.stringify(monitor)}, seen ${JSON.stringify(seen)}`);
  assert.equal(seen.extents, null, `${what}: the overlay has no frame`);
  assert.equal(seen.above, true, `${what}: the overlay is kept above`);
  // Keys act once the page shows its selection, as a user waits to see it (on a busy machine that can take
  // longer than the host's wait before it shows the overlay).
  await page.waitForFunction(() => !document.getElementById('snip').hidden && snip.img, null, { timeout: 10000 });
}

// The screen's pixels as the X server has them.
function screenPixels() {
  const ppm = execFileSync('import', ['-window', 'root', '-depth', '8', 'ppm:-'], { env: env(), maxBuffer: 64 << 20 });
  let pos = 0, fields = [];
  while (fields.length < 4) {
    while (ppm[pos] === 0x20 || ppm[pos] === 0x0a) pos++;
    let s = pos;
    while (ppm[pos] !== 0x20 && ppm[pos] !== 0x0a) pos++;
    fields.push(ppm.toString('latin1', s, pos));
  }
  pos++;
  const width = Number(fields[1]);
  return (sx, sy) => { const o = pos + (sy * width + sx) * 3; return [ppm[o], ppm[o + 1], ppm[o + 2]]; };
}

// The overlay's top rows and its left edge show the frozen picture, not the live desktop above or beside it.
export async function frozenPictureOnTop(monitor, what) {
  const points = [[2, 0], [2, 19], [monitor.w / 4, 0], [monitor.w / 4, 30], [monitor.w - 120, 0], [monitor.w - 120, 25], [0, 300]]
    .map(([dx, dy]) => [monitor.x + dx, monitor.y + dy]);
  for (const edge of [W / 2 - 1, W / 2]) if (edge >= monitor.x && edge < monitor.x + monitor.w) points.push([edge, monitor.y + 5]);
  let wrong;
  await waitFor(() => {
    const at = screenPixels();
    wrong = points.map(([sx, sy]) => ({ at: [sx, sy], seen: at(sx, sy), want: dimmed(pattern(sx, sy)).map(Math.round) }))
      .filter(p => p.seen.some((v, i) => Math.abs(v - p.want[i]) > 12));
    return wrong.length === 0;
  }, 10000, () => `${what}: the frozen picture in the overlay's top rows, wrong: ${JSON.stringify(wrong)}`);
}

// Waits until the editor is back, viewable and focused, with its own area and frame where they were.
export async function editorBack(what, timeout = 5000) {
  let seen;
  await waitFor(() => {
    seen = mainWindow();
    return seen && seen.viewable && seen.active && JSON.stringify(place(seen)) === JSON.stringify(editor);
  }, timeout, () => `${what}: the editor back at ${JSON.stringify(editor)}, seen ${JSON.stringify(seen)}`);
  assert.ok(seen.extents && seen.extents.some(v => v > 0), `${what}: the editor has its frame`);
  assert.equal(seen.above, false, `${what}: the editor is not kept above`);
}

export function trayIcon() {
  for (const line of x('xwininfo', ['-root', '-tree']).split('\n')) {
    const m = line.match(/^\s*0x[0-9a-f]+ "Tesvo": \("tesvo" "Tesvo"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/);
    if (m && +m[1] <= 64 && +m[2] <= 64) return { w: +m[1], h: +m[2], x: +m[3], y: +m[4] };
  }
  return null;
}
export const clickAt = (sx, sy, button = 1) => x('xdotool', ['mousemove', String(sx), String(sy), 'click', String(button)]);
export function clickTrayIcon(button) {
  const i = trayIcon();
  clickAt(i.x + (i.w >> 1), i.y + (i.h >> 1), button);
}
// Chooses the tray menu's item `index` of three with real clicks.
export async function trayMenu(index) {
  let menu;
  const shown = () => {
    for (const line of x('xwininfo', ['-root', '-tree']).split('\n')) {
      const m = line.match(/^\s*(0x[0-9a-f]+) "Tesvo": \("tesvo" "Tesvo"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/);
      if (m && +m[2] > 64 && +m[2] < 400 && +m[3] < 300 && geometryOf(Number(m[1])).viewable) menu = { w: +m[2], h: +m[3], x: +m[4], y: +m[5] };
    }
    return menu;
  };
  clickTrayIcon(3);
  // Seen on loaded machines, right after the window was hidden: a right press that opened no menu. A user
  // presses again; so does this, once.
  await until(shown, 5000, 'the tray menu').catch(() => { clickTrayIcon(3); return until(shown, 15000, 'the tray menu after a second press'); });
  clickAt(menu.x + (menu.w >> 1), menu.y + Math.round(menu.h * (2 * index + 1) / 6));
}

export const triggers = {
  key: async () => x('xdotool', ['key', 'Print']),
  button: async () => {
    const r = await page.evaluate(() => { const b = document.getElementById('new').getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2]; });
    const w = mainWindow();
    clickAt(Math.round(w.x + r[0]), Math.round(w.y + r[1]));
  },
  tray: async () => trayMenu(0),
};

before(async () => {
  [xvfb, display] = await ownDisplay(W, H);
  wm = await windowManager(display);
  trayer = await trayHost(display);
  dir = mkdtempSync(join(tmpdir(), 'tesvo-desktop-'));
  execFileSync('convert', ['-size', `${W}x${H}`, 'xc:#204080', '-fill', '#e03020', '-draw', `rectangle 0,0 ${W / 2 - 1},${H - 1}`,
    '-fill', '#20c040', '-draw', `rectangle ${W / 2},${H / 2} ${W - 1},${H - 1}`, join(dir, 'pattern.png')]);
  try { x('display', ['-window', 'root', join(dir, 'pattern.png')]); } catch { /* it sets the background and exits 1 */ }
  proc = await launch({ extraEnv: { DISPLAY: display } });
  page = await connect(proc);
  await until(() => trayIcon() !== null, 10000, 'the tray icon');
  await until(() => { const w = mainWindow(); return w && w.viewable && w.active && w.extents; }, 10000, 'the editor on screen');
  await sleep(300);  // the manager's placement settles
  editor = place(mainWindow());
  await page.evaluate(() => { window.__shots = 0; return window.__TESVO__.listen('tesvo:shot', () => { window.__shots++; }); });
});
after(async () => {
  if (proc) await stop(proc);
  for (const p of [trayer, wm, xvfb]) if (p) p.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// A new connection to the page, after its process was replaced.
export async function reconnect() {
  await proc.browser.close().catch(() => {});
  proc.browser = null;
  page = await connect(proc);
}
