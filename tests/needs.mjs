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
  if (!why) console.log(`# skipping every test of this file: ${reason}`);
  why ??= reason;
}

export function needs(programs) {
  const gone = Object.entries(programs).filter(([program]) => !onPath(program));
  unless(gone.map(([program, pkg]) => `${program} is missing (Debian package ${pkg})`).join('; '));
}

export const skipped = () => why;

export function test(name, ...rest) {
  if (!why) return nodeTest.test(name, ...rest);
  const fn = rest.pop();
  return nodeTest.test(name, { ...(rest[0] ?? {}), skip: why }, fn);
}

const hook = register => (fn, options) => register((...args) => (why ? undefined : fn(...args)), options);
export const before = hook(nodeTest.before);
export const after = hook(nodeTest.after);
export const beforeEach = hook(nodeTest.beforeEach);
export const afterEach = hook(nodeTest.afterEach);
export const describe = nodeTest.describe;
