// The bridge: the nine host commands, the grant check of shell commands, events and bad input.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { launch, connect, stop, call, until, visibleWindow } from './launch.mjs';

let proc, page;
before(async () => {
  proc = await launch({ args: ['--tray'] });
  page = await connect(proc);
});
after(async () => { if (proc) await stop(proc); });

const missing = (cmd, key) => `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} missing required key ${key}`;

test('each of the nine host commands answers with its value or its error text', async () => {
  const cases = [
    ['get_shot', {}, ['err', 'Brak zrzutu.']],
    ['get_shot', undefined, ['err', 'Brak zrzutu.']],
    ['show_editor', {}, ['ok', null]],
    ['new_shot', {}, ['ok', null]],
    ['copy_png', { data: 'AAAA' }, ['err', 'The image format could not be determined']],
    ['save_image', { data: 'AAAA', ext: 'png' }, ['ok', new RegExp(`^${proc.home}/Pictures/Tesvo/tesvo-\\d{13}\\.png$`)]],
    ['temp_image', { data: 'AAAA', ext: 'webm' }, ['ok', /^\/.+\/Tesvo(-\d+)?\/tesvo-\d{13}\.webm$/]],
    // Nobody else holds the Print key on this display: the default is PrintScreen, registered at start.
    ['get_settings', {}, ['ok', { shortcut: 'PrintScreen', active: 'PrintScreen', choices: ['PrintScreen', 'Alt+Shift+S', 'Ctrl+Shift+S', 'F8'], autostart: false, snipping: false }]],
    ['set_shortcut', { shortcut: 'F8' }, ['ok', null]],
    ['set_autostart', { enabled: true, extra: 'ignored' }, ['ok', null]],
    ['set_autostart', { enabled: false }, ['ok', null]],
  ];
  for (const [cmd, args, [kind, expected]] of cases) {
    const [got, value] = await call(page, cmd, args);
    assert.equal(got, kind, `${cmd}: ${value}`);
    if (expected instanceof RegExp) assert.match(value, expected, cmd);
    else assert.deepEqual(value, expected, cmd);
  }
  // new_shot really captured: the page opened its overlay; end the cycle as the page does, once the window is up.
  await page.waitForFunction(() => !document.getElementById('snip').hidden, null, { timeout: 10000 });
  await until(() => visibleWindow(proc) !== null, 15000, 'the overlay window');
  await page.evaluate(() => endSnip(null));
});

test('drag-out files do not pile up: only the newest one is kept', async () => {
  const paths = [];
  for (const data of ['Zmlyc3Q=', 'c2Vjb25k', 'dGhpcmQ=']) {
    const [kind, path] = await call(page, 'temp_image', { data, ext: 'png' });
    assert.equal(kind, 'ok', path);
    paths.push(path);
  }
  assert.deepEqual(paths.map(p => existsSync(p)), [false, false, true]);
  assert.equal(readFileSync(paths[2], 'utf8'), 'third');
});

test('show_editor gives the hidden window its editor form and shows it', async () => {
  await page.reload();
  await page.waitForFunction(() => window.__TESVO__, null, { polling: 100 });
  assert.deepEqual(await call(page, 'show_editor', {}), ['ok', null]);
  await page.waitForFunction(() => document.visibilityState === 'visible', null, { polling: 100 });
  assert.deepEqual(await page.evaluate(() => [window.outerWidth, window.outerHeight]), [1320, 860]);
});

test('malformed and ill-typed arguments and unknown commands are rejected with texts naming them', async () => {
  const cases = [
    ['copy_png', {}, missing('copy_png', 'data')],
    ['copy_png', 'not an object', missing('copy_png', 'data')],
    ['copy_png', { data: 12 }, 'invalid args `data` for command `copy_png`: invalid type: integer `12`, expected a string'],
    ['save_image', { data: 'AAAA' }, missing('save_image', 'ext')],
    ['temp_image', { ext: 'png' }, missing('temp_image', 'data')],
    ['set_autostart', { enabled: 'true' }, 'invalid args `enabled` for command `set_autostart`: invalid type: string "true", expected a boolean'],
    ['set_shortcut', { shortcut: null }, 'invalid args `shortcut` for command `set_shortcut`: invalid type: null, expected a string'],
    // Shortened between letters: a cut inside a two-byte letter once ended the host.
    ['set_autostart', { enabled: `${'a'.repeat(39)}ąąą` }, `invalid args \`enabled\` for command \`set_autostart\`: invalid type: string "${'a'.repeat(39)}...", expected a boolean`],
    ['Get_shot', {}, 'command Get_shot not found'],
    ['get_shot2', {}, 'command get_shot2 not found'],
    ['', {}, 'command  not found'],
    ['x'.repeat(100000), {}, `command ${'x'.repeat(40)}... not found`],
    ['save_image', { data: 'AAAA', ext: 'png\ud800' }, 'malformed call: a string holds a lone UTF-16 surrogate, which is not valid Unicode text'],
  ];
  for (const [cmd, args, text] of cases) assert.deepEqual(await call(page, cmd, args), ['err', text], cmd);
  const odd = await page.evaluate(async () => {
    const out = [];
    const cyclic = {};
    cyclic.self = cyclic;
    try { await window.__TESVO__.invoke('copy_png', cyclic); } catch (e) { out.push(typeof e); }
    // A message that is no call at all, straight onto the engine's channel: ignored by the host.
    window.qt.webChannelTransport.send('{not json');
    window.qt.webChannelTransport.send(JSON.stringify({ type: 6, object: 'tesvo', method: 999, args: [] }));
    out.push(await window.__TESVO__.invoke('get_shot').catch(e => e));
    return out;
  });
  assert.deepEqual(odd, ['string', 'Brak zrzutu.']);
});

test('a 200 MB data string is answered without a crash or a hang', async () => {
  const r = await page.evaluate(async () => {
    const data = 'A'.repeat(200 * 1024 * 1024);
    const t0 = performance.now();
    const answer = await window.__TESVO__.invoke('copy_png', { data }).then(v => ['ok', v], e => ['err', e]);
    return { answer, ms: performance.now() - t0 };
  });
  assert.deepEqual(r.answer, ['err', 'The image format could not be determined']);
  assert.deepEqual(await call(page, 'get_shot', {}), ['err', 'Brak zrzutu.']);  // still answering
}, { timeout: 120000 });

// Texts the page's bridge would never write, sent straight over the engine's web channel as any script can.
function rawCalls(texts) {
  return page.evaluate(texts => new Promise((resolve, reject) => {
    const transport = window.qt.webChannelTransport;
    const before = transport.onmessage;
    const answers = new Map();
    let send = -1, reply = -1;
    const done = () => { transport.onmessage = before; resolve(texts.map((t, i) => answers.get(900000 + i))); };
    setTimeout(() => { transport.onmessage = before; reject(new Error('no answer: ' + JSON.stringify([...answers]))); }, 20000);
    transport.onmessage = event => {
      before.call(transport, event);
      const m = JSON.parse(event.data);
      if (m.type === 10 && m.id === 'raw-init') {
        const o = m.data.tesvo;
        send = o.methods.find(x => x[0] === 'send' || x[0].startsWith('send('))[1];
        reply = o.signals.find(x => x[0] === 'reply' || x[0].startsWith('reply('))[1];
        texts.forEach((text, i) => transport.send(JSON.stringify({ type: 6, object: 'tesvo', method: send, args: [900000 + i, text, true], id: 'raw-' + i })));
      } else if (m.type === 1 && m.object === 'tesvo' && m.signal === reply && m.args[0] >= 900000) {
        answers.set(m.args[0], [m.args[1] ? 'ok' : 'err', JSON.parse(m.args[2])]);
        if (answers.size === texts.length) done();
      }
    };
    transport.send(JSON.stringify({ type: 3, id: 'raw-init' }));
  }), texts);
}

test('numbers no double holds and calls of many tiny items are refused, and the host goes on', async () => {
  const digits = '9'.repeat(400);
  const tooLarge = /^malformed call: a number is too large for a double \(at byte \d+\)$/;
  const items = '{},'.repeat(3 << 20) + '{}';
  const answers = await rawCalls([
    '{"cmd":"set_autostart","args":{"enabled":1e999}}',
    '{"cmd":"set_shortcut","args":{"shortcut":-1e400}}',
    `{"cmd":"event:emit","args":{"event":"x","payload":${digits}}}`,
    `{"cmd":"save_image","args":{"data":[${items}]}}`,
    `{"cmd":"nope","args":{"data":[${items}]}}`,
  ]);
  for (const [kind, text] of answers.slice(0, 3)) {
    assert.equal(kind, 'err');
    assert.match(text, tooLarge);
  }
  assert.deepEqual(answers[3], ['err', 'call refused: it holds more than 10000 values']);
  assert.deepEqual(answers[4], ['err', 'command nope not found']);
  assert.deepEqual(await call(page, 'get_shot', {}), ['err', 'Brak zrzutu.']);
  assert.equal(proc.exited, null);
});

test('shell commands pass only when granted', async () => {
  const refused = ['window:hide', 'window:show', 'window:set_focus', 'window:close', 'app:exit', 'webview:clear_all_browsing_data',
    'shortcut:register', 'shortcut:is_registered', 'event:Listen'];
  for (const cmd of refused) {
    const [kind, text] = await call(page, cmd, {});
    assert.equal(kind, 'err', cmd);
    assert.ok(text.includes(cmd) && text.includes('not allowed'), text);
  }
  const viaInterface = await page.evaluate(() => window.__TESVO__.shortcut.isRegistered('F8').catch(e => e));
  assert.match(viaInterface, /shortcut:is_registered not allowed/);
  // Granted: answered by the shell, not refused.
  const [kind, text] = await call(page, 'app:version', {});
  assert.equal(kind, 'err');
  assert.match(text, /app:version is granted but this shell does not provide it/);
  // Without a held button nothing is dragged and no file is looked at: a missing one and an existing one that
  // is not the program's give the same answer.
  for (const path of ['/nonexistent/tesvo.png', '/etc/passwd']) {
    const drag = await page.evaluate(path => window.__TESVO__.invoke('drag:start',
      { item: [path], image: path, onEvent: new window.__TESVO__.Channel() }).catch(e => ['err', e]), path);
    assert.equal(drag, null, path);
  }
  const dragMissing = await page.evaluate(() => window.__TESVO__.drag.startDrag({ image: 'x' }).catch(e => e));
  assert.match(dragMissing, /drag:start.*item/);
});

test('event listening delivers events to handlers until unlistened', async () => {
  const r = await page.evaluate(async () => {
    const T = window.__TESVO__;
    const got = [];
    const unlisten = await T.listen('tesvo:shot', e => got.push(e.payload));
    // Events arrive in the order they were sent: once a marker sent after an event is in, so is that event.
    let marked;
    await T.listen('marker', () => marked());
    const emitThenMarker = async event => {
      const seen = new Promise(res => { marked = res; });
      await T.invoke('event:emit', { event, payload: null });
      await T.invoke('event:emit', { event: 'marker', payload: null });
      await seen;
    };
    await emitThenMarker('tesvo:shot');
    await emitThenMarker('other');
    const before = got.slice();
    await unlisten();
    await emitThenMarker('tesvo:shot');
    return { before, after: got, unlisten: typeof unlisten, channel: JSON.stringify({ c: new T.Channel() }) };
  });
  assert.deepEqual(r.before, [null]);
  assert.deepEqual(r.after, [null]);
  assert.equal(r.unlisten, 'function');
  assert.match(r.channel, /^\{"c":"__CHANNEL__:\d+"\}$/);
});

test('the bridge global is frozen and cannot be replaced', async () => {
  const r = await page.evaluate(() => {
    const T = window.__TESVO__;
    try { window.__TESVO__ = {}; } catch { /* strict setters may throw */ }
    return { same: window.__TESVO__ === T, frozen: Object.isFrozen(T), keys: Object.keys(T).sort(), system: T.system };
  });
  assert.deepEqual(r, { same: true, frozen: true, keys: ['Channel', 'drag', 'invoke', 'listen', 'shortcut', 'system'], system: 'linux' });
});
