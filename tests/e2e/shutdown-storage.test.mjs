// A template saved just before the program's abrupt end (its X server gone, SIGKILL) is there at the next start.
import { test } from '../needs.mjs';
import assert from 'node:assert/strict';
import { launch, connect, stop, newHome, ownDisplay, until } from './launch.mjs';

// The copy that the page writes beside localStorage, once its transaction has completed.
const templateCopy = page => page.evaluate(() => new Promise((resolve, reject) => {
  const open = indexedDB.open('tesvo-templates', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('copy');
  open.onsuccess = () => {
    const req = open.result.transaction('copy').objectStore('copy').get('tesvo:templates');
    req.onsuccess = () => { open.result.close(); resolve(req.result ?? null); };
    req.onerror = () => reject(req.error);
  };
  open.onerror = () => reject(open.error);
}));

for (const [end, how] of [['the X server ends', 'x'], ['the program is killed with SIGKILL', 'kill']]) {
  test(`a template saved just before ${end} is there after the next start`, async () => {
    const [xvfb, display] = await ownDisplay();
    const home = newHome();
    const proc = await launch({ home, args: ['--tray'], extraEnv: { DISPLAY: display } });
    try {
      const page = await connect(proc);
      await page.evaluate(() => saveTemplate());
      const saved = await page.evaluate(() => localStorage.getItem('tesvo:templates'));
      await until(async () => await templateCopy(page) === saved, 15000, 'the copy of the templates');
      await proc.browser.close();
      proc.browser = null;
      if (how === 'x') xvfb.kill();
      else process.kill(-proc.child.pid, 'SIGKILL');
      const timer = setTimeout(() => { try { process.kill(-proc.child.pid, 'SIGKILL'); } catch { /* gone */ } }, 15000);
      const exited = await proc.exit;
      clearTimeout(timer);
      if (how === 'x') assert.equal(exited.signal, null, proc.stderr);
      const again = await launch({ home, args: ['--tray'] });
      try {
        const page2 = await connect(again);
        await page2.waitForFunction(() => document.querySelectorAll('#templates .tile').length === 11, null, { timeout: 15000 });
        assert.equal(await page2.evaluate(() => localStorage.getItem('tesvo:templates')), saved);
      } finally {
        await stop(again);
      }
    } finally {
      xvfb.kill();
      await stop(proc, { keepHome: true });
    }
  }, { timeout: 120000 });
}
