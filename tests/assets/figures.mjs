// Figures of the device renders: where they are clear and opaque, grain on flat material, the laptop's bezel
// strip, the phones' frame widths, the tone of the black glass beside the screen. Decoding and measuring 264
// pictures takes minutes of processor time, so the figures are kept under the hash of each picture (with its screen quad) and of this file: in
// tests/assets/render-figures.json, which `./dev assets` writes with the renders, and in build/ for pictures
// measured since. A picture whose bytes differ from those measured is measured again.
//   node tests/assets/figures.mjs --write   measures every render and writes the committed figures
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { fileURLToPath } from 'node:url';
import { basename, dirname, join } from 'node:path';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const CACHE = join(ROOT, 'build/asset-figures.json');
export const COMMITTED = join(ROOT, 'tests/assets/render-figures.json');
// The measure's own code: figures taken by other code are taken again.
export const SELF = createHash('sha1')
  .update([decodeRgba, decodeWebp, boxMean, dilate, median9, insideQuad, grain, bezelStrip, frameWidths, glassSides, alphaFigures, measure].join('\n'))
  .digest('hex').slice(0, 12);

// A WebP file's RGBA pixels, through dwebp's PAM output.
export function decodeRgba(file) {
  const pam = execFileSync('dwebp', ['-quiet', '-pam', file, '-o', '-'], { maxBuffer: 1 << 26 });
  const end = pam.indexOf('ENDHDR\n');
  const head = pam.subarray(0, end).toString();
  const width = +/WIDTH (\d+)/.exec(head)[1];
  const height = +/HEIGHT (\d+)/.exec(head)[1];
  return { width, height, px: pam.subarray(end + 7) };
}

export function decodeWebp(file) {
  const { width, height, px } = decodeRgba(file);
  const n = width * height;
  const lum = new Float32Array(n);
  const alpha = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    lum[i] = 0.2126 * px[4 * i] + 0.7152 * px[4 * i + 1] + 0.0722 * px[4 * i + 2];
    alpha[i] = px[4 * i + 3];
  }
  return { width, height, lum, alpha };
}

// Separable running box mean (clamped at the borders) of radius r.
function boxMean(src, w, h, r) {
  const tmp = new Float32Array(w * h), out = new Float32Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let s = 0, c = 0;
      for (let d = -r; d <= r; d++) { const xx = x + d; if (xx >= 0 && xx < w) { s += src[y * w + xx]; c++; } }
      tmp[y * w + x] = s / c;
    }
  }
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let s = 0, c = 0;
      for (let d = -r; d <= r; d++) { const yy = y + d; if (yy >= 0 && yy < h) { s += tmp[yy * w + x]; c++; } }
      out[y * w + x] = s / c;
    }
  }
  return out;
}

// Separable max of radius r over a 0/1 mask (dilation).
function dilate(mask, w, h, r) {
  const tmp = new Uint8Array(w * h), out = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    let last = -1e9;
    for (let x = 0; x < w + r; x++) {
      if (x < w && mask[y * w + x]) last = x;
      const at = x - r;
      if (at >= 0 && at < w && x - last <= 2 * r) tmp[y * w + at] = 1;
    }
    last = 1e9;
    for (let x = w - 1; x >= 0; x--) { if (mask[y * w + x]) last = x; if (last - x <= r) tmp[y * w + x] = 1; }
  }
  for (let x = 0; x < w; x++) {
    let last = -1e9;
    for (let y = 0; y < h; y++) { if (tmp[y * w + x]) last = y; if (y - last <= r) out[y * w + x] = 1; }
    last = 1e9;
    for (let y = h - 1; y >= 0; y--) { if (tmp[y * w + x]) last = y; if (last - y <= r) out[y * w + x] = 1; }
  }
  return out;
}

function median9(v) {
  // A sorting network for nine values; the middle one is the median.
  const s = (a, b) => { if (v[a] > v[b]) { const t = v[a]; v[a] = v[b]; v[b] = t; } };
  s(1, 2); s(4, 5); s(7, 8); s(0, 1); s(3, 4); s(6, 7); s(1, 2); s(4, 5); s(7, 8);
  s(0, 3); s(5, 8); s(4, 7); s(3, 6); s(1, 4); s(2, 5); s(4, 7); s(4, 2); s(6, 4); s(4, 2);
  return v[4];
}

function insideQuad(quad, x, y, margin) {
  const [tl, tr, br, bl] = quad;
  if (x < tl[0] - margin || x > tr[0] + margin) return false;
  const t = (x - tl[0]) / (tr[0] - tl[0]);
  const top = tl[1] + t * (tr[1] - tl[1]), bottom = bl[1] + t * (br[1] - bl[1]);
  return y >= top - margin && y <= bottom + margin;
}

// Grain: over opaque material at least 5 px from any silhouette edge, outside the screen, where the picture is
// flat (no shading edge within 4 px), the RMS of the picture less its 3x3 median, in 8-bit levels: over all of
// it and in the worst 64 px tile.
export function grain(img, quad) {
  const { width: w, height: h, lum, alpha } = img;
  const clear = new Uint8Array(w * h);
  for (let i = 0; i < w * h; i++) clear[i] = alpha[i] < 255 ? 1 : 0;
  const nearClear = dilate(clear, w, h, 5);
  // Shading edges are found on the median-filtered picture, so that dense sparkles do not pass for edges and
  // hide themselves from the figure.
  const med = new Float32Array(w * h);
  const v = new Float32Array(9);
  for (let y = 1; y < h - 1; y++) {
    for (let x = 1; x < w - 1; x++) {
      let k = 0;
      for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) v[k++] = lum[(y + dy) * w + x + dx];
      med[y * w + x] = median9(v);
    }
  }
  const smooth = boxMean(med, w, h, 2);
  const edge = new Uint8Array(w * h);
  for (let y = 2; y < h - 2; y++) {
    for (let x = 2; x < w - 2; x++) {
      const i = y * w + x;
      const gx = Math.abs(smooth[i + 2] - smooth[i - 2]) / 4, gy = Math.abs(smooth[i + 2 * w] - smooth[i - 2 * w]) / 4;
      if (Math.max(gx, gy) > 1.2) edge[i] = 1;
    }
  }
  const nearEdge = dilate(edge, w, h, 4);
  // Also per 64 px tile: grain in one place (a shadowed stand) shows even when most of the device is clean.
  const T = 64, tw = Math.ceil(w / T);
  const tileSum = new Float64Array(tw * Math.ceil(h / T)), tileN = new Uint32Array(tileSum.length);
  let sum = 0, n = 0;
  for (let y = 1; y < h - 1; y++) {
    for (let x = 1; x < w - 1; x++) {
      const i = y * w + x;
      if (nearClear[i] || nearEdge[i] || insideQuad(quad, x, y, 6)) continue;
      const r = lum[i] - med[i];
      sum += r * r;
      n++;
      const t = Math.floor(y / T) * tw + Math.floor(x / T);
      tileSum[t] += r * r;
      tileN[t]++;
    }
  }
  let worst = 0;
  for (let t = 0; t < tileSum.length; t++) if (tileN[t] >= 800) worst = Math.max(worst, Math.sqrt(tileSum[t] / tileN[t]));
  return { rms: n ? Math.sqrt(sum / n) : 0, pixels: n, worst };
}

// The laptop's bezel strip below the screen, between the screen's bottom edge and the hinge (the lower bezel is
// 16.6 mm of the screen's 192.2 mm height): its middle, away from both ends and the screen's corners, should be
// one even tone. Periodic structure shows as the RMS of the strip's column means (and row means) less their
// 61-pixel running mean, in 8-bit levels.
export function bezelStrip(img, quad) {
  const { width: w, lum } = img;
  const [tl, tr, br, bl] = quad;
  const cols = [], rows = [];
  const x0 = Math.ceil(tl[0] + 0.15 * (tr[0] - tl[0])), x1 = Math.floor(tl[0] + 0.85 * (tr[0] - tl[0]));
  const band = (bl[1] - tl[1]) * 16.6 / 192.2;
  const a = 0.25, b = 0.75;
  for (let x = x0; x <= x1; x++) {
    const t = (x - tl[0]) / (tr[0] - tl[0]);
    const edge = bl[1] + t * (br[1] - bl[1]);
    const hh = band * ((bl[1] - tl[1]) + t * ((br[1] - tr[1]) - (bl[1] - tl[1]))) / (bl[1] - tl[1]);
    let s = 0, c = 0;
    for (let y = Math.ceil(edge + a * hh); y <= Math.floor(edge + b * hh); y++) { s += lum[y * w + x]; c++; }
    cols.push(s / c);
  }
  const nRows = Math.max(3, Math.floor((b - a) * band));
  for (let r = 0; r < nRows; r++) {
    const f = a + (b - a) * r / (nRows - 1);
    let s = 0, c = 0;
    for (let x = x0; x <= x1; x++) {
      const t = (x - tl[0]) / (tr[0] - tl[0]);
      const edge = bl[1] + t * (br[1] - bl[1]);
      const hh = band * (1 + t * ((br[1] - tr[1]) / (bl[1] - tl[1]) - 1));
      s += lum[Math.round(edge + f * hh) * w + x];
      c++;
    }
    rows.push(s / c);
  }
  const detrended = (list, r) => {
    let sum = 0;
    for (let i = 0; i < list.length; i++) {
      let m = 0, c = 0;
      for (let d = -r; d <= r; d++) if (list[i + d] !== undefined) { m += list[i + d]; c++; }
      sum += (list[i] - m / c) ** 2;
    }
    return Math.sqrt(sum / list.length);
  };
  return { columns: detrended(cols, 30), rows: detrended(rows, 30), mean: cols.reduce((p, q) => p + q, 0) / cols.length };
}

// Frame widths beside the screen, the median of rows over the middle half of its height: from the quad's side edge out to the
// silhouette (summed cover, so sub-pixel), and out to where the dark glass border gives way to the lit frame.
export function frameWidths(img, quad) {
  const { width: w, lum, alpha } = img;
  const [tl, tr, br, bl] = quad;
  const side = (xEdge, yTop, yBottom, dir) => {
    const outer = [], dark = [];
    for (let f = 0.25; f <= 0.75 + 1e-9; f += 0.025) {
      const y = Math.round(yTop + f * (yBottom - yTop));
      // The first pixel wholly 1.5 to 2.5 px beyond the edge, on either side alike (past the hole's own cover).
      const start = dir > 0 ? Math.ceil(xEdge + 1.5) : Math.floor(xEdge - 1.5) - 1;
      let cover = 0, x = start;
      while (x >= 0 && x < w && alpha[y * w + x] > 0) { cover += alpha[y * w + x] / 255; x += dir; }
      // Covered pixels from start outwards: on the right they span [start, start + cover], on the left
      // [start + 1 - cover, start + 1].
      const offset = dir > 0 ? start - xEdge : xEdge - start - 1;
      outer.push(cover + offset);
      // Where the tone crosses 40 levels, interpolated between the last dark pixel and the first lit one.
      let k = 0, xx = start;
      for (; xx >= 0 && xx < w && alpha[y * w + xx] >= 250; xx += dir) {
        if (lum[y * w + xx] > 40) break;
        k++;
      }
      let part = 0;
      if (k > 0 && xx >= 0 && xx < w && alpha[y * w + xx] >= 250) {
        const a = lum[y * w + xx - dir], b = lum[y * w + xx];
        part = (40 - a) / (b - a) - 0.5;
      }
      dark.push(k + part + offset);
    }
    // The median row: a glint crossing a few rows does not change the width a viewer sees.
    const median = list => list.sort((p, q) => p - q)[list.length >> 1];
    return { outer: median(outer), dark: median(dark) };
  };
  return { left: side(tl[0], tl[1], bl[1], -1), right: side(tr[0], tr[1], br[1], 1) };
}

// The black glass (the laptop's satin bezel) beside the screen: the mean tone of the opaque pixels 2 to 4 px out
// from each side edge of the screen quad, over the middle half of its height, in 8-bit levels (null where none is
// opaque).
export function glassSides(img, quad) {
  const { width: w, height: h, lum, alpha } = img;
  const [tl, tr, br, bl] = quad;
  const side = (top, bottom, dir) => {
    let s = 0, c = 0;
    for (let f = 0.25; f <= 0.75 + 1e-9; f += 0.01) {
      const x0 = top[0] + f * (bottom[0] - top[0]), y = Math.round(top[1] + f * (bottom[1] - top[1]));
      for (let d = 2; d <= 4; d++) {
        const x = Math.round(x0 + dir * d);
        if (x < 0 || x >= w || y < 0 || y >= h || alpha[y * w + x] < 255) continue;
        s += lum[y * w + x];
        c++;
      }
    }
    return c ? s / c : null;
  };
  return { left: side(tl, bl, -1), right: side(tr, br, 1) };
}

// The alpha at the screen centre and just outside its side edges at mid-height (where the bezel lies), and the
// bounds of all visible pixels: [x0, y0, x1, y1), null when none is.
export function alphaFigures(img, quad) {
  const { width: w, height: h, alpha } = img;
  const at = (x, y) => alpha[Math.floor(y) * w + Math.floor(x)];
  const [tl, tr, br, bl] = quad;
  let x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (!alpha[y * w + x]) continue;
      if (x < x0) x0 = x;
      if (x >= x1) x1 = x + 1;
      if (y < y0) y0 = y;
      y1 = y + 1;
    }
  }
  return {
    centre: at((tl[0] + tr[0]) / 2, (tl[1] + tr[1] + br[1] + bl[1]) / 4),
    left: at(tl[0] - 3, (tl[1] + bl[1]) / 2),
    right: at(tr[0] + 3, (tr[1] + br[1]) / 2),
    visible: x1 > 0 ? [x0, y0, x1, y1] : null,
  };
}

export function measure(file, type, pose) {
  const img = decodeWebp(file);
  const out = { alpha: alphaFigures(img, pose.quad), grain: grain(img, pose.quad) };
  if (type === 'macbook') out.strip = bezelStrip(img, pose.quad);
  if (type === 'iphone' || type === 'android') out.frame = frameWidths(img, pose.quad);
  out.glass = glassSides(img, pose.quad);
  return out;
}

export const pictureKey = (file, pose) => createHash('sha1').update(readFileSync(file)).update(JSON.stringify(pose.quad)).digest('hex');

function readJson(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

function writeJson(file, value) {
  mkdirSync(dirname(file), { recursive: true });
  // Through a file of its own and a rename: test files reading it meanwhile see the old or the new one whole.
  const part = `${file}.${process.pid}`;
  writeFileSync(part, value);
  renameSync(part, file);
}

// The committed figures: { measure, pictures: { "type_yaw.webp": { key, ...figures } } }.
export function committedFigures() {
  const committed = readJson(COMMITTED);
  return committed?.measure === SELF ? committed.pictures : {};
}

// Figures of every listed picture: [{ file, type, pose }] in, { file: figures } out.
export function figures(list) {
  const committed = committedFigures();
  let cache = readJson(CACHE);
  if (cache?.measure !== SELF) cache = { measure: SELF, pictures: {} };
  const result = {};
  let fresh = 0;
  for (const { file, type, pose } of list) {
    const key = pictureKey(file, pose);
    const known = committed[basename(file)];
    if (known?.key === key) {
      const { key: _, ...kept } = known;
      result[file] = kept;
      continue;
    }
    if (!cache.pictures[key]) {
      cache.pictures[key] = measure(file, type, pose);
      fresh++;
    }
    result[file] = cache.pictures[key];
  }
  if (fresh) writeJson(CACHE, JSON.stringify(cache));
  return result;
}

// Every device render of the catalogue: [{ file, type, yaw, pose }].
export function renders() {
  const folder = join(ROOT, 'src/devices');
  const catalogue = runInNewContext(`${readFileSync(join(folder, 'devices.js'), 'utf8')}\nDEVICE3D`);
  return Object.entries(catalogue).flatMap(([type, poses]) => Object.entries(poses)
    .map(([yaw, pose]) => ({ file: join(folder, `${type}_${yaw}.webp`), type, yaw: Number(yaw), pose })));
}

if (process.argv[1] === fileURLToPath(import.meta.url) && process.argv[2] === '--write') {
  const pictures = {};
  for (const { file, type, pose } of renders()) pictures[basename(file)] = { key: pictureKey(file, pose), ...measure(file, type, pose) };
  // One line a picture, so that a new render changes its own line.
  const lines = Object.entries(pictures).map(([name, f]) => `  ${JSON.stringify(name)}: ${JSON.stringify(f)}`);
  writeJson(COMMITTED, `{\n "measure": ${JSON.stringify(SELF)},\n "pictures": {\n${lines.join(',\n')}\n }\n}\n`);
  console.log(`figures of ${Object.keys(pictures).length} renders written to ${COMMITTED}`);
}
