// The capture shortcut seen from outside: from an XTest key press to the overlay on screen at 1080p, less the
// fixed waits (250 ms for the editor window, which is on screen, to vanish; 200 ms before the overlay shows).
// Next to it, in turns, the same capture started by the page's new_shot, as the reference.
import { execFileSync } from 'node:child_process';
import { join, dirname } from 'node:path';
import { launch, connect, stop, ownDisplay, BINARY } from '../tests/e2e/launch.mjs';
import { stats } from './lib/stats.mjs';

const KEY_TOOL = join(dirname(BINARY), 'x11_key');
const FIXED_WAITS = 450;

const [xvfb, display] = await ownDisplay(1920, 1080);
const proc = await launch({ extraEnv: { DISPLAY: display } });
try {
  const page = await connect(proc, 30000);
  await page.evaluate(() => window.__TESVO__.invoke('set_shortcut', { shortcut: 'F8' }));
  await new Promise(r => setTimeout(r, 1500));
  const runs = [], reference = [];
  for (let i = 0; i < 40; i++) {
    // The page clocks the moment its window covers the monitor, on the same wall clock as the press.
    await page.evaluate(() => {
      window.__overlayShown = new Promise(resolve => {
        const poll = () => (document.visibilityState === 'visible' && window.innerWidth === screen.width
          ? resolve(performance.timeOrigin + performance.now()) : setTimeout(poll, 1));
        poll();
      });
    });
    const byKey = i % 2 === 0;
    const pressed = byKey
      ? Number(execFileSync(KEY_TOOL, ['press', 'F8'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' }))
      : await page.evaluate(() => { const t = performance.timeOrigin + performance.now(); window.__TESVO__.invoke('new_shot', {}); return t; });
    const shown = await page.evaluate(() => window.__overlayShown);
    (byKey ? runs : reference).push(shown - pressed - FIXED_WAITS);
    await page.evaluate(() => new Promise(r => setTimeout(() => { endSnip(null); setTimeout(r, 400); }, 300)));
  }
  const s = stats(runs), r = stats(reference);
  console.log(`1920x1080, less the fixed waits: shortcut key press (XTest) -> overlay shown median ${s.median.toFixed(1)} ms ` +
    `(worst ${s.worst.toFixed(1)}) of ${s.n}; reference new_shot -> overlay shown median ${r.median.toFixed(1)} ms (worst ${r.worst.toFixed(1)})`);
} finally {
  await stop(proc);
  xvfb.kill();
}
