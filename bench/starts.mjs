// Cold starts where the user looks: spawn → the graphic's background painted on the screen, with a new profile and
// with the profile an earlier start left, for the program on both canvas roads and for Debian's Chromium (without
// and with its GPU road over the same OpenGL) in one run, the kinds taken in turn so a drift of the machine's load
// spreads over all of them. Each start also moves the pointer over the graphic as soon as the page has loaded
// and times the first move to the page's first pointermove event: the engine hands moves over with frames. STARTS sets the pairs of starts per kind (5); STARTS_ENV adds program kinds, each a
// JSON object of environment variables, separated by ';' (for trying engine flags or driver settings side by side).
// Needs the built host and a DISPLAY without a window manager.
import { existsSync } from 'node:fs';
import { loadavg } from 'node:os';
import { BINARY } from '../tests/e2e/launch.mjs';
import { serve } from '../tools/serve.mjs';
import { Probe, median, nowMs, sleep } from './lib/screen.mjs';
import { program, browser, timeToColour, screenTarget, settledColour } from './lib/starts.mjs';

const STARTS = Number(process.env.STARTS || 5);

if (!existsSync(BINARY) || !process.env.DISPLAY) {
  console.log('starts: skipped (needs build/host/tesvo and a DISPLAY)');
  process.exit(0);
}

const probe = new Probe();
await probe.ready();
const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/index.html`;

// Hover moves every 10 ms over the graphic once the page has loaded: first move sent → first event on the page.
async function earlyInput(handle, [x, y]) {
  const page = await handle.page();
  await page.evaluate(() => {
    window.__firstMove = 0;
    addEventListener('pointermove', () => { window.__firstMove ||= performance.timeOrigin + performance.now(); }, { capture: true });
  });
  const monotonicLessEpoch = nowMs() - Date.now();
  const path = Array.from({ length: 100 }, (_, i) => [x + (i % 20) * 2, y + 10 + Math.floor(i / 20) * 4]);
  const moves = await probe.hover(10, path);
  const sent = moves[0][0] - 10; // the pointer went to the path's first point a step before the first report
  for (let i = 0; i < 1500; i++) {
    const at = await page.evaluate(() => window.__firstMove);
    if (at) return at + monotonicLessEpoch - sent;
    await sleep(20);
  }
  return NaN;
}

// One start: its time to the painted graphic and its early input's lag.
async function start(row, profile, keep) {
  let lag;
  const [paint, h] = await timeToColour(probe, async () => {
    const h = await row.open(profile, { keep });
    lag = earlyInput(h, row.at);
    return h;
  }, row.at, row.colour);
  return [paint, await lag, h];
}

const kinds = [
  ['program, GPU road (default)', program({})],
  ['program, CPU road (TESVO_CANVAS=cpu)', program({ TESVO_CANVAS: 'cpu' })],
  ['Chromium --disable-gpu', browser(url, ['--disable-gpu'])],
  ['Chromium, GPU over the same OpenGL', browser(url, ['--ignore-gpu-blocklist'])],
];
for (const text of (process.env.STARTS_ENV || '').split(';').map(t => t.trim()).filter(Boolean))
  kinds.push([`program ${text}`, program(JSON.parse(text))]);

console.log(`load average at the start: ${loadavg().map(x => x.toFixed(1)).join(' ')} (${STARTS} pairs of starts each)`);
const rows = [];
for (const [name, open] of kinds) {
  const first = await open(null);
  const at = await screenTarget(await first.page());
  await first.stop();
  rows.push({ name, open, at, colour: await settledColour(open, probe, at), fresh: [], used: [], lagFresh: [], lagUsed: [] });
}
for (let i = 0; i < STARTS; i++) {
  for (const row of rows) {
    const [paint, lag, h] = await start(row, null, true);
    row.fresh.push(paint);
    row.lagFresh.push(lag);
    await sleep(1500);
    await h.stop();
    const [paint2, lag2, h2] = await start(row, h.profile, false);
    row.used.push(paint2);
    row.lagUsed.push(lag2);
    await sleep(500);
    await h2.stop();
    h.discard?.();
  }
}
server.close();
probe.close();

console.log(`load average at the end: ${loadavg().map(x => x.toFixed(1)).join(' ')}`);
const fmt = v => (Number.isFinite(v) ? v.toFixed(0) : '-');
console.log('cold start, median (ms)'.padEnd(50) + 'page on screen'.padStart(30) + 'first move → page'.padStart(30));
console.log(''.padEnd(50) + 'new profile'.padStart(15) + 'used before'.padStart(15) + 'new profile'.padStart(15) + 'used before'.padStart(15));
for (const r of rows)
  console.log(r.name.padEnd(50) + [r.fresh, r.used, r.lagFresh, r.lagUsed].map(xs => fmt(median(xs)).padStart(15)).join(''));
for (const r of rows)
  console.log(`${r.name}: paint new ${r.fresh.map(fmt).join(' ')}; used ${r.used.map(fmt).join(' ')}; move new ${r.lagFresh.map(fmt).join(' ')}; used ${r.lagUsed.map(fmt).join(' ')}`);
