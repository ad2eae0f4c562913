// The capture shortcut seen where the user looks: from an XTest key press to the overlay's first pixels on the
// screen at 1080p, less the fixed waits (250 ms for the editor window, which is on screen, to vanish; 200 ms
// before the overlay shows). The desktop is painted one colour, so the overlay shows as that colour dimmed at a
// corner the editor window does not cover; the probe times the press and that pixel on one clock.
// Next to it, in turns, the same capture started by the page's new_shot, as the reference. On a bare display, then
// under openbox.
import { launch, connect, stop, ownDisplay, windowManager } from '../tests/e2e/launch.mjs';
import { Probe } from './lib/screen.mjs';
import { stats } from './lib/stats.mjs';

const FIXED_WAITS = 450;
const DESKTOP = [230, 200, 120];
// The overlay's dimming layer, rgba(20, 6, 2, 0.45), over the desktop's colour.
const DIMMED = DESKTOP.map((v, i) => Math.round(v * 0.55 + [20, 6, 2][i] * 0.45));
const near = (c, want) => c.every((v, i) => Math.abs(v - want[i]) <= 24);

// One display's figures; under a window manager too, as users run it: one that moved the window readied beside
// the screen onto it would show the overlay before its wait ended (a negative figure).
async function measure(withManager) {
  const [xvfb, display] = await ownDisplay(1920, 1080);
  process.env.DISPLAY = display;
  const probe = new Probe();
  await probe.ready();
  await probe.desktop(...DESKTOP);
  const manager = withManager ? await windowManager(display) : null;
  const proc = await launch({ extraEnv: { DISPLAY: display } });
  // The first change at the corner to the dimmed colour after `from`, on the probe's clock.
  const overlayAt = from => new Promise(resolve => {
    const look = () => {
      const hit = probe.changes.find(([t, ...c]) => t >= from && near(c, DIMMED));
      if (hit) resolve(hit[0]);
      else setTimeout(look, 5);
    };
    look();
  });
  try {
    const page = await connect(proc, 30000);
    await page.evaluate(() => window.__TESVO__.invoke('set_shortcut', { shortcut: 'F8' }));
    await new Promise(r => setTimeout(r, 1500));
    await probe.watch(8, 8);
    const runs = [], reference = [];
    for (let i = 0; i < 40; i++) {
      const byKey = i % 2 === 0;
      let pressed;
      if (byKey) {
        pressed = await probe.key('F8');
      } else {
        pressed = await probe.now();
        await page.evaluate(() => { window.__TESVO__.invoke('new_shot', {}); });
      }
      const shown = await overlayAt(pressed);
      (byKey ? runs : reference).push(shown - pressed - FIXED_WAITS);
      await page.evaluate(() => new Promise(r => setTimeout(() => { endSnip(null); setTimeout(r, 400); }, 300)));
    }
    const s = stats(runs), r = stats(reference);
    const early = [...runs, ...reference].filter(v => v < 0).length;
    console.log(`1920x1080, ${withManager ? 'openbox' : 'no window manager'}, on screen, less the fixed waits: shortcut key press (XTest) -> overlay ` +
      `shown median ${s.median.toFixed(1)} ms (worst ${s.worst.toFixed(1)}) of ${s.n}; reference new_shot -> overlay shown median ` +
      `${r.median.toFixed(1)} ms (worst ${r.worst.toFixed(1)})${early ? `; shown before its wait ended ${early} times` : ''}`);
  } finally {
    probe.close();
    await stop(proc);
    if (manager) manager.kill();
    xvfb.kill();
  }
}

await measure(false);
await measure(true);
