import { test, before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start, open } from './harness.mjs';

needs({ ffprobe: 'ffmpeg' });

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

// A tiny WebM laid out as the engine's recorder writes it: an EBML header, a Segment and a Cluster of unknown
// size (a live stream), an Info with a millisecond time scale, and one SimpleBlock a frame at `times` (ms).
const ID = {
  header: [0x1a, 0x45, 0xdf, 0xa3], docType: [0x42, 0x82], segment: [0x18, 0x53, 0x80, 0x67], seekHead: [0x11, 0x4d, 0x9b, 0x74],
  info: [0x15, 0x49, 0xa9, 0x66], timecodeScale: [0x2a, 0xd7, 0xb1], duration: [0x44, 0x89], void: [0xec],
  cluster: [0x1f, 0x43, 0xb6, 0x75], timecode: [0xe7], simpleBlock: [0xa3],
};
const UNKNOWN_SIZE = [0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff];
// A data size in the fewest bytes that hold it (or in `length` bytes).
function vsize(n, length = 1) {
  while (n >= 2 ** (7 * length) - 1) length++;
  const out = [];
  for (let i = length - 1; i >= 0; i--, n = Math.floor(n / 256)) out[i] = n % 256;
  out[0] |= 0x80 >> (length - 1);
  return out;
}
const el = (id, data, length) => [...id, ...vsize(data.length, length), ...data];
const float64 = x => { const b = Buffer.alloc(8); b.writeDoubleBE(x); return [...b]; };

function tinyWebm({ times = [0, 33, 67], infoPadding = 0, infoTail = [], sizedSegment = false, seekHead = false } = {}) {
  const header = el(ID.header, el(ID.docType, [...Buffer.from('webm')]));
  const info = el(ID.info, [...el(ID.timecodeScale, [0x0f, 0x42, 0x40]), ...(infoPadding ? el(ID.void, new Array(infoPadding).fill(0)) : []), ...infoTail]);
  const blocks = times.map(t => el(ID.simpleBlock, [0x81, t >> 8 & 255, t & 255, 0x80, 0xde, 0xad, 0xbe, 0xef]));
  const cluster = [...ID.cluster, ...UNKNOWN_SIZE, ...el(ID.timecode, [0]), ...blocks.flat()];
  const body = [...(seekHead ? el(ID.seekHead, []) : []), ...info, ...cluster];
  return Uint8Array.from([...header, ...(sizedSegment ? el(ID.segment, body, 8) : [...ID.segment, ...UNKNOWN_SIZE, ...body])]);
}

const inPage = (page, fn, bytes, ...rest) => page.evaluate(([fn, bytes, rest]) => {
  const input = Uint8Array.from(bytes);
  const out = window[fn](input, ...rest);
  return out instanceof Uint8Array ? { same: out === input, bytes: Array.from(out) } : out;
}, [fn, Array.from(bytes), rest]);

test('a tiny WebM gets a Duration of its last frame plus one, at the end of its Info; the rest of the file stays', async () => {
  const page = await open(env);
  const frameMs = 1000 / 30;
  const cases = [
    ['a live stream', {}, 67],
    // 119 bytes of Info plus the 11 of the Duration pass the 126 that a one-byte size holds.
    ['an Info that outgrows its one-byte size', { infoPadding: 110 }, 67],
    ['a Segment of known size, which grows by the Duration', { sizedSegment: true }, 67],
    ['one frame', { times: [0] }, 0],
  ];
  for (const [name, layout, last] of cases) {
    const out = await inPage(page, 'webmWithDuration', tinyWebm(layout), frameMs);
    const want = tinyWebm({ ...layout, infoTail: [...ID.duration, 0x88, ...float64(last + frameMs)] });
    assert.equal(out.bytes.length, want.length, name);
    const at = out.bytes.length - (want.length - Buffer.from(want).indexOf(Buffer.from([...ID.duration, 0x88])));
    const written = Buffer.from(out.bytes.slice(at + 3, at + 11)).readDoubleBE(0);
    assert.ok(Math.abs(written - (last + frameMs)) < 1e-9, `${name}: ${written}`);
    want.set(out.bytes.slice(at + 3, at + 11), at + 3);
    assert.deepEqual(out.bytes, Array.from(want), name);
  }
  await page.context().close();
});

test('a WebM that has its Duration, a seek index, no frame or no EBML at all comes back as it was', async () => {
  const page = await open(env);
  const cases = [
    ['its Duration already', tinyWebm({ infoTail: [...ID.duration, 0x88, ...float64(100)] })],
    // The index's offsets would point past their elements once the Info grows.
    ['a seek index', tinyWebm({ seekHead: true })],
    ['no frame', tinyWebm({ times: [] })],
    ['no EBML', Buffer.from('not a video at all')],
    ['nothing', new Uint8Array(0)],
    ['a header cut off', tinyWebm().subarray(0, 3)],
    ['a Segment head cut off', tinyWebm().subarray(0, 20)],
  ];
  for (const [name, bytes] of cases) {
    let out;
    try { out = await inPage(page, 'webmWithDuration', bytes, 1000 / 30); } catch (e) { assert.fail(`${name}: ${e.message}`); }
    assert.equal(out.same, true, name);
  }
  await page.context().close();
});

test('a WebM cut off inside a frame is timed by its whole frames, and its frames are counted however its pieces come', async () => {
  const page = await open(env);
  const whole = tinyWebm();
  const cut = whole.subarray(0, whole.length - 3);
  const out = await inPage(page, 'webmWithDuration', cut, 1000 / 30);
  const at = Buffer.from(out.bytes).indexOf(Buffer.from([...ID.duration, 0x88]));
  assert.ok(at > 0, 'a Duration is written');
  assert.ok(Math.abs(Buffer.from(out.bytes.slice(at + 3, at + 11)).readDoubleBE(0) - (33 + 1000 / 30)) < 1e-9);
  // The recorder hands its file over in pieces that may end inside any element.
  const counts = await page.evaluate(bytes => {
    const file = Uint8Array.from(bytes);
    const count = pieces => {
      const counter = webmFrameCounter();
      for (const piece of pieces) counter.add(piece);
      return counter.frames;
    };
    const out = [count([file]), count(Array.from(file, b => Uint8Array.of(b)))];
    for (let split = 1; split < file.length; split++) out.push(count([file.subarray(0, split), file.subarray(split)]));
    return out;
  }, Array.from(whole));
  assert.deepEqual([...new Set(counts)], [3], `frames counted: ${counts.join(' ')}`);
  await page.context().close();
});

function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries', 'format=duration:stream=width,height,codec_name,nb_read_frames', '-of', 'json', file]);
  return JSON.parse(out);
}

const fixture = readFileSync(new URL('./fixtures/engine-recording.webm', import.meta.url));

function duration(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'tesvo-webm-'));
  const file = join(dir, 'v.webm');
  writeFileSync(file, bytes);
  const info = probe(file);
  rmSync(dir, { recursive: true });
  return { seconds: info.format.duration === undefined ? null : Number(info.format.duration), frames: Number(info.streams[0].nb_read_frames) };
}

test('a WebM from the engine\'s recorder gets its duration written in; other files stay as they are', async () => {
  const page = await open(env);
  const timed = b64 => page.evaluate(b64 => {
    const bytes = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
    let out;
    try { out = webmWithDuration(bytes, 1000 / 30); } catch (e) { return { error: String(e) }; }
    return { same: out === bytes, b64: btoa(Array.from(out, b => String.fromCharCode(b)).join('')) };
  }, b64.toString('base64'));
  // The engine's live stream: no duration at all; its last frame is at 0.954 s, one frame lasts 1/30 s.
  assert.equal(duration(fixture).seconds, null);
  const fixed = await timed(fixture);
  const after = duration(Buffer.from(fixed.b64, 'base64'));
  assert.ok(Math.abs(after.seconds - (0.954 + 1 / 30)) < 0.01, JSON.stringify(after));
  assert.equal(after.frames, duration(fixture).frames, 'every frame still decodes');
  // Written once: a file that has its duration comes back unchanged, and so does one that is no WebM.
  assert.equal((await timed(Buffer.from(fixed.b64, 'base64'))).same, true);
  assert.equal((await timed(Buffer.from('not a video at all'))).same, true);
  // A file cut off inside its frames is timed by the frames it has, or left alone: never an exception.
  const cut = await timed(fixture.subarray(0, Math.floor(fixture.length * 0.6)));
  assert.equal(cut.error, undefined);
  await page.context().close();
});

function frameTimes(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'tesvo-webm-'));
  const file = join(dir, 'v.webm');
  writeFileSync(file, bytes);
  const out = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'packet=pts_time', '-of', 'csv=p=0', file], { encoding: 'utf8' });
  rmSync(dir, { recursive: true });
  return out.trim().split('\n').map(parseFloat).filter(Number.isFinite);
}

test('a WebM from the engine\'s recorder gets its frames at their own times, also when the recorder lost one', async () => {
  const page = await open(env);
  const retimed = (b64, handed) => page.evaluate(([b64, handed]) => {
    const bytes = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
    const out = webmRetimed(bytes, handed, 1000 / 30);
    return { same: out === bytes, b64: btoa(Array.from(out, b => String.fromCharCode(b)).join('')) };
  }, [b64.toString('base64'), handed]);
  // The engine stamped the fixture's frames with the moments they came, unevenly.
  const recorded = frameTimes(fixture);
  assert.ok(recorded.some((t, i) => Math.abs(t - i / 30) > 0.002), `recorded at ${recorded.join(' ')}`);
  const handed = recorded.map(t => 1000 * t + 7);
  const fixed = await retimed(fixture, handed);
  const times = frameTimes(Buffer.from(fixed.b64, 'base64'));
  assert.equal(times.length, recorded.length);
  assert.deepEqual(times.map((t, i) => [i, t]).filter(([i, t]) => Math.abs(t - i / 30) > 0.0011), []);
  assert.equal(duration(Buffer.from(fixed.b64, 'base64')).frames, recorded.length, 'every frame still decodes');
  // A frame handed over between the fifth and the sixth never reached the file: the later ones keep their places.
  const lost = [...handed.slice(0, 5), (handed[4] + handed[5]) / 2, ...handed.slice(5)];
  const gapped = frameTimes(Buffer.from((await retimed(fixture, lost)).b64, 'base64'));
  assert.deepEqual(gapped.map((t, i) => [i, t]).filter(([i, t]) => Math.abs(t - (i < 5 ? i : i + 1) / 30) > 0.0011), []);
  // More frames than were handed over, or no WebM: left as they are.
  assert.equal((await retimed(fixture, handed.slice(1))).same, true);
  assert.equal((await retimed(Buffer.from('not a video at all'), [0, 33, 67])).same, true);
  await page.context().close();
});

