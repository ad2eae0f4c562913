// Starts the built program with its DevTools port on 127.0.0.1 and a private home, and drives its one page.
import { chromium } from 'playwright-core';
import { afterEach, beforeEach } from 'node:test';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startXServer } from '../../tools/dev/xserver.mjs';
import { logName } from '../../tools/dev/test-record.mjs';
import { needs, before, after } from '../needs.mjs';

// Every file runs its program on an X server of its own and finds the program's windows with xdotool.
needs({ Xvfb: 'xvfb', xdotool: 'xdotool' });

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BINARY = join(root, 'build', 'host', 'tesvo');
const CLOSER = join(root, 'build', 'host', 'x11_close_window');
export const ORIGIN = 'tesvo://localhost';

export function requireBinary() {
  if (!existsSync(BINARY)) throw new Error(`${BINARY} is missing: run tools/dev/host.sh build`);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

export function newHome() { return mkdtempSync(join(tmpdir(), 'tesvo-e2e-')); }

const sleep = ms => new Promise(r => setTimeout(r, ms));

// One process of the program; `home` may be shared between launches to test persistence.
export async function launch({ args = [], home = newHome(), debug = true, extraEnv = {}, binary = BINARY } = {}) {
  requireBinary();
  // A display the test chose itself (in extraEnv or by setting DISPLAY) is kept; the one inherited is not used.
  if (!('DISPLAY' in extraEnv) && process.env.DISPLAY === inheritedDisplay) await fileDisplay();
  const port = debug ? await freePort() : 0;
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache') };
  delete env.TESVO_DEBUG_PORT;
  if (debug) env.TESVO_DEBUG_PORT = String(port);
  Object.assign(env, extraEnv);
  const proc = { home, port, stderr: '', spawnArgs: [args, env, binary] };
  spawnInto(proc);
  programs.push(proc);
  return proc;
}

function spawnInto(proc) {
  const [args, env, binary] = proc.spawnArgs;
  proc.started = Date.now();
  proc.exited = null;
  const child = spawn(binary, args, { env, cwd: proc.home, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  proc.child = child;
  child.stderr.on('data', d => { proc.stderr += d; });
  child.stdout.on('data', () => {});
  proc.exit = new Promise(resolve => child.on('exit', (code, signal) => {
    proc.exited = { code, signal };
    proc.ended = Date.now();
    resolve(proc.exited);
  }));
}

// What each test's programs wrote on stderr, kept for ./dev test's summary of failures in
// build/test-logs/programs/FILE/TEST.log: those started during the test and those still running when it began.
const programs = [];
const STDERR_KEPT = 64 * 1024;
if (process.env.NODE_TEST_CONTEXT || /\.test\.mjs$/.test(process.argv[1] ?? '')) {
  let testStarted = 0;
  beforeEach(() => { testStarted = Date.now(); });
  afterEach(t => {
    const seen = programs.filter(p => !p.ended || p.ended >= testStarted);
    programs.splice(0, programs.length, ...programs.filter(p => !p.ended));
    if (!seen.length) return;
    const text = seen.map(p => {
      const [args] = p.spawnArgs;
      const ended = p.exited ? `ended ${JSON.stringify(p.exited)}` : 'still running';
      const tail = p.stderr.length > STDERR_KEPT ? `…${p.stderr.slice(-STDERR_KEPT)}` : p.stderr;
      return `$ tesvo ${args.join(' ')}  (pid ${p.child.pid}, ${ended})\n${tail}`;
    }).join('\n');
    try {
      const folder = join(root, 'build', 'test-logs', 'programs', basename(process.argv[1]));
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, `${logName(t.name)}.log`), text);
    } catch { /* a read-only tree keeps no logs */ }
  });
}

// Connects over the DevTools protocol once the program's page has loaded.
export async function connect(proc, timeout = 20000) {
  const deadline = Date.now() + timeout;
  let lastError;
  while (Date.now() < deadline) {
    if (proc.exited) throw new Error(`program exited ${JSON.stringify(proc.exited)}: ${proc.stderr}`);
    let browser = null;
    try {
      // Attached while the view still goes from its blank start to the page, the driver can keep a context of the
      // blank document and later fail on it, outside any call of ours: attach once the page is the view's.
      await pageListed(proc.port);
      browser = await chromium.connectOverCDP(`http://127.0.0.1:${proc.port}`, { noDefaults: true, timeout: 5000 });
      const page = await waitForPage(browser, deadline);
      await page.waitForFunction(() => document.readyState === 'complete' && window.__TESVO__, null, { polling: 100, timeout: Math.max(1000, deadline - Date.now()) });
      proc.browser = browser;
      proc.page = page;
      return page;
    } catch (e) {
      lastError = e;
      // A connection that failed half-way is dropped, so nothing of it is left running.
      if (browser) await browser.close().catch(() => {});
      await sleep(100);
    }
  }
  throw new Error(`no page over DevTools: ${lastError}\n${proc.stderr}`);
}

async function pageListed(port) {
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  if (!targets.some(t => t.type === 'page' && t.url.startsWith(ORIGIN))) throw new Error('the view shows no page yet');
}

async function waitForPage(browser, deadline) {
  while (Date.now() < deadline) {
    for (const c of browser.contexts()) for (const p of c.pages()) if (p.url().startsWith(ORIGIN)) return p;
    await sleep(50);
  }
  throw new Error('the program shows no page');
}

// Ends the program like a session logout does and gives its exit status.
export async function stop(proc, { keepHome = false } = {}) {
  if (proc.browser) await proc.browser.close().catch(() => {});
  if (!proc.exited) {
    // The program alone first: it ends its engine helpers itself and writes out the page's storage.
    try { process.kill(proc.child.pid, 'SIGTERM'); } catch { /* already gone */ }
    const timer = setTimeout(() => { try { process.kill(-proc.child.pid, 'SIGKILL'); } catch { /* gone */ } }, 10000);
    await proc.exit;
    clearTimeout(timer);
  }
  try { process.kill(-proc.child.pid, 'SIGKILL'); } catch { /* the whole group is gone */ }
  // A crashed program's home (with its core file, where enabled) is kept for a look.
  if (proc.exited && proc.exited.signal === 'SIGSEGV') console.error(`program crashed; its home is kept: ${proc.home}`);
  else if (!keepHome) rmSync(proc.home, { recursive: true, force: true });
  return proc.exited;
}

// The program's visible top-level X window, if any.
export function visibleWindow(proc, env = process.env) {
  try {
    const out = execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(proc.child.pid), '--name', '^Tesvo$'],
      { encoding: 'utf8', env }).trim();
    return out ? out.split('\n')[0] : null;
  } catch {
    return null;
  }
}

export function requestClose(windowId, env = process.env) { execFileSync(CLOSER, [windowId], { env }); }

export async function until(check, timeout = 5000, what = 'condition') {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (await check()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// One program for a whole test file on an X server of the file's own: on a shared display another test's
// full-screen overlay can cover the window, and the clipboard is the display's. Its `proc` and `page` are there
// once the file's before hook has run.
export function fileProgram() {
  const own = {};
  before(async () => {
    let display;
    [own.xvfb, display] = await ownDisplay();
    process.env.DISPLAY = display;
    own.proc = await launch();
    own.page = await connect(own.proc);
  });
  after(async () => { if (own.proc) await stop(own.proc); if (own.xvfb) own.xvfb.kill(); });
  return own;
}

// Moves the pointer over window `id` until the page has seen a pointermove there. On a fresh start the engine
// holds input until its first frames are out, seconds on a loaded machine, so a single move may arrive late.
export async function pointerReady(page, id, [px, py] = [300, 300], timeout = 20000) {
  await page.evaluate(() => {
    window.__pointerReady = false;
    window.addEventListener('pointermove', () => { window.__pointerReady = true; }, { once: true });
  });
  let step = 0;
  await until(() => {
    execFileSync('xdotool', ['mousemove', '--window', id, String(px + (step++ % 2)), String(py)]);
    return page.evaluate(() => window.__pointerReady);
  }, timeout, "the page's first pointermove");
}

// A bridge call made from the page; resolves to ['ok', value] or ['err', text].
export function call(page, cmd, args) {
  return page.evaluate(async ([c, a]) => {
    try { return ['ok', await window.__TESVO__.invoke(c, a)]; } catch (e) { return ['err', e]; }
  }, [cmd, args]);
}

// Runs the page function `fn(arg)` as a task of the page, so the page's policy applies to it (code evaluated
// over DevTools itself escapes the policy). Resolves to its result with the policy refusals seen meanwhile.
export function asPageTask(page, fn, arg) {
  return page.evaluate(`new Promise((resolve, reject) => {
    const violations = [];
    document.addEventListener('securitypolicyviolation', e => violations.push(e.effectiveDirective + ' ' + e.blockedURI));
    setTimeout(() => Promise.resolve((${fn})(${JSON.stringify(arg)})).then(result => resolve({ result, violations }), reject), 0);
  })`);
}

// A tray host (trayer) on the display, for programs started with --tray to stay hidden there; resolves to its
// process once its panel is up.
export async function trayHost(display) {
  const env = { ...process.env, DISPLAY: display };
  const child = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true'],
    { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '', ended = null;
  child.stderr.on('data', d => { said += d; });
  child.on('exit', (code, signal) => { ended = { code, signal }; });
  await until(() => {
    if (ended) throw new Error(`the tray host ended ${JSON.stringify(ended)}: ${said}`);
    return /"panel"/.test(execFileSync('xwininfo', ['-root', '-tree'], { env, encoding: 'utf8' }));
  }, 30000, 'the tray host');
  return child;
}

// An X server of the test's own, for tests whose program takes over the screen (a capture makes a full-screen
// overlay) or reads it, or that need a second one. Resolves to [process, name]; the server ends with this process
// at the latest.
const servers = new Set();
function endServers() { for (const child of servers) child.kill(); }
process.once('exit', endServers);
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => { endServers(); process.kill(process.pid, signal); });

export async function ownDisplay(width = 1280, height = 800, depth = 24) {
  const { child, display } = await startXServer({ width, height, depth });
  // It keeps no test process alive, and ends with it.
  child.unref();
  servers.add(child);
  child.once('exit', () => servers.delete(child));
  return [child, display];
}

// The X server of this test file, started on its first use: every file (each runs in a process of its own) has
// one, so no other file's windows, pointer or keyboard grabs meet its program. Sets DISPLAY for this process.
const inheritedDisplay = process.env.DISPLAY;
let fileServer = null;
export function fileDisplay() {
  fileServer ??= ownDisplay(1920, 1080).then(([, name]) => { process.env.DISPLAY = name; return name; });
  return fileServer;
}

function parentOf(pid) {
  try { return Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]); } catch { return 0; }
}

function childrenOf(pid) {
  return readdirSync('/proc').filter(d => /^\d+$/.test(d) && parentOf(d) === pid).map(Number);
}

// The program's render processes: the engine's zygote (a child of the program) forks them, and they keep its
// command line, so they are found by descent, never by name.
export function renderProcesses(proc) {
  const out = [];
  for (const child of childrenOf(proc.child.pid)) {
    let cmd = '';
    try { cmd = readFileSync(`/proc/${child}/cmdline`, 'utf8'); } catch { continue; }
    if (cmd.includes('--type=zygote')) out.push(...childrenOf(child));
  }
  return out;
}

// The openbox window manager on a display, with the tests' own configuration (no key bound, so Print stays free
// for the program); resolves to its process once it manages the screen.
export async function windowManager(display) {
  // A cache folder of its own: openbox makes its log and sessions folder there at start, and of two started at
  // once in one folder one can end at once (exit status 1, saying nothing).
  const cache = mkdtempSync(join(tmpdir(), 'tesvo-openbox-'));
  const env = { ...process.env, DISPLAY: display, XDG_CACHE_HOME: cache };
  const child = spawn('openbox', ['--config-file', join(root, 'tests', 'e2e', 'openbox-rc.xml')], { env, stdio: 'ignore' });
  child.once('exit', () => rmSync(cache, { recursive: true, force: true }));
  await until(() => {
    try { return /window id #/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, encoding: 'utf8' })); } catch { return false; }
  }, 10000, 'the window manager');
  return child;
}
