// The program speaks Polish whatever the session's language: the page is told so, Qt's catalogues are loaded, its
// file chooser is Polish, and the engine's context menu is kept to text editing.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launch, connect, stop, until, visibleWindow } from './launch.mjs';

let proc, page, id;
const x = args => execFileSync('xdotool', args, { encoding: 'utf8' });
const sleep = ms => new Promise(r => setTimeout(r, ms));
// The program's visible windows by name: the editor, and a dialog or menu while one is open.
function windows() {
  let ids = [];
  try { ids = x(['search', '--all', '--onlyvisible', '--pid', String(proc.child.pid), '--name', '']).trim().split('\n').filter(Boolean); } catch { /* none */ }
  // A menu or dialog may close between the search and the question of its name.
  return ids.flatMap(w => { try { return [x(['getwindowname', w]).trim()]; } catch { return []; } });
}

before(async () => {
  proc = await launch({ extraEnv: { TESVO_TRACE_START: '1', LANG: 'en_US.UTF-8', LANGUAGE: 'en' } });
  page = await connect(proc);
  await until(() => (id = visibleWindow(proc)) !== null, 15000, 'the window to show');
});
after(async () => { if (proc) await stop(proc); });

test('in an English session the page is told Polish and Qt\'s Polish catalogues are loaded', async () => {
  const told = await page.evaluate(() => [navigator.language, navigator.languages.join(), (0.5).toLocaleString()]);
  assert.deepEqual(told, ['pl', 'pl', '0,5']);
  assert.match(proc.stderr, /translations pl: qtbase qtwebengine engine\n/);
});

test('the file chooser is Polish', async () => {
  await page.evaluate(() => document.querySelector('#swatches .own').click());
  await until(() => windows().length > 1, 15000, 'the file chooser');
  try {
    assert.ok(windows().includes('Otwórz'), windows().join(','));
  } finally {
    x(['key', 'Escape']);
  }
  await until(() => windows().length === 1, 15000, 'the chooser to close');
});

test('the context menu appears over text fields only', async () => {
  // The menu over the headline shows how long a menu takes to come up; over the graphic none may come in twice that.
  let menuTime = 0;
  const rightClick = async (selector, expectMenu) => {
    const [cx, cy] = await page.evaluate(s => {
      const el = document.querySelector(s);
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      return [Math.round(r.x + 20), Math.round(r.y + 12)];
    }, selector);
    x(['mousemove', '--window', id, String(cx), String(cy)]);
    const clicked = Date.now();
    x(['click', '3']);
    if (expectMenu) {
      await until(() => windows().length > 1, 15000, 'the editing menu');
      menuTime = Date.now() - clicked;
    } else {
      await sleep(Math.max(200, 2 * menuTime));
    }
    const open = windows().length > 1;
    x(['key', 'Escape']);
    await until(() => windows().length === 1, 15000, 'the menu to close');
    return open;
  };
  x(['windowraise', id]);
  assert.equal(await rightClick('#title', true), true, 'the editing menu over the headline');
  assert.equal(await rightClick('#canvas', false), false, 'no browser menu (back, reload, page source) over the graphic');
});
