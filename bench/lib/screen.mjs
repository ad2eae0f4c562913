// Timing what reaches the screen: each paint of an editor writes an id colour into a small block near the
// canvas's top-left corner (the page's `__paintMark` hook), and a probe on the X server reads one pixel of that
// block about every millisecond and sends the pointer input through XTest on the same clock. The visible canvas
// is never read back by the page: on the GPU road that alone would move it to the CPU.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = join(here, 'screen-probe.c');
const BINARY = join(here, '..', '..', 'build', 'bench', 'screen-probe');

export const sleep = ms => new Promise(r => setTimeout(r, ms));
export const nowMs = () => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC, as the probe's
export const median = xs => { const s = xs.filter(Number.isFinite).sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
export const quantile = (xs, q) => { const s = xs.filter(Number.isFinite).sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * q))] : NaN; };

// The block sits inside the canvas's rounded corner, in CSS pixels from its top-left.
// The calibration colour lies off the id colours' grid, so it never reads as an id.
const BLOCK_AT = 16, BLOCK = 10, CALIBRATION = [42, 212, 127];
const LEVELS = 4, IDS = LEVELS ** 3, AHEAD = 16;
const level = v => Math.round(v / 85);
export const idOf = (r, g, b) => level(r) * 16 + level(g) * 4 + level(b);

export function buildProbe() {
  if (existsSync(BINARY) && statSync(BINARY).mtimeMs > statSync(SOURCE).mtimeMs) return BINARY;
  mkdirSync(dirname(BINARY), { recursive: true });
  execFileSync('cc', ['-O2', '-o', BINARY, SOURCE, '-lX11', '-lXtst'], { stdio: 'inherit' });
  return BINARY;
}

export class Probe {
  constructor() {
    this.child = spawn(buildProbe(), [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.changes = []; // [t, r, g, b]
    this.moves = []; // [t, i]
    this.clicks = []; // t
    this.waiters = [];
    let rest = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', d => {
      rest += d;
      let nl;
      while ((nl = rest.indexOf('\n')) >= 0) { this.line(rest.slice(0, nl)); rest = rest.slice(nl + 1); }
    });
  }
  line(text) {
    const f = text.split(' ');
    if (f[0] === 'c') this.changes.push(f.slice(1).map(Number));
    else if (f[0] === 'm') this.moves.push([Number(f[1]), Number(f[2])]);
    else if (f[0] === 'k') this.clicks.push(Number(f[1]));
    const i = this.waiters.findIndex(w => w.prefix === f[0]);
    if (i >= 0) this.waiters.splice(i, 1)[0].resolve(f.slice(1));
  }
  next(prefix) { return new Promise(resolve => this.waiters.push({ prefix, resolve })); }
  send(line) { this.child.stdin.write(line + '\n'); }
  ask(line, prefix) { const p = this.next(prefix); this.send(line); return p; }
  ready() { return this.next('ready'); }
  watch(x, y) { this.changes = []; return this.ask(`watch ${x} ${y}`, 'c'); }
  unwatch() { this.send('unwatch'); }
  async pixel(x, y) { return (await this.ask(`get ${x} ${y}`, 'px')).map(Number); }
  async click(x, y) { return Number((await this.ask(`click ${Math.round(x)} ${Math.round(y)}`, 'k'))[0]); }
  async key(name) { return Number((await this.ask(`key ${name}`, 'k'))[0]); }
  async now() { return Number((await this.ask('now', 't'))[0]); }
  desktop(r, g, b) { return this.ask(`root ${r} ${g} ${b}`, 'ok'); }
  async drag(every, points, command = 'drag') {
    this.moves = [];
    const done = this.next('done');
    this.send(`${command} ${every} ${points.map(([x, y]) => `${Math.round(x)} ${Math.round(y)}`).join(' ')}`);
    await done;
    return this.moves.slice();
  }
  hover(every, points) { return this.drag(every, points, 'hover'); }
  close() { this.child.stdin.end(); this.child.kill(); }
}

// The page side: the mark hook, counters of the input that reached the page, the status lines seen.
export async function installMarks(page) {
  await page.evaluate(([at, size, ids, levels]) => {
    let n = 0;
    const step = 255 / (levels - 1);
    const colour = k => [Math.floor(k / 16) % 4, Math.floor(k / 4) % 4, k % 4].map(v => Math.round(v * step));
    const pointer = { x: -1, y: -1, clicks: 0, status: 0, inputs: 0 };
    window.__pointer = pointer;
    window.__marks = [];
    addEventListener('pointermove', e => { pointer.x = Math.round(e.clientX); pointer.y = Math.round(e.clientY); }, { capture: true });
    addEventListener('pointerdown', e => { pointer.x = Math.round(e.clientX); pointer.y = Math.round(e.clientY); pointer.clicks++; }, { capture: true });
    addEventListener('input', () => { pointer.inputs++; }, { capture: true });
    const block = (canvas, rgb) => {
      const ctx = canvas.getContext('2d');
      const k = canvas.width / canvas.getBoundingClientRect().width;
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
      ctx.globalCompositeOperation = 'source-over';
      ctx.filter = 'none';
      ctx.shadowColor = 'transparent';
      ctx.fillStyle = `rgb(${rgb.join(',')})`;
      ctx.fillRect(Math.floor(at * k), Math.floor(at * k), Math.ceil(size * k), Math.ceil(size * k));
      ctx.restore();
    };
    window.__markBlock = block;
    window.__paintMark = canvas => {
      const id = n++;
      block(canvas, colour(id % ids));
      window.__marks.push({ id, x: pointer.x, y: pointer.y, clicks: pointer.clicks, status: pointer.status, inputs: pointer.inputs });
    };
    // Status lines: their arrival is marked at once, so the frame that shows the text shows the mark too.
    for (const id of ['status', 'tStatus']) {
      const el = document.getElementById(id);
      if (!el) continue;
      new MutationObserver(() => {
        if (!el.textContent.trim()) return;
        pointer.status++;
        pointer.lastStatus = el.textContent;
        const canvas = id === 'status' ? document.getElementById('canvas') : document.getElementById('tCanvas');
        window.__paintMark(canvas);
      }).observe(el, { childList: true, characterData: true, subtree: true });
    }
  }, [BLOCK_AT, BLOCK, IDS, LEVELS]);
}

// Where the canvas's top-left corner is on the screen: a calibration colour painted once, found on the screen.
// Returns { dx, dy } with screen = client + d, and the pixel to watch.
export async function locate(page, probe, canvasId) {
  const mark = () => page.evaluate(([id, rgb]) => new Promise(resolve => requestAnimationFrame(() => {
    const c = document.getElementById(id);
    c.scrollIntoView({ block: 'nearest' });
    window.__markBlock(c, rgb);
    const r = c.getBoundingClientRect();
    resolve({ x: r.left, y: r.top, w: r.width, h: r.height });
  })), [canvasId, CALIBRATION]);
  for (let i = 0; i < 40; i++) {
    const rect = await mark();
    await sleep(150);
    const [x, y] = (await probe.ask(`find ${CALIBRATION.join(' ')} 2`, 'at')).map(Number);
    if (x >= 0) {
      const dx = Math.round(x - BLOCK_AT - rect.x), dy = Math.round(y - BLOCK_AT - rect.y);
      // The mark goes again with the next paint, so a later search cannot find this one.
      await page.evaluate(id => window.__paintMark(document.getElementById(id)), canvasId);
      return { dx, dy, rect, watch: [x + Math.floor(BLOCK / 2), y + Math.floor(BLOCK / 2)] };
    }
  }
  throw new Error(`the calibration mark of #${canvasId} never reached the screen`);
}

// The screen time of each page mark: the probe's colour changes in order, each given to the first mark after the
// previous one whose id colour it shows, looking a few marks ahead at most (a colour of the picture that happens
// to read as an id must not skip the marks between). Marks never shown get no time.
export function shownMarks(marks, changes) {
  const out = [];
  let from = 0;
  for (const [t, r, g, b] of changes) {
    const k = idOf(r, g, b);
    if (Math.abs(r - level(r) * 85) > 6 || Math.abs(g - level(g) * 85) > 6 || Math.abs(b - level(b) * 85) > 6) continue;
    for (let j = from; j < Math.min(marks.length, from + AHEAD); j++) {
      if (marks[j].id % IDS === k) { out.push({ ...marks[j], t }); from = j + 1; break; }
    }
  }
  return out;
}

export async function takeMarks(page) {
  return page.evaluate(() => { const m = window.__marks; window.__marks = []; return m; });
}
