// The capture seen from outside: from the page's new_shot to the event and to the overlay on screen, less the
// fixed waits (250 ms for the editor window, which is on screen, to vanish; 200 ms before the overlay shows).
import { launch, connect, stop, ownDisplay } from '../tests/e2e/launch.mjs';
import { stats } from './lib/stats.mjs';


for (const [w, h] of [[1920, 1080], [3840, 2160]]) {
  const [xvfb, display] = await ownDisplay(w, h);
  const proc = await launch({ args: ['--tray'], extraEnv: { DISPLAY: display } });
  const page = await connect(proc, 30000);
  // Real screen content: the editor page itself, shown once and hidden again.
  await page.evaluate(() => window.__TESVO__.invoke('show_editor', {}));
  await new Promise(r => setTimeout(r, 1500));
  const runs = [];
  for (let i = 0; i < 10; i++) {
    const ms = await page.evaluate(() => new Promise(resolve => {
      const t0 = performance.now();
      const unlisten = window.__TESVO__.listen('tesvo:shot', () => {
        const tShot = performance.now();
        // The overlay is shown 200 ms after the event; wait for the page to be visible at the monitor's size.
        const poll = () => (document.visibilityState === 'visible' && window.innerWidth === screen.width
          ? resolve([tShot - t0, performance.now() - t0]) : setTimeout(poll, 2));
        poll();
        unlisten.then(f => f());
      });
      window.__TESVO__.invoke('new_shot', {});
    }));
    runs.push(ms);
    await page.evaluate(() => new Promise(r => setTimeout(() => { endSnip(null); setTimeout(r, 400); }, 300)));
  }
  // copy_png and save_image of a 4x export (6400 x 4400 of the default graphic), as the page sends them.
  if (w === 1920) {
    const host = await page.evaluate(async () => {
      state.scale = 4;
      const data = base64(await exportUrl('png'));
      const time = async (cmd, args) => { const t0 = performance.now(); await window.__TESVO__.invoke(cmd, args); return performance.now() - t0; };
      const copy = [], save = [];
      for (let i = 0; i < 3; i++) { copy.push(await time('copy_png', { data })); save.push(await time('save_image', { data, ext: 'png' })); }
      return { mb: data.length * 3 / 4 / 1e6, copy, save };
    });
    const c = stats(host.copy), sv = stats(host.save);
    console.log(`4x export (${host.mb.toFixed(1)} MB PNG) through the bridge: copy_png median ${c.median.toFixed(0)} ms ` +
      `(worst ${c.worst.toFixed(0)}), save_image median ${sv.median.toFixed(0)} ms (worst ${sv.worst.toFixed(0)})`);
  }
  const toEvent = stats(runs.map(r => r[0] - 250)), toOverlay = stats(runs.map(r => r[1] - 450));
  console.log(`${w}x${h}, less the fixed waits: new_shot -> tesvo:shot median ${toEvent.median.toFixed(1)} ms ` +
    `(worst ${toEvent.worst.toFixed(1)}), -> overlay shown median ${toOverlay.median.toFixed(1)} ms (worst ${toOverlay.worst.toFixed(1)})`);
  await stop(proc);
  xvfb.kill();
}
