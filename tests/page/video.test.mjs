// The device-turn video with the engine's own recorder: a real five-second recording each.
import { test, before, after, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { start, open, bridgeScript } from './harness.mjs';
import { png, chooseFile, until } from './editor-kit.mjs';

needs({ ffprobe: 'ffmpeg' });

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries', 'format=duration:stream=width,height,codec_name,nb_read_frames', '-of', 'json', file]);
  return JSON.parse(out);
}

test('the device-turn video is a playable five-second file with even sides, downloaded without a host', async () => {
  const page = await open(env);
  await chooseFile(page, await png(page));
  await until(page, () => !!state.shots[0]);
  const [d] = await Promise.all([page.waitForEvent('download', { timeout: 30000 }), page.click('#video')]);
  assert.match(d.suggestedFilename(), /^tesvo\.(mp4|webm)$/);
  const ext = d.suggestedFilename().split('.')[1];
  await until(page, t => $('status').textContent === t, `Pobrane (${ext}).`);
  assert.equal(await page.isDisabled('#video'), false);
  const info = probe(await d.path());
  const [stream] = info.streams;
  assert.deepEqual([stream.width, stream.height], [1920, 1200]);
  assert.ok(Math.abs(Number(info.format.duration || 5) - 5) < 0.6 || Number(stream.nb_read_frames) >= 120, JSON.stringify(info));
  if (ext === 'webm') {
    // Every frame of the turn, 0 to 5 s, each at its own time.
    const times = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'packet=pts_time', '-of', 'csv=p=0', await d.path()],
      { encoding: 'utf8' }).trim().split('\n').map(parseFloat).filter(Number.isFinite);
    assert.equal(times.length, 151, `frames at ${times.join(' ')}`);
    assert.deepEqual(times.map((t, i) => [i, t]).filter(([i, t]) => Math.abs(t - i / 30) > 0.0011), []);
  }
  await page.context().close();
});

test('the video refuses the hand scene at once and names its size rule', async () => {
  const page = await open(env, { init: bridgeScript({ save_image: '/home/a/Obrazy/Tesvo/tesvo-9.webm' }) });
  await page.click('#scenes button:text-is("W dłoni")');
  await page.click('#video');
  await until(page, () => $('status').textContent === 'Telefon w dłoni się nie obraca. Wybierz inną scenę.');
  assert.equal(await page.isDisabled('#video'), false);
  const sizes = await page.evaluate(() => [videoSize(1600, 1100), videoSize(1290, 2796), videoSize(1080, 1080), videoSize(1280, 720)]);
  assert.deepEqual(sizes, [[1920, 1320], [886, 1920], [1920, 1920], [1920, 1080]]);
  await page.context().close();
});

test('with the host the video goes to save_image with its extension', async () => {
  const page = await open(env, { init: bridgeScript({ save_image: '/home/a/Obrazy/Tesvo/tesvo-9.webm' }) });
  await page.click('#video');
  await page.waitForFunction(() => $('status').textContent.startsWith('Wideo zapisane: '), null, { timeout: 30000 });
  assert.equal(await page.textContent('#status'), 'Wideo zapisane: /home/a/Obrazy/Tesvo/tesvo-9.webm');
  const call = await page.evaluate(() => window.__bridge.calls.find(c => c.cmd === 'save_image').args);
  assert.deepEqual(Object.keys(call), ['data', 'ext']);
  assert.ok(['mp4', 'webm'].includes(call.ext));
  const head = Buffer.from(call.data.slice(0, 16), 'base64');
  assert.equal(call.ext === 'webm' ? head.readUInt32BE(0) : head.toString('latin1', 4, 8), call.ext === 'webm' ? 0x1A45DFA3 : 'ftyp');
  await page.context().close();
});

