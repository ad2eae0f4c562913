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

const env = await start();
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
  } finally {
    await stop(proc);
  }
}
