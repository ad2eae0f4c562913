// The device catalogue against its pictures, and the scene pictures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { decodeRgba, figures, renders } from './figures.mjs';

const SRC = fileURLToPath(new URL('../../src/', import.meta.url));
const TYPES = {
  // type: render width, height, front box aspect
  watch: [765, 1600, 0.342],
  tv: [1600, 1490, 1.530],
  handheld: [1600, 951, 2.425],
  iphone: [1167, 1600, 0.504],
  android: [1124, 1600, 0.486],
  ipad: [1600, 1600, 0.751],
  macbook: [1600, 1580, 1.235],
  monitor: [1600, 1600, 1.254],
};
const YAWS = Array.from({ length: 33 }, (_, i) => -32 + 2 * i);
const SCENES = {
  biurko: [1920, 1080, false],
  podium: [1920, 1080, false],
  noc: [1920, 1080, false],
  dlon: [1167, 1600, true],
  headphones: [1000, 1000, true],
};

const text = readFileSync(join(SRC, 'devices/devices.js'), 'utf8');
const DEVICE3D = runInNewContext(`${text}\nDEVICE3D`);

// RIFF chunks of a WebP file, and the extended header's flags and canvas size.
function webp(file) {
  const b = readFileSync(file);
  assert.equal(b.toString('latin1', 0, 4), 'RIFF', file);
  assert.equal(b.toString('latin1', 8, 12), 'WEBP', file);
  const chunks = {};
  for (let at = 12; at + 8 <= b.length;) {
    const id = b.toString('latin1', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    chunks[id] = b.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  const x = chunks.VP8X;
  assert.ok(x, `${file}: no extended header`);
  return {
    chunks,
    alpha: Boolean(x[0] & 0x10),
    icc: Boolean(x[0] & 0x20),
    width: 1 + x.readUIntLE(4, 3),
    height: 1 + x.readUIntLE(7, 3),
  };
}

function decode(file) {
  const { width, height, px } = decodeRgba(file);
  return { width, height, px, alpha: (x, y) => px[4 * (Math.floor(y) * width + Math.floor(x)) + 3] };
}

const decimals = v => (String(v).split('.')[1] || '').length;
const poses = () => Object.keys(TYPES).flatMap(type => YAWS.map(yaw => [type, yaw, DEVICE3D[type][yaw]]));

test('the catalogue holds 264 poses, types and yaws in the file order', () => {
  assert.deepEqual(Object.keys(DEVICE3D), Object.keys(TYPES));
  // Integer-like keys reorder in objects, so the file text itself is checked for the yaw order.
  const keys = [...text.matchAll(/"(-?\d+)":\{"quad"/g)].map(m => Number(m[1]));
  assert.deepEqual(keys, Object.keys(TYPES).flatMap(() => YAWS));
  assert.equal(poses().filter(([, , p]) => p).length, 264);
  assert.match(text.replace(/^\/\/.*\n/gm, '').trim(), /^const DEVICE3D = \{[^;]*\};$/);
});

test('every pose: vertical side edges, quad inside box inside picture, few decimals', () => {
  for (const [type, yaw, { quad, box }] of poses()) {
    const [W, H] = TYPES[type];
    const at = `${type} ${yaw}`;
    assert.equal(quad.length, 4, at);
    const [tl, tr, br, bl] = quad;
    assert.equal(tl[0], bl[0], `${at}: left edge`);
    assert.equal(tr[0], br[0], `${at}: right edge`);
    assert.ok(tl[0] < tr[0] && tl[1] < bl[1] && tr[1] < br[1], `${at}: corner order`);
    for (const v of quad.flat()) assert.ok(decimals(v) <= 2, `${at}: ${v}`);
    for (const v of box) assert.ok(decimals(v) <= 1, `${at}: ${v}`);
    const [bx, by, bw, bh] = box;
    assert.ok(bx >= 0 && by >= 0 && bx + bw <= W && by + bh <= H, `${at}: box outside the picture`);
    for (const [x, y] of quad) assert.ok(x > bx && x < bx + bw && y > by && y < by + bh, `${at}: corner outside box`);
    // Sense of the yaw: at a positive yaw the right edge is the shorter one.
    const hl = bl[1] - tl[1], hr = br[1] - tr[1];
    if (yaw > 0) assert.ok(hr < hl, at);
    if (yaw < 0) assert.ok(hr > hl, at);
    if (yaw === 0) assert.ok(Math.abs(hr - hl) < 0.02, at);
  }
});

test('front boxes have the aspects of the table', () => {
  for (const [type, [, , aspect]] of Object.entries(TYPES)) {
    const [, , w, h] = DEVICE3D[type][0].box;
    assert.ok(Math.abs(w / h / aspect - 1) < 0.01, `${type}: ${w / h} against ${aspect}`);
  }
});

test('poses at +yaw and -yaw mirror about the picture centre, except the watch', () => {
  for (const type of Object.keys(TYPES).filter(t => t !== 'watch')) {
    const W = TYPES[type][0];
    for (const yaw of YAWS.filter(y => y > 0)) {
      const a = DEVICE3D[type][yaw], b = DEVICE3D[type][-yaw];
      const at = `${type} ±${yaw}`;
      const pairs = [[0, 1], [1, 0], [2, 3], [3, 2]];
      for (const [i, j] of pairs) {
        assert.ok(Math.abs(a.quad[i][0] - (W - b.quad[j][0])) <= 1, `${at}: corner ${i} x`);
        assert.ok(Math.abs(a.quad[i][1] - b.quad[j][1]) <= 1, `${at}: corner ${i} y`);
      }
      assert.ok(Math.abs(a.box[0] - (W - b.box[0] - b.box[2])) <= 1, `${at}: box x`);
      for (const k of [1, 2, 3]) assert.ok(Math.abs(a.box[k] - b.box[k]) <= 1, `${at}: box ${k}`);
    }
  }
});

test('the phone\'s screen corners and box at 0 and ±32 degrees stay within a pixel (corners) and 4 pixels (box) of the measured renders', () => {
  const ref = {
    0: [[[305.84, 214.06], [861.16, 214.06], [861.16, 1385.94], [305.84, 1385.94]], [280.6, 199.6, 605.7, 1200.8]],
    32: [[[357.15, 191.16], [826.8, 236.75], [826.8, 1363.25], [357.15, 1408.84]], [307.4, 182.7, 529.0, 1234.7]],
    [-32]: [[[340.2, 236.75], [809.85, 191.16], [809.85, 1408.84], [340.2, 1363.25]], [330.6, 182.7, 529.0, 1234.7]],
  };
  for (const [yaw, [quad, box]] of Object.entries(ref)) {
    const pose = DEVICE3D.iphone[yaw];
    quad.flat().forEach((v, i) => assert.ok(Math.abs(pose.quad.flat()[i] - v) < 1, `quad ${yaw} ${i}`));
    box.forEach((v, i) => assert.ok(Math.abs(pose.box[i] - v) < 4, `box ${yaw} ${i}: ${pose.box[i]} vs ${v}`));
  }
});

test('every render: size, alpha and colour profile in the file', () => {
  for (const [type, yaw] of poses()) {
    const file = join(SRC, `devices/${type}_${yaw}.webp`);
    assert.ok(existsSync(file), file);
    const w = webp(file);
    assert.deepEqual([w.width, w.height], TYPES[type].slice(0, 2), file);
    assert.ok(w.alpha && (w.chunks.ALPH || w.chunks.VP8L), `${file}: alpha`);
    assert.ok(w.icc && w.chunks.ICCP?.length > 100, `${file}: ICC`);
  }
});

test('every render: clear at the screen centre, opaque on the frame, nothing visible outside its box', () => {
  const list = renders();
  const fig = figures(list);
  for (const { file, type, yaw, pose: { box } } of list) {
    const at = `${type} ${yaw}`;
    const { centre, left, right, visible } = fig[file].alpha;
    assert.equal(centre, 0, `${at}: screen centre`);
    // Just outside the side edges at mid-height lies the bezel.
    assert.ok(left >= 250, `${at}: left bezel`);
    assert.ok(right >= 250, `${at}: right bezel`);
    const [bx, by, bw, bh] = box;
    const inside = [Math.floor(bx), Math.floor(by), Math.ceil(bx + bw), Math.ceil(by + bh)];
    assert.ok(!visible || (visible[0] >= inside[0] && visible[1] >= inside[1] && visible[2] <= inside[2] && visible[3] <= inside[3]),
      `${at}: visible pixels span [${visible}), beyond the box [${inside})`);
  }
});

test('scenes: sizes, alpha only where wanted, profile, opaque floor band at 0.82 H', () => {
  for (const [name, [W, H, alpha]] of Object.entries(SCENES)) {
    const file = join(SRC, `scenes/${name}.webp`);
    const w = webp(file);
    assert.deepEqual([w.width, w.height], [W, H], name);
    assert.equal(w.alpha, alpha, `${name}: alpha flag`);
    assert.equal(Boolean(w.chunks.ALPH), alpha, `${name}: alpha chunk`);
    assert.ok(w.icc && w.chunks.ICCP, `${name}: ICC`);
    if (alpha) continue;
    const img = decode(file);
    for (let y = Math.round(0.82 * H) - 8; y <= Math.round(0.82 * H) + 8; y++) {
      for (let x = 0; x < W; x += 7) assert.equal(img.alpha(x, y), 255, `${name} ${x},${y}`);
    }
  }
});

test('hand: clear where the phone is, hand below it; headphones fill the lower two thirds', () => {
  const hand = decode(join(SRC, 'scenes/dlon.webp'));
  // The phone render's centre is the picture's centre; the phone spans half the picture at this field of view.
  for (const [fx, fy] of [[0.5, 0.5], [0.5, 0.35], [0.5, 0.65], [0.42, 0.5], [0.58, 0.5]]) {
    assert.equal(hand.alpha(fx * hand.width, fy * hand.height), 0, `hand at ${fx},${fy}`);
  }
  let below = 0;
  for (let x = 0; x < hand.width; x++) if (hand.alpha(x, hand.height - 1) === 255) below++;
  assert.ok(below > 50, 'the arm leaves the picture at the bottom');

  const hp = decode(join(SRC, 'scenes/headphones.webp'));
  let top = hp.height, bottom = 0;
  for (let y = 0; y < hp.height; y++) {
    for (let x = 0; x < hp.width; x += 2) {
      if (hp.alpha(x, y) > 0) { top = Math.min(top, y); bottom = Math.max(bottom, y); }
    }
  }
  assert.ok(top >= 0.3 * hp.height && top <= 0.4 * hp.height, `headphones top at ${top}`);
  assert.ok(bottom >= 0.9 * hp.height, `headphones bottom at ${bottom}`);
});
