// The editor's frame as the user sees it: the preview fits its area, the status line never moves the export
// buttons, and the tool dock says what each tool is.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, open } from './harness.mjs';
import { tile, settle } from './editor-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

const box = el => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };

test('the preview is scaled down to fit its area with its aspect kept, tall and wide alike', async () => {
  // The program's window, its minimum size, and a short wide one.
  for (const viewport of [{ width: 1320, height: 860 }, { width: 1040, height: 700 }, { width: 1600, height: 700 }]) {
    const page = await open(env, { viewport });
    for (const name of ['Story', 'App Store', 'Post IG', 'Sam screen', 'Miniatura YT', 'Monitor']) {
      await tile(page, name);
      await settle(page);
      const { area, shown, size, dock } = await page.evaluate(() => ({
        area: (r => ({ x: r.x, y: r.y, w: r.width, h: r.height }))($('canvas').parentElement.getBoundingClientRect()),
        shown: (r => ({ x: r.x, y: r.y, w: r.width, h: r.height }))($('canvas').getBoundingClientRect()),
        dock: (r => ({ y: r.y }))(document.querySelector('.dock').getBoundingClientRect()),
        size: [$('canvas').width, $('canvas').height],
      }));
      const at = `${name} in ${viewport.width}x${viewport.height}`;
      assert.ok(shown.x >= area.x - 0.5 && shown.y >= area.y - 0.5, `${at}: starts inside its area`);
      assert.ok(shown.x + shown.w <= area.x + area.w + 0.5 && shown.y + shown.h <= area.y + area.h + 0.5, `${at}: ends inside its area`);
      assert.ok(shown.y + shown.h <= dock.y, `${at}: clear of the tool dock`);
      assert.ok(Math.abs(shown.w / shown.h - size[0] / size[1]) < 0.01 * size[0] / size[1], `${at}: aspect kept`);
      assert.ok(shown.w <= size[0] + 0.5, `${at}: never scaled up`);
      // Fit, not just inside: one side meets the area, and the canvas stands in its middle.
      assert.ok(Math.abs(shown.w - area.w) < 1 || Math.abs(shown.h - area.h) < 1 || Math.abs(shown.w - size[0]) < 1, `${at}: fills its area`);
      assert.ok(Math.abs(shown.x + shown.w / 2 - (area.x + area.w / 2)) < 1 && Math.abs(shown.y + shown.h / 2 - (area.y + area.h / 2)) < 1, `${at}: centred`);
    }
    await page.context().close();
  }
});

test('no status text moves the export buttons; a long one is shortened in the middle with the whole in its tooltip', async () => {
  const page = await open(env);
  const buttons = () => page.evaluate(() => ['scale', 'format', 'copy', 'save', 'video', 'drag', 'status']
    .map(id => (r => [id, r.x, r.y, r.width, r.height])($(id).getBoundingClientRect())));
  const empty = await buttons();
  const path = 'Zapisane: /home/użytkownik/Obrazy/Bardzo długi folder z projektami klienta/Tesvo/tesvo-1766150000000.png';
  const texts = ['Skopiowane. Wklej, gdzie chcesz.', path, 'Nie udało się zapisać: pierwsza linia\ndruga linia\ntrzecia\nczwarta\npiąta',
    'Nie udało się skopiować: ' + 'x'.repeat(400), ''];
  for (const text of texts) {
    await page.evaluate(t => status(t), text);
    await settle(page);
    assert.deepEqual(await buttons(), empty, JSON.stringify(text));
    const line = await page.evaluate(() => ({
      text: $('status').textContent, title: $('status').title, shown: $('status').dataset.shown,
      overflows: $('status').scrollHeight > $('status').clientHeight,
    }));
    assert.equal(line.text, text, 'the whole text stays in the document');
    assert.equal(line.title, text, 'and in the tooltip');
    assert.equal(line.overflows, false, `${JSON.stringify(text)} fits its line`);
  }
  await page.evaluate(t => status(t), path);
  const shown = await page.evaluate(() => $('status').dataset.shown);
  assert.ok(shown && shown.includes('…'), 'the long path is shortened');
  assert.ok(shown.startsWith('Zapisane: /home/') && shown.endsWith('/tesvo-1766150000000.png'), shown);
  assert.match(shown, /\/…\//, 'cut between folders');
  // A short text after a long one is shown whole again.
  await page.evaluate(() => status('Pobrane.'));
  assert.equal(await page.evaluate(() => $('status').dataset.shown), undefined);
  assert.equal(await page.evaluate(() => $('status').innerText), 'Pobrane.');
  await page.context().close();
});

test('each tool button says what its tool does', async () => {
  const page = await open(env);
  const labels = await page.$$eval('#tools button', bs => bs.map(b => [b.dataset.tool, b.title, b.getAttribute('aria-label')]));
  const want = [['cursor', 'Wskaźnik: przesuwaj i usuwaj (Delete)'], ['arrow', 'Strzałka'], ['box', 'Ramka'], ['marker', 'Zakreślacz'],
    ['text', 'Tekst'], ['blur', 'Zamaż hasła i dane'], ['num', 'Numerki kroków'], ['zoom', 'Lupa']];
  assert.deepEqual(labels, want.map(([id, text]) => [id, text, text]));
  await page.context().close();
});
