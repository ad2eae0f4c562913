// The background-removal network: cold session creation (runtime module, model) and runs, in Debian's Chromium
// and in the program's engine, on the page's thread and in the runtime's worker. The longest pause of the page's
// thread during the runs shows what a pointer move on the canvas would wait for.
import { existsSync } from 'node:fs';
import { start, open } from '../tests/page/harness.mjs';
import { launch, connect, stop, asPageTask, BINARY } from '../tests/e2e/launch.mjs';
import { runModel, probeOptions } from '../tests/page/model-kit.mjs';
import { stats } from './lib/stats.mjs';

const ROUNDS = Number(process.env.ROUNDS || 5);
const RUNS = 3;
const MODES = [['page thread', {}], ['runtime worker', { proxy: true, binary: true, fromBytes: true }]];

const fmt = s => `median ${s.median.toFixed(0).padStart(5)} ms  worst ${s.worst.toFixed(0).padStart(5)} ms  (n=${s.n})`;
function report(engine, mode, results) {
  const first = results.map(r => r.runsMs[0]);
  const later = results.flatMap(r => r.runsMs.slice(1));
  console.log(`${engine}, ${mode}:`);
  console.log(`  session creation, cold            ${fmt(stats(results.map(r => r.createMs)))}`);
  console.log(`  first run                         ${fmt(stats(first))}`);
  if (later.length) console.log(`  later runs                        ${fmt(stats(later))}`);
  console.log(`  longest page-thread pause, create ${fmt(stats(results.map(r => r.createPauseMs)))}`);
  console.log(`  longest page-thread pause, run    ${fmt(stats(results.map(r => r.runPauseMs)))}`);
}

// "Wytnij tło" on a 1920x1080 picture layer in the thumbnail editor, as the user starts it: the whole cut from the
// click to the new picture drawn (session already made), the page's own measure of each step, and the longest gap
// between painted frames meanwhile. Serialised into the page, so it uses only the page's globals.
async function cutProbe({ cuts }) {
  const wait = test => new Promise(resolve => { const poll = () => (test() ? resolve() : setTimeout(poll, 5)); poll(); });
  document.querySelector('#editor [data-mode="thumbs"]').click();
  await wait(() => document.querySelectorAll('#tPresets canvas').length === 10);
  const c = document.createElement('canvas');
  c.width = 1920; c.height = 1080;
  const x = c.getContext('2d');
  const g = x.createLinearGradient(0, 0, 1920, 1080);
  g.addColorStop(0, '#3a6cff'); g.addColorStop(1, '#ff8a2a');
  x.fillStyle = g; x.fillRect(0, 0, 1920, 1080);
  x.fillStyle = '#fff'; x.beginPath(); x.arc(960, 540, 300, 0, 7); x.fill();
  const blob = await new Promise(r => c.toBlob(r, 'image/png'));
  const dt = new DataTransfer();
  dt.items.add(new File([blob], 'zdjecie.png', { type: 'image/png' }));
  window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt }));
  await wait(() => thumbsProbe.doc.layers.some(l => l.name === 'zdjecie'));
  const times = [], gaps = [], steps = [];
  const fence = document.createElement('canvas');
  fence.width = fence.height = 1;
  for (let i = 0; i < cuts; i++) {
    $('tStatus').textContent = '';
    performance.clearMeasures();
    let last = performance.now(), longest = 0, on = true;
    const frame = now => { longest = Math.max(longest, now - last); last = now; if (on) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    const t0 = performance.now();
    document.querySelector('#tTools [data-tool="cut"]').click();
    await wait(() => ($('tBusy').hidden && $('tStatus').textContent && !$('tStatus').textContent.startsWith('Gotowe'))
      || performance.getEntriesByName('cut: whole').length);
    on = false;
    if (!$('tStatus').textContent.startsWith('Gotowe')) throw new Error($('tStatus').textContent);
    // A canvas on the graphics processor only queues its drawing; reading one pixel of a copy of the editor's
    // canvas waits until the engine has really drawn the new picture (without reading the editor's canvas back).
    const f0 = performance.now();
    fence.getContext('2d').drawImage($('tCanvas'), 0, 0, 1, 1);
    fence.getContext('2d').getImageData(0, 0, 1, 1);
    const drawn = performance.now() - f0;
    const painted = performance.getEntriesByName('cut: whole')[0];
    times.push(painted.startTime + painted.duration + drawn - t0);
    gaps.push(longest);
    steps.push(Object.fromEntries(performance.getEntriesByType('measure').filter(m => m.name.startsWith('cut: '))
      .map(m => [m.name.slice(5), m.duration]).concat([['drawn', drawn]])));
  }
  return { first: times[0], later: times.slice(1), gaps: gaps.slice(1), steps: steps.slice(1) };
}

// The network's run alone in the same form as the editor uses it, beside the whole cut: what the cut adds, and
// the page's own measure of each step ("awaits": the turns of the page's loop between them; "drawn": the engine
// finishing the drawing that the steps queued on the graphics processor).
const STEPS = ['input', 'run', 'mask', 'composite', 'edit', 'repaint'];
function reportCut(engine, cut, runs) {
  const whole = stats(cut.flatMap(r => r.later)), run = stats(runs.flatMap(r => r.runsMs.slice(1)));
  const steps = cut.flatMap(r => r.steps);
  const line = (label, s) => console.log(`  ${label.padEnd(34)}${fmt(s)}`);
  console.log(`${engine}, "Wytnij tło" on a 1920x1080 picture layer:`);
  line('first cut (session made)', stats(cut.map(r => r.first)));
  line('later cuts, click to new picture', whole);
  line('the network run alone', run);
  console.log(`  around the run                    ${(whole.median - run.median).toFixed(0)} ms, ${(100 * (whole.median - run.median) / run.median).toFixed(1)} % of the run`);
  const around = stats(steps.map(s => s.whole + s.drawn - s.run));
  line('around the run, the cut\'s own run', around);
  console.log(`    that is ${(100 * around.median / stats(steps.map(s => s.run)).median).toFixed(1)} % of the cut's run; each step:`);
  for (const name of STEPS) line(`  cut: ${name}`, stats(steps.map(s => s[name])));
  line('  cut: awaits', stats(steps.map(s => s.whole - STEPS.reduce((sum, name) => sum + s[name], 0))));
  line('  drawn', stats(steps.map(s => s.drawn)));
  line('longest gap between frames', stats(cut.flatMap(r => r.gaps)));
}

const env = await start();
{
  const cut = [], runs = [];
  for (let i = 0; i < Math.min(ROUNDS, 3); i++) {
    let page = await open(env);
    cut.push(await page.evaluate(cutProbe, { cuts: 3 }));
    await page.context().close();
    page = await open(env);
    runs.push(await page.evaluate(runModel, probeOptions({ ...MODES[1][1], fusedOnly: true, runs: RUNS })));
    await page.context().close();
  }
  reportCut('Debian Chromium', cut, runs);
}
for (const [mode, options] of MODES) {
  const results = [];
  for (let i = 0; i < ROUNDS; i++) {
    const page = await open(env);
    results.push(await page.evaluate(runModel, probeOptions({ ...options, runs: RUNS })));
    await page.context().close();
  }
  report('Debian Chromium', mode, results);
  if (!results[0].standIn) console.log('  (real weights)');
}
await env.close();

if (!existsSync(BINARY) || !process.env.DISPLAY) {
  console.log(`program's engine: skipped (${existsSync(BINARY) ? 'no DISPLAY' : 'no build/host/tesvo'})`);
} else {
  const proc = await launch();
  try {
    const page = await connect(proc);
    const version = await page.evaluate(() => /Chrome\/([\d.]+)/.exec(navigator.userAgent)?.[1]);
    for (const [mode, options] of MODES) {
      const results = [];
      for (let i = 0; i < ROUNDS; i++) {
        await page.reload({ waitUntil: 'load' });
        results.push((await asPageTask(page, runModel, probeOptions({ ...options, runs: RUNS }))).result);
      }
      report(`program's engine (Chromium ${version})`, mode, results);
    }
    const cut = [], runs = [];
    for (let i = 0; i < Math.min(ROUNDS, 3); i++) {
      await page.reload({ waitUntil: 'load' });
      cut.push((await asPageTask(page, cutProbe, { cuts: 3 })).result);
      await page.reload({ waitUntil: 'load' });
      runs.push((await asPageTask(page, runModel, probeOptions({ ...MODES[1][1], fusedOnly: true, runs: RUNS }))).result);
    }
    reportCut(`program's engine (Chromium ${version})`, cut, runs);
  } finally {
    await stop(proc);
  }
}
