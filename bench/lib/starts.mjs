// Cold starts timed on the screen: from the spawn to the first time a watched pixel of the graphic shows its
// painted colour, for the program (a private home per start, or one kept from an earlier start) and for Debian's
// Chromium (a window of the program's size, the page from tools/serve.mjs, a profile directory per start that
// holds its home too).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { launch, connect, stop, freePort } from '../../tests/e2e/launch.mjs';
import { chromiumPath } from '../../tests/page/harness.mjs';
import { sleep, nowMs } from './screen.mjs';

export const WINDOW = [1320, 860];

// The display the probe watches; the program is told it, so the harness does not give it one of its own.
const DISPLAY = process.env.DISPLAY;

// Debian's Chromium with a window of the program's size at the screen's corner, driven over DevTools.
export async function startChromium(url, profile, extraArgs = []) {
  const port = await freePort();
  const args = ['--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', '--font-render-hinting=none',
    `--window-position=0,0`, `--window-size=${WINDOW.join(',')}`, `--user-data-dir=${profile}`,
    `--remote-debugging-port=${port}`, ...extraArgs, `--app=${url}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const started = nowMs();
  // Its home and caches in the profile too, as the program's are: a new profile then starts with Mesa's shader
  // cache as cold as the program's.
  const env = { ...process.env, DISPLAY, HOME: profile, XDG_CACHE_HOME: join(profile, 'cache'), XDG_CONFIG_HOME: join(profile, 'config') };
  const child = spawn(chromiumPath(), args, { stdio: 'ignore', detached: true, env });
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

// The program: a handle per start, with its home kept for a second start when asked.
export const program = extraEnv => async (home, { keep = false } = {}) => {
  const proc = await launch({ extraEnv: { DISPLAY, ...extraEnv }, ...(home ? { home } : {}) });
  proc.started = nowMs() - (Date.now() - proc.started);
  return {
    started: proc.started,
    profile: proc.home,
    page: () => connect(proc, 60000),
    stop: () => stop(proc, { keepHome: keep }),
    discard: () => rmSync(proc.home, { recursive: true, force: true }),
  };
};

// Debian's Chromium on the page at `url`, with a profile directory of its own unless one is given.
export const browser = (url, extraArgs = []) => async (profile, { keep = false } = {}) => {
  const dir = profile || mkdtempSync(join(tmpdir(), 'tesvo-chromium-'));
  const c = await startChromium(url, dir, extraArgs);
  return {
    started: c.started, profile: dir, page: () => c.page(),
    stop: async () => { await c.stop(); if (!keep) rmSync(dir, { recursive: true, force: true }); },
    discard: () => rmSync(dir, { recursive: true, force: true }),
  };
};

// Where the graphic's background sits on the screen (inside the canvas, clear of the paint mark), on a display
// without a window manager, where the viewport's corner is the window's.
export async function screenTarget(page) {
  await sleep(1500);
  return page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return [Math.round(window.screenX + r.left + 40), Math.round(window.screenY + r.top + 40)];
  });
}

// The painted colour at `at` once a start has long settled: what a timed start waits for.
export async function settledColour(open, probe, at, settle = 10000) {
  const h = await open(null);
  await h.page();
  // A new profile on the GPU road shows the canvas seconds after the page.
  await sleep(settle);
  const colour = await probe.pixel(...at);
  await h.stop();
  return colour;
}

// Spawn to the first time the watched pixel shows the painted colour.
export async function timeToColour(probe, startProcess, [x, y], colour, timeout = 30000) {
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

// `count` pairs of starts: one with a new profile, then one with the profile that start left.
export async function coldStarts(probe, open, at, colour, count) {
  const fresh = [], used = [];
  for (let i = 0; i < count; i++) {
    const [ms, h] = await timeToColour(probe, () => open(null, { keep: true }), at, colour);
    fresh.push(ms);
    await sleep(1500);
    await h.stop();
    const [ms2, h2] = await timeToColour(probe, () => open(h.profile), at, colour);
    used.push(ms2);
    await sleep(500);
    await h2.stop();
    h.discard?.();
  }
  return { fresh, used };
}
