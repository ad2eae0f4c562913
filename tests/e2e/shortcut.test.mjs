// The capture shortcut through real key presses on an X server of the test's own, a key combination held by
// another program and the saved shortcut file (the shortcut chosen at start: shortcut-start.test.mjs; the autostart
// entry: autostart.test.mjs).
import { test, before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { launch, connect, stop, call, until, ownDisplay, newHome, visibleWindow, BINARY } from './launch.mjs';

needs({ xset: 'x11-xserver-utils' });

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
  await until(() => out.includes('\n'), 15000, 'the grabbing client');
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
    await page.waitForFunction(() => document.getElementById('shortcut').value === 'F8', null, { timeout: 15000 });
    await page.click('#setBtn');
    // F8 still works.
    x('xdotool', ['key', 'F8']);
    await expectCapture(page, 'F8 after the refusal');
    // The holder gone, the same choice is taken and saved.
    holder.kill();
    // The server lets the holder's grab go once it has seen its connection close.
    let answer;
    await until(async () => (answer = await call(page, 'set_shortcut', { shortcut: 'Ctrl+Shift+S' }))[0] === 'ok', 15000, 'the combination to be free');
    assert.deepEqual(answer, ['ok', null]);
    assert.equal(readFileSync(join(configFolder(home), 'shortcut.txt'), 'utf8'), 'Ctrl+Shift+S');
  } finally {
    holder.kill();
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
