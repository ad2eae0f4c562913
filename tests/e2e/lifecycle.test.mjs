// Start-up and window lifecycle of the real program: --tray, second launch, close-to-hide, persistent storage.
import { test, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, connect, stop, call, visibleWindow, requestClose, until, newHome, ownDisplay, trayHost } from './launch.mjs';

needs({ trayer: 'trayer', xwininfo: 'x11-utils' });

const visibility = page => page.evaluate(() => document.visibilityState);

test('--tray starts hidden; a second launch exits 0 and brings the window forward', async () => {
  // Hidden only where a tray host gives the way back: a display of its own with one.
  const [xvfb, display] = await ownDisplay();
  let trayer, first;
  const env = { ...process.env, DISPLAY: display };
  try {
    trayer = await trayHost(display);
    first = await launch({ args: ['--tray'], extraEnv: { DISPLAY: display } });
    const page = await connect(first);
    await new Promise(r => setTimeout(r, 500));
    assert.equal(visibleWindow(first, env), null);
    assert.equal(await visibility(page), 'hidden');

    const second = await launch({ home: first.home, args: ['--tray'], debug: false, extraEnv: { DISPLAY: display } });
    const timer = setTimeout(() => second.child.kill('SIGKILL'), 15000);
    const exited = await second.exit;
    clearTimeout(timer);
    assert.deepEqual(exited, { code: 0, signal: null }, second.stderr);
    await until(() => visibleWindow(first, env) !== null, 15000, 'the window to show');
    assert.equal(await visibility(page), 'visible');
    assert.equal(first.exited, null);
  } finally {
    // Also when the tray host never came: a server left running would keep the test file from ending.
    if (first) await stop(first);
    if (trayer) trayer.kill();
    xvfb.kill();
  }
});

test('only an exact --tray counts: other spellings show the window', async () => {
  const proc = await launch({ args: ['--TRAY', '-tray', '--tray=1'] });
  try {
    const page = await connect(proc);
    await until(() => visibleWindow(proc) !== null, 15000, 'the window to show');
    assert.equal(await visibility(page), 'visible');
  } finally {
    await stop(proc);
  }
});

test('a close request hides the window and the program keeps running', async () => {
  const proc = await launch();
  try {
    const page = await connect(proc);
    let id;
    await until(() => (id = visibleWindow(proc)) !== null, 15000, 'the window to show');
    requestClose(id);
    await until(() => visibleWindow(proc) === null, 15000, 'the window to hide');
    // A bridge round trip after the hide: an ending program would not answer it.
    assert.deepEqual(await call(page, 'get_shot', {}), ['err', 'Brak zrzutu.']);
    assert.equal(proc.exited, null);
    // show_editor brings it back in its editor form.
    assert.deepEqual(await call(page, 'show_editor', {}), ['ok', null]);
    await until(() => visibleWindow(proc) !== null, 15000, 'the window to show again');
  } finally {
    await stop(proc);
  }
});

test('localStorage and IndexedDB survive a restart', async () => {
  const home = newHome();
  const first = await launch({ home });
  const stamp = `v${Date.now()}`;
  try {
    const page = await connect(first);
    await page.evaluate(async value => {
      localStorage.setItem('tesvo-e2e', value);
      await new Promise((resolve, reject) => {
        const open = indexedDB.open('tesvo-e2e', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('kv');
        open.onsuccess = () => {
          const tx = open.result.transaction('kv', 'readwrite');
          tx.objectStore('kv').put(value, 'k');
          tx.oncomplete = () => { open.result.close(); resolve(); };
          tx.onerror = () => reject(tx.error);
        };
        open.onerror = () => reject(open.error);
      });
    }, stamp);
  } finally {
    const exited = await stop(first, { keepHome: true });
    assert.deepEqual(exited, { code: 0, signal: null });
  }
  const second = await launch({ home });
  try {
    const page = await connect(second);
    const got = await page.evaluate(() => new Promise((resolve, reject) => {
      const open = indexedDB.open('tesvo-e2e', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('kv');
      open.onsuccess = () => {
        const req = open.result.transaction('kv').objectStore('kv').get('k');
        req.onsuccess = () => resolve([localStorage.getItem('tesvo-e2e'), req.result ?? null]);
        req.onerror = () => reject(req.error);
      };
      open.onerror = () => reject(open.error);
    }));
    assert.deepEqual(got, [stamp, stamp]);
  } finally {
    await stop(second);
  }
});

test('two launches racing on one profile leave exactly one running instance', async () => {
  const home = newHome();
  const a = await launch({ home, debug: false });
  const b = await launch({ home, debug: false });
  try {
    let timer;
    const first = await Promise.race([a.exit.then(e => ['a', e]), b.exit.then(e => ['b', e]),
      new Promise(r => { timer = setTimeout(() => r(['none']), 20000); })]);
    clearTimeout(timer);
    assert.notEqual(first[0], 'none', 'one of them hands over and ends');
    assert.deepEqual(first[1], { code: 0, signal: null });
    await new Promise(r => setTimeout(r, 1000));
    const survivor = first[0] === 'a' ? b : a;
    assert.equal(survivor.exited, null, 'the other keeps running');
  } finally {
    await stop(a, { keepHome: true });
    await stop(b);
  }
});

test('one instance per profile whatever XDG_RUNTIME_DIR says, also with a runtime path too long for a socket', async () => {
  // A second launch over ssh or after su sees another runtime folder; the lock in the profile still finds the first.
  const long = mkdtempSync(join(tmpdir(), `tesvo-e2e-${'r'.repeat(80)}-`));
  const other = mkdtempSync(join(tmpdir(), 'tesvo-e2e-other-'));
  assert.ok(join(long, 'Tesvo', 'pl.tesvo.app-0123456789abcdef').length > 107);
  const first = await launch({ extraEnv: { XDG_RUNTIME_DIR: long } });
  try {
    const page = await connect(first);
    for (const runtime of [other, long]) {
      const second = await launch({ home: first.home, debug: false, extraEnv: { XDG_RUNTIME_DIR: runtime } });
      const timer = setTimeout(() => second.child.kill('SIGKILL'), 15000);
      const exited = await second.exit;
      clearTimeout(timer);
      assert.deepEqual(exited, { code: 0, signal: null }, second.stderr);
    }
    assert.equal(first.exited, null);
    assert.deepEqual(readdirSync(other), []);
    assert.deepEqual(await call(page, 'get_shot', {}), ['err', 'Brak zrzutu.']);  // and still answers
  } finally {
    await stop(first);
    rmSync(long, { recursive: true, force: true });
    rmSync(other, { recursive: true, force: true });
  }
});

test('without a display the program reports a failed start and ends with 101', async () => {
  const proc = await launch({ debug: false, extraEnv: { DISPLAY: ':65000', QT_QPA_PLATFORM: 'xcb', WAYLAND_DISPLAY: '' } });
  const timer = setTimeout(() => proc.child.kill('SIGKILL'), 15000);
  const exited = await proc.exit;
  clearTimeout(timer);
  await stop(proc);
  assert.deepEqual(exited, { code: 101, signal: null });
  assert.match(proc.stderr, /^Tesvo nie wystartowała: \S/m);
});
