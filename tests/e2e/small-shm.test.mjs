// The program where /dev/shm is as small as a container's default (64 MiB) and shared with other programs, as
// when several run in one container: full-screen captures, each a frozen 1920x1080 picture on its way between the
// engine's processes, must not run the engine out of room.
import { test, before, after, unless } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { statfsSync } from 'node:fs';
import { launch, connect, stop, until, ownDisplay, BINARY } from './launch.mjs';

const W = 1920, H = 1080;
const SMALL = 64 << 20;
// What the others leave free of the 64 MiB.
const MOUNT = 'mount -t tmpfs -o size=64m tmpfs /dev/shm && head -c 56m /dev/zero > /dev/shm/others';
let xvfb, display, proc, page;

// Already small here, or made small in a mount namespace of the program's own (root only).
function smallShmLaunch() {
  const { bsize, bavail } = statfsSync('/dev/shm');
  if (bsize * bavail <= SMALL) return { binary: BINARY, args: [] };
  const probe = spawnSync('unshare', ['-m', 'sh', '-c', MOUNT], { encoding: 'utf8' });
  if (probe.status !== 0) return null;
  // unshare and sh exec the program in place, so the process stays the one the test started.
  return { binary: 'unshare', args: ['-m', 'sh', '-c', `${MOUNT} && exec "$0"`, BINARY] };
}
const how = smallShmLaunch();
unless(!how && 'a small /dev/shm needs root here (unshare -m)');

const x = args => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
const shown = () => {
  try { return x(['search', '--onlyvisible', '--pid', String(proc.child.pid), '--name', '^Tesvo$', 'getwindowgeometry']); } catch { return ''; }
};

before(async () => {
  [xvfb, display] = await ownDisplay(W, H);
  proc = await launch({ binary: how.binary, args: how.args, extraEnv: { DISPLAY: display, TESVO_TRACE_START: '1' } });
  page = await connect(proc);
});
after(async () => {
  if (proc) await stop(proc);
  if (xvfb) xvfb.kill();
});

test('with 8 MiB free in /dev/shm the engine keeps its shared memory elsewhere and full-screen captures keep working', async () => {
    assert.match(proc.stderr, /engine shared memory in \/tmp/);
    for (let round = 0; round < 6; round++) {
      x(['mousemove', String(200 + round * 40), '300']);
      await page.evaluate(() => window.__TESVO__.invoke('new_shot', {}));
      await page.waitForFunction(() => !document.getElementById('snip').hidden && snip.img, null, { timeout: 10000 });
      await until(() => shown().includes(`Geometry: ${W}x${H}`), 15000, `the overlay in round ${round}`);
      if (round % 2) {
        x(['mousemove', '600', '380', 'mousedown', '1', 'mousemove', '900', '600', 'mousemove', '1000', '700', 'mouseup', '1']);
        await page.waitForFunction(n => state.shots.length >= n, (round + 1) >> 1, { timeout: 10000 });
      } else {
        await page.keyboard.press('Escape');
      }
      await page.waitForFunction(() => document.getElementById('snip').hidden, null, { timeout: 10000 });
      await until(() => shown().includes('Geometry: 1320x860'), 15000, `the editor back after round ${round}`);
    }
    assert.equal(proc.exited, null, 'the program is still running');
    assert.equal(await page.evaluate(() => state.shots.length), 3);
  });
