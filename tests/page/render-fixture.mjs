// A small stand-in for the device catalogue, its renders and the scene pictures, for the renderer's tests and
// benchmark: two device types (iphone with its real example rows, android made to match), every catalogue yaw,
// pictures drawn here as PNG bytes (the browser sniffs the format, so they are served under the .webp names).
import { deflateSync } from 'node:zlib';
import { open } from './harness.mjs';

const CRC = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// RGBA PNG of w x h; pixel(x, y) returns [r, g, b, a].
export function png(w, h, pixel) {
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) {
    const row = y * (w * 4 + 1);
    for (let x = 0; x < w; x++) {
      const [r, g, b, a] = pixel(x, y);
      const o = row + 1 + x * 4;
      raw[o] = r; raw[o + 1] = g; raw[o + 2] = b; raw[o + 3] = a;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; ihdr[9] = 6;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
}

export const RENDER_SIZE = { iphone: [1167, 1600], android: [1124, 1600] };
const CORNER = { iphone: 0.147, android: 0.086 };

const IPHONE = {
  0: { quad: [[305.84, 214.06], [861.16, 214.06], [861.16, 1385.94], [305.84, 1385.94]], box: [280.6, 199.6, 605.7, 1200.8] },
  32: { quad: [[357.15, 191.16], [826.8, 236.75], [826.8, 1363.25], [357.15, 1408.84]], box: [307.4, 182.7, 529.0, 1234.7] },
};
const r2 = v => Math.round(v * 100) / 100;
const r1 = v => Math.round(v * 10) / 10;
const lerp = (a, b, f) => a + (b - a) * f;

function iphonePose(yaw) {
  // Between the example rows: widths shrink with the cosine of the turn, edge heights part with its sine.
  const rad = d => d * Math.PI / 180;
  const fx = (1 - Math.cos(rad(yaw))) / (1 - Math.cos(rad(32))), fy = Math.sin(rad(yaw)) / Math.sin(rad(32));
  const a = IPHONE[0], b = IPHONE[32];
  const pose = {
    quad: a.quad.map((p, i) => [lerp(p[0], b.quad[i][0], fx), lerp(p[1], b.quad[i][1], fy)]),
    box: a.box.map((v, i) => lerp(v, b.box[i], i % 2 ? fy : fx)),
  };
  // The real catalogue's box at yaw 10 is wider than this blend.
  if (yaw === 10) pose.box = [283, 194.4, 599.0, 1211.0];
  return pose;
}
function mirror(pose, rw) {
  const [tl, tr, br, bl] = pose.quad;
  return {
    quad: [[rw - tr[0], tr[1]], [rw - tl[0], tl[1]], [rw - bl[0], bl[1]], [rw - br[0], br[1]]],
    box: [rw - pose.box[0] - pose.box[2], pose.box[1], pose.box[2], pose.box[3]],
  };
}
// android: the iphone poses carried over to a narrower picture with a screen of its own size.
function androidPose(pose) {
  const sx = 540 / 555.32, sy = 1150 / 1171.88;
  const mx = x => 292 + (x - 305.84) * sx, my = y => 225 + (y - 214.06) * sy;
  const box = [mx(pose.box[0]), my(pose.box[1]), pose.box[2] * sx, pose.box[3] * sy];
  // Front box aspect 0.486, as the real renders have.
  const w = 0.486 * box[3];
  return { quad: pose.quad.map(([x, y]) => [mx(x), my(y)]), box: [box[0] + (box[2] - w) / 2, box[1], w, box[3]] };
}

export function catalogue() {
  const out = { iphone: {}, android: {} };
  const order = [];
  for (let y = -32; y <= 32; y += 2) order.push(y);
  for (const yaw of order) {
    let pose = yaw >= 0 ? iphonePose(yaw) : mirror(iphonePose(-yaw), 1167);
    if (yaw === -10) pose = mirror(iphonePose(10), 1167);
    const round = p => ({ quad: p.quad.map(([x, y]) => [r2(x), r2(y)]), box: p.box.map(r1) });
    out.iphone[String(yaw)] = round(pose);
    const base = yaw >= 0 ? androidPose(iphonePose(yaw)) : mirror(androidPose(iphonePose(-yaw)), 1124);
    out.android[String(yaw)] = round(base);
  }
  // Object keys put the non-negative yaws first; rebuild in the file's order -32 … 32 for the script text.
  return out;
}

export function catalogueScript(cat = catalogue()) {
  const body = Object.entries(cat).map(([type, poses]) => JSON.stringify(type) + ':{' +
    Object.keys(poses).map(Number).sort((a, b) => a - b).map(y => JSON.stringify(String(y)) + ':' + JSON.stringify(poses[y])).join(',') + '}');
  return `const DEVICE3D = {${body.join(',')}};\n`;
}

// Render picture: a dark body with a light rim over the pose box, transparent inside the screen quad
// except its rounded corners, which the body covers (as in the real renders).
export function renderPicture(type, pose) {
  const [rw, rh] = RENDER_SIZE[type];
  const [bx, by, bw, bh] = pose.box;
  const [tl, tr, br, bl] = pose.quad;
  const width = Math.hypot(tr[0] - tl[0], tr[1] - tl[1]);
  const rad = 1.3 * CORNER[type] * width;
  const topAt = x => tl[1] + (x - tl[0]) / (tr[0] - tl[0]) * (tr[1] - tl[1]);
  const botAt = x => bl[1] + (x - bl[0]) / (br[0] - bl[0]) * (br[1] - bl[1]);
  const inScreen = (x, y) => {
    if (x < tl[0] || x + 1 > tr[0]) return false;
    if (y < Math.max(topAt(x), topAt(x + 1)) || y + 1 > Math.min(botAt(x), botAt(x + 1))) return false;
    // Corners measured from the slanted top and bottom edges, as the warped screen's own corners are.
    const cx = x + 0.5, cy = y + 0.5;
    const dx = Math.min(cx - tl[0], tr[0] - cx), dy = Math.min(cy - topAt(cx), botAt(cx) - cy);
    if (dx < rad && dy < rad && Math.hypot(rad - dx, rad - dy) > rad) return false;
    return true;
  };
  return png(rw, rh, (x, y) => {
    if (x < bx || x + 1 > bx + bw || y < by || y + 1 > by + bh) return [0, 0, 0, 0];
    if (inScreen(x, y)) return [0, 0, 0, 0];
    const edge = Math.min(x - bx, bx + bw - x - 1, y - by, by + bh - y - 1);
    return edge < 7 ? [150, 146, 144, 255] : [24, 22, 22, 255];
  });
}

// Scene pictures: a wall above the floor line at 0.82 of the height, a table top below; the hand a skin blob.
const SCENE_COLOURS = { biurko: [[120, 96, 80], [70, 46, 34]], podium: [[160, 40, 30], [210, 200, 190]], noc: [[20, 16, 30], [40, 34, 50]] };
export function scenePicture(id) {
  if (id === 'dlon') {
    return png(1167, 1600, (x, y) => {
      const palm = ((x - 583) / 330) ** 2 + ((y - 1180) / 260) ** 2 < 1 && y > 1050;
      const arm = x > 430 && x < 740 && y > 1250;
      return palm || arm ? [222, 170, 140, 255] : [0, 0, 0, 0];
    });
  }
  const [wall, desk] = SCENE_COLOURS[id];
  return png(1920, 1080, (x, y) => (y < 0.82 * 1080 ? wall : desk).concat(255));
}

// Route handlers for harness.open: the catalogue script, every render (made on first request) and the scenes.
export function fixtureRoutes({ withCatalogue = true, missing = [] } = {}) {
  const cat = catalogue();
  const cache = new Map();
  const made = key => {
    if (!cache.has(key)) {
      const m = /^devices\/(\w+)_(-?\d+)\.webp$/.exec(key) || [];
      if (m[1] && cat[m[1]] && cat[m[1]][m[2]]) cache.set(key, renderPicture(m[1], cat[m[1]][m[2]]));
      const s = /^scenes\/(\w+)\.webp$/.exec(key);
      if (s && (s[1] === 'dlon' || SCENE_COLOURS[s[1]])) cache.set(key, scenePicture(s[1]));
    }
    return cache.get(key);
  };
  const picture = async route => {
    const key = new URL(route.request().url()).pathname.slice(1);
    const body = missing.includes(key) ? null : made(key);
    if (!body) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({ status: 200, contentType: 'image/png', body });
  };
  return {
    'devices/devices.js': route => route.fulfill({ status: 200, contentType: 'text/javascript',
      body: withCatalogue ? catalogueScript(cat) : '// no catalogue\n' }),
    'devices/*.webp': picture,
    'scenes/*.webp': picture,
    // A bare page with only the catalogue and the renderer, so these tests do not depend on the editor.
    'render-page.html': route => route.fulfill({ status: 200, contentType: 'text/html', body:
      '<!doctype html><html lang="pl"><head><meta charset="utf-8"><link rel="stylesheet" href="fonts/fonts.css"></head>' +
      '<body><script src="devices/devices.js"></script><script src="render.js"></script></body></html>' }),
  };
}

// Opens the bare renderer page with the fixture, fonts loaded.
export async function openRenderer(env, options = {}) {
  const page = await open(env, { routes: fixtureRoutes(options), path: 'render-page.html' });
  await page.evaluate(() => Promise.all([
    document.fonts.load('700 60px Unbounded', 'Zażółć'), document.fonts.load('600 60px Unbounded', 'Zażółć'),
    document.fonts.load("700 40px 'Space Grotesk'", 'Zażółć')]));
  return page;
}
