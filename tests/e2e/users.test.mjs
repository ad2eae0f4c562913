// Another user of the machine can neither stop the program from starting, nor talk to it, nor read or replace
// its drag-out files.
import { test, before, after, unless } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, connect, stop, call, newHome, until } from './launch.mjs';

const OTHER = `tesvo-e2e-${process.pid}`;
const why = process.getuid?.() !== 0 ? 'making a second user needs root'
  : !existsSync('/usr/sbin/useradd') ? 'useradd is missing' : null;
unless(why);

let sharedTmp;
before(() => {
  execFileSync('useradd', ['--system', '--no-create-home', '--shell', '/usr/sbin/nologin', OTHER]);
  // A shared temporary folder of the test's own, like /tmp: anyone may write, only owners may remove.
  sharedTmp = mkdtempSync(join(tmpdir(), 'tesvo-e2e-shared-'));
  chmodSync(sharedTmp, 0o1777);
});
after(() => {
  try { execFileSync('userdel', [OTHER]); } catch { /* already gone */ }
  rmSync(sharedTmp, { recursive: true, force: true });
});

const asOther = (args, options = {}) => execFileSync('runuser', ['-u', OTHER, '--', ...args], { encoding: 'utf8', ...options });

// A listener of the other user that answers every launch "ok", as a running instance would.
function otherUsersListener(path) {
  const child = spawn('runuser', ['-u', OTHER, '--', process.execPath, '-e', `
    const net = require('node:net');
    net.createServer(s => { console.log('connected'); s.on('data', () => s.end('ok\\n')); })
      .listen(${JSON.stringify(path)}, () => console.log('listening'));`], { stdio: ['ignore', 'pipe', 'inherit'] });
  child.output = '';
  child.stdout.on('data', d => { child.output += d; });
  return child;
}

const socketName = home => `pl.tesvo.app-${createHash('sha256').update(join(home, 'config', 'pl.tesvo.app')).digest('hex').slice(0, 16)}`;

test('a folder and listeners planted by another user neither stop the start nor receive anything', async () => {
  const home = newHome();
  const planted = join(sharedTmp, `Tesvo-${process.getuid()}`);
  asOther(['mkdir', '-m', '0777', planted]);
  const listeners = [otherUsersListener(join(sharedTmp, socketName(home))), otherUsersListener(join(planted, socketName(home)))];
  const env = { TMPDIR: sharedTmp, XDG_RUNTIME_DIR: '' };
  let proc;
  try {
    await until(() => listeners.every(l => l.output.includes('listening')), 10000, 'the other user\'s listeners');
    proc = await launch({ home, args: ['--tray'], extraEnv: env });
    const page = await connect(proc);
    assert.match(proc.stderr, new RegExp(`the folder ${planted} belongs to another user; the single-instance socket and the drag-out files go into the configuration folder`));
    // Drag-out goes on in the fallback folder, which only the user can enter.
    const fallback = join(home, 'config', 'pl.tesvo.app', 'run');
    const [kind, path] = await call(page, 'temp_image', { data: 'AAAA', ext: 'png' });
    assert.equal(kind, 'ok', path);
    assert.equal(path.startsWith(fallback + '/'), true, path);
    assert.equal(statSync(fallback).mode & 0o777, 0o700);
    assert.deepEqual(readdirSync(planted), [socketName(home)]);
    // The guard still works: a second launch hands over to the first and ends with 0.
    const second = await launch({ home, args: ['--tray'], debug: false, extraEnv: env });
    const timer = setTimeout(() => second.child.kill('SIGKILL'), 15000);
    assert.deepEqual(await second.exit, { code: 0, signal: null }, second.stderr);
    clearTimeout(timer);
    assert.equal(proc.exited, null);
    assert.deepEqual(listeners.map(l => l.output.includes('connected')), [false, false]);
  } finally {
    if (proc) await stop(proc);
    for (const l of listeners) l.kill();
    rmSync(home, { recursive: true, force: true });
  }
});

test('the socket and the drag-out files sit in a folder the other user cannot enter', async () => {
  const runtime = mkdtempSync(join(tmpdir(), 'tesvo-e2e-runtime-'));  // made 0700, as a login makes it
  const proc = await launch({ args: ['--tray'], extraEnv: { XDG_RUNTIME_DIR: runtime } });
  try {
    const page = await connect(proc);
    const [kind, path] = await call(page, 'temp_image', { data: 'aGVsbG8=', ext: 'png' });
    assert.equal(kind, 'ok', path);
    assert.equal(path.startsWith(join(runtime, 'Tesvo') + '/'), true, path);
    assert.equal(statSync(join(runtime, 'Tesvo')).mode & 0o777, 0o700);
    assert.equal(statSync(path).mode & 0o777, 0o600);
    const socket = join(runtime, 'Tesvo', socketName(proc.home));
    assert.ok(existsSync(socket));
    chmodSync(runtime, 0o755);  // even with the way open up to the program's folder
    assert.throws(() => asOther(['cat', path], { stdio: 'pipe' }));
    assert.throws(() => asOther([process.execPath, '-e', `require('node:net').connect(${JSON.stringify(socket)})
      .on('connect', () => process.exit(0)).on('error', e => { console.error(e.code); process.exit(1); })`], { stdio: 'pipe' }));
  } finally {
    await stop(proc);
    rmSync(runtime, { recursive: true, force: true });
  }
});

test('another user\'s runtime folder (root after a plain su) is not used, and its files are left alone', async () => {
  // The other user's runtime folder, with an old file that a clean-up would take for one of ours.
  const theirs = mkdtempSync(join(tmpdir(), 'tesvo-e2e-theirs-'));
  mkdirSync(join(theirs, 'Tesvo'), { mode: 0o700 });
  const old = join(theirs, 'Tesvo', 'tesvo-1.png');
  writeFileSync(old, 'saved');
  const dayAgo = new Date(Date.now() - 25 * 3600 * 1000);
  utimesSync(old, dayAgo, dayAgo);
  execFileSync('chown', ['-R', `${OTHER}:`, theirs]);
  const home = newHome();
  const proc = await launch({ home, args: ['--tray'], extraEnv: { XDG_RUNTIME_DIR: theirs } });
  try {
    const page = await connect(proc);
    assert.match(proc.stderr, new RegExp(`the runtime folder ${theirs} belongs to another user; the single-instance socket and the drag-out files go into the configuration folder`));
    const [kind, path] = await call(page, 'temp_image', { data: 'aGVsbG8=', ext: 'png' });
    assert.equal(kind, 'ok', path);
    assert.equal(path.startsWith(join(home, 'config', 'pl.tesvo.app', 'run') + '/'), true, path);
    assert.deepEqual(readdirSync(join(theirs, 'Tesvo')), ['tesvo-1.png']);
  } finally {
    await stop(proc);
    rmSync(theirs, { recursive: true, force: true });
  }
});
