// The capture shortcut chosen at start while another program holds a combination. (A damaged saved shortcut
// file: shortcut-file.test.mjs; key presses: shortcut.test.mjs; autostart: autostart.test.mjs.)
import { test } from '../needs.mjs';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { launch, connect, stop, call, until, newHome, fileDisplay, BINARY } from './launch.mjs';

const KEY_TOOL = join(dirname(BINARY), 'x11_key');
const start = (options = {}) => launch({ args: ['--tray'], ...options });
const configFolder = home => join(home, 'config', 'pl.tesvo.app');
function saveShortcutFile(home, bytes) {
  mkdirSync(configFolder(home), { recursive: true });
  writeFileSync(join(configFolder(home), 'shortcut.txt'), bytes);
}

// Another program holding one key combination, on this file's X server, until it is killed.
async function holdKey(...keys) {
  await fileDisplay();
  const child = spawn(KEY_TOOL, ['grab', ...keys], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', d => { out += d; });
  await until(() => out.includes('\n'), 15000, 'the grabbing client');
  assert.equal(out.trim(), 'grabbed', `the test client could not grab ${keys.join('+')}`);
  return child;
}

test('at start a held shortcut falls back to the next choice, and a held Print key makes Alt+Shift+S the default', async () => {
  const cases = [
    { saved: 'F8', held: [['F8']], want: { shortcut: 'F8', active: 'PrintScreen', snipping: false }, line: 'Skrót do screena: PrintScreen' },
    { saved: null, held: [['Print']], want: { shortcut: 'Alt+Shift+S', active: 'Alt+Shift+S', snipping: true }, line: 'Skrót do screena: Alt+Shift+S' },
    { saved: 'F8', held: [['F8'], ['Print']], want: { shortcut: 'F8', active: 'Alt+Shift+S', snipping: true }, line: 'Skrót do screena: Alt+Shift+S' },
    { saved: null, held: [['Print'], ['s', 'alt', 'shift'], ['s', 'control', 'shift'], ['F8']], want: { shortcut: 'Alt+Shift+S', active: '', snipping: true },
      line: 'Skrót zajęty: wybierz inny w ustawieniach.' },
  ];
  for (const c of cases) {
    const home = newHome();
    if (c.saved) saveShortcutFile(home, c.saved);
    const holders = [];
    for (const keys of c.held) holders.push(await holdKey(...keys));
    const proc = await start({ home });
    try {
      const page = await connect(proc);
      const [kind, settings] = await call(page, 'get_settings', {});
      assert.equal(kind, 'ok');
      assert.deepEqual(Object.keys(settings), ['shortcut', 'active', 'choices', 'autostart', 'snipping']);
      assert.deepEqual({ shortcut: settings.shortcut, active: settings.active, snipping: settings.snipping }, c.want, JSON.stringify(c.held));
      await page.waitForFunction(t => document.getElementById('status').textContent === t, c.line, { timeout: 15000 });
      // The pop-up selects the saved shortcut and names the active one (no tray host here: the window is shown).
      await page.click('#setBtn');
      const popLine = c.want.active ? 'Działa: ' + c.want.active : 'Skrót jest zajęty przez inny program. Wybierz inny.';
      await page.waitForFunction(t => document.getElementById('setStatus').textContent === t, popLine, { timeout: 15000 });
      assert.equal(await page.inputValue('#shortcut'), c.want.shortcut);
      assert.equal(existsSync(join(configFolder(home), 'shortcut.txt')), !!c.saved, 'the start writes no file');
    } finally {
      for (const h of holders) h.kill();
      await stop(proc);
    }
  }
});
