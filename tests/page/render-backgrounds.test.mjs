import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openRenderer } from './render-fixture.mjs';

let env, page;
before(async () => { env = await start(); page = await openRenderer(env, { withCatalogue: false }); });
after(async () => { await page.context().close(); await env.close(); });

const SIZES = [[1600, 1100], [7, 5], [3000, 120], [1, 1], [4000, 50]];
const hex = h => [1, 3, 5].map(i => parseInt(h.slice(i, i + 2), 16));
const over = (base, ink, a) => base.map((v, i) => v * (1 - a) + ink[i] * a);
const near = (got, want, tol = 3) => got.slice(0, 3).every((v, i) => Math.abs(v - want[i]) <= tol);

// Draws row bg at W x H and hands back the pixels asked for (or every pixel for small canvases).
async function paint(bg, W, H, points, { shot = null, own = null } = {}) {
  return page.evaluate(({ bg, W, H, points, shot, own }) => {
    const pic = look => {
      if (!look) return null;
      const c = newCanvas(look.w, look.h), ctx = c.getContext('2d');
      ctx.fillStyle = look.left; ctx.fillRect(0, 0, look.w / 2, look.h);
      ctx.fillStyle = look.right; ctx.fillRect(look.w / 2, 0, look.w / 2, look.h);
      return c;
    };
    const c = newCanvas(W, H), ctx = c.getContext('2d');
    drawBackground(ctx, W, H, { bg }, pic(shot), pic(own));
    const d = ctx.getImageData(0, 0, W, H).data;
    return points.map(([x, y]) => [...d.subarray((y * W + x) * 4, (y * W + x) * 4 + 4)]);
  }, { bg, W, H, points, shot, own });
}

const grid = (W, H, n = 40) => {
  const pts = [];
  for (let j = 0; j < n; j++) for (let i = 0; i < n; i++) pts.push([Math.floor(i * W / n), Math.floor(j * H / n)]);
  return pts.concat([[W - 1, H - 1], [W - 1, 0], [0, H - 1]]);
};

// A fixed scatter of pixels (a small linear congruential sequence), so pattern checks hit lines and dots.
const scatter = (W, H, n) => {
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  return Array.from({ length: n }, () => [Math.floor(next() * W), Math.floor(next() * H)]);
};

test('plain rows fill every size with their base colour', async () => {
  for (const [bg, base] of [[0, '#C8321B'], [6, '#2A120C'], [7, '#F6E3D3'], [8, '#FFFFFF'], [10, '#1F4D3A'], [17, '#3A2A24'], [99, '#C8321B'], [-1, '#C8321B']]) {
    for (const [W, H] of SIZES) {
      const px = await paint(bg, W, H, grid(W, H, 8));
      assert.ok(px.every(p => near(p, hex(base), 0) && p[3] === 255), `row ${bg} at ${W}x${H}`);
    }
  }
});

test('glow points add radial glows in list order over the base', async () => {
  const rows = {
    1: ['#D8432A', [['#FF9A62', 0.15, 0.15], ['#8E1F6B', 0.85, 0.8]]],
    2: ['#1F4D5A', [['#9BE7D8', 0.75, 0.15], ['#0E2A3A', 0.15, 0.9]]],
    3: ['#F08A5D', [['#F7C948', 0.25, 0.85], ['#E8436B', 0.85, 0.15]]],
    4: ['#2B1B52', [['#6C4BF4', 0.2, 0.2], ['#E8436B', 0.9, 0.9]]],
    5: ['#EDE7FF', [['#FFD9C7', 0.15, 0.2], ['#C9ECDD', 0.85, 0.85]]],
    9: ['#101540', [['#2F4FD0', 0.2, 0.1]]],
    11: ['#0D0B0B', [['#C8321B', 0.5, 1.05]]],
  };
  for (const [bg, [base, mesh]] of Object.entries(rows)) {
    for (const [W, H] of [[1600, 1100], [3000, 120], [7, 5]]) {
      const pts = mesh.map(([, x, y]) => [Math.min(W - 1, Math.floor(x * W)), Math.min(H - 1, Math.floor(y * H))]).concat([[0, 0], [W - 1, H - 1]]);
      const got = await paint(Number(bg), W, H, pts);
      pts.forEach(([px, py], i) => {
        let want = hex(base);
        for (const [c, x, y] of mesh) {
          const a = Math.max(0, 1 - Math.hypot(px + 0.5 - x * W, py + 0.5 - y * H) / (0.65 * Math.max(W, H)));
          want = over(want, hex(c), a);
        }
        assert.ok(near(got[i], want), `row ${bg} at ${W}x${H} (${px},${py}): ${got[i]} vs ${want.map(Math.round)}`);
      });
    }
  }
});

// Pattern geometry: the ink must cover pixels wholly inside a line or dot and leave pixels wholly outside.
const PATTERNS = [
  { bg: 12, base: '#FFF3EC', ink: '#2A120C', a: 0x14 / 255,
    // stripes: lines x + y = n * gap (pixel centres), 20 u wide across
    dist: (x, y, u) => { const g = 56 * u, s = x + y + 1; return Math.abs(s - Math.round(s / g) * g) / Math.SQRT2; }, half: u => 10 * u, slack: Math.SQRT1_2 },
  { bg: 14, base: '#1A1210', ink: '#FFFFFF', a: 0x1c / 255,
    dist: (x, y, u) => { const g = 56 * u, d = v => Math.abs(v + 0.5 - (Math.floor(v / g) * g + g / 2)); return Math.min(d(x), d(y)); }, half: u => u, slack: 0.5 },
  { bg: 13, base: '#FFF3EC', ink: '#2A120C', a: 0x14 / 255,
    dist: (x, y, u) => { const g = 36 * u, c = v => 18 * u + Math.max(0, Math.round((v + 0.5 - 18 * u) / g)) * g; return Math.hypot(x + 0.5 - c(x), y + 0.5 - c(y)); }, half: u => 4 * u, slack: Math.SQRT1_2 },
  { bg: 15, base: '#C8321B', ink: '#FFFFFF', a: 0x1c / 255,
    dist: (x, y, u) => { const g = 36 * u, c = v => 18 * u + Math.max(0, Math.round((v + 0.5 - 18 * u) / g)) * g; return Math.hypot(x + 0.5 - c(x), y + 0.5 - c(y)); }, half: u => 4 * u, slack: Math.SQRT1_2 },
];

test('stripes, grid and dots lie where their gaps put them, in the light or dark ink', async () => {
  for (const p of PATTERNS) {
    for (const [W, H] of [[1600, 1100], [3000, 120], [500, 2000]]) {
      const u = Math.min(W, H) / 1000;
      const pts = scatter(W, H, 4000);
      const got = await paint(p.bg, W, H, pts);
      const inked = over(hex(p.base), hex(p.ink), p.a);
      let ink = 0, bare = 0;
      pts.forEach(([x, y], i) => {
        // Stripe ends are cut square to the line at the top and bottom edges.
        if (p.bg === 12 && (y < 15 * u || y > H - 15 * u)) return;
        const d = p.dist(x, y, u);
        if (d < p.half(u) - p.slack - 0.05) { ink++; assert.ok(near(got[i], inked, 2), `row ${p.bg} ${W}x${H} (${x},${y}) inked: ${got[i]}`); }
        if (d > p.half(u) + p.slack + 0.05) { bare++; assert.ok(near(got[i], hex(p.base), 1), `row ${p.bg} ${W}x${H} (${x},${y}) bare: ${got[i]}`); }
      });
      assert.ok(bare > 50, `row ${p.bg}: bare pixels checked`);
      if (p.half(u) > 3) assert.ok(ink > 5, `row ${p.bg}: inked pixels checked`);
    }
  }
  // The first grid lines at half a gap (28 u), the first dot centres at 18 u from the top left.
  const [line, before, dot, between] = await paint(14, 1000, 1000, [[28, 500], [24, 500], [0, 0], [36, 18]]);
  assert.ok(near(line, over(hex('#1A1210'), [255, 255, 255], 0x1c / 255), 2) && near(before, hex('#1A1210'), 0));
  const dots = await paint(13, 1000, 1000, [[18, 18], [36, 18], [54, 54]]);
  const dark = over(hex('#FFF3EC'), hex('#2A120C'), 0x14 / 255);
  assert.ok(near(dots[0], dark, 2) && near(dots[1], hex('#FFF3EC'), 0) && near(dots[2], dark, 2), String(dots));
  assert.ok(near(dot, hex('#1A1210'), 0) && near(between, hex('#1A1210'), 0));
});

test('the noise lies over the glow in 2-pixel cells of one tile, made once and repeating every 160 pixels', async () => {
  // Far from the glow (1747 px from its centre at 1600 x 1100, radius 1040): base with light or dark grain,
  // give or take the gradient's dithering.
  const base = hex('#E8603C');
  const light = over(base, [255, 255, 255], 0x18 / 255), dark = over(base, [0, 0, 0], 0x18 / 255);
  const r = await page.evaluate(({ light, dark }) => {
    const draw = (W, H) => { const c = newCanvas(W, H), ctx = c.getContext('2d'); drawBackground(ctx, W, H, { bg: 16 }); return ctx.getImageData(0, 0, 320, 320).data; };
    const a = draw(1600, 1100), b = draw(3200, 2200);
    const near = (d, o, want) => [0, 1, 2].every(i => Math.abs(d[o + i] - want[i]) <= 2);
    const at = (d, x, y) => { const o = (y * 320 + x) * 4; return near(d, o, light) ? 'L' : near(d, o, dark) ? 'D' : '?'; };
    let cells = 0, repeats = 0, same = 0, odd = 0, lights = 0;
    for (let y = 0; y < 160; y += 2) for (let x = 0; x < 160; x += 2) {
      const v = at(a, x, y);
      if (v === '?') odd++;
      if (v === 'L') lights++;
      if (v === at(a, x + 1, y) && v === at(a, x, y + 1) && v === at(a, x + 1, y + 1)) cells++;
      if (v === at(a, x + 160, y) && v === at(a, x, y + 160) && v === at(a, x + 160, y + 160)) repeats++;
      if (v === at(b, x, y)) same++;
    }
    return { cells, repeats, same, odd, lights };
  }, { light, dark });
  assert.deepEqual([r.odd, r.cells, r.repeats, r.same], [0, 6400, 6400, 6400]);
  // Half and half, give or take chance.
  assert.ok(r.lights > 2800 && r.lights < 3600, String(r.lights));
});

test('the blurred screenshot reaches past every edge; without one the row is its base colour', async () => {
  for (const [W, H] of [[1600, 1100], [3000, 120], [7, 5]]) {
    const pts = [[0, 0], [W - 1, 0], [0, H - 1], [W - 1, H - 1], [0, H >> 1], [W - 1, H >> 1]];
    const got = await paint(17, W, H, pts, { shot: { w: 400, h: 300, left: '#ff0000', right: '#0000ff' } });
    const base = hex('#3A2A24');
    for (const p of got) assert.ok(p.slice(0, 3).some((v, i) => Math.abs(v - base[i]) > 60), `${W}x${H}: ${p}`);
    if (W > 100) {
      assert.ok(got[0][0] > 150 && got[0][2] < 90, `left edge red: ${got[0]}`);
      assert.ok(got[1][2] > 150 && got[1][0] < 90, `right edge blue: ${got[1]}`);
    }
    const plain = await paint(17, W, H, pts);
    assert.ok(plain.every(p => near(p, base, 0)));
  }
});

test('an own picture replaces base, glow and pattern, covering the canvas centred', async () => {
  const own = { w: 100, h: 50, left: '#00ff00', right: '#ff00ff' };
  // 100 x 50 into 1600 x 1100: k = 22, 2200 wide from x = -300; the halves meet at x = 800.
  const got = await paint(16, 1600, 1100, [[0, 0], [700, 550], [900, 550], [1599, 1099], [1, 1]], { own });
  assert.deepEqual(got, [[0, 255, 0, 255], [0, 255, 0, 255], [255, 0, 255, 255], [255, 0, 255, 255], [0, 255, 0, 255]]);
  const tall = await paint(12, 50, 400, [[5, 0], [45, 399]], { own });
  assert.deepEqual(tall, [[0, 255, 0, 255], [255, 0, 255, 255]]);
});

test('the blurred screenshot made small and scaled up matches the blur over the whole canvas', async () => {
  const r = await page.evaluate(() => {
    // Coloured panels: sharp edges a misplaced or wrongly scaled blur would move or smear differently.
    const shot = newCanvas(1920, 1080), x = shot.getContext('2d');
    for (let i = 0; i < 40; i++) { x.fillStyle = `hsl(${i * 37},70%,50%)`; x.fillRect((i * 173) % 1800, (i * 97) % 1000, 240, 160); }
    return [[1600, 1100], [1000, 1400]].map(([W, H]) => {
      const u = Math.min(W, H) / 1000;
      const ours = newCanvas(W, H), whole = newCanvas(W, H), g = whole.getContext('2d');
      drawBackground(ours.getContext('2d'), W, H, { bg: 17 }, shot, null);
      g.fillStyle = BACKGROUNDS[17].base; g.fillRect(0, 0, W, H);
      g.filter = `blur(${50 * u}px) saturate(1.5)`;
      cover(g, shot, -150 * u, -150 * u, W + 300 * u, H + 300 * u, true, 0.5, 0.5);
      g.filter = 'none';
      g.fillStyle = '#1405022e'; g.fillRect(0, 0, W, H);
      const a = ours.getContext('2d').getImageData(0, 0, W, H).data, b = g.getImageData(0, 0, W, H).data;
      let max = 0, sum = 0;
      for (let i = 0; i < a.length; i += 4) for (let c = 0; c < 3; c++) { const d = Math.abs(a[i + c] - b[i + c]); max = Math.max(max, d); sum += d; }
      return { max, mean: sum / (a.length * 3 / 4) };
    });
  });
  for (const d of r) assert.ok(d.max <= 8 && d.mean < 1, JSON.stringify(r));
});
