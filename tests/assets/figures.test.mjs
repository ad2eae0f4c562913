// The picture measures on small pictures made here, so that each one is known to see what it should, and the
// committed figures of the renders.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import { grain, bezelStrip, frameWidths, glassSides, alphaFigures, committedFigures, measure, pictureKey, renders } from './figures.mjs';

// A seeded Gaussian, so the fixtures are the same on every run.
function gauss(seed) {
  let s = seed >>> 0;
  const u = () => ((s = (s * 1664525 + 1013904223) >>> 0) + 0.5) / 4294967296;
  return () => Math.sqrt(-2 * Math.log(u())) * Math.cos(2 * Math.PI * u());
}

function picture(w, h, paint) {
  const lum = new Float32Array(w * h), alpha = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const [l, a] = paint(x, y);
      lum[y * w + x] = l;
      alpha[y * w + x] = a;
    }
  }
  return { width: w, height: h, lum, alpha };
}

// 240 x 240: a clear border of 10 px, a screen hole at 90..150 square, a soft shading ramp and a hard step at x = 60.
const QUAD = [[90, 90], [150, 90], [150, 150], [90, 150]];
const inHole = (x, y) => x >= 90 && x < 150 && y >= 90 && y < 150;
const body = (x, y) => (x < 10 || y < 10 || x >= 230 || y >= 230 || inHole(x, y) ? 0 : 255);
const base = (x, y) => 40 + 0.4 * y + (x >= 60 ? 60 : 0);

test('grain: clean shading and edges count nothing, noise on the flat material counts at its strength', () => {
  const rows = [
    ['clean ramp, step, silhouette and screen hole', () => 0, 0, 0.05],
    ['3-level noise everywhere', n => 3 * n, 2.2, 3.3],
    ['noise only along the step, the silhouette and inside the hole', (n, x, y) =>
      Math.abs(x - 60) < 3 || x < 14 || inHole(x, y) ? 12 * n : 0, 0, 0.05],
  ];
  for (const [what, noise, lo, hi] of rows) {
    const g = gauss(3);
    const img = picture(240, 240, (x, y) => [base(x, y) + noise(g(), x, y), body(x, y)]);
    const { rms, pixels } = grain(img, QUAD);
    assert.ok(pixels > 20000, `${what}: ${pixels} flat pixels`);
    assert.ok(rms >= lo && rms <= hi, `${what}: ${rms.toFixed(2)} outside ${lo}..${hi}`);
  }
});

test('bezel strip: an even strip passes, a row of reflected keycaps does not, nor does grain alone', () => {
  // The screen quad 20..220 across, 20..150 down; the strip below it is 150 + 130 x 16.6 / 192.2 = 161 px down.
  const quad = [[20, 20], [220, 20], [220, 150], [20, 150]];
  const rows = [
    ['even', () => 18, 0, 0.2],
    ['faint grain', (x, y, g) => 18 + g(), 0, 0.6],
    ['keycaps every 28 px', x => 18 + (x % 28 < 22 ? 8 : 0), 2, 99],
  ];
  for (const [what, tone, lo, hi] of rows) {
    const g = gauss(5);
    const img = picture(240, 200, (x, y) => [y > 150 && y < 165 ? tone(x, y, g) : 200, 255]);
    const { columns } = bezelStrip(img, quad);
    assert.ok(columns >= lo && columns <= hi, `${what}: ${columns.toFixed(2)} outside ${lo}..${hi}`);
  }
});

test('frame widths: silhouette with sub-pixel cover, dark border up to the lit frame, on both sides', () => {
  // Opaque from 40 to 159 with half cover at 39 and 160; screen 62..138; dark glass 8 px beside the screen.
  const img = picture(200, 200, x => {
    const a = x === 39 || x === 160 ? 128 : x >= 40 && x < 160 ? 255 : 0;
    return [(x >= 54 && x < 62) || (x >= 138 && x < 146) ? 8 : 150, a];
  });
  const { left, right } = frameWidths(img, [[62, 20], [138, 20], [138, 180], [62, 180]]);
  for (const [side, f] of [['left', left], ['right', right]]) {
    assert.ok(Math.abs(f.outer - 22.5) < 0.05, `${side} outer ${f.outer}`);
    assert.ok(Math.abs(f.dark - 8) < 0.5, `${side} dark ${f.dark}`);
  }
});

test('glass beside the screen: the tone just outside each side edge, lit frame and clear pixels left out', () => {
  // Screen 62..138; glass 8 px on each side, then the frame; the glass's left half-height band mirrors a light.
  const rows = [
    ['dark glass', () => 20, [19, 21], [19, 21]],
    ['a light mirrored on the left glass', (x, y) => (x < 62 && y >= 60 && y < 100 ? 120 : 20), [68, 72], [19, 21]],
    // A glint a few rows tall counts by its share of the rows: it does not pass for a mirrored light.
    ['a glint across the right glass', (x, y) => (x >= 138 && y >= 99 && y < 103 ? 220 : 20), [19, 21], [24, 34]],
  ];
  for (const [what, glass, left, right] of rows) {
    const img = picture(200, 200, (x, y) => {
      const a = x < 40 || x >= 160 || (x >= 62 && x < 138) ? 0 : 255;
      return [(x >= 54 && x < 62) || (x >= 138 && x < 146) ? glass(x, y) : 150, a];
    });
    const f = glassSides(img, [[62, 20], [138, 20], [138, 180], [62, 180]]);
    const within = (v, [lo, hi]) => v >= lo && v <= hi;
    assert.ok(within(f.left, left) && within(f.right, right), `${what}: ${f.left}, ${f.right}`);
  }
  // A cut-out screen with no opaque pixel beside it has no figure.
  const bare = glassSides(picture(100, 100, () => [20, 0]), [[30, 30], [70, 30], [70, 70], [30, 70]]);
  assert.deepEqual(bare, { left: null, right: null });
});

test('alpha figures: clear screen centre, opaque bezel beside it, and a lone visible speck widens the visible bounds', () => {
  const rows = [
    ['the device alone', () => false, [10, 10, 230, 230]],
    ['a faint speck far out', (x, y) => x === 236 && y === 3, [10, 3, 237, 230]],
  ];
  for (const [what, speck, bounds] of rows) {
    const img = picture(240, 240, (x, y) => [100, speck(x, y) ? 1 : body(x, y)]);
    const { centre, left, right, visible } = alphaFigures(img, QUAD);
    assert.deepEqual([centre, left, right], [0, 255, 255], what);
    assert.deepEqual(visible, bounds, what);
  }
  assert.equal(alphaFigures(picture(20, 20, () => [0, 0]), [[5, 5], [15, 5], [15, 15], [5, 15]]).visible, null);
});

// The committed figures stand in for measuring every render on every run, so they must be the figures of the
// renders as they are, taken by this measure.
test('the committed figures belong to the renders as they are and match what the measure gives', () => {
  const committed = committedFigures();
  const list = renders();
  const stale = list.filter(({ file, pose }) => committed[basename(file)]?.key !== pictureKey(file, pose)).map(r => basename(r.file));
  assert.deepEqual(stale, [], 'renders without current figures: run node tests/assets/figures.mjs --write');
  const close = (a, b, at) => {
    if (typeof a === 'number') return assert.ok(Math.abs(a - b) <= 0.01 + 0.01 * Math.abs(b), `${at}: ${a} against ${b}`);
    if (a === null || typeof a !== 'object') return assert.equal(a, b, at);
    assert.deepEqual(Object.keys(a), Object.keys(b), at);
    for (const k of Object.keys(a)) close(a[k], b[k], `${at}.${k}`);
  };
  for (const name of ['macbook_-14.webp', 'iphone_32.webp']) {
    const { file, type, pose } = list.find(r => basename(r.file) === name);
    const { key: _, ...kept } = committed[name];
    close(measure(file, type, pose), kept, name);
  }
});
