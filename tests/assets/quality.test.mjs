// The device renders as a viewer zooming into an export sees them: no grain on flat material, an even bezel
// strip under the laptop's screen, phones whose frame is as wide on each side as in the mirrored pose, and black
// glass that stays black when the device is turned.
// The figures are measured once per picture and kept in build/ (see figures.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { figures } from './figures.mjs';

const SRC = fileURLToPath(new URL('../../src/devices/', import.meta.url));
const DEVICE3D = runInNewContext(`${readFileSync(join(SRC, 'devices.js'), 'utf8')}\nDEVICE3D`);
const YAWS = Array.from({ length: 33 }, (_, i) => -32 + 2 * i);
const list = Object.keys(DEVICE3D).flatMap(type => YAWS.map(yaw =>
  ({ file: join(SRC, `${type}_${yaw}.webp`), type, yaw, pose: DEVICE3D[type][yaw] })));
const fig = figures(list);
const of = (type, yaw) => fig[join(SRC, `${type}_${yaw}.webp`)];

// Clean renders measure 0.06 to 0.62 levels; those of 28 samples with streaked metal measured up to 3.1 (the
// laptop 1.8 to 2.3 at every yaw). A picture with less flat material than MIN_AREA pixels (the phones' narrow
// rounded frames) has too few for a figure; the laptop, the biggest metal surface, always has plenty.
const GRAIN = 0.8;
const MIN_AREA = 5000;
// Grain in one place: the laptop's deck in the shade of its lid measured 0.6 to 1.85 levels in its worst 64 px
// tile at 64 samples (above 1.3 at 10 yaws); rendered clean its worst tile is 0.4 to 1.0.
const LAPTOP_TILE = 1.3;
// An even strip measures below 0.4 across and 0.5 down; the reflected keyboard measured 0.9 to 5.3 across and
// 2 to 12 down.
const STRIP_COLUMNS = 0.6;
const STRIP_ROWS = 1.4;

// Black glass beside the screen measures 9 to 27 levels, 25 front on. Mirroring a fill light it measured 78 to 93,
// from 8 to 12 degrees on. The laptop's satin bezel is held to the same bound.
const GLASS = 45;

test('no grain on flat material of any render', () => {
  const bad = list.filter(({ type, yaw }) => of(type, yaw).grain.pixels >= MIN_AREA && of(type, yaw).grain.rms > GRAIN)
    .map(({ type, yaw }) => `${type} ${yaw}: ${of(type, yaw).grain.rms.toFixed(2)}`);
  assert.deepEqual(bad, [], `grain above ${GRAIN} levels`);
  for (const yaw of YAWS) assert.ok(of('macbook', yaw).grain.pixels > 20000, `macbook ${yaw}: too little flat area`);
  const measured = list.filter(({ type, yaw }) => of(type, yaw).grain.pixels >= MIN_AREA).length;
  assert.ok(measured >= 180, `only ${measured} pictures with a measurable flat area`);
});

test('no grainy tile on the laptop, also where its lid shades the deck', () => {
  const bad = YAWS.filter(yaw => of('macbook', yaw).grain.worst > LAPTOP_TILE)
    .map(yaw => `${yaw}: ${of('macbook', yaw).grain.worst.toFixed(2)}`);
  assert.deepEqual(bad, [], `laptop tiles above ${LAPTOP_TILE} levels`);
});

test('the laptop bezel under the screen is one even tone at every yaw', () => {
  for (const yaw of YAWS) {
    const { columns, rows } = of('macbook', yaw).strip;
    assert.ok(columns <= STRIP_COLUMNS && rows <= STRIP_ROWS,
      `macbook ${yaw}: structure ${columns.toFixed(2)} across, ${rows.toFixed(2)} down`);
  }
});

test('a phone at -yaw, mirrored, has the frame of +yaw on each side within 1 px', () => {
  for (const type of ['iphone', 'android']) {
    for (const yaw of YAWS.filter(y => y >= 0)) {
      const a = of(type, yaw).frame, b = of(type, -yaw).frame;
      for (const [side, p, q] of [['left', a.left, b.right], ['right', a.right, b.left]]) {
        for (const k of ['outer', 'dark']) {
          assert.ok(Math.abs(p[k] - q[k]) <= 1,
            `${type} ${yaw} ${side} ${k}: ${p[k].toFixed(2)} against ${q[k].toFixed(2)} mirrored`);
        }
      }
    }
  }
});

test('the black glass beside the screen stays dark at every yaw', () => {
  const bad = [];
  for (const type of Object.keys(DEVICE3D)) {
    for (const yaw of YAWS) {
      const { left, right } = of(type, yaw).glass;
      for (const [side, v] of [['left', left], ['right', right]]) {
        if (v === null || v > GLASS) bad.push(`${type} ${yaw} ${side}: ${v === null ? 'no glass' : v.toFixed(1)}`);
      }
    }
  }
  assert.deepEqual(bad, [], `glass above ${GLASS} levels`);
});
