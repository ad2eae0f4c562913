// Background removal of a picture layer: the network's input and the mask made from its answer (with a stand-in
// runtime whose answers the test chooses), the real runtime on the model in vendor/, and every failure path.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openThumbs, look, selectedOf, useTool, choosePhoto, pngOf } from './thumbs-kit.mjs';

let env;
before(async () => { env = await start(); });
after(() => env.close());

// A runtime of the test's own, served in place of vendor/ort.wasm.min.js (also when the page loads it again):
// it keeps every input it is given and answers as `fakeNet` says.
const FAKE_RUNTIME = `window.fakeNet = window.fakeNet || { answer: 'ramp', fail: null, creates: 0, inputs: [], hold: null };
window.ort = {
  env: { wasm: {} },
  Tensor: class { constructor(type, data, dims) { Object.assign(this, { type, data, dims }); } },
  InferenceSession: { async create() {
    fakeNet.creates++;
    if (fakeNet.fail) throw new Error(fakeNet.fail);
    return {
      inputNames: ['wejscie'], outputNames: ['mapa', 'boczna'],
      async run(feeds) {
        fakeNet.inputs.push(feeds.wejscie);
        if (fakeNet.hold) await fakeNet.hold;
        const data = new Float32Array(320 * 320);
        for (let i = 0; i < data.length; i++) data[i] = fakeNet.answer === 'ramp' ? 0.2 + 0.4 * (i % 320) / 319 : 0.5;
        return { mapa: { data }, boczna: { data: new Float32Array(1) } };
      },
    };
  } },
};`;
const fakeRoutes = { 'vendor/ort.wasm.min.js*': route => route.fulfill({ contentType: 'text/javascript', body: FAKE_RUNTIME }) };

const cutAndWait = async page => {
  await page.evaluate(() => { $('tStatus').textContent = ''; });
  await useTool(page, 'cut');
  await page.waitForFunction(() => $('tStatus').textContent && $('tBusy').hidden, null, { timeout: 60000 });
};
const layerPixels = (page, points) => page.evaluate(points => {
  const l = thumbsProbe.doc.layers.find(x => x.id === thumbsProbe.ui.sel);
  const ctx = l.canvas.getContext('2d');
  return points.map(([fx, fy]) => [...ctx.getImageData(Math.min(l.canvas.width - 1, Math.floor(fx * l.canvas.width)), Math.floor(fy * l.canvas.height), 1, 1).data]);
}, points);

test('the network gets the picture squeezed to 320 in red, green and blue planes scaled by its brightest value', async () => {
  const page = await openThumbs(env, { routes: fakeRoutes });
  // Left half one colour, right half another; 150 is the brightest channel value anywhere.
  await choosePhoto(page, await pngOf(page, 640, 160, `ctx.fillStyle = 'rgb(150,60,30)'; ctx.fillRect(0, 0, w / 2, h);
    ctx.fillStyle = 'rgb(0,90,120)'; ctx.fillRect(w / 2, 0, w / 2, h);`));
  await cutAndWait(page);
  const input = await page.evaluate(() => {
    const t = fakeNet.inputs[0], plane = 320 * 320, at = (c, row, col) => t.data[c * plane + row * 320 + col];
    return { type: t.type, dims: t.dims, length: t.data.length, left: [0, 1, 2].map(c => at(c, 100, 10)), right: [0, 1, 2].map(c => at(c, 319, 309)) };
  });
  assert.deepEqual([input.type, input.dims, input.length], ['float32', [1, 3, 320, 320], 3 * 320 * 320]);
  const mean = [0.485, 0.456, 0.406], sd = [0.229, 0.224, 0.225];
  const expect = rgb => rgb.map((v, c) => (v / 150 - mean[c]) / sd[c]);
  [[input.left, expect([150, 60, 30])], [input.right, expect([0, 90, 120])]].forEach(([got, want]) =>
    got.forEach((v, c) => assert.ok(Math.abs(v - want[c]) < 0.02, `channel ${c}: ${v} against ${want[c]}`)));
  await page.context().close();
});

test('the mask is stretched from the lowest to the highest answer and laid back over the whole wide picture', async () => {
  const page = await openThumbs(env, { routes: fakeRoutes });
  // A transparent band at the top must stay transparent whatever the mask says.
  await choosePhoto(page, await pngOf(page, 800, 200, `ctx.fillStyle = '#3a6cff'; ctx.fillRect(0, 50, w, h - 50);`), 'Zdjęcie.png');
  const before = await look(page);
  await cutAndWait(page);
  const v = await look(page);
  assert.match(v.status, /^Gotowe\. Cofnij \(Ctrl\+Z\), jeśli wyszło źle\./);
  assert.equal(selectedOf(v).name, 'Zdjęcie (bez tła)');
  assert.deepEqual(selectedOf(v).canvas, selectedOf(before).canvas, 'the layer keeps its size');
  assert.equal(v.past, before.past + 1, 'one undo step');
  // The answer rises from left to right: alpha follows it across the picture's whole width.
  const px = await layerPixels(page, [[0.01, 0.5], [0.25, 0.5], [0.5, 0.5], [0.75, 0.5], [0.99, 0.5], [0.5, 0.1]]);
  [0.01, 0.25, 0.5, 0.75, 0.99].forEach((f, i) => assert.ok(Math.abs(px[i][3] - 255 * f) < 12, `alpha at ${f}: ${px[i][3]}`));
  assert.deepEqual(px[2].slice(0, 3), [0x3a, 0x6c, 0xff], 'colours are kept');
  assert.equal(px[5][3], 0, 'a transparent part stays transparent');
  // A second cut keeps the name's ending once.
  await cutAndWait(page);
  assert.equal(selectedOf(await look(page)).name, 'Zdjęcie (bez tła)');
  // Undo twice: the first picture and name come back whole.
  await page.click('#tUndo');
  await page.click('#tUndo');
  const undone = await look(page);
  assert.equal(selectedOf(undone).name, 'Zdjęcie');
  assert.equal((await layerPixels(page, [[0.01, 0.5]]))[0][3], 255);
  await page.context().close();
});

test('a network that answers the same everywhere leaves the picture transparent, and undo brings it back', async () => {
  const page = await openThumbs(env, { routes: fakeRoutes });
  await page.evaluate(() => { fakeNet.answer = 'same'; });
  await choosePhoto(page, await pngOf(page, 100, 100, `ctx.fillStyle = '#2fbf71'; ctx.fillRect(0, 0, w, h);`));
  await cutAndWait(page);
  assert.deepEqual((await layerPixels(page, [[0.5, 0.5], [0, 0]])).map(p => p[3]), [0, 0]);
  await page.click('#tUndo');
  assert.deepEqual((await layerPixels(page, [[0.5, 0.5]]))[0], [0x2f, 0xbf, 0x71, 255]);
  await page.context().close();
});

test('refusals and failures: a clear line, no banner left, the layer and the history as they were, and a new try', async () => {
  const page = await openThumbs(env, { routes: fakeRoutes });
  // The first preset's layers: a background and texts, none of them a picture.
  for (const type of ['bg', 'text']) {
    await page.evaluate(type => { thumbsProbe.ui.sel = thumbsProbe.doc.layers.find(l => l.type === type).id; }, type);
    const before = await look(page);
    await cutAndWait(page);
    const v = await look(page);
    assert.deepEqual([v.status, v.past], ['Zaznacz warstwę ze zdjęciem.', before.past], type);
    assert.equal(await page.evaluate(() => fakeNet.creates), 0);
  }
  await choosePhoto(page, await pngOf(page, 120, 80, `ctx.fillStyle = '#ff5fa2'; ctx.fillRect(0, 0, w, h);`));
  const before = await look(page);
  await page.evaluate(() => { fakeNet.fail = 'model się nie wczytał'; });
  await cutAndWait(page);
  let v = await look(page);
  assert.equal(v.status, 'Nie udało się wyciąć tła: model się nie wczytał');
  assert.deepEqual([v.past, selectedOf(v).name], [before.past, 'foto']);
  // The next attempt makes the session again (the runtime is loaded anew first) and succeeds.
  await page.evaluate(() => { fakeNet.fail = null; });
  await cutAndWait(page);
  v = await look(page);
  assert.match(v.status, /^Gotowe\./);
  assert.equal(await page.evaluate(() => fakeNet.creates), 2);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('while a cut runs the editor answers, a second cut is refused, and a layer deleted meanwhile is left alone', async () => {
  const page = await openThumbs(env, { routes: fakeRoutes });
  await choosePhoto(page, await pngOf(page, 120, 80, `ctx.fillStyle = '#ff8a2a'; ctx.fillRect(0, 0, w, h);`));
  await page.evaluate(() => { fakeNet.hold = new Promise(r => { fakeNet.release = r; }); });
  await useTool(page, 'cut');
  await page.waitForFunction(() => fakeNet.inputs.length === 1);
  assert.equal(await page.evaluate(() => [$('tBusy').hidden, $('tBusy').textContent].join('|')), 'false|Wycinam tło…');
  await useTool(page, 'cut');
  assert.equal((await look(page)).status, 'Poczekaj: tło tej warstwy jeszcze się wycina.');
  // Another picture meanwhile: the refusal names the layer being cut.
  await choosePhoto(page, await pngOf(page, 60, 40, `ctx.fillStyle = '#3a6cff'; ctx.fillRect(0, 0, w, h);`), 'drugie.png');
  await useTool(page, 'cut');
  assert.equal((await look(page)).status, 'Poczekaj: jeszcze wycinam tło warstwy „foto”.');
  assert.equal(await page.evaluate(() => fakeNet.inputs.length), 1);
  await page.locator('#tLayers .name', { hasText: 'foto' }).click();
  // The layer goes while the network still works: its result has nowhere to go.
  await page.keyboard.press('Delete');
  const deleted = await look(page);
  assert.equal(deleted.layers.some(l => l.name === 'foto'), false);
  await page.evaluate(() => fakeNet.release());
  await page.waitForFunction(() => $('tBusy').hidden);
  const v = await look(page);
  assert.equal(v.status, 'Nie udało się wyciąć tła: warstwa zniknęła, zanim skończyłem');
  assert.equal(v.past, deleted.past, 'no undo step for a result that was dropped');
  await page.context().close();
});

test('the real runtime cuts with the model in vendor/, says once that a stand-in model is no real cut, and tries again after a missing file', async () => {
  const page = await openThumbs(env, { routes: { 'vendor/u2netp.onnx': route => route.fulfill({ status: 404, body: '' }) } });
  await choosePhoto(page, await pngOf(page, 300, 200, `ctx.fillStyle = '#fff'; ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = '#c8321b'; ctx.beginPath(); ctx.arc(w / 2, h / 2, 60, 0, 7); ctx.fill();`));
  await cutAndWait(page);
  assert.equal((await look(page)).status, 'Nie udało się wyciąć tła: brak pliku vendor/u2netp.onnx (404)');
  await page.unroute(env.base + 'vendor/u2netp.onnx');
  const standIn = await page.evaluate(async () => {
    const bytes = new Uint8Array(await (await fetch('vendor/u2netp.onnx')).arrayBuffer());
    return String.fromCharCode.apply(null, bytes.subarray(bytes.length - 4096)).includes('tesvo.stand_in');
  });
  await cutAndWait(page);
  const first = await look(page);
  assert.match(first.status, /^Gotowe\. Cofnij \(Ctrl\+Z\), jeśli wyszło źle\./);
  // Said in the user's words: what the file is for, not where it lies.
  assert.equal(first.status.includes('Uwaga: plik modelu do wycinania tła to zastępczy model bez wyuczonych wag'), standIn);
  assert.doesNotMatch(first.status, /vendor|onnx/);
  const alphas = (await layerPixels(page, [[0.02, 0.02], [0.5, 0.5], [0.98, 0.98], [0.3, 0.6]])).map(p => p[3]);
  assert.ok(Math.max(...alphas) <= 255 && Math.min(...alphas) >= 0);
  await cutAndWait(page);
  assert.equal((await look(page)).status, 'Gotowe. Cofnij (Ctrl+Z), jeśli wyszło źle.', 'the stand-in is named once');
  assert.deepEqual(page.errors.filter(e => !/404/.test(e)), []);
  await page.context().close();
});
