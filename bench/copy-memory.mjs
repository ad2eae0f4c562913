// The host's memory while it copies pictures that are small as files but large as pixels: a one-colour PNG of
// 16384 x 8100 (one bit a pixel, about 16 KB; 506 MiB as RGBA) sent to copy_png once, then four and fifteen at once.
// Prints the host process's peak resident memory (VmHWM) and what it keeps afterwards (VmRSS). COUNTS=1,4 picks the bursts.
import { readFileSync } from 'node:fs';
import { launch, connect, stop, ownDisplay } from '../tests/e2e/launch.mjs';
import { pngFile } from '../tests/e2e/png-file.mjs';

// One bit a pixel, grey, all black: 16 KB that decode to gigabytes.
const oneColourPng = (width, height) => pngFile(width, height, 1, 0, Buffer.alloc((width / 8 + 1) * height, 0));

const mib = kb => `${Math.round(kb / 1024)} MiB`;
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = name => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]);
  return { peak: field('VmHWM'), now: field('VmRSS') };
}

const png = oneColourPng(16384, 8100);
console.log(`payload: ${png.length} bytes of PNG, ${16384 * 8100 * 4 / 2 ** 20} MiB as RGBA`);
const [xvfb, display] = await ownDisplay();
process.env.DISPLAY = display;
try {
  for (const count of (process.env.COUNTS || "1,4,15").split(",").map(Number)) {
    // A fresh program for each figure, so its peak belongs to this burst alone.
    const proc = await launch({ args: ['--tray'], extraEnv: { DISPLAY: display } });
    const page = await connect(proc, 30000);
    const before = memory(proc.child.pid);
    const answers = await page.evaluate(([data, n]) => Promise.all(Array.from({ length: n },
      () => window.__TESVO__.invoke('copy_png', { data }).then(() => 'ok', e => String(e)))), [png.toString('base64'), count]);
    await new Promise(r => setTimeout(r, 1000));
    const after = proc.exited ? null : memory(proc.child.pid);
    const tally = {};
    for (const a of answers) tally[a] = (tally[a] || 0) + 1;
    console.log(`${count} at once: host peak ${after ? mib(after.peak) : 'killed'} (idle before ${mib(before.now)}), ` +
      `keeps ${after ? mib(after.now) : '-'}; answers ${JSON.stringify(tally)}`);
    await stop(proc);
  }
} finally {
  xvfb.kill();
}
