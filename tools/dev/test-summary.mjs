// ./dev test's closing summary: every failed test with the first lines of its error and the tail of its
// program's stderr, every other failed stage with the telling lines of its log, short enough to be read in the
// last lines of the output. The whole of it also goes to LOGS/summary.txt.
//   node tools/dev/test-summary.mjs LOGS [STAGE=LOG ...]
//   node tools/dev/test-summary.mjs --times LOGS      each step's time (LOGS/times.tsv) and the longest test files
// LOGS holds the test runs' records (*.jsonl, from test-record.mjs) and programs/FILE/TEST.log; each STAGE=LOG
// names a failed stage and its log (a node:test run's log goes with its record RUN.jsonl beside it).
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statfsSync, writeFileSync } from 'node:fs';
import { loadavg, totalmem } from 'node:os';
import { basename, join, relative } from 'node:path';
import { logName } from './test-record.mjs';

// Lines of the short form, its heading and closing lines aside: CI shows about the last 25 lines of a run.
const BUDGET = 18;
const root = process.cwd();
const readRecord = file => readFileSync(file, 'utf8').split('\n').filter(Boolean).map(l => JSON.parse(l));

if (process.argv[2] === '--times') {
  const logs = process.argv[3];
  const steps = existsSync(join(logs, 'times.tsv')) ? readFileSync(join(logs, 'times.tsv'), 'utf8').split('\n').filter(Boolean) : [];
  const files = {};
  for (const f of readdirSync(logs).filter(n => n.endsWith('.jsonl'))) {
    for (const r of readRecord(join(logs, f))) {
      if (!r.files) continue;
      for (const [file, s] of Object.entries(r.files)) files[`${relative(root, file)}${f.includes('CPU') ? ' (CPU)' : ''}`] = s;
    }
  }
  const longest = Object.entries(files).sort((a, b) => b[1] - a[1]).slice(0, 5).map(([f, s]) => `${f} ${Math.round(s)} s`);
  const out = ['== times in seconds from the start (all of them: build/test-logs/times.tsv and *.jsonl)'];
  for (const line of steps.map(l => l.split('\t')).sort((a, b) => a[0] - b[0])) out.push(`  ${line[0].padStart(4)} to ${line[1].padStart(4)}  ${line[2]}`);
  if (longest.length) out.push(`  longest test files: ${longest.join(', ')}`);
  process.stdout.write(`${out.join('\n')}\n`);
  process.exit(0);
}

const [logs, ...stages] = process.argv.slice(2);

const nonEmpty = text => text.split('\n').map(l => l.replace(/\s+$/, '')).filter(Boolean);

// The lines of a stage's log that say what failed (a test runner's or sanitizer's verdict), else its last lines.
function tellingLines(text) {
  const lines = nonEmpty(text.replace(/\x1b\[[0-9;]*m/g, ''));
  const telling = lines.filter(l => /FAILED|ERROR|SUMMARY|Failure|error:|fails|Assertion|\(Failed\)|\(SEGFAULT\)|\(Subprocess aborted\)|\(Timeout\)/.test(l));
  return telling.length ? [...new Set(telling)] : lines.slice(-12);
}

// Each failed test of a record, with the stderr its programs left, where the end-to-end helper kept it.
function failedTests(record) {
  return readRecord(record).filter(r => r.failed).map(({ failed }) => {
    const file = failed.file ? relative(root, failed.file) : '(no file)';
    const kept = failed.file && join(logs, 'programs', basename(failed.file), `${logName(failed.test)}.log`);
    // The last program's block: its heading (how it was started and how it ended) and its lines.
    const lines = kept && existsSync(kept) ? nonEmpty(readFileSync(kept, 'utf8')) : [];
    const head = lines.findLastIndex(l => l.startsWith('$ tesvo'));
    const program = head >= 0 ? lines[head].slice(2) : '';
    // The engine's line about its debugging port says nothing of the failure.
    const stderr = lines.slice(head + 1).filter(l => !/^Remote debugging server started/.test(l));
    // Paths from the top of the tree; no colours, no rulers of the browser driver's call logs.
    const error = failed.error.map(l => l.replace(/\x1b\[[0-9;]*m/g, '').replaceAll(`file://${root}/`, '').replaceAll(`${root}/`, ''))
      .filter(l => !/^=+(\s*logs\s*=+)?$/.test(l.trim()));
    return { title: `${file} › ${failed.name}`, error, stderr, program, kept };
  });
}

const entries = [];
for (const spec of stages) {
  const at = spec.lastIndexOf('=');
  const stage = spec.slice(0, at), log = spec.slice(at + 1);
  const record = log.replace(/\.log$/, '.jsonl');
  const tests = existsSync(record) ? failedTests(record) : [];
  if (tests.length) {
    for (const t of tests) entries.push({ ...t, stage });
    continue;
  }
  // No failed test on record (a build, a sanitizer run, a test process that never reported): its log speaks.
  const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
  entries.push({ title: `stage "${stage}" failed`, error: text ? tellingLines(text) : ['(no log)'], log, stderr: [] });
}

// The short form shares the budget between the entries; the long one keeps more of each.
function render(e, errorLines, stderrLines, long = false) {
  const out = [`✖ ${e.title}`];
  out.push(...e.error.slice(0, errorLines).map(l => `    ${l}`));
  if (e.error.length > errorLines) out.push(`    … (${e.error.length - errorLines} more lines${e.log ? ` in ${e.log}` : ''})`);
  if (e.stderr.length && stderrLines > 0) {
    out.push(`    stderr of ${e.program}${long ? ` in ${e.kept}` : ''}:`);
    out.push(...e.stderr.slice(-stderrLines).map(l => `    | ${l.slice(0, 240)}`));
  }
  return out;
}

const long = [`${entries.length} failure(s) in ./dev test`, ''];
for (const e of entries) long.push(...render(e, 40, 40, true), '');

const per = Math.max(2, Math.floor(BUDGET / Math.max(1, entries.length)));
const short = [];
let shown = 0;
for (const e of entries) {
  const stderrLines = e.stderr.length ? Math.min(4, Math.max(1, Math.floor((per - 1) / 2))) : 0;
  const block = render(e, Math.max(1, per - 1 - (stderrLines ? stderrLines + 1 : 0)), stderrLines);
  if (short.length + block.length > BUDGET && shown) break;
  short.push(...block.slice(0, Math.max(2, BUDGET - short.length)));
  shown++;
}
if (shown < entries.length) short.push(`… and ${entries.length - shown} more`);
// What the machine gave the run: a failure that only CI sees often comes from there.
function machine() {
  const cpus = execFileSync(process.execPath, [join(root, 'tools/dev/cpus.mjs'), '--why'], { encoding: 'utf8' }).trim();
  const mib = b => `${Math.round(b / 2 ** 20)} MiB`;
  const room = path => { try { const s = statfsSync(path); return `${mib(s.bavail * s.bsize)} free of ${mib(s.blocks * s.bsize)}`; } catch { return 'missing'; } };
  return `machine: ${cpus}, load ${loadavg().map(l => l.toFixed(1)).join(' ')}, ${mib(totalmem())} memory, /dev/shm ${room('/dev/shm')}, /tmp ${room('/tmp')}`;
}
short.push(machine());
writeFileSync(join(logs, 'summary.txt'), `${long.join('\n')}\n${short.at(-1)}\n`);
process.stdout.write(`\n== summary of failures (all of it: ${join(logs, 'summary.txt')})\n${short.join('\n')}\n`);
