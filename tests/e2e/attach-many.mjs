// Starts the program and attaches over DevTools during its first load, many times in parallel batches, and
// lists every start that died or ended by a signal (half on each canvas road). Not part of ./dev test.
//   node tests/e2e/attach-many.mjs [TOTAL=200] [BATCH=10]
import { launch, connect, stop } from './launch.mjs';

const total = Number(process.argv[2] || 200), batch = Number(process.argv[3] || 10);
const bad = [];
let ok = 0;

async function once(i) {
  const proc = await launch(i % 2 ? { extraEnv: { TESVO_CANVAS: 'cpu' } } : {});
  try {
    await connect(proc, 30000);
    ok++;
  } catch (e) {
    bad.push({ i, exited: proc.exited, error: String(e).slice(0, 3000), home: proc.home });
  } finally {
    const exited = await stop(proc, { keepHome: Boolean(proc.exited) });
    if (exited && exited.signal && exited.signal !== 'SIGTERM') bad.push({ i, atStop: exited });
  }
}

for (let s = 0; s < total; s += batch) {
  await Promise.all(Array.from({ length: Math.min(batch, total - s) }, (_, k) => once(s + k)));
  process.stderr.write(`${Math.min(s + batch, total)} started, ${ok} attached, ${bad.length} failed\n`);
}
console.log(JSON.stringify(bad, null, 1));
process.exitCode = bad.length ? 1 : 0;
