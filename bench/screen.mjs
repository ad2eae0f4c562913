// The editor's speed on the screen, where the user looks: the program on both canvas roads and Debian's
// Chromium (a window, --disable-gpu, the page from tools/serve.mjs) in one run, each figure with the ratio of
// the program's default road to Chromium. A probe on the X server watches a marked pixel of the canvas and sends
// the pointer input (bench/lib/screen.mjs). Needs the built host and a DISPLAY; the machine may be shared, so
// read the figures as ratios and run it more than once. SCREEN_RUNS sets the drags/exports per figure (3),
// SCREEN_STARTS the cold starts per kind (3).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { BINARY, launch, connect, stop, freePort } from '../tests/e2e/launch.mjs';
import { chromiumPath } from '../tests/page/harness.mjs';
import { serve } from '../tools/serve.mjs';
import { Probe, sleep, nowMs, median } from './lib/screen.mjs';
import { screenFigures } from './lib/screen-figures.mjs';

const RUNS = Number(process.env.SCREEN_RUNS || 3);
const STARTS = Number(process.env.SCREEN_STARTS || 3);
const WINDOW = [1320, 860];

if (!existsSync(BINARY) || !process.env.DISPLAY) {
  console.log('screen: skipped (needs build/host/tesvo and a DISPLAY)');
  process.exit(0);
}

const probe = new Probe();
await probe.ready();

// Debian's Chromium with a window of the program's size at the screen's corner, driven over DevTools.
async function startChromium(url, profile) {
  const port = await freePort();
  const args = ['--disable-gpu', '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', '--font-render-hinting=none',
    `--window-position=0,0`, `--window-size=${WINDOW.join(',')}`, `--user-data-dir=${profile}`,
    `--remote-debugging-port=${port}`, `--app=${url}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const started = nowMs();
  const child = spawn(chromiumPath(), args, { stdio: 'ignore', detached: true });
  const exit = new Promise(r => child.on('exit', r));
  return {
    started, child, port,
    async page() {
      for (let i = 0; i < 200; i++) {
        try {
          this.browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 5000 });
          for (let j = 0; j < 100; j++) {
            const p = this.browser.contexts().flatMap(c => c.pages()).find(q => q.url().startsWith(url));
            if (p) { await p.waitForFunction(() => document.readyState === 'complete' && document.fonts.status === 'loaded'); return p; }
            await sleep(50);
          }
        } catch { await sleep(100); }
      }
      throw new Error('Chromium shows no page');
    },
    async stop() {
      if (this.browser) await this.browser.close().catch(() => {});
      try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
      const t = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } }, 5000);
      await exit;
      clearTimeout(t);
    },
  };
}

// Where the graphic's background sits on the screen, and its colour once painted: what a cold start waits for.
async function startTarget(page) {
  await sleep(1500);
  const at = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return [Math.round(r.left + 40), Math.round(r.top + 40)];
  });
  return at;
}

// Spawn to the first time the watched pixel shows the painted colour.
async function timeToColour(startProcess, [x, y], colour, timeout = 30000) {
  await probe.watch(x, y);
  const handle = await startProcess();
  const deadline = Date.now() + timeout;
  let at = NaN;
  while (Date.now() < deadline && Number.isNaN(at)) {
    const hit = probe.changes.find(([t, r, g, b]) => t >= handle.started &&
      Math.abs(r - colour[0]) <= 8 && Math.abs(g - colour[1]) <= 8 && Math.abs(b - colour[2]) <= 8);
    if (hit) at = hit[0] - handle.started;
    else await sleep(20);
  }
  probe.unwatch();
  return [at, handle];
}

const columns = [];

// One engine's column: its editor figures, then its cold starts (new profile; profile used before).
async function column(name, open) {
  console.error(`screen: ${name}`);
  const first = await open(null);
  const page = await first.page();
  const at = await startTarget(page);
  const rows = await screenFigures(page, probe, { runs: RUNS });
  const screenAt = [at[0] + rows.d.dx, at[1] + rows.d.dy];
  await first.stop();
  // The painted colour there, from a start of its own left to settle.
  const settle = await open(null);
  await settle.page();
  // A new profile on the GPU road shows the canvas seconds after the page.
  await sleep(10000);
  const colour = await probe.pixel(...screenAt);
  await settle.stop();
  const fresh = [], used = [];
  for (let i = 0; i < STARTS; i++) {
    const [ms, h] = await timeToColour(() => open(null, { keep: true }), screenAt, colour);
    fresh.push(ms);
    await sleep(1500);
    await h.stop();
    const [ms2, h2] = await timeToColour(() => open(h.profile), screenAt, colour);
    used.push(ms2);
    await sleep(500);
    await h2.stop();
    h.discard?.();
  }
  rows.unshift(['cold start, profile used before → page on screen', median(used), 'ms']);
  rows.unshift(['cold start, new profile → page on screen', median(fresh), 'ms']);
  columns.push({ name, rows, starts: { fresh, used } });
}

// The program: a handle per start, with its home kept for a second start when asked.
const program = extraEnv => async (home, { keep = false } = {}) => {
  const proc = await launch({ extraEnv, ...(home ? { home } : {}) });
  proc.started = nowMs() - (Date.now() - proc.started);
  return {
    started: proc.started,
    profile: proc.home,
    page: () => connect(proc, 60000),
    stop: () => stop(proc, { keepHome: keep }),
    discard: () => rmSync(proc.home, { recursive: true, force: true }),
  };
};

const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const browser = async (profile, { keep = false } = {}) => {
  const dir = profile || mkdtempSync(join(tmpdir(), 'tesvo-chromium-'));
  const c = await startChromium(url, dir);
  return {
    started: c.started, profile: dir, page: () => c.page(),
    stop: async () => { await c.stop(); if (!keep) rmSync(dir, { recursive: true, force: true }); },
    discard: () => rmSync(dir, { recursive: true, force: true }),
  };
};

console.log(`load average at the start: ${loadavg().map(x => x.toFixed(1)).join(' ')} (${RUNS} drags/exports, ${STARTS} starts each)`);
await column('program, GPU road (default)', program({}));
await column('program, CPU road (TESVO_CANVAS=cpu)', program({ TESVO_CANVAS: 'cpu' }));
await column('Chromium --disable-gpu', browser);
server.close();
probe.close();

const [gpu, cpu, web] = columns;
const fmt = (v, unit) => (Number.isFinite(v) ? (unit === '/s' ? v.toFixed(1) : v.toFixed(0)) : '-');
console.log(`load average at the end: ${loadavg().map(x => x.toFixed(1)).join(' ')}`);
console.log('figure (1600x1100 graphic, 2 notes)'.padEnd(58) + 'GPU road'.padStart(10) + 'CPU road'.padStart(10) + 'Chromium'.padStart(10) + 'GPU/Chr.'.padStart(10));
for (const [i, [label, v, unit]] of gpu.rows.entries()) {
  const c = cpu.rows[i]?.[1], w = web.rows[i]?.[1];
  const ratio = Number.isFinite(v) && Number.isFinite(w) && w > 0 ? (v / w).toFixed(2) + 'x' : '-';
  console.log((label + (unit && unit !== '/s' ? ` (${unit})` : '')).padEnd(58) + fmt(v, unit).padStart(10) + fmt(c, unit).padStart(10) + fmt(w, unit).padStart(10) + ratio.padStart(10));
}
for (const { name, starts } of columns) console.log(`starts, ${name}: new ${starts.fresh.map(x => x.toFixed(0)).join(' ')}; used ${starts.used.map(x => x.toFixed(0)).join(' ')} ms`);
