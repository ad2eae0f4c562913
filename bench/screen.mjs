// The editor's speed on the screen, where the user looks: the program on both canvas roads and Debian's
// Chromium (a window, --disable-gpu, the page from tools/serve.mjs) in one run, each figure with the ratio of
// the program's default road to Chromium. A probe on the X server watches a marked pixel of the canvas and sends
// the pointer input (bench/lib/screen.mjs). Needs the built host and a DISPLAY; the machine may be shared, so
// read the figures as ratios and run it more than once. SCREEN_RUNS sets the drags/exports per figure (3),
// SCREEN_STARTS the cold starts per kind (3). SCREEN_ONLY (e.g. "save" or "drag,switch") measures only those
// groups of editor figures ('drag', 'switch', 'save', 'thumbs'), on the default road and Chromium, without starts.
import { existsSync } from 'node:fs';
import { loadavg } from 'node:os';
import { BINARY } from '../tests/e2e/launch.mjs';
import { serve } from '../tools/serve.mjs';
import { Probe, sleep, median } from './lib/screen.mjs';
import { screenFigures } from './lib/screen-figures.mjs';
import { program, browser, coldStarts, settledColour } from './lib/starts.mjs';

const RUNS = Number(process.env.SCREEN_RUNS || 3);
const STARTS = Number(process.env.SCREEN_STARTS || 3);
const ONLY = process.env.SCREEN_ONLY ? process.env.SCREEN_ONLY.split(',').map(s => s.trim()) : null;

if (!existsSync(BINARY) || !process.env.DISPLAY) {
  console.log('screen: skipped (needs build/host/tesvo and a DISPLAY)');
  process.exit(0);
}

const probe = new Probe();
await probe.ready();

// Where the graphic's background sits on the screen, and its colour once painted: what a cold start waits for.
async function startTarget(page) {
  await sleep(1500);
  const at = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return [Math.round(r.left + 40), Math.round(r.top + 40)];
  });
  return at;
}

const columns = [];

// One engine's column: its editor figures, then its cold starts (new profile; profile used before).
async function column(name, open) {
  console.error(`screen: ${name}`);
  const first = await open(null);
  const page = await first.page();
  const at = await startTarget(page);
  const rows = await screenFigures(page, probe, { runs: RUNS, only: ONLY });
  const screenAt = [at[0] + rows.d.dx, at[1] + rows.d.dy];
  await first.stop();
  if (ONLY) {
    columns.push({ name, rows, starts: null });
    return;
  }
  // The painted colour there, from a start of its own left to settle.
  const colour = await settledColour(open, probe, screenAt);
  const { fresh, used } = await coldStarts(probe, open, screenAt, colour, STARTS);
  rows.unshift(['cold start, profile used before → page on screen', median(used), 'ms']);
  rows.unshift(['cold start, new profile → page on screen', median(fresh), 'ms']);
  columns.push({ name, rows, starts: { fresh, used } });
}

// TESVO_PAGE_ROOT serves another page folder to Chromium, as for the page tests (e.g. an earlier version's).
const server = await serve(process.env.TESVO_PAGE_ROOT ? { root: process.env.TESVO_PAGE_ROOT } : {});
const url = `http://127.0.0.1:${server.address().port}/index.html`;

console.log(`load average at the start: ${loadavg().map(x => x.toFixed(1)).join(' ')} (${RUNS} drags/exports${ONLY ? `, only ${ONLY.join(', ')}` : `, ${STARTS} starts each`})`);
await column('program, GPU road (default)', program({}));
if (!ONLY) await column('program, CPU road (TESVO_CANVAS=cpu)', program({ TESVO_CANVAS: 'cpu' }));
await column('Chromium --disable-gpu', browser(url, ['--disable-gpu']));
server.close();
probe.close();

const [gpu, cpu, web] = ONLY ? [columns[0], { rows: [] }, columns[1]] : columns;
const fmt = (v, unit) => (Number.isFinite(v) ? (unit === '/s' ? v.toFixed(1) : v.toFixed(0)) : '-');
console.log(`load average at the end: ${loadavg().map(x => x.toFixed(1)).join(' ')}`);
console.log('figure (1600x1100 graphic, 2 notes)'.padEnd(58) + 'GPU road'.padStart(10) + 'CPU road'.padStart(10) + 'Chromium'.padStart(10) + 'GPU/Chr.'.padStart(10));
for (const [i, [label, v, unit]] of gpu.rows.entries()) {
  const c = cpu.rows[i]?.[1], w = web.rows[i]?.[1];
  const ratio = Number.isFinite(v) && Number.isFinite(w) && w > 0 ? (v / w).toFixed(2) + 'x' : '-';
  console.log((label + (unit && unit !== '/s' ? ` (${unit})` : '')).padEnd(58) + fmt(v, unit).padStart(10) + fmt(c, unit).padStart(10) + fmt(w, unit).padStart(10) + ratio.padStart(10));
}
for (const { name, starts } of columns.filter(c => c.starts)) console.log(`starts, ${name}: new ${starts.fresh.map(x => x.toFixed(0)).join(' ')}; used ${starts.used.map(x => x.toFixed(0)).join(' ')} ms`);
