// Removes the path tracer's lone bright or dark specks ("fireflies") from a rendered PNG, keeping edges and
// thin lines: an opaque pixel is replaced by the median of its 3x3 neighbourhood only when it is more than T
// levels off that median and at most one neighbour is as far off on the same side (a line has two).
// Alpha is left as it is. Usage: node despeckle.mjs IN.png OUT.png
import { execFileSync } from 'node:child_process';

const T = 10;

function despeckle(px, w, h) {
  const out = Buffer.from(px);
  const lum = new Float32Array(w * h);
  for (let i = 0; i < w * h; i++) lum[i] = 0.2126 * px[4 * i] + 0.7152 * px[4 * i + 1] + 0.0722 * px[4 * i + 2];
  const nb = [-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1];
  const v = new Float32Array(9);
  let changed = 0;
  for (let y = 1; y < h - 1; y++) {
    for (let x = 1; x < w - 1; x++) {
      const i = y * w + x;
      if (px[4 * i + 3] < 255) continue;
      let opaque = true;
      for (const d of nb) if (px[4 * (i + d) + 3] < 255) { opaque = false; break; }
      if (!opaque) continue;
      v[0] = lum[i];
      for (let k = 0; k < 8; k++) v[k + 1] = lum[i + nb[k]];
      const med = Array.from(v).sort((a, b) => a - b)[4];
      const off = lum[i] - med;
      if (Math.abs(off) <= T) continue;
      let alike = 0;
      for (const d of nb) if (Math.sign(off) * (lum[i + d] - med) > T / 2) alike++;
      if (alike > 1) continue;
      // The neighbour whose tone is the median stands in for the speck.
      let pick = i;
      for (const d of nb) if (lum[i + d] === med) { pick = i + d; break; }
      for (let c = 0; c < 3; c++) out[4 * i + c] = px[4 * pick + c];
      changed++;
    }
  }
  return { out, changed };
}

const [src, dst] = process.argv.slice(2);
const [w, h] = execFileSync('identify', ['-format', '%w %h', src]).toString().split(' ').map(Number);
const raw = execFileSync('convert', [src, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 27 });
const { out } = despeckle(raw, w, h);
execFileSync('convert', ['-size', `${w}x${h}`, '-depth', '8', 'rgba:-', '-define', 'png:compression-level=1', dst],
  { input: out, maxBuffer: 1 << 27 });
