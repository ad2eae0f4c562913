'use strict';
// PNG encoding of the exported graphic, off the page's thread. Each message is one horizontal band of RGBA rows;
// the answer is that band's IDAT chunk, a stretch of one zlib stream that ends byte-aligned (an empty stored
// block), so that the bands can be compressed apart and in parallel and simply laid one after another. The page
// writes the zlib header, the Adler-32 of the whole (combined from the bands') and the other chunks.

const LEN_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LEN_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
  4097, 6145, 8193, 12289, 16385, 24577];
const DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
// The order in which a dynamic block's header gives the code-length code's lengths.
const CL_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

const LEN_CODE = new Uint8Array(259);
for (let c = 0; c < 29; c++) for (let l = LEN_BASE[c]; l < (c < 28 ? LEN_BASE[c + 1] : 259); l++) LEN_CODE[l] = c;
const DIST_CODE = new Uint8Array(32769);
for (let c = 0; c < 30; c++) for (let d = DIST_BASE[c]; d < (c < 29 ? DIST_BASE[c + 1] : 32769); d++) DIST_CODE[d] = c;

const CRC_TABLE = new Int32Array(256);
for (let n = 0; n < 256; n++) {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  CRC_TABLE[n] = c;
}

function crc32(bytes, start = 0, end = bytes.length, crc = 0) {
  let c = ~crc;
  for (let i = start; i < end; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return ~c >>> 0;
}

function adler32(bytes) {
  let a = 1, b = 0;
  for (let i = 0; i < bytes.length;) {
    // Reduced every 5552 bytes, as zlib does, so that the sums stay small integers.
    const end = Math.min(bytes.length, i + 5552);
    for (; i < end; i++) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return (b * 65536 + a) >>> 0;
}

// The Adler-32 of two pieces one after the other, from each piece's own and the second's length.
function adler32Combine(first, second, secondLength) {
  const a1 = first & 0xFFFF, b1 = first >>> 16, a2 = second & 0xFFFF, b2 = second >>> 16;
  const a = (a1 + a2 + 65520) % 65521;
  const b = (b1 + b2 + (secondLength % 65521) * ((a1 + 65520) % 65521)) % 65521;
  return (b * 65536 + a) >>> 0;
}

// The rows with PNG's filter byte before each: per row the filter whose output looks smallest on a sample of
// its bytes (the sum of the bytes taken as signed), which is most of what a full try of all five gains.
// `first`: the rows begin the picture (nothing above them); otherwise the row above is another band's and the
// first row takes only the filters that do not look at it.
function filterRows(pixels, width, rows, first) {
  const stride = width * 4;
  const out = new Uint8Array(rows * (stride + 1));
  const zero = new Uint8Array(stride);
  const cost = new Float64Array(5);
  for (let y = 0; y < rows; y++) {
    const row = y * stride;
    const up = y > 0 ? pixels : zero;
    const u0 = y > 0 ? row - stride : 0;
    cost.fill(0);
    // One pixel in eight.
    for (let i = 0; i < stride; i += (i & 3) === 3 ? 29 : 1) {
      const x = pixels[row + i], b = up[u0 + i];
      const a = i >= 4 ? pixels[row + i - 4] : 0, c = i >= 4 ? up[u0 + i - 4] : 0;
      cost[0] += x < 128 ? x : 256 - x;
      cost[1] += signedSize(x - a);
      cost[2] += signedSize(x - b);
      cost[3] += signedSize(x - ((a + b) >> 1));
      cost[4] += signedSize(x - paeth(a, b, c));
    }
    let best = 0;
    for (let f = 1; f < (y > 0 || first ? 5 : 2); f++) if (cost[f] < cost[best]) best = f;
    const o = y * (stride + 1);
    out[o] = best;
    applyFilter(best, pixels, row, up, u0, out, o + 1, stride);
  }
  return out;
}

function signedSize(d) {
  const v = d & 0xFF;
  return v < 128 ? v : 256 - v;
}

function paeth(a, b, c) {
  const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Row `cur` of `pixels` at offset c0, filtered against the row of `up` at u0, into out at o.
function applyFilter(f, pixels, c0, up, u0, out, o, stride) {
  if (f === 0) { out.set(pixels.subarray(c0, c0 + stride), o); return; }
  for (let i = 0; i < 4; i++) {
    const b = up[u0 + i];
    out[o + i] = pixels[c0 + i] - (f === 1 ? 0 : f === 3 ? b >> 1 : b);
  }
  if (f === 1) for (let i = 4; i < stride; i++) out[o + i] = pixels[c0 + i] - pixels[c0 + i - 4];
  else if (f === 2) for (let i = 4; i < stride; i++) out[o + i] = pixels[c0 + i] - up[u0 + i];
  else if (f === 3) for (let i = 4; i < stride; i++) out[o + i] = pixels[c0 + i] - ((pixels[c0 + i - 4] + up[u0 + i]) >> 1);
  else for (let i = 4; i < stride; i++) out[o + i] = pixels[c0 + i] - paeth(pixels[c0 + i - 4], up[u0 + i], up[u0 + i - 4]);
}

// Code lengths of a Huffman code for the frequencies, none longer than limit, always a complete code of at least
// two symbols (a decoder may refuse an incomplete one).
function codeLengths(freq, limit) {
  const lengths = new Uint8Array(freq.length);
  const used = [];
  for (let i = 0; i < freq.length; i++) if (freq[i]) used.push(i);
  for (let i = 0; used.length < 2; i++) if (!freq[i]) used.push(i);
  used.sort((x, y) => freq[x] - freq[y] || x - y);
  const m = used.length;
  // The two-queue construction over the sorted leaves: leaves 0..m-1, inner nodes from m on.
  const weight = new Float64Array(2 * m), parent = new Int32Array(2 * m);
  for (let i = 0; i < m; i++) weight[i] = freq[used[i]];
  let leaf = 0, inner = m;
  const pick = next => (leaf < m && (inner >= next || weight[leaf] <= weight[inner]) ? leaf++ : inner++);
  for (let next = m; next < 2 * m - 1; next++) {
    const a = pick(next), b = pick(next);
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = next;
  }
  const depth = new Int32Array(2 * m);
  const count = new Int32Array(limit + 1);
  for (let i = 2 * m - 3; i >= 0; i--) {
    depth[i] = depth[parent[i]] + 1;
    if (i < m) count[Math.min(depth[i], limit)]++;
  }
  // Clamped leaves overfill the code; deepen the deepest shorter leaves until it fits, then shorten leaves at
  // the limit until it is full again (each such move adds the least).
  const full = 1 << limit;
  let kraft = 0;
  for (let l = 1; l <= limit; l++) kraft += count[l] << (limit - l);
  while (kraft > full) {
    let l = limit - 1;
    while (!count[l]) l--;
    count[l]--;
    count[l + 1]++;
    kraft -= 1 << (limit - l - 1);
  }
  while (kraft < full) {
    let l = limit;
    while (!count[l] || (1 << (limit - l)) > full - kraft) l--;
    count[l]--;
    count[l - 1]++;
    kraft += 1 << (limit - l);
  }
  // The rarest symbols get the longest codes.
  let s = 0;
  for (let l = limit; l >= 1; l--) for (let k = 0; k < count[l]; k++) lengths[used[s++]] = l;
  return lengths;
}

// Canonical codes for the lengths, bit-reversed, as the bit writer sends the lowest bit first.
function codesFor(lengths) {
  const count = new Uint16Array(16), next = new Uint16Array(16), codes = new Uint16Array(lengths.length);
  for (const l of lengths) count[l]++;
  count[0] = 0;
  for (let l = 1, code = 0; l < 16; l++) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  for (let s = 0; s < lengths.length; s++) {
    const l = lengths[s];
    if (!l) continue;
    let c = next[l]++, r = 0;
    for (let k = 0; k < l; k++) { r = (r << 1) | (c & 1); c >>= 1; }
    codes[s] = r;
  }
  return codes;
}

class BitWriter {
  constructor(size) {
    this.bytes = new Uint8Array(size);
    this.pos = 0;
    this.acc = 0;
    this.count = 0;
  }

  // n up to 16 bits.
  put(value, n) {
    this.acc |= value << this.count;
    this.count += n;
    while (this.count >= 8) {
      this.bytes[this.pos++] = this.acc & 0xFF;
      this.acc >>>= 8;
      this.count -= 8;
    }
  }

  align() {
    if (this.count > 0) this.put(0, 8 - this.count);
  }

  // Room for `more` bytes past what is written.
  reserve(more) {
    if (this.pos + more <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(this.bytes.length * 2, this.pos + more));
    grown.set(this.bytes.subarray(0, this.pos));
    this.bytes = grown;
  }
}

const BLOCK_SYMBOLS = 1 << 16;
const WINDOW = 32768;
const HASH_BITS = 16;
const CHAIN = 4;

// The band's bytes as DEFLATE blocks, never final, closed by an empty stored block that is final only when
// `last`: the output ends on a byte boundary, so the next band's blocks can follow it directly.
function deflateBand(raw, last) {
  const out = new BitWriter(Math.max(1024, (raw.length >> 1) + 1024));
  const head = new Int32Array(1 << HASH_BITS).fill(-1);
  const chain = new Int32Array(WINDOW);
  const lit = new Uint16Array(BLOCK_SYMBOLS), dist = new Uint16Array(BLOCK_SYMBOLS);
  const n = raw.length;
  let symbols = 0, blockStart = 0, i = 0;
  const hash = p => Math.imul(raw[p] | raw[p + 1] << 8 | raw[p + 2] << 16 | raw[p + 3] << 24, 0x9E3779B1) >>> (32 - HASH_BITS);
  const insert = (p, h) => { chain[p & (WINDOW - 1)] = head[h]; head[h] = p; };
  while (i < n) {
    let best = 0, bestDistance = 0;
    if (i + 4 <= n) {
      const h = hash(i);
      const most = Math.min(258, n - i);
      let candidate = head[h];
      for (let tries = CHAIN; candidate >= 0 && i - candidate <= WINDOW && tries > 0; tries--) {
        if (raw[candidate + best] === raw[i + best]) {
          let l = 0;
          while (l < most && raw[candidate + l] === raw[i + l]) l++;
          if (l > best) {
            best = l;
            bestDistance = i - candidate;
            if (l >= most || l >= 128) break;
          }
        }
        candidate = chain[candidate & (WINDOW - 1)];
      }
      insert(i, h);
    }
    if (best >= 4) {
      lit[symbols] = best;
      dist[symbols++] = bestDistance;
      // Every position of a short match enters the table; a long one is most likely a run that the next
      // match finds again anyway.
      const end = i + best;
      if (best <= 32) for (let p = i + 1; p < end && p + 4 <= n; p++) insert(p, hash(p));
      i = end;
    } else {
      lit[symbols] = raw[i++];
      dist[symbols++] = 0;
    }
    if (symbols === BLOCK_SYMBOLS) {
      writeBlock(out, raw, blockStart, i, lit, dist, symbols);
      blockStart = i;
      symbols = 0;
    }
  }
  if (symbols) writeBlock(out, raw, blockStart, n, lit, dist, symbols);
  out.reserve(8);
  out.put(last ? 1 : 0, 3);
  out.align();
  out.put(0, 16);
  out.put(0xFFFF, 16);
  return out.bytes.subarray(0, out.pos);
}

// One block of the symbols, dynamic Huffman or stored, whichever is shorter.
function writeBlock(out, raw, start, end, lit, dist, symbols) {
  const litFreq = new Uint32Array(286), distFreq = new Uint32Array(30);
  let extraBits = 0;
  for (let s = 0; s < symbols; s++) {
    const d = dist[s];
    if (!d) { litFreq[lit[s]]++; continue; }
    const lc = LEN_CODE[lit[s]], dc = DIST_CODE[d];
    litFreq[257 + lc]++;
    distFreq[dc]++;
    extraBits += LEN_EXTRA[lc] + DIST_EXTRA[dc];
  }
  litFreq[256] = 1;
  const litLengths = codeLengths(litFreq, 15), distLengths = codeLengths(distFreq, 15);
  let hlit = 286;
  while (hlit > 257 && !litLengths[hlit - 1]) hlit--;
  let hdist = 30;
  while (hdist > 1 && !distLengths[hdist - 1]) hdist--;
  const all = new Uint8Array(hlit + hdist);
  all.set(litLengths.subarray(0, hlit));
  all.set(distLengths.subarray(0, hdist), hlit);
  const runs = lengthRuns(all);
  const clFreq = new Uint32Array(19);
  for (let r = 0; r < runs.length; r += 2) clFreq[runs[r]]++;
  const clLengths = codeLengths(clFreq, 7);
  let hclen = 19;
  while (hclen > 4 && !clLengths[CL_ORDER[hclen - 1]]) hclen--;

  let bits = 3 + 14 + 3 * hclen + extraBits;
  for (let r = 0; r < runs.length; r += 2) bits += clLengths[runs[r]] + (runs[r] === 16 ? 2 : runs[r] === 17 ? 3 : runs[r] === 18 ? 7 : 0);
  for (let s = 0; s < 286; s++) bits += litFreq[s] * litLengths[s];
  for (let s = 0; s < 30; s++) bits += distFreq[s] * distLengths[s];
  const storedBytes = (end - start) + 5 * Math.max(1, Math.ceil((end - start) / 65535));
  if (bits + 7 >> 3 > storedBytes) {
    writeStored(out, raw, start, end);
    return;
  }

  out.reserve((bits >> 3) + 16);
  out.put(2 << 1, 3);
  out.put(hlit - 257, 5);
  out.put(hdist - 1, 5);
  out.put(hclen - 4, 4);
  for (let k = 0; k < hclen; k++) out.put(clLengths[CL_ORDER[k]], 3);
  const clCodes = codesFor(clLengths);
  for (let r = 0; r < runs.length; r += 2) {
    const sym = runs[r];
    out.put(clCodes[sym], clLengths[sym]);
    if (sym === 16) out.put(runs[r + 1], 2);
    else if (sym === 17) out.put(runs[r + 1], 3);
    else if (sym === 18) out.put(runs[r + 1], 7);
  }
  const litCodes = codesFor(litLengths), distCodes = codesFor(distLengths);
  for (let s = 0; s < symbols; s++) {
    const d = dist[s];
    if (!d) {
      out.put(litCodes[lit[s]], litLengths[lit[s]]);
      continue;
    }
    const len = lit[s], lc = LEN_CODE[len], dc = DIST_CODE[d];
    out.put(litCodes[257 + lc], litLengths[257 + lc]);
    if (LEN_EXTRA[lc]) out.put(len - LEN_BASE[lc], LEN_EXTRA[lc]);
    out.put(distCodes[dc], distLengths[dc]);
    if (DIST_EXTRA[dc]) out.put(d - DIST_BASE[dc], DIST_EXTRA[dc]);
  }
  out.put(litCodes[256], litLengths[256]);
}

// The code lengths as code-length symbols, each followed by its repeat field (0 where it has none).
function lengthRuns(all) {
  const runs = [];
  for (let i = 0; i < all.length;) {
    const v = all[i];
    let run = 1;
    while (i + run < all.length && all[i + run] === v) run++;
    i += run;
    if (v === 0) {
      while (run >= 11) { const k = Math.min(run, 138); runs.push(18, k - 11); run -= k; }
      if (run >= 3) { runs.push(17, run - 3); run = 0; }
    } else {
      runs.push(v, 0);
      run--;
      while (run >= 3) { const k = Math.min(run, 6); runs.push(16, k - 3); run -= k; }
    }
    while (run-- > 0) runs.push(v, 0);
  }
  return runs;
}

function writeStored(out, raw, start, end) {
  out.reserve(end - start + 5 * Math.ceil((end - start) / 65535 + 1));
  for (let p = start; p < end || p === start;) {
    const k = Math.min(65535, end - p);
    out.put(0, 3);
    out.align();
    out.put(k, 16);
    out.put(k ^ 0xFFFF, 16);
    out.bytes.set(raw.subarray(p, p + k), out.pos);
    out.pos += k;
    p += k;
    if (!k) break;
  }
}

function pngChunk(type, data) {
  const chunk = new Uint8Array(data.length + 12);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) chunk[4 + i] = type.charCodeAt(i);
  chunk.set(data, 8);
  view.setUint32(data.length + 8, crc32(chunk, 4, data.length + 8));
  return chunk;
}

// One band of RGBA rows (`first`: at the picture's top; `last`: at its bottom) as a complete IDAT chunk, with
// the Adler-32 and length of its filtered bytes.
function encodeBand(pixels, width, rows, first, last) {
  const raw = filterRows(pixels, width, rows, first);
  return { chunk: pngChunk('IDAT', deflateBand(raw, last)), adler: adler32(raw), length: raw.length };
}

// What goes before the bands' chunks (signature, header of an 8-bit RGBA picture, the zlib stream's header) and
// after them (the stream's Adler-32, combined from the bands' [adler, length] in order, and the end chunk).
function pngEnds(width, height, sums) {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8);
  const ihdr = pngChunk('IHDR', header), start = pngChunk('IDAT', [0x78, 0x01]);
  const head = new Uint8Array(8 + ihdr.length + start.length);
  head.set([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);
  head.set(ihdr, 8);
  head.set(start, 8 + ihdr.length);
  let adler = 1;
  for (const [sum, length] of sums) adler = adler32Combine(adler, sum, length);
  const check = new Uint8Array(4);
  new DataView(check.buffer).setUint32(0, adler);
  const end = pngChunk('IDAT', check), iend = pngChunk('IEND', []);
  const tail = new Uint8Array(end.length + iend.length);
  tail.set(end);
  tail.set(iend, end.length);
  return { head, tail };
}

// The band's RGBA bytes, from its pixels or from a picture of it. Read here, since reading a canvas's pixels
// converts each one on the thread that asks, which on the page would hold the window.
async function bandBytes(message) {
  const { bitmap, pixels } = message;
  if (!bitmap) return new Uint8Array(pixels);
  const copied = typeof VideoFrame === 'function' && await framePixels(bitmap);
  if (copied) {
    bitmap.close();
    return copied;
  }
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.globalCompositeOperation = 'copy';
  ctx.drawImage(bitmap, 0, 0);
  bitmap.close();
  return new Uint8Array(ctx.getImageData(0, 0, canvas.width, canvas.height).data.buffer);
}

// The picture's bytes through a video frame: a plain copy, where a canvas converts every pixel one at a time
// (over a software OpenGL about fifteen times as long). Taken only where it must agree with the canvas's read:
// RGBA or BGRA order, every pixel opaque (so premultiplied or not makes no difference). Null otherwise.
async function framePixels(bitmap) {
  let frame = null;
  try {
    frame = new VideoFrame(bitmap, { timestamp: 0 });
    const { width, height } = frame.visibleRect;
    if ((frame.format !== 'RGBA' && frame.format !== 'BGRA') || width !== bitmap.width || height !== bitmap.height) return null;
    const bytes = new Uint8Array(width * height * 4);
    await frame.copyTo(bytes, { layout: [{ offset: 0, stride: width * 4 }] });
    const words = new Uint32Array(bytes.buffer);
    for (let i = 0; i < words.length; i++) if (words[i] < 0xFF000000) return null;
    if (frame.format === 'BGRA') {
      for (let i = 0; i < bytes.length; i += 4) {
        const b = bytes[i];
        bytes[i] = bytes[i + 2];
        bytes[i + 2] = b;
      }
    }
    return bytes;
  } catch {
    return null;
  } finally {
    if (frame) frame.close();
  }
}

if (typeof importScripts === 'function') {
  onmessage = async e => {
    const { id, width, first, last, ends } = e.data;
    try {
      if (ends) {
        const made = pngEnds(ends.width, ends.height, ends.sums);
        postMessage({ id, ...made }, [made.head.buffer, made.tail.buffer]);
        return;
      }
      const bytes = await bandBytes(e.data);
      const band = encodeBand(bytes, width, bytes.length / (width * 4), first, last);
      postMessage({ id, ...band }, [band.chunk.buffer]);
    } catch (err) {
      postMessage({ id, error: String(err && err.message || err) });
    }
  };
}
