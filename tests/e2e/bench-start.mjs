// Start-up and memory figures of the built program (run by tools/dev/host.sh bench, needs DISPLAY).
import { readFileSync, readdirSync } from 'node:fs';
import { launch, connect, stop } from './launch.mjs';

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

const loads = [];
const hidden = [];
let idle;
// Reference in the same run: started for the tray the window stays hidden and the page paints nothing.
for (let i = 0; i < RUNS; i++) {
  const proc = await launch({ args: ['--tray'] });
  const page = await connect(proc, 30000);
  hidden.push(await page.evaluate(() => performance.timing.loadEventEnd) - proc.started);
  await stop(proc);
}
for (let i = 0; i < RUNS; i++) {
  const proc = await launch();
  const page = await connect(proc, 30000);
  const loadEnd = await page.evaluate(() => performance.timing.loadEventEnd);
  loads.push(loadEnd - proc.started);
  if (i === RUNS - 1) {
    await new Promise(r => setTimeout(r, 3000));
    idle = memory(proc.child.pid);
  }
  await stop(proc);
}
console.log(`cold start to the page's load event (fresh profile), median of ${RUNS}: ${median(loads)} ms ` +
  `(runs: ${loads.join(', ')} ms; target under 1500 ms)`);
console.log(`reference, started with --tray (window hidden, no first paint), median of ${RUNS}: ${median(hidden)} ms ` +
  `(runs: ${hidden.join(', ')} ms)`);
console.log(`idle program after load + 3 s: ${idle.processes} processes, RSS ${idle.rss.toFixed(0)} MiB, ` +
  `PSS ${idle.pss.toFixed(0)} MiB`);
