// Private X servers (Xvfb) for tests, benchmarks and wine, on display numbers picked here alone.
// Xvfb itself takes a number atomically (its lock file) and says on -displayfd when it accepts clients, so
// parallel starts never share a server and nobody polls for one.
//   node tools/dev/xserver.mjs [WIDTHxHEIGHTxDEPTH]   prints "DISPLAY PID" of a detached server, for shell scripts
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// Above the numbers people and other tools usually pick by hand; the host's unit tests pick from the same range
// (host/tests/imaging/xvfb_display.cpp).
const FIRST = 1000, COUNT = 1000;

function tryDisplay(n, screen, detached) {
  return new Promise((resolve, reject) => {
    // -noreset: a server that resets when its last client leaves refuses the next one for a moment, and a test
    // file starts its programs one after another.
    const child = spawn('Xvfb', [`:${n}`, '-screen', '0', screen, '-nolisten', 'tcp', '-noreset', '-displayfd', '3'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'], detached });
    let said = '';
    const onExit = () => resolve(null);
    child.once('error', e => (e.code === 'ENOENT' ? reject(new Error('Xvfb is missing (Debian package xvfb)')) : onExit()));
    child.once('exit', onExit);
    child.stdio[3].on('data', d => {
      said += d;
      if (!said.includes('\n')) return;
      child.off('exit', onExit);
      child.stdio[3].destroy();
      resolve(child);
    });
  });
}

// Resolves to { child, display } once the server accepts clients.
export async function startXServer({ width = 1920, height = 1080, depth = 24, detached = false } = {}) {
  const screen = `${width}x${height}x${depth}`;
  // A random start keeps files that start together from walking the same numbers.
  const offset = Math.floor(Math.random() * COUNT);
  for (let i = 0; i < COUNT; i++) {
    const n = FIRST + (offset + i) % COUNT;
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const child = await tryDisplay(n, screen, detached);
    if (child) return { child, display: `:${n}` };
  }
  throw new Error('no free X display');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [width, height, depth] = (process.argv[2] || '1920x1080x24').split('x').map(Number);
  const { child, display } = await startXServer({ width, height, depth, detached: true });
  child.unref();
  process.stdout.write(`${display} ${child.pid}\n`);
}
