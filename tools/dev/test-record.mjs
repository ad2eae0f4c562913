// A node:test reporter for ./dev test's closing summary: one JSON line per failed test (its file, its name under
// its suites, the first lines of its error), then the pass and fail counts and every file's time.
//   node --test --test-reporter=./tools/dev/test-record.mjs --test-reporter-destination=FILE ...

const MESSAGE_LINES = 4;

// The file name under which the end-to-end helper keeps a test's program stderr.
export const logName = name => name.replace(/[^\p{L}\p{N}]+/gu, '-').slice(0, 120);

// The error's own words and the line of the test file it came from, without the runner's frames.
function describe(error, file) {
  if (!error) return ['(no error given)'];
  const cause = error.cause ?? error;
  const lines = [];
  if (typeof cause === 'string' || error.failureType !== 'testCodeFailure') {
    lines.push(String(error.message ?? cause));
  } else {
    const head = String(cause.message ?? cause).split('\n').filter(l => l.trim());
    const kind = cause.name && cause.name !== 'Error' ? `${cause.name}: ` : '';
    lines.push(...head.slice(0, MESSAGE_LINES).map((l, i) => (i ? l : kind + l)));
    if (head.length > MESSAGE_LINES) lines.push(`… ${head.length - MESSAGE_LINES} more lines`);
    const at = String(cause.stack ?? '').split('\n').find(l => /^\s+at /.test(l) && file && l.includes(file));
    if (at) lines.push(at.trim());
  }
  if (error.exitCode != null || error.signal) lines.push(`the test file's process ended: exit code ${error.exitCode}, signal ${error.signal}`);
  return lines;
}

export default async function* record(source) {
  const names = new Map(); // file -> names of the tests open at each nesting
  const seconds = {};
  let passed = 0, failed = 0, skipped = 0;
  for await (const { type, data } of source) {
    // Each file runs as a test of its own, named by its path.
    if (type === 'test:complete' && data.nesting === 0 && data.name === data.file) {
      seconds[data.file] = Math.round(data.details.duration_ms / 100) / 10;
    }
    if (type === 'test:start') {
      const open = names.get(data.file) ?? [];
      open.length = data.nesting;
      open.push(data.name);
      names.set(data.file, open);
      continue;
    }
    if (type !== 'test:pass' && type !== 'test:fail') continue;
    const error = data.details?.error;
    // A suite or file whose tests failed says only that; its failed tests are named themselves.
    if (error?.failureType === 'subtestsFailed') continue;
    // Suites are counted through their tests.
    if (data.details?.type === 'suite') continue;
    if (type === 'test:pass') {
      if (data.skip || data.todo) skipped++;
      else passed++;
      continue;
    }
    failed++;
    const path = (names.get(data.file) ?? []).slice(0, data.nesting);
    const name = [...path, data.name].join(' › ');
    yield `${JSON.stringify({ failed: { file: data.file ?? null, name, test: data.name, error: describe(error, data.file) } })}\n`;
  }
  yield `${JSON.stringify({ counts: { passed, failed, skipped } })}\n`;
  yield `${JSON.stringify({ files: seconds })}\n`;
}
