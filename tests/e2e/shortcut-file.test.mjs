// The saved shortcut file read at start: one that is damaged, huge or not a file counts as none.
import { test } from '../needs.mjs';
import assert from 'node:assert/strict';
import { mkdirSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, connect, stop, call, newHome } from './launch.mjs';

const start = (options = {}) => launch({ args: ['--tray'], ...options });
const configFolder = home => join(home, 'config', 'pl.tesvo.app');
function saveShortcutFile(home, bytes) {
  mkdirSync(configFolder(home), { recursive: true });
  writeFileSync(join(configFolder(home), 'shortcut.txt'), bytes);
}

test('a damaged, huge or misplaced shortcut file counts as none', async () => {
  const cases = [
    ['BOM', home => saveShortcutFile(home, Buffer.from('\ufeffF8'))],
    ['invalid UTF-8', home => saveShortcutFile(home, Buffer.from([0x46, 0x38, 0xff]))],
    ['a line break inside', home => saveShortcutFile(home, 'F8\nF8')],
    ['100 MB', home => { saveShortcutFile(home, 'F8'); truncateSync(join(configFolder(home), 'shortcut.txt'), 100 * 1024 * 1024); }],
    ['a folder in its place', home => mkdirSync(join(configFolder(home), 'shortcut.txt'), { recursive: true })],
  ];
  for (const [what, prepare] of cases) {
    const home = newHome();
    prepare(home);
    const proc = await start({ home });
    try {
      const page = await connect(proc);
      const [, settings] = await call(page, 'get_settings', {});
      assert.deepEqual([settings.shortcut, settings.active], ['PrintScreen', 'PrintScreen'], what);
    } finally {
      await stop(proc);
    }
  }
});
