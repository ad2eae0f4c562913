// Start-up and memory figures of the built program (run by tools/dev/host.sh bench, needs DISPLAY).
import { readFileSync, readdirSync } from 'node:fs';
import { launch, connect, stop, trayHost } from './launch.mjs';

const RUNS = 5;
const median = xs => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

function tree(root) {
  const parents = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parents.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, ppid] of parents) if (ppid === out[i]) out.push(pid);
  return out;
}

function memory(pid) {
  let rss = 0, pss = 0;
  for (const p of tree(pid)) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
    } catch { /* gone */ }
  }
  return { rss: rss / 1024, pss: pss / 1024, processes: tree(pid).length };
}

// Milliseconds from the spawn to the page's load event, one cold start each (fresh profile).
async function coldStarts(options) {
  const out = [];
  for (let i = 0; i < RUNS; i++) {
    const proc = await launch(options);
    const page = await connect(proc, 30000);
    out.push(await page.evaluate(() => performance.timing.loadEventEnd) - proc.started);
    await stop(proc);
  }
  return out;
}

// One more start with the shell's start-up timestamps on: the graphics path it took and where the time went.
async function milestones() {
  const proc = await launch({ extraEnv: { TESVO_TRACE_START: '1' } });
  await connect(proc, 30000);
  await stop(proc);
  const seen = new Map();
  for (const line of proc.stderr.split('\n')) {
    const m = /^tesvo-start (\d+) (.*)$/.exec(line);
    if (m && !seen.has(m[2])) seen.set(m[2], Number(m[1]) - proc.started);
  }
  return seen;
}

// Hidden only with a tray host on the display.
const trayer = await trayHost(process.env.DISPLAY);
const hidden = await coldStarts({ args: ['--tray'] });
trayer.kill();
// The OpenGL scene graph forced, as the shell used to start on this machine (and still does with a GPU).
const opengl = await coldStarts({ extraEnv: { QSG_RHI_BACKEND: 'opengl' } });
const loads = await coldStarts({});
const steps = await milestones();
const proc = await launch();
await connect(proc, 30000);
await new Promise(r => setTimeout(r, 3000));
const idle = memory(proc.child.pid);
await stop(proc);

const graphics = [...steps.keys()].find(k => k.startsWith('graphics ')) || 'graphics: not reported';
const at = name => (steps.has(name) ? `${steps.get(name)} ms` : '?');
console.log(`cold start to the page's load event with the window shown (fresh profile), median of ${RUNS}: ` +
  `${median(loads)} ms (runs: ${loads.join(', ')} ms; target under 1500 ms)`);
console.log(`  ${graphics.replace(/^graphics /, '')}; one traced start: application ${at('application')}, ` +
  `window built ${at('window built')}, shown ${at('setup')}, navigation ${at('load started')}, ` +
  `load finished ${at('load finished ok')}`);
console.log(`reference, OpenGL scene graph forced (QSG_RHI_BACKEND=opengl), median of ${RUNS}: ${median(opengl)} ms ` +
  `(runs: ${opengl.join(', ')} ms)`);
console.log(`reference, started with --tray (window hidden, no first paint), median of ${RUNS}: ${median(hidden)} ms ` +
  `(runs: ${hidden.join(', ')} ms)`);
console.log(`idle program after load + 3 s: ${idle.processes} processes, RSS ${idle.rss.toFixed(0)} MiB, ` +
  `PSS ${idle.pss.toFixed(0)} MiB`);
