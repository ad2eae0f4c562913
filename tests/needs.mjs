// Programs of the machine that a test file runs. Where one is missing, the file's tests are skipped and say
// why (its hooks, which would start it, do not run); with CI=true, on a machine set up for the whole suite, the
// file fails instead, naming what is missing.
//   import { test, before, after, needs } from '../needs.mjs';   in place of node:test
//   needs({ xrandr: 'x11-xserver-utils' });                       program: its Debian package, before any test
import * as nodeTest from 'node:test';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

const onPath = program => (process.env.PATH || '').split(':').some(dir => dir && existsSync(join(dir, program)));

let why = null;

// Something the file cannot do without, given as the reason to skip it.
export function unless(reason) {
  if (!reason) return;
  if (process.env.CI === 'true') throw new Error(`${reason} (with CI=true this fails instead of skipping)`);
  if (why) return;
  console.log(`# skipping every test of this file: ${reason}`);
  why = reason;
  skipFromNowOn();
}

export function needs(programs) {
  const gone = Object.entries(programs).filter(([program]) => !onPath(program));
  unless(gone.map(([program, pkg]) => `${program} is missing (Debian package ${pkg})`).join('; '));
}

export const skipped = () => why;

// node:test's own functions while nothing is missing, so that each test keeps the place it was written (its
// file in the runner's reports); the skipping ones from the first missing program on.
function skipping(name, ...rest) {
  const fn = rest.pop();
  return nodeTest.test(name, { ...(rest[0] ?? {}), skip: why }, fn);
}
const hook = register => (fn, options) => register((...args) => (why ? undefined : fn(...args)), options);
export let test = nodeTest.test;
export let before = nodeTest.before;
export let after = nodeTest.after;
export let beforeEach = nodeTest.beforeEach;
export let afterEach = nodeTest.afterEach;
export const describe = nodeTest.describe;
function skipFromNowOn() {
  test = skipping;
  before = hook(nodeTest.before);
  after = hook(nodeTest.after);
  beforeEach = hook(nodeTest.beforeEach);
  afterEach = hook(nodeTest.afterEach);
}
