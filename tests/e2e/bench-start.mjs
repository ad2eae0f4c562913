// Start-up and memory figures of the built program (run by tools/dev/host.sh bench), on an X server of its own.
import { launch, connect, stop, trayHost, fileDisplay } from './launch.mjs';
import { coldStarts, idleMemory } from '../../bench/lib/program.mjs';

const RUNS = 5;
const median = xs => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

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
const trayer = await trayHost(await fileDisplay());
const hidden = await coldStarts(RUNS, { args: ['--tray'] });
trayer.kill();
// The other canvas road: the CPU canvas with Qt Quick in software.
const cpu = await coldStarts(RUNS, { extraEnv: { TESVO_CANVAS: 'cpu' } });
const loads = await coldStarts(RUNS, {});
const steps = await milestones();
const idle = await idleMemory({});
const idleCpu = await idleMemory({ extraEnv: { TESVO_CANVAS: 'cpu' } });

const graphics = [...steps.keys()].find(k => k.startsWith('graphics ')) || 'graphics: not reported';
const at = name => (steps.has(name) ? `${steps.get(name)} ms` : '?');
console.log(`cold start to the page's load event with the window shown (fresh profile), median of ${RUNS}: ` +
  `${median(loads)} ms (runs: ${loads.join(', ')} ms; target 700 ms)`);
console.log(`  ${graphics.replace(/^graphics /, '')}; one traced start: application ${at('application')}, ` +
  `window built ${at('window built')}, shown ${at('setup')}, navigation ${at('load started')}, ` +
  `load finished ${at('load finished ok')}`);
console.log(`reference, CPU canvas (TESVO_CANVAS=cpu), median of ${RUNS}: ${median(cpu)} ms (runs: ${cpu.join(', ')} ms)`);
console.log(`reference, started with --tray (window hidden, no first paint), median of ${RUNS}: ${median(hidden)} ms ` +
  `(runs: ${hidden.join(', ')} ms)`);
for (const [name, m] of [['default road', idle], ['CPU canvas', idleCpu]])
  console.log(`idle program after load + 3 s, ${name}: ${m.processes} processes, RSS ${m.rss.toFixed(0)} MiB, ` +
    `PSS ${m.pss.toFixed(0)} MiB${name === 'default road' ? ' (target 320 MiB)' : ''}`);
