// The capture shortcut through real key presses on an X server of the test's own, a key combination held by
// another program, the saved shortcut file and the autostart entry (the shortcut chosen at start:
// shortcut-start.test.mjs).
import { test, before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, symlinkSync, truncateSync, writeFileSync, openSync, closeSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { launch, connect, stop, call, until, ownDisplay, newHome, visibleWindow, trayHost, BINARY } from './launch.mjs';

needs({ xset: 'x11-xserver-utils', trayer: 'trayer', xwininfo: 'x11-utils' });

const KEY_TOOL = join(dirname(BINARY), 'x11_key');
const CHOICES = ['PrintScreen', 'Alt+Shift+S', 'Ctrl+Shift+S', 'F8'];
const KEYS = { PrintScreen: 'Print', 'Alt+Shift+S': 'alt+shift+s', 'Ctrl+Shift+S': 'ctrl+shift+s', F8: 'F8' };
const taken = s => `Skrót ${s} jest zajęty przez inny program.`;

let xvfb, display;
const env = () => ({ ...process.env, DISPLAY: display });
const x = (cmd, args) => execFileSync(cmd, args, { env: env(), encoding: 'utf8' });
const sleep = ms => new Promise(r => setTimeout(r, ms));

before(async () => { [xvfb, display] = await ownDisplay(1920, 1080); });
after(() => { if (xvfb) xvfb.kill(); });

const start = (options = {}) => launch({ args: ['--tray'], ...options, extraEnv: { DISPLAY: display, ...options.extraEnv } });
const configFolder = home => join(home, 'config', 'pl.tesvo.app');
function saveShortcutFile(home, bytes) {
  mkdirSync(configFolder(home), { recursive: true });
  writeFileSync(join(configFolder(home), 'shortcut.txt'), bytes);
}

// Another program holding one key combination until it is killed.
async function holdKey(...keys) {
  const child = spawn(KEY_TOOL, ['grab', ...keys], { env: env(), stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', d => { out += d; });
  await until(() => out.includes('\n'), 5000, 'the grabbing client');
  assert.equal(out.trim(), 'grabbed', `the test client could not grab ${keys.join('+')}`);
  return child;
}

// Waits for the capture overlay over the whole monitor, then ends the cycle as the page's Esc does.
async function expectCapture(page, what) {
  await page.waitForFunction(() => !document.getElementById('snip').hidden && document.visibilityState === 'visible' &&
    window.innerWidth === screen.width, null, { timeout: 10000, polling: 20 }).catch(() => { throw new Error(`no capture after ${what}`); });
  await page.evaluate(() => endSnip(null));
  await page.waitForFunction(() => document.getElementById('snip').hidden && window.outerWidth === 1320, null, { timeout: 10000, polling: 20 });
}

const lockOn = name => new RegExp(`${name}:\\s+on`).test(x('xset', ['q']));

test('each of the four shortcuts starts a capture by a real key press, also with Num Lock and Caps Lock on', async () => {
  const proc = await start();
  try {
    const page = await connect(proc);
    for (const choice of CHOICES) {
      assert.deepEqual(await call(page, 'set_shortcut', { shortcut: choice }), ['ok', null], choice);
      for (const lock of [null, 'Num_Lock', 'Caps_Lock', 'both']) {
        const toggles = lock === 'both' ? ['Num_Lock', 'Caps_Lock'] : lock ? [lock] : [];
        for (const t of toggles) x('xdotool', ['key', t]);
        if (lock === 'Num_Lock' || lock === 'both') assert.ok(lockOn('Num Lock'));
        if (lock === 'Caps_Lock' || lock === 'both') assert.ok(lockOn('Caps Lock'));
        x('xdotool', ['key', KEYS[choice]]);
        await expectCapture(page, `${choice} with ${lock || 'no lock'}`);
        for (const t of toggles) x('xdotool', ['key', t]);
      }
    }
    assert.ok(!lockOn('Num Lock') && !lockOn('Caps Lock'));
    // The former shortcut is let go: F8 is active now, and another program can take Print with every lock.
    for (const locks of [[], ['numlock'], ['capslock'], ['numlock', 'capslock']]) (await holdKey('Print', ...locks)).kill();
  } finally {
    await stop(proc);
  }
});

test('a held key is one press: auto-repeat starts no second capture', async () => {
  const proc = await start();
  try {
    const page = await connect(proc);
    assert.deepEqual(await call(page, 'set_shortcut', { shortcut: 'F8' }), ['ok', null]);
    await page.evaluate(() => { window.__shots = 0; window.__TESVO__.listen('tesvo:shot', () => { window.__shots++; }); });
    // A quick auto-repeat on this server of the test's own: a 500 ms hold repeats the key about 15 times.
    x('xset', ['r', 'rate', '100', '40']);
    x('xdotool', ['keydown', 'F8']);
    await sleep(500);
    x('xdotool', ['keyup', 'F8']);
    // A second capture would follow its key within tens of milliseconds.
    await sleep(300);
    assert.equal(await page.evaluate(() => window.__shots), 1);
    await expectCapture(page, 'a held F8');
  } finally {
    await stop(proc);
  }
});

test('a combination held by another program is refused; the saved shortcut is registered again', async () => {
  const home = newHome();
  saveShortcutFile(home, 'F8');
  const holder = await holdKey('s', 'control', 'shift');
  const proc = await start({ home, args: [] });
  try {
    const page = await connect(proc);
    assert.deepEqual(await call(page, 'set_shortcut', { shortcut: 'Ctrl+Shift+S' }), ['err', taken('Ctrl+Shift+S')]);
    // The refused registration left no grab behind: its lock variants are free for others.
    for (const locks of [['numlock'], ['capslock'], ['numlock', 'capslock']]) (await holdKey('s', 'control', 'shift', ...locks)).kill();
    const settings = await call(page, 'get_settings', {});
    assert.deepEqual([settings[1].shortcut, settings[1].active], ['F8', 'F8']);
    assert.equal(readFileSync(join(configFolder(home), 'shortcut.txt'), 'utf8'), 'F8');
    // The same through the page's own settings pop-up, with the pointer.
    await until(() => visibleWindow(proc, env()) !== null, 10000, 'the window');
    await page.click('#setBtn');
    await page.waitForFunction(() => document.getElementById('shortcut').options.length === 4);
    assert.equal(await page.inputValue('#shortcut'), 'F8');
    await page.selectOption('#shortcut', 'Ctrl+Shift+S');
    await page.waitForFunction(t => document.getElementById('setStatus').textContent === t, taken('Ctrl+Shift+S'));
    // The list goes back to the shortcut that works.
    await page.waitForFunction(() => document.getElementById('shortcut').value === 'F8', null, { timeout: 5000 });
    await page.click('#setBtn');
    // F8 still works.
    x('xdotool', ['key', 'F8']);
    await expectCapture(page, 'F8 after the refusal');
    // The holder gone, the same choice is taken and saved.
    holder.kill();
    // The server lets the holder's grab go once it has seen its connection close.
    let answer;
    await until(async () => (answer = await call(page, 'set_shortcut', { shortcut: 'Ctrl+Shift+S' }))[0] === 'ok', 5000, 'the combination to be free');
    assert.deepEqual(answer, ['ok', null]);
    assert.equal(readFileSync(join(configFolder(home), 'shortcut.txt'), 'utf8'), 'Ctrl+Shift+S');
  } finally {
    holder.kill();
    await stop(proc);
  }
});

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

test('the X server gone while a shortcut is registered ends the program without a crash', async () => {
  const [ownXvfb, ownName] = await ownDisplay();
  const proc = await launch({ args: ['--tray'], extraEnv: { DISPLAY: ownName } });
  try {
    const page = await connect(proc);
    assert.equal((await call(page, 'get_settings', {}))[1].active, 'PrintScreen');
    await proc.browser.close();
    proc.browser = null;
    ownXvfb.kill();
    const timer = setTimeout(() => proc.child.kill('SIGKILL'), 15000);
    const exited = await proc.exit;
    clearTimeout(timer);
    assert.equal(exited.signal, null, proc.stderr);
  } finally {
    ownXvfb.kill();
    await stop(proc);
  }
});
