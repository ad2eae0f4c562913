import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start } from './harness.mjs';
import { openThumbs } from './thumbs-kit.mjs';

let env, page;
before(async () => { env = await start(); page = await openThumbs(env); });
after(async () => { await env.close(); });

// Renders layers made in the page by `source` (given P = thumbsProbe, returning a list) at scale k and reads
// the listed document points; each answer is [r, g, b, a].
function pixels(source, points, k = 1, size = [1280, 720]) {
  return page.evaluate(([source, points, k, size]) => {
    const P = thumbsProbe;
    [P.doc.w, P.doc.h] = size;
    const layers = new Function('P', source)(P);
    const c = document.createElement('canvas');
    const ctx = P.render(c, layers, k);
    const out = points.map(([x, y]) => Array.from(ctx.getImageData(Math.floor(x * k), Math.floor(y * k), 1, 1).data));
    [P.doc.w, P.doc.h] = [1280, 720];
    return { out, w: c.width, h: c.height };
  }, [source, points, k, size]);
}

const near = (got, want, margin, what) =>
  assert.ok(got.slice(0, 3).every((v, i) => Math.abs(v - want[i]) <= margin), `${what}: got ${got} want ${want}`);
const BLACK = "P.bgLayer('#000000', '#000000', 'plain')";

test('every background style at k = 1 and 0.5', async () => {
  const cases = [
    ['plain top and bottom', "P.bgLayer('#FF0000', '#0000FF', 'plain')", [[640, 1, [255, 0, 0]], [640, 719, [0, 0, 255]]]],
    ['split halves', "P.bgLayer('#FF0000', '#0000FF', 'split')", [[300, 360, [255, 0, 0]], [980, 360, [0, 0, 255]], [630, 100, [255, 0, 0]], [650, 600, [0, 0, 255]]]],
    // Wedge 0 spans 0°..15° from the centre, the gap 15°..30°.
    ['rays wedge and gap', "P.bgLayer('#000000', '#000000', 'rays')", [
      [640 + 300 * Math.cos(Math.PI / 24), 360 + 300 * Math.sin(Math.PI / 24), [28, 28, 28]],
      [640 + 300 * Math.cos(Math.PI / 8), 360 + 300 * Math.sin(Math.PI / 8), [0, 0, 0]]]],
    ['road band, dash and gap', "P.bgLayer('#000000', '#000000', 'road')", [
      [640, 0.7 * 720, [0x2B, 0x2A, 0x33]], [0.035 * 1280, 0.8375 * 720, [189, 189, 191]],
      [0.1 * 1280, 0.8375 * 720, [0x2B, 0x2A, 0x33]], [640, 0.5 * 720, [0, 0, 0]]]],
    ['dots on a 40-pixel grid', "P.bgLayer('#000000', '#000000', 'dots')", [[60, 100, [34, 34, 34]], [80, 120, [0, 0, 0]], [1260, 700, [34, 34, 34]]]],
  ];
  for (const k of [1, 0.5]) {
    for (const [what, layer, checks] of cases) {
      const { out, w, h } = await pixels(`return [${layer}]`, checks.map(c => c.slice(0, 2)), k);
      assert.deepEqual([w, h], [1280 * k, 720 * k]);
      checks.forEach((c, i) => near(out[i], c[2], k === 1 ? 6 : 14, `${what} at k=${k} (${c[0]},${c[1]})`));
    }
  }
});

test('dots keep their 40-pixel spacing in another document size; the background ignores its transform', async () => {
  const { out } = await pixels("return [P.bgLayer('#000000', '#000000', 'dots')]", [[2020, 60], [2040, 80]], 1, [3000, 200]);
  near(out[0], [34, 34, 34], 6, 'a dot at (2020, 60)');
  near(out[1], [0, 0, 0], 6, 'no dot between');
  const moved = await pixels("return [Object.assign(P.bgLayer('#FF0000', '#0000FF', 'split'), { x: 0, y: 0, scale: 3, rot: 45 })]", [[300, 360], [980, 360]]);
  near(moved.out[0], [255, 0, 0], 4, 'left half');
  near(moved.out[1], [0, 0, 255], 4, 'right half');
});

test('sticker shapes draw in their colour where the drawing says, and nowhere else', async () => {
  const s = 200, cx = 640, cy = 360, blue = [0x3A, 0x6C, 0xFF], black = [0, 0, 0];
  const star = (r, deg) => [cx + r * Math.cos(deg * Math.PI / 180), cy + r * Math.sin(deg * Math.PI / 180)];
  const cases = [
    ['circle', [[cx + 0.46 * s, cy, blue], [cx, cy, black]]],
    ['frame', [[cx - 0.46 * s, cy, blue], [cx, cy - 0.46 * s, blue], [cx, cy, black]]],
    ['star', [[cx, cy, blue], [...star(0.45 * s, -90), blue], [...star(0.4 * s, -54), black]]],
    ['burst', [[cx, cy, blue], [...star(0.45 * s, -90), blue], [...star(0.47 * s, -90 + 11.25), black]]],
    ['line', [[cx, cy, blue], [cx + 0.45 * s, cy, blue], [cx, cy + 0.12 * s, black]]],
    ['arrow', [[cx + 0.3 * s, cy + 0.34 * s, blue], [cx + 0.47 * s, cy + 0.07 * s, blue], [cx - 0.3 * s, cy + 0.3 * s, black]]],
  ];
  for (const k of [1, 0.5]) {
    for (const [kind, checks] of cases) {
      const { out } = await pixels(`return [${BLACK}, P.sticker('${kind}', { size: ${s}, color: '#3A6CFF', shadow: 0 })]`,
        checks.map(c => c.slice(0, 2)), k);
      checks.forEach((c, i) => near(out[i], c[2], 40, `${kind} at k=${k} (${c[0].toFixed(0)},${c[1].toFixed(0)})`));
    }
  }
});

test('a badge gets a dark outline on white and yellow, a white one on every other colour', async () => {
  for (const [color, ink] of [['#FFFFFF', [0x17, 0x06, 0x0A]], ['#FFD23F', [0x17, 0x06, 0x0A]], ['#3A6CFF', [255, 255, 255]], ['#FEFEFE', [255, 255, 255]]]) {
    const box = await page.evaluate(color => thumbsProbe.sizeOf(thumbsProbe.sticker('badge', { size: 200, color })), color);
    assert.ok(Math.abs(box.h - 100) < 1e-9, 'a badge is half its size high');
    const { out } = await pixels(`return [${BLACK}, P.sticker('badge', { size: 200, color: '${color}', shadow: 0 })]`,
      [[640 - box.w / 2 + 1, 360], [640 - box.w / 2 + 0.06 * 200, 360 - 0.15 * 200]]);
    near(out[0], ink, 40, `outline of a ${color} badge`);
    near(out[1], [parseInt(color.slice(1, 3), 16), parseInt(color.slice(3, 5), 16), parseInt(color.slice(5, 7), 16)], 8, `fill of a ${color} badge`);
  }
});

test('an emoji keeps its own colours whatever the sticker colour, and its shadow shows', async () => {
  const at = [[640, 360 + 0.05 * 300], [640, 360 + 0.55 * 300]];
  const make = (color, shadow) => `return [P.bgLayer('#FFFFFF', '#FFFFFF'), P.sticker('🔥', { size: 300, color: '${color}', shadow: ${shadow} })]`;
  const white = await pixels(make('#FFFFFF', 0), at), black = await pixels(make('#000000', 0), at), shaded = await pixels(make('#FFFFFF', 100), at);
  near(white.out[0], black.out[0], 10, 'the glyph is the same in both colours');
  assert.ok(white.out[0][0] > 150 && Math.abs(white.out[0][0] - white.out[0][2]) > 60, `a colour glyph: ${white.out[0]}`);
  near(white.out[1], [255, 255, 255], 3, 'nothing under the glyph without a shadow');
  assert.ok(shaded.out[1][0] < 235, `the shadow falls below the glyph: ${shaded.out[1]}`);
});

test('text outline, shadow and glow: the outline in its colour, the shadow below the text, the glow around it', async () => {
  // A white text on white: only its outline and shadow are seen; the glow is judged on black.
  const text = (over, bg = '#FFFFFF') => `return [P.bgLayer('${bg}', '${bg}'), P.textLayer('HH', Object.assign({ size: 200, stroke: 0, shadow: 0, glow: 0 }, ${over}))]`;
  const count = (over, k, test, bg) => page.evaluate(([source, k, test]) => {
    const P = thumbsProbe, c = document.createElement('canvas');
    const data = P.render(c, new Function('P', source)(P), k).getImageData(0, 0, c.width, c.height).data;
    const fn = new Function('r', 'g', 'b', 'y', 'return ' + test);
    let n = 0;
    for (let i = 0; i < data.length; i += 4) if (fn(data[i], data[i + 1], data[i + 2], Math.floor(i / 4 / c.width) / k)) n++;
    return n * k ** -2;
  }, [text(over, bg), k, test]);
  const red = 'r > 150 && g < 90 && b < 90', dark = 'r < 200 && g < 200 && b < 200', green = 'g > 30 && g > r + 15';
  const underGlyphs = 'y > 415';
  for (const k of [1, 0.5]) {
    assert.equal(await count('{}', k, `!(r > 250 && g > 250 && b > 250)`), 0, 'plain white text is invisible');
    assert.ok(await count("{ stroke: 10, strokeColor: '#FF0000' }", k, red) > 2000, `outline at k=${k}`);
    assert.ok(await count('{ shadow: 100 }', k, `${dark} && ${underGlyphs}`) > 2000, `shadow below the text at k=${k}`);
    assert.equal(await count('{ shadow: 100 }', k, `${dark} && y < 200`), 0, 'the shadow points down');
    assert.ok(await count("{ glow: 50, color: '#2FBF71' }", k, `${green} && (y < 280 || y > 440)`, '#000000') > 1000, `glow around the text at k=${k}`);
  }
});

test('a layer drawn at k = 0.5 is the k = 1 picture halved: shadows, glow and blur halve too', async () => {
  // Each effect alone on a flat background, judged near the layer, where an effect of the wrong size shows.
  const cases = [
    ['picture with shadow', "P.pictureLayer('p', pic, { x: 640, y: 330, shadow: 80 })"],
    ['picture with blur and filters', "P.pictureLayer('p', pic, { x: 640, y: 360, blur: 12, sat: 150, rot: 10 })"],
    ['text with glow', "P.textLayer('GLOW', { x: 640, y: 360, glow: 60, shadow: 0, stroke: 0, color: '#FFD23F' })"],
    ['text with outline and shadow', "P.textLayer('CIEŃ', { x: 640, y: 340, shadow: 90, stroke: 12 })"],
    ['sticker with shadow', "P.sticker('star', { x: 640, y: 330, color: '#FF5FA2', shadow: 100, size: 300 })"],
  ];
  for (const [what, layer] of cases) {
    const diff = await page.evaluate(layer => {
      const P = thumbsProbe;
      const pic = document.createElement('canvas');
      pic.width = 300; pic.height = 200;
      const g = pic.getContext('2d');
      g.fillStyle = '#e33'; g.fillRect(0, 0, 150, 200); g.fillStyle = '#3e3'; g.fillRect(150, 0, 150, 200);
      const layers = () => [P.bgLayer('#F0F0F0', '#F0F0F0'), new Function('P', 'pic', 'return ' + layer)(P, pic)];
      const full = document.createElement('canvas'), half = document.createElement('canvas');
      P.render(full, layers(), 1);
      P.render(half, layers(), 0.5);
      const down = document.createElement('canvas');
      down.width = 640; down.height = 360;
      const d = down.getContext('2d');
      d.imageSmoothingQuality = 'high';
      d.drawImage(full, 0, 0, 640, 360);
      // The middle 320 x 240 of the half-size pictures.
      const a = d.getImageData(160, 60, 320, 240).data, b = half.getContext('2d').getImageData(160, 60, 320, 240).data;
      let sum = 0;
      for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
      return sum / a.length;
    }, layer);
    // Right: about 0.1 to 0.6 here; an effect left at full size in the half picture: 2.7 and more.
    assert.ok(diff < 1.5, `${what}: mean difference ${diff.toFixed(2)} per channel`);
  }
});

test('filters and opacity change a picture by the stated amounts; neutral values leave it alone', async () => {
  const grey = "const c = document.createElement('canvas'); c.width = 200; c.height = 200; const g = c.getContext('2d');";
  const cases = [
    ['neutral', "{}", '#808080', [128, 128, 128], 2],
    ['brightness 150 %', '{ bright: 150 }', '#808080', [192, 192, 192], 6],
    ['saturation 0', '{ sat: 0 }', '#FF0000', [54, 54, 54], 12],
    ['opacity 50 over black', '{ opacity: 50 }', '#FFFFFF', [128, 128, 128], 4],
  ];
  for (const [what, over, fill, want, margin] of cases) {
    const { out } = await pixels(`${grey} g.fillStyle = '${fill}'; g.fillRect(0, 0, 200, 200);
      return [${BLACK}, P.pictureLayer('p', c, ${over})]`, [[640, 360]]);
    near(out[0], want, margin, what);
  }
  // A blur softens the edge between black and white halves.
  const edge = await pixels(`${grey} g.fillStyle = '#FFFFFF'; g.fillRect(100, 0, 100, 200);
    return [${BLACK}, P.pictureLayer('p', c, { blur: 10 })]`, [[634, 360], [646, 360]]);
  assert.ok(edge.out[0][0] > 30 && edge.out[1][0] < 225, `blurred edge ${edge.out}`);
});

test('the box of each layer kind', async () => {
  const boxes = await page.evaluate(() => {
    const P = thumbsProbe, m = document.createElement('canvas').getContext('2d');
    m.font = "700 100px 'Unbounded', sans-serif";
    const wide = m.measureText('ABCDEF').width;
    const c = document.createElement('canvas'); c.width = 333; c.height = 111;
    return {
      wide,
      empty: P.sizeOf(P.textLayer('', { size: 100, stroke: 10 })),
      twoLines: P.sizeOf(P.textLayer('AB\nABCDEF', { size: 100, stroke: 10 })),
      bg: P.sizeOf(P.bgLayer('#000000', '#000000')),
      line: P.sizeOf(P.sticker('line', { size: 300 })),
      emoji: P.sizeOf(P.sticker('🔥', { size: 300 })),
      picture: P.sizeOf(P.pictureLayer('p', c)),
    };
  });
  assert.deepEqual(boxes.empty, { w: 40, h: 118 });
  assert.ok(Math.abs(boxes.twoLines.w - (boxes.wide + 20)) < 1e-6 && Math.abs(boxes.twoLines.h - 226) < 1e-9);
  assert.deepEqual(boxes.bg, { w: 1280, h: 720 });
  assert.ok(Math.abs(boxes.line.h - 48) < 1e-9 && boxes.line.w === 300);
  assert.deepEqual(boxes.emoji, { w: 300, h: 300 });
  assert.deepEqual(boxes.picture, { w: 333, h: 111 });
  assert.deepEqual(page.errors, []);
});
