// The device-turn video through the real program, saved into the Pictures folder. It is recorded in real time, so
// ./dev test runs this file once the others are over.
import { test, needs } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileProgram } from './launch.mjs';

needs({ ffprobe: 'ffmpeg' });

// A display of its own: on a shared display another test's full-screen overlay can cover the window, whose engine
// then draws no frames for the video's recorder.
const own = fileProgram();

test('the device-turn video is saved as a WebM that carries its duration, and the window repaints while its frames are made', async () => {
  const path = await own.page.evaluate(async () => {
    window.videoFrames = [];
    let on = true;
    const look = () => { if (!on) return; window.videoFrames.push(document.getElementById('status').textContent); requestAnimationFrame(look); };
    requestAnimationFrame(look);
    document.getElementById('video').click();
    await new Promise(r => { const t = setInterval(() => { if (!document.getElementById('video').disabled) { clearInterval(t); on = false; r(); } }, 50); });
    return document.getElementById('status').textContent;
  });
  assert.match(path, /^Wideo zapisane: .*\/Pictures\/Tesvo\/tesvo-\d{13}\.webm$/);
  const file = path.slice('Wideo zapisane: '.length);
  const info = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'json', file]));
  const times = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v', '-show_entries', 'packet=pts_time', '-of', 'csv=p=0', file],
    { encoding: 'utf8' }).trim().split('\n').map(parseFloat).filter(Number.isFinite);
  // Every frame of the turn, 0 to 5 s, at its own time (to the file's millisecond), however the page's timer
  // was held up meanwhile, and the file as long as its frames.
  assert.equal(times.length, 151, `frames at ${times.join(' ')}`);
  const late = times.map((t, i) => [i, t]).filter(([i, t]) => Math.abs(t - i / 30) > 0.0011);
  assert.deepEqual(late, [], 'frames away from their times');
  assert.ok(Math.abs(Number(info.format.duration) - (5 + 1 / 30)) < 0.002, JSON.stringify(info));
  const counting = await own.page.evaluate(() => window.videoFrames.filter(t => t === 'Liczę klatki…').length);
  assert.ok(counting > 2, `frames painted while the video's frames were made: ${counting}`);
});
