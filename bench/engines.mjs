// The editor's speed where users run it: in the program's own engine (Qt WebEngine, Chromium 102) on both
// canvas roads, over its DevTools port, beside headless Debian Chromium. Needs the built host and a DISPLAY.
// Figures are medians of several steps; the machine may be shared, so run it more than once.
import { existsSync } from 'node:fs';
import { start, open } from '../tests/page/harness.mjs';
import { BINARY, launch, connect, stop } from '../tests/e2e/launch.mjs';
import { editorFigures } from './lib/editor-figures.mjs';
import { coldStarts, idleMemory } from './lib/program.mjs';

const ROADS = [['program, GPU canvas (default)', {}], ['program, CPU canvas (TESVO_CANVAS=cpu)', { TESVO_CANVAS: 'cpu' }]];
const median = xs => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

if (!existsSync(BINARY) || !process.env.DISPLAY) {
  console.log('engines: skipped (needs build/host/tesvo and a DISPLAY)');
  process.exit(0);
}

const columns = [];
for (const [name, extraEnv] of ROADS) {
  const proc = await launch({ extraEnv });
  try {
    const page = await connect(proc, 30000);
    const figures = await editorFigures(page);
    const starts = await coldStarts(3, { extraEnv });
    figures.push(['cold start to the page\'s load event', { median: median(starts), worst: Math.max(...starts), n: starts.length }, 700]);
    const idle = await idleMemory({ extraEnv });
    figures.push(['idle PSS (MiB)', { median: idle.pss, worst: idle.pss, n: 1 }, 320]);
    columns.push([name, figures]);
  } finally {
    await stop(proc);
  }
}
const env = await start();
const page = await open(env, { viewport: { width: 1600, height: 1000 } });
columns.push(['Debian Chromium (headless)', await editorFigures(page)]);
await page.context().close();
await env.close();

const cell = v => (v === undefined ? '-' : v.median.toFixed(0) + ' / ' + v.worst.toFixed(0)).padStart(13);
console.log('median / worst, ms (PSS in MiB); ratio = the program\'s default road over Debian Chromium');
console.log('figure'.padEnd(48) + 'target'.padStart(8) + columns.map(([n]) => n.split(' (')[0].padStart(22)).join('') + 'ratio'.padStart(8));
console.log(''.padEnd(56) + columns.map(([n]) => (n.includes('(') ? '(' + n.split(' (')[1] : '').padStart(22)).join(''));
for (const [i, [figure, , target]] of columns[0][1].entries()) {
  const values = columns.map(([, f]) => (f[i] && f[i][0] === figure ? f[i][1] : f.find(r => r[0] === figure)?.[1]));
  const ratio = values[0] && values[2] ? (values[0].median / values[2].median).toFixed(1) + 'x' : '-';
  console.log(figure.padEnd(48) + (target ? String(target) : '').padStart(8) + values.map(v => cell(v).padStart(22)).join('') + ratio.padStart(8));
}
