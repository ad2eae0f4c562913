// A page whose render process dies comes back with its bridge; a crash loop ends the program.
import { test } from '../needs.mjs';
import assert from 'node:assert/strict';
import { launch, connect, stop, call, until, renderProcesses } from './launch.mjs';

const RELOADED = /the page's render process ended abnormally \(exit code \d+\); loading the page again/g;
const reloads = proc => (proc.stderr.match(RELOADED) || []).length;

async function killRenderer(proc) {
  let pids = [];
  await until(() => (pids = renderProcesses(proc)).length > 0, 10000, 'a render process');
  for (const pid of pids) process.kill(pid, 'SIGKILL');
}

async function reconnect(proc) {
  await proc.browser.close().catch(() => {});
  proc.browser = null;
  return connect(proc);
}

test('a killed render process: the page loads again with a working bridge and its storage, said once', async () => {
  const proc = await launch({ args: ['--tray'] });
  try {
    let page = await connect(proc);
    await page.evaluate(() => localStorage.setItem('tesvo-e2e-crash', 'kept'));
    await killRenderer(proc);
    await until(() => reloads(proc) === 1, 10000, 'the reload notice');
    page = await reconnect(proc);
    assert.deepEqual(await call(page, 'get_shot', {}), ['err', 'Brak zrzutu.']);
    assert.equal(await page.evaluate(() => localStorage.getItem('tesvo-e2e-crash')), 'kept');
    assert.equal(await page.evaluate(() => typeof window.__TESVO__.drag.startDrag), 'function');
    assert.equal(reloads(proc), 1, proc.stderr);
    assert.equal(proc.exited, null);
  } finally {
    await stop(proc);
  }
});

test('three crashes within a minute end the program with a clear message', async () => {
  const proc = await launch({ args: ['--tray'] });
  try {
    await connect(proc);
    // Only the load was waited for: a driver left attached takes the crashes' events too, and once took one for
    // a context already gone as its own failure.
    await proc.browser.close().catch(() => {});
    proc.browser = null;
    for (let n = 1; n <= 2; n++) {
      await killRenderer(proc);
      await until(() => reloads(proc) === n, 10000, `reload ${n}`);
      await until(() => renderProcesses(proc).length > 0, 10000, 'the new render process');
    }
    await killRenderer(proc);
    const timer = setTimeout(() => proc.child.kill('SIGKILL'), 15000);
    const exited = await proc.exit;
    clearTimeout(timer);
    assert.deepEqual(exited, { code: 102, signal: null }, proc.stderr);
    assert.match(proc.stderr, /render process ended abnormally 3 times within a minute; the program ends/);
  } finally {
    await stop(proc);
  }
});
