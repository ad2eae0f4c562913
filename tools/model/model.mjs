// The background-removal model in src/vendor: a generated stand-in unless the user put the real weights there.
import { existsSync, renameSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const GENERATOR = join(dirname(fileURLToPath(import.meta.url)), 'make_u2netp.py');
// The metadata key by which the stand-in tells itself from real weights.
export const STAND_IN_KEY = 'tesvo.stand_in';

export function writeStandIn(file, { seed } = {}) {
  const args = [GENERATOR, '--out', file];
  if (seed !== undefined) args.push('--seed', String(seed));
  // Debian's python3-onnx lives beside the system interpreter, not in any other python3 on the PATH.
  execFileSync('/usr/bin/python3', args, { stdio: ['ignore', 'ignore', 'inherit'] });
}

// A file already there (the real weights) is kept. Written beside and renamed, so an interrupted run leaves no
// half file that would then be kept as if it were the user's.
export function ensureModel(file) {
  if (existsSync(file)) return false;
  const partial = `${file}.partial`;
  try {
    writeStandIn(partial);
    renameSync(partial, file);
  } finally {
    rmSync(partial, { force: true });
  }
  return true;
}
