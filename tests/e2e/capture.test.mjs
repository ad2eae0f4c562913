// A capture through the real program on an X server of its own: a known pattern on the screen, the overlay
// over exactly that monitor, a region dragged with real pointer input landing in the editor and the history.
import { test, before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, connect, stop, until, ownDisplay } from './launch.mjs';

needs({ convert: 'imagemagick', display: 'imagemagick', xrandr: 'x11-xserver-utils' });

const W = 1280, H = 800;
let xvfb, display, proc, page, dir;

const x = (cmd, args) => execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
// The program's window on the screen, '' while none is (a window readied for its showing waits beside the screen).
const overlay = () => {
  let text;
  try { text = x('xdotool', ['search', '--onlyvisible', '--pid', String(proc.child.pid), '--name', '^Tesvo$', 'getwindowgeometry']); } catch { return ''; }
  const [, left, top] = text.match(/Position: (-?\d+),(-?\d+)/) || [];
  const [, width, height] = text.match(/Geometry: (\d+)x(\d+)/) || [];
  return +left + +width > 0 && +top + +height > 0 ? text : '';
};

before(async () => {
  [xvfb, display] = await ownDisplay(W, H);
  dir = mkdtempSync(join(tmpdir(), 'tesvo-capture-'));
  // The pattern: red top-left quarter, green bottom-right quarter, blue elsewhere.
  execFileSync('convert', ['-size', `${W}x${H}`, 'xc:#204080', '-fill', '#e03020', '-draw', `rectangle 0,0 ${W / 2 - 1},${H / 2 - 1}`,
    '-fill', '#20c040', '-draw', `rectangle ${W / 2},${H / 2} ${W - 1},${H - 1}`, join(dir, 'pattern.png')]);
  try { x('display', ['-window', 'root', join(dir, 'pattern.png')]); } catch { /* it sets the background and exits 1 */ }
  proc = await launch({ extraEnv: { DISPLAY: display } });
  page = await connect(proc);
});
after(async () => {
  if (proc) await stop(proc);
  if (xvfb) xvfb.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('new_shot captures the monitor under the pointer pixel for pixel and turns the window into its overlay', async () => {
  x('xdotool', ['mousemove', '300', '300']);
  await page.evaluate(() => window.__TESVO__.invoke('new_shot', {}));
  await page.waitForFunction(() => !document.getElementById('snip').hidden && snip.img, null, { timeout: 10000 });
  const seen = await page.evaluate(() => {
    const c = newCanvas(snip.img.naturalWidth, snip.img.naturalHeight);
    const ctx = c.getContext('2d');
    ctx.drawImage(snip.img, 0, 0);
    const at = (px, py) => [...ctx.getImageData(px, py, 1, 1).data];
    // Every pixel against the pattern that was shown.
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    let wrong = 0;
    for (let py = 0; py < c.height; py++) {
      for (let px = 0; px < c.width; px++) {
        const want = px < 640 && py < 400 ? [224, 48, 32] : px >= 640 && py >= 400 ? [32, 192, 64] : [32, 64, 128];
        const o = (py * c.width + px) * 4;
        if (d[o] !== want[0] || d[o + 1] !== want[1] || d[o + 2] !== want[2] || d[o + 3] !== 255) wrong++;
      }
    }
    return { size: [c.width, c.height], wrong, red: at(10, 10), green: at(1270, 790), blue: at(1270, 10), edge: [at(639, 399), at(640, 400)] };
  });
  assert.equal(seen.wrong, 0, 'pixels that differ from the screen');
  assert.deepEqual(seen.size, [W, H]);
  assert.deepEqual(seen.red, [224, 48, 32, 255]);
  assert.deepEqual(seen.green, [32, 192, 64, 255]);
  assert.deepEqual(seen.blue, [32, 64, 128, 255]);
  assert.deepEqual(seen.edge, [[224, 48, 32, 255], [32, 192, 64, 255]]);
  // The overlay covers exactly the monitor once it is shown.
  await until(() => {
    const g = overlay();
    return g.includes('Position: 0,0') && g.includes(`Geometry: ${W}x${H}`);
  }, 15000, 'the overlay geometry');
  // A trigger while the overlay is on screen only focuses the window: no second event, the picture stays.
  await page.evaluate(() => window.__TESVO__.invoke('new_shot', {}));
  // A second capture would first hide the window, within milliseconds of its answer.
  for (let t = 0; t < 150; t += 25) {
    assert.ok(overlay().includes(`Geometry: ${W}x${H}`), 'the overlay stays on screen');
    await new Promise(r => setTimeout(r, 25));
  }
  assert.deepEqual(await page.evaluate(() => window.__TESVO__.invoke('get_shot', {}).catch(e => e)), 'Brak zrzutu.');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('snip').hidden);
});

test('a region dragged with the pointer lands in the editor and the history; the window gets its editor form back', async () => {
  x('xdotool', ['mousemove', '300', '300']);
  await page.evaluate(() => window.__TESVO__.invoke('new_shot', {}));
  await page.waitForFunction(() => !document.getElementById('snip').hidden && snip.img, null, { timeout: 10000 });
  await until(() => overlay().includes(`Geometry: ${W}x${H}`), 15000, 'the overlay');
  x('xdotool', ['mousemove', '600', '380', 'mousedown', '1', 'mousemove', '650', '420', 'mousemove', '700', '440', 'mouseup', '1']);
  await page.waitForFunction(() => !!state.shots[0], null, { timeout: 10000 });
  const placed = await page.evaluate(async () => {
    const img = state.shots[0];
    const c = newCanvas(img.naturalWidth, img.naturalHeight);
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const kept = await shotStore('readonly', st => st.count());
    return { size: [c.width, c.height], corner: [...ctx.getImageData(0, 0, 1, 1).data], far: [...ctx.getImageData(99, 59, 1, 1).data], kept };
  });
  assert.deepEqual(placed.size, [100, 60]);
  assert.deepEqual(placed.corner, [224, 48, 32, 255]);
  assert.deepEqual(placed.far, [32, 192, 64, 255]);
  assert.equal(placed.kept, 1);
  await until(() => overlay()
    .includes('Geometry: 1320x860'), 15000, 'the editor form');
});

test('on two monitors side by side the overlay covers the one under the pointer, each in turn', async () => {
  // Two RandR monitors over the one screen: 560 x 800 on the left, 720 x 800 on the right.
  x('xrandr', ['--setmonitor', 'tesvo-left', '560/150x800/210+0+0', 'none']);
  x('xrandr', ['--setmonitor', 'tesvo-right', '720/190x800/210+560+0', 'none']);
  for (const [px, want] of [[900, { x: 560, w: 720, colour: [32, 64, 128, 255] }], [100, { x: 0, w: 560, colour: [224, 48, 32, 255] }]]) {
    x('xdotool', ['mousemove', String(px), '100']);
    await page.evaluate(() => window.__TESVO__.invoke('new_shot', {}));
    await page.waitForFunction(w => !document.getElementById('snip').hidden && snip.img && snip.img.naturalWidth === w, want.w, { timeout: 10000 });
    const corner = await page.evaluate(() => {
      // 100 pixels into the capture: blue on the right monitor (screen x 660), red on the left one.
      const c = newCanvas(200, 4);
      c.getContext('2d').drawImage(snip.img, 0, 0);
      return [...c.getContext('2d').getImageData(100, 0, 1, 1).data];
    });
    assert.deepEqual(corner, want.colour);
    await until(() => {
      const g = overlay();
      return g.includes(`Position: ${want.x},0`) && g.includes(`Geometry: ${want.w}x${H}`);
    }, 15000, `the overlay over the monitor at ${want.x}`);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('snip').hidden);
  }
});
