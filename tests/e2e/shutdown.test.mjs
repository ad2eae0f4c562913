// Ending the session while work runs: the program ends in order, with exit code 0 and its storage written. (A
// template saved just before an abrupt end: shutdown-storage.test.mjs.)
import { test } from '../needs.mjs';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launch, connect, stop, call, newHome, until } from './launch.mjs';
import { pngFile } from './png-file.mjs';

// A one-colour RGBA PNG: a few kilobytes that decode to width x height x 4 bytes.
function flatPng(width, height) {
  const row = Buffer.alloc(1 + width * 4, 0x80);
  row[0] = 0;
  return pngFile(width, height, 8, 6, Buffer.concat(Array.from({ length: height }, () => row))).toString('base64');
}

// SIGTERM as a logout sends it; the harness kills the program after 15 s, so a hang shows as a signal.
async function terminate(proc) {
  process.kill(proc.child.pid, 'SIGTERM');
  const timer = setTimeout(() => { try { process.kill(-proc.child.pid, 'SIGKILL'); } catch { /* gone */ } }, 15000);
  const exited = await proc.exit;
  clearTimeout(timer);
  assert.doesNotMatch(proc.stderr, /abandoned/, 'the running work did not end in time');
  return exited;
}

// The program's resident memory (its own process, where the pictures are decoded).
const residentBytes = proc => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${proc.child.pid}/status`, 'utf8'))[1]) * 1024;

async function storageAfterRestart(home, key) {
  const again = await launch({ home, args: ['--tray'] });
  try {
    const page = await connect(again);
    return await page.evaluate(k => localStorage.getItem(k), key);
  } finally {
    await stop(again);
  }
}

test('SIGTERM during a large copy_png ends with 0, the saved file whole and storage written', async () => {
  const home = newHome();
  const proc = await launch({ home, args: ['--tray'] });
  const data = flatPng(8192, 8192);
  try {
    const page = await connect(proc);
    await page.evaluate(() => localStorage.setItem('tesvo-e2e-end', 'written'));
    // The save is answered first; the copy is still decoding when the request to end comes.
    assert.equal((await call(page, 'save_image', { data: 'AAAA', ext: 'png' }))[0], 'ok');
    const before = residentBytes(proc);
    await page.evaluate(d => { window.__copy = window.__TESVO__.invoke('copy_png', { data: d }); }, data);
    // The decode is under way once the program holds a good part of its 256 MB of pixels.
    await until(() => residentBytes(proc) > before + (64 << 20), 20000, 'the copy to be decoding');
    assert.deepEqual(await terminate(proc), { code: 0, signal: null }, proc.stderr);
  } finally {
    await stop(proc, { keepHome: true });
  }
  const saved = join(home, 'Pictures', 'Tesvo');
  assert.ok(existsSync(saved));
  const files = readdirSync(saved);
  assert.equal(files.length, 1);
  assert.equal(statSync(join(saved, files[0])).size, 3);
  assert.equal(await storageAfterRestart(home, 'tesvo-e2e-end'), 'written');
}, { timeout: 120000 });

test('SIGTERM during a burst of show_editor calls ends with 0, every time', async () => {
  for (let round = 0; round < 4; round++) {
    const proc = await launch({ args: ['--tray'] });
    try {
      const page = await connect(proc);
      // A steady stream, so the request to end comes while workers wait for the main thread's window operations.
      await page.evaluate(() => {
        setInterval(() => { for (let i = 0; i < 20; i++) window.__TESVO__.invoke('show_editor', {}).catch(() => {}); }, 1);
      });
      await new Promise(r => setTimeout(r, 300 + 100 * round));
      assert.deepEqual(await terminate(proc), { code: 0, signal: null }, `round ${round}: ${proc.stderr}`);
    } finally {
      await stop(proc);
    }
  }
}, { timeout: 180000 });
