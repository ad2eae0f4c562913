// Start-up and memory of the built program, as a user's start sees them.
import { readFileSync, readdirSync } from 'node:fs';
import { launch, connect, stop } from '../../tests/e2e/launch.mjs';

// The program's process and every process below it.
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

// RSS and PSS in MiB of the whole process tree.
export function memory(pid) {
  let rss = 0, pss = 0;
  const pids = tree(pid);
  for (const p of pids) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
    } catch { /* gone */ }
  }
  return { rss: rss / 1024, pss: pss / 1024, processes: pids.length };
}

// Milliseconds from the spawn to the page's load event, one cold start each (fresh profile).
export async function coldStarts(runs, options) {
  const out = [];
  for (let i = 0; i < runs; i++) {
    const proc = await launch(options);
    const page = await connect(proc, 30000);
    out.push(await page.evaluate(() => performance.timing.loadEventEnd) - proc.started);
    await stop(proc);
  }
  return out;
}

// The idle program's memory some seconds after its page has loaded.
export async function idleMemory(options, settle = 3000) {
  const proc = await launch(options);
  await connect(proc, 30000);
  await new Promise(r => setTimeout(r, settle));
  const idle = memory(proc.child.pid);
  await stop(proc);
  return idle;
}
