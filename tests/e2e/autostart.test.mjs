// The autostart entry: written and removed through the settings, its Exec line run as the session would, after an
// update and from awkward paths, on an X server of the test's own.
import { test, before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, symlinkSync, openSync, closeSync } from 'node:fs';
import { join } from 'node:path';
import { launch, connect, stop, call, ownDisplay, newHome, visibleWindow, trayHost, BINARY } from './launch.mjs';

needs({ trayer: 'trayer', xwininfo: 'x11-utils' });

let xvfb, display;
const env = () => ({ ...process.env, DISPLAY: display });
const sleep = ms => new Promise(r => setTimeout(r, ms));

before(async () => { [xvfb, display] = await ownDisplay(1920, 1080); });
after(() => { if (xvfb) xvfb.kill(); });

const start = (options = {}) => launch({ args: ['--tray'], ...options, extraEnv: { DISPLAY: display, ...options.extraEnv } });

// An Exec value read back as the Desktop Entry rules say: string escapes first, then quoting, then "%%".
function execArguments(value) {
  const unescaped = value.replace(/\\([\\snrt])/g, (_, c) => ({ '\\': '\\', s: ' ', n: '\n', r: '\r', t: '\t' })[c]);
  const args = [];
  let i = 0;
  while (i < unescaped.length) {
    if (unescaped[i] === ' ') { i++; continue; }
    let arg = '';
    if (unescaped[i] === '"') {
      for (i++; unescaped[i] !== '"'; i++) {
        if (i >= unescaped.length) throw new Error(`unterminated quote in ${value}`);
        if (unescaped[i] === '\\' && '"`$\\'.includes(unescaped[i + 1])) i++;
        arg += unescaped[i];
      }
      i++;
    } else {
      while (i < unescaped.length && unescaped[i] !== ' ') arg += unescaped[i++];
    }
    args.push(arg.replace(/%%/g, '%'));
  }
  return args;
}

test('autostart writes and removes the entry; its Exec line starts the program hidden, from an awkward path too', async () => {
  const home = newHome();
  // A copy of the program under a folder name with blanks, quotes, a backslash, "$" and "%".
  const folder = join(home, 'Moje "programy" $HOME 100% a\\b');
  mkdirSync(folder, { recursive: true });
  const binary = join(folder, 'tesvo');
  copyFileSync(BINARY, binary);
  execFileSync('chmod', ['+x', binary]);
  const entry = join(home, 'config', 'autostart', 'pl.tesvo.app.desktop');
  let proc = await start({ home, binary });
  let text;
  try {
    const page = await connect(proc);
    assert.deepEqual(await call(page, 'set_autostart', { enabled: false }), ['err', 'Nie udało się zmienić autostartu.']);
    assert.deepEqual(await call(page, 'set_autostart', { enabled: true }), ['ok', null]);
    assert.deepEqual(await call(page, 'set_autostart', { enabled: true }), ['ok', null]);
    assert.equal((await call(page, 'get_settings', {}))[1].autostart, true);
    text = readFileSync(entry, 'utf8');
    assert.match(text, /^\[Desktop Entry\]\nType=Application\nName=Tesvo\nIcon=.+\nExec=.+\n$/);
    const icon = text.match(/^Icon=(.+)$/m)[1];
    assert.deepEqual([...readFileSync(icon).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47], 'the icon is a PNG');
    assert.deepEqual(execArguments(text.match(/^Exec=(.+)$/m)[1]), [binary, '--tray']);
    assert.deepEqual(await call(page, 'set_autostart', { enabled: false }), ['ok', null]);
    assert.equal(existsSync(entry), false);
    assert.equal((await call(page, 'get_settings', {}))[1].autostart, false);
    // A file where the autostart folder should be: refused, and the page's box flips back.
    rmSync(join(home, 'config', 'autostart'), { recursive: true, force: true });
    closeSync(openSync(join(home, 'config', 'autostart'), 'w'));
    await call(page, 'show_editor', {});
    await page.click('#setBtn');
    await page.waitForFunction(() => document.getElementById('shortcut').options.length === 4);
    assert.equal(await page.textContent('#settings label.check'), ' Uruchamiaj przy starcie systemu');
    await page.click('#autostart');
    await page.waitForFunction(() => document.getElementById('setStatus').textContent === 'Nie udało się zmienić autostartu.');
    assert.equal(await page.isChecked('#autostart'), false);
    rmSync(join(home, 'config', 'autostart'));
  } finally {
    await stop(proc, { keepHome: true });
  }
  // What the session would start: the entry's own command line, hidden in the tray (a tray host is there).
  const [program, ...args] = execArguments(text.match(/^Exec=(.+)$/m)[1]);
  const trayer = await trayHost(display);
  proc = await launch({ home, binary: program, args, extraEnv: { DISPLAY: display } });
  try {
    const page = await connect(proc);
    // The start-up, which shows the window or not, ran long before the page could load; a shown window reaches
    // the page's visibility within a frame or two.
    await sleep(200);
    assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');
    assert.equal(visibleWindow(proc, env()), null);
  } finally {
    await stop(proc);
    trayer.kill();
  }
});

test('autostart names the installed file after an update replaced it while running, and refuses a path not in UTF-8', async () => {
  const home = newHome();
  const folder = join(home, 'bin');
  mkdirSync(folder);
  const binary = join(folder, 'tesvo');
  copyFileSync(BINARY, binary);
  execFileSync('chmod', ['+x', binary]);
  // A folder whose name holds the byte 0xFF, reached through a link with a UTF-8 name.
  const oddFolder = Buffer.concat([Buffer.from(join(home, 'zła-')), Buffer.from([0xff])]);
  mkdirSync(oddFolder);
  const oddBinary = Buffer.concat([oddFolder, Buffer.from('/tesvo')]);
  copyFileSync(BINARY, oddBinary);
  chmodSync(oddBinary, 0o755);
  symlinkSync(oddBinary, join(home, 'odd-tesvo'));
  const entry = join(home, 'config', 'autostart', 'pl.tesvo.app.desktop');
  let proc = await start({ home, binary });
  try {
    const page = await connect(proc);
    // As a package update does: the new file is renamed over the running one.
    copyFileSync(BINARY, join(folder, 'tesvo.new'));
    renameSync(join(folder, 'tesvo.new'), binary);
    assert.deepEqual(await call(page, 'set_autostart', { enabled: true }), ['ok', null]);
    assert.deepEqual(execArguments(readFileSync(entry, 'utf8').match(/^Exec=(.+)$/m)[1]), [binary, '--tray']);
    assert.deepEqual(await call(page, 'set_autostart', { enabled: false }), ['ok', null]);
  } finally {
    await stop(proc, { keepHome: true });
  }
  proc = await start({ home, binary: join(home, 'odd-tesvo') });
  try {
    const page = await connect(proc);
    const [kind, text] = await call(page, 'set_autostart', { enabled: true });
    assert.equal(kind, 'err');
    assert.match(text, /^Ścieżka programu nie jest zapisana w UTF-8/);
    assert.equal(existsSync(entry), false);
  } finally {
    await stop(proc);
  }
});

