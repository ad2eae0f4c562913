// The editor's image export (sizes, download, clipboard, the host's commands, drag-out) and its settings pop-up.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { start, open, bridgeScript } from './harness.mjs';
import { png, until, tile } from './editor-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

// Width and height from a PNG or JPEG file's header.
function size(buf) {
  if (buf[0] === 0x89) return [buf.readUInt32BE(16), buf.readUInt32BE(20)];
  for (let i = 2; i < buf.length;) {
    const marker = buf[i + 1], len = buf.readUInt16BE(i + 2);
    if (marker >= 0xC0 && marker <= 0xC2) return [buf.readUInt16BE(i + 7), buf.readUInt16BE(i + 5)];
    i += 2 + len;
  }
  return null;
}
const kind = buf => buf[0] === 0x89 ? 'png' : buf[0] === 0xFF ? 'jpg' : '?';

async function downloaded(page, click) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click(click)]);
  return { name: d.suggestedFilename(), bytes: readFileSync(await d.path()) };
}

test('export sizes follow the scale and stop at 8192 on the longer side', async () => {
  const page = await open(env);
  const cases = [['Sam screen', 1, [1600, 1000]], ['Sam screen', 2, [3200, 2000]], ['Story', 4, [4320, 7680]],
    ['App Store', 4, [3780, 8192]], ['Monitor', 4, [6400, 4400]]];
  for (const [name, scale, want] of cases) {
    await tile(page, name);
    const got = await page.evaluate(async scale => {
      state.scale = scale;
      const img = await loadImage(await exportUrl('png'));
      return [img.naturalWidth, img.naturalHeight];
    }, scale);
    assert.deepEqual(got, want, `${name} at ${scale}x`);
  }
  await page.context().close();
});

test('without a host, "Zapisz" downloads tesvo.png or tesvo.jpg and "Kopiuj" puts a PNG on the web clipboard', async () => {
  const page = await open(env);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.base });
  let d = await downloaded(page, '#save');
  assert.deepEqual([d.name, kind(d.bytes), size(d.bytes)], ['tesvo.png', 'png', [3200, 2000]]);
  assert.equal(await page.textContent('#status'), 'Pobrane.');
  await page.click('#format button:text-is("JPG")');
  await page.click('#scale button:text-is("1x")');
  d = await downloaded(page, '#save');
  assert.deepEqual([d.name, kind(d.bytes), size(d.bytes)], ['tesvo.jpg', 'jpg', [1600, 1000]]);
  await page.click('#copy');
  await until(page, () => $('status').textContent === 'Skopiowane. Wklej, gdzie chcesz.');
  const clip = await page.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    const blob = await item.getType('image/png');
    const bm = await createImageBitmap(blob);
    return [item.types, bm.width, bm.height];
  });
  assert.deepEqual(clip, [['image/png'], 1600, 1000]);
  await page.click('#drag');
  assert.equal(await page.textContent('#status'), 'Przeciąganie działa w apce na Windows.');
  await page.context().close();
});

test('a refused web clipboard becomes a status line and the editor goes on', async () => {
  const page = await open(env, { init: `navigator.clipboard.write = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));` });
  await page.click('#copy');
  await until(page, () => $('status').textContent.startsWith('Nie udało się skopiować: '));
  assert.equal(await page.textContent('#status'), 'Nie udało się skopiować: Write permission denied.');
  await page.context().close();
});

test('a graphic that cannot be encoded is a Polish line from its first word, for copy and save', async () => {
  // The engine answers an encoding it cannot make with an empty URL; it encodes the PNG where no worker can.
  const page = await open(env, { init: bridgeScript() + "HTMLCanvasElement.prototype.toDataURL = () => 'data:,'; window.Worker = undefined;" });
  for (const [button, line] of [['#copy', 'Nie udało się skopiować: Nie udało się zakodować grafiki.'],
    ['#save', 'Nie udało się zapisać: Nie udało się zakodować grafiki.']]) {
    await page.evaluate(() => { $('status').textContent = ''; });
    await page.click(button);
    await until(page, () => $('status').textContent);
    assert.equal(await page.textContent('#status'), line, button);
  }
  assert.deepEqual(await page.evaluate(() => window.__bridge.calls.filter(c => c.cmd !== 'get_settings')), []);
  await page.context().close();
});

test('with the host, export goes through its commands with the exact arguments', async () => {
  const page = await open(env, { init: bridgeScript({ save_image: 'C:\\Users\\a\\Pictures\\Tesvo\\tesvo-1.jpg', temp_image: '/tmp/Tesvo/tesvo-2.jpg' }) });
  await page.click('#format button:text-is("JPG")');
  await page.click('#copy');
  await until(page, () => $('status').textContent === 'Skopiowane. Wklej, gdzie chcesz.');
  await page.click('#save');
  await until(page, () => $('status').textContent.startsWith('Zapisane: '));
  assert.equal(await page.textContent('#status'), 'Zapisane: C:\\Users\\a\\Pictures\\Tesvo\\tesvo-1.jpg');
  await page.click('#drag', { button: 'right' });
  // The drag starts while the button is held.
  await page.hover('#drag');
  await page.mouse.down();
  await until(page, () => window.__bridge.calls.some(c => c.cmd === 'drag:start'));
  await page.mouse.up();
  const calls = await page.evaluate(() => window.__bridge.calls);
  const byCmd = Object.fromEntries(calls.map(c => [c.cmd, c.args]));
  assert.deepEqual(calls.map(c => c.cmd), ['get_settings', 'copy_png', 'save_image', 'temp_image', 'drag:start']);
  assert.deepEqual(Object.keys(byCmd.copy_png), ['data']);
  assert.equal(kind(Buffer.from(byCmd.copy_png.data, 'base64')), 'png', 'the clipboard always gets a PNG');
  assert.equal(byCmd.save_image.ext, 'jpg');
  assert.equal(kind(Buffer.from(byCmd.save_image.data, 'base64')), 'jpg');
  assert.equal(byCmd.temp_image.ext, 'jpg');
  assert.deepEqual(byCmd['drag:start'].item, ['/tmp/Tesvo/tesvo-2.jpg']);
  assert.equal(byCmd['drag:start'].image, '/tmp/Tesvo/tesvo-2.jpg');
  assert.match(byCmd['drag:start'].onEvent, /^__CHANNEL__:/);
  await page.context().close();
});

test('drag-out: the file of an unchanged graphic is made once, ahead of the press, and anew after any change', async () => {
  const page = await open(env, { init: bridgeScript({ temp_image: '/tmp/Tesvo/tesvo-0.png' }) });
  const count = cmd => page.evaluate(c => window.__bridge.calls.filter(x => x.cmd === c).length, cmd);
  const lastDrag = () => page.evaluate(() => window.__bridge.calls.filter(c => c.cmd === 'drag:start').pop().args.item[0]);
  const press = async () => {
    const before = await count('drag:start');
    await page.hover('#drag');
    await page.mouse.down();
    await until(page, n => window.__bridge.calls.filter(c => c.cmd === 'drag:start').length > n, before);
    await page.mouse.up();
  };
  // Reaching the button is enough to have the file made.
  await page.hover('#drag');
  await until(page, () => window.__bridge.calls.some(c => c.cmd === 'temp_image'));
  await press();
  await press();
  assert.deepEqual([await count('temp_image'), await count('drag:start'), await lastDrag()], [1, 2, '/tmp/Tesvo/tesvo-0.png']);
  const changes = [
    ['a background', () => page.click('#swatches button >> nth=4')],
    ['the export scale', () => page.click('#scale button:text-is("4x")')],
    ['the format', () => page.click('#format button:text-is("JPG")')],
    ['a new note', async () => { await page.click('#tools [data-tool="arrow"]'); const b = await page.locator('#canvas').boundingBox(); await page.mouse.click(b.x + 50, b.y + 50); }],
    ['a screenshot', async () => { await page.evaluate(async b64 => putShot(await loadImage('data:image/png;base64,' + b64)), (await png(page)).toString('base64')); }],
    ['an undo', () => page.click('#undo')],
  ];
  for (const [i, [what, change]] of changes.entries()) {
    await page.evaluate(n => { window.__bridge.replies.temp_image = `/tmp/Tesvo/tesvo-${n}.png`; }, i + 1);
    await change();
    await press();
    assert.deepEqual([await count('temp_image'), await lastDrag()], [i + 2, `/tmp/Tesvo/tesvo-${i + 1}.png`], `after ${what}`);
  }
  await page.context().close();
});

test('a drag-out press released before the file is there is no error, and the next press drags it', async () => {
  const page = await open(env, { init: bridgeScript({ temp_image: '/tmp/Tesvo/tesvo-1.png' }, { temp_image: 600 }) });
  await page.hover('#drag');
  await page.mouse.down();
  await page.mouse.up();
  await until(page, () => window.__bridge.answered.includes('temp_image'));
  // A drag or an error would follow the file's answer within a task or two.
  await page.waitForTimeout(200);
  const after = await page.evaluate(() => [window.__bridge.calls.map(c => c.cmd), $('status').textContent]);
  assert.deepEqual(after, [['get_settings', 'temp_image'], '']);
  await page.mouse.down();
  await until(page, () => window.__bridge.calls.some(c => c.cmd === 'drag:start'));
  await page.mouse.up();
  assert.deepEqual(await page.evaluate(() => window.__bridge.calls.map(c => c.cmd)), ['get_settings', 'temp_image', 'drag:start']);
  await page.context().close();
});

test('host rejections keep the host text behind each action prefix', async () => {
  const page = await open(env, { init: bridgeScript({ copy_png: { reject: 'Invalid padding' }, save_image: { reject: 'unknown path' }, temp_image: { reject: 'Brak miejsca' } }) });
  for (const [button, text] of [['#copy', 'Nie udało się skopiować: Invalid padding'], ['#save', 'Nie udało się zapisać: unknown path'], ['#drag', 'Nie udało się przeciągnąć: Brak miejsca']]) {
    await page.click(button);
    await until(page, t => $('status').textContent === t, text);
  }
  await page.context().close();
});

test('an export made while the device renders are still loading waits for them: it equals a later one', async () => {
  const slow = async route => { await new Promise(r => setTimeout(r, 800)); await route.continue(); };
  const page = await open(env, { routes: { 'devices/*.webp': slow, 'scenes/*.webp': slow } });
  await page.evaluate(() => { state.scale = 1; Object.assign(state.s, { device: 'iphone', count: 3, scene: 'biurko', tilt: 30 }); });
  // The export paints in steps (devices, then bands): what shows that it painted again once the pictures it
  // asked for had come is its one wait for them.
  const early = await page.evaluate(async () => {
    const wait = window.spritesReady;
    window.waits = 0;
    window.spritesReady = (...args) => { window.waits++; return wait(...args); };
    const pending = Object.values(sprites).filter(i => !i.complete).length;
    const url = await exportUrl('png');
    return { pending, url, waits: window.waits };
  });
  assert.equal(early.pending, 0, 'nothing was requested before the export');
  assert.equal(early.waits, 1, 'waited once for the pictures it asked for');
  const late = await page.evaluate(async () => { window.waits = 0; return { url: await exportUrl('png'), waits: window.waits }; });
  assert.equal(early.url, late.url, 'the early export lacks a picture');
  assert.equal(late.waits, 0, 'with every picture there, the export does not wait');
  // And the pictures matter: with the renders refused the export differs.
  const bare = await open(env, { routes: { 'devices/*.webp': route => route.abort(), 'scenes/*.webp': slow } });
  const without = await bare.evaluate(async () => {
    state.scale = 1; Object.assign(state.s, { device: 'iphone', count: 3, scene: 'biurko', tilt: 30 });
    return exportUrl('png');
  });
  assert.notEqual(without, late.url);
  assert.ok(bare.errors.length > 0);
  await page.context().close();
  await bare.context().close();
});

const SNIPPING = 'PrintScreen przejmuje Windows. Wybierz inny skrót albo wyłącz to w Ustawienia → Ułatwienia dostępu → Klawiatura.';
const settings = (active, snipping, shortcut = 'PrintScreen') => ({ shortcut, active, choices: ['PrintScreen', 'Alt+Shift+S', 'Ctrl+Shift+S', 'F8'], autostart: true, snipping });

test('the start-up line and the settings pop-up name the active shortcut', async () => {
  const cases = [
    [settings('', false), 'Skrót zajęty: wybierz inny w ustawieniach.', 'Skrót jest zajęty przez inny program. Wybierz inny.'],
    [settings('PrintScreen', true), SNIPPING, SNIPPING],
    [settings('PrintScreen', false), 'Skrót do screena: PrintScreen', 'Działa: PrintScreen'],
    [settings('Alt+Shift+S', true, 'F8'), 'Skrót do screena: Alt+Shift+S', 'Działa: Alt+Shift+S'],
  ];
  for (const [hs, startLine, popLine] of cases) {
    const page = await open(env, { init: bridgeScript({ get_settings: hs }) });
    await until(page, t => $('status').textContent === t, startLine);
    await page.click('#setBtn');
    await until(page, t => $('setStatus').textContent === t, popLine);
    assert.equal(await page.inputValue('#shortcut'), hs.shortcut);
    assert.deepEqual(await page.$$eval('#shortcut option', os => os.map(o => o.value)), hs.choices);
    assert.equal(await page.isChecked('#autostart'), true);
    await page.context().close();
  }
});

test('a host on another system than Windows gets texts that are true there', async () => {
  const held = 'PrintScreen trzyma inny program. Wybierz inny skrót albo zwolnij ten klawisz w tamtym programie.';
  for (const [system, label, line] of [['linux', 'Uruchamiaj przy starcie systemu', held], ['windows', 'Uruchamiaj z Windowsem', SNIPPING]]) {
    const page = await open(env, { init: bridgeScript({ get_settings: settings('PrintScreen', true) }, {}, { system }) });
    await until(page, t => $('status').textContent === t, line);
    await page.click('#setBtn');
    await until(page, t => $('setStatus').textContent === t, line);
    assert.equal(await page.textContent('#settings label.check'), ' ' + label, system);
    await page.context().close();
  }
});

test('changing the shortcut or autostart reports the host answer; a refused autostart flips back', async () => {
  const page = await open(env, { init: bridgeScript({ get_settings: settings('PrintScreen', true), set_autostart: { reject: 'Nie udało się zmienić autostartu.' } }) });
  await page.click('#setBtn');
  await until(page, () => $('shortcut').options.length === 4);
  await page.selectOption('#shortcut', 'F8');
  await until(page, () => $('setStatus').textContent === 'Działa: F8');
  await page.evaluate(hs => {
    window.__bridge.replies.get_settings = hs;
    window.__bridge.replies.set_shortcut = { reject: 'Skrót Ctrl+Shift+S jest zajęty przez inny program.' };
  }, settings('F8', true, 'F8'));
  await page.selectOption('#shortcut', 'Ctrl+Shift+S');
  await until(page, () => $('setStatus').textContent === 'Skrót Ctrl+Shift+S jest zajęty przez inny program.');
  // The host went back to the saved shortcut, F8: the list shows it, not the refused choice.
  await until(page, () => $('shortcut').value === 'F8');
  assert.equal(await page.textContent('#setStatus'), 'Skrót Ctrl+Shift+S jest zajęty przez inny program.');
  await page.click('#autostart');
  await until(page, () => $('setStatus').textContent === 'Nie udało się zmienić autostartu.');
  assert.equal(await page.isChecked('#autostart'), true);
  const calls = await page.evaluate(() => window.__bridge.calls.filter(c => c.cmd.startsWith('set_')));
  assert.deepEqual(calls, [{ cmd: 'set_shortcut', args: { shortcut: 'F8' } }, { cmd: 'set_shortcut', args: { shortcut: 'Ctrl+Shift+S' } }, { cmd: 'set_autostart', args: { enabled: false } }]);
  await page.context().close();
});

test('without a host the autostart box flips back at every click', async () => {
  const page = await open(env);
  await page.click('#setBtn');
  await page.click('#autostart');
  assert.equal(await page.isChecked('#autostart'), false);
  assert.equal(await page.textContent('#setStatus'), 'Ustawienia działają w apce na Windows.');
  await page.context().close();
});
