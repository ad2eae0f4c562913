// The CPUs a test run may use: those it may run on, or fewer where a cgroup's CPU quota pays for less. A
// container can show every CPU of its machine and be allowed eight of them: test files started by the first
// figure are throttled together, whole programs stalling for tens of milliseconds at a time, into timeouts.
//   node tools/dev/cpus.mjs           the figure
//   node tools/dev/cpus.mjs --why     the figure and where it came from
import { availableParallelism } from 'node:os';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const read = file => { try { return readFileSync(file, 'utf8').trim(); } catch { return null; } };

// Quotas in CPUs along a cgroup path and its ancestors: the smallest one holds.
function quotas() {
  const found = [];
  const lines = (read('/proc/self/cgroup') ?? '').split('\n');
  for (const line of lines) {
    const [, controllers, path] = line.match(/^\d+:([^:]*):(.*)$/) ?? [];
    if (path === undefined) continue;
    const v2 = controllers === '';
    const mounts = v2 ? ['/sys/fs/cgroup', '/sys/fs/cgroup/unified']
      : controllers.split(',').includes('cpu') ? ['/sys/fs/cgroup/cpu', '/sys/fs/cgroup/cpu,cpuacct'] : [];
    for (const mount of mounts) {
      if (!existsSync(mount)) continue;
      // Inside a container its own cgroup is often mounted as the root: the root's files count too.
      for (let p = path; ; p = p.slice(0, p.lastIndexOf('/')) || '/') {
        const dir = join(mount, p);
        if (v2) {
          const [max, period] = (read(join(dir, 'cpu.max')) ?? 'max').split(/\s+/);
          if (max !== 'max' && +period > 0) found.push({ cpus: +max / +period, at: join(dir, 'cpu.max') });
        } else {
          const quota = Number(read(join(dir, 'cpu.cfs_quota_us')) ?? -1), period = Number(read(join(dir, 'cpu.cfs_period_us')) ?? 0);
          if (quota > 0 && period > 0) found.push({ cpus: quota / period, at: join(dir, 'cpu.cfs_quota_us') });
        }
        if (p === '/') break;
      }
    }
  }
  return found;
}

const runnable = availableParallelism();
const tightest = quotas().sort((a, b) => a.cpus - b.cpus)[0];
const budget = tightest ? Math.max(1, Math.min(runnable, Math.floor(tightest.cpus))) : runnable;
if (process.argv[2] === '--why') {
  const why = tightest && budget < runnable ? `of ${runnable} runnable, by the quota in ${tightest.at}` : 'runnable';
  console.log(`${budget} CPUs (${why})`);
} else {
  console.log(budget);
}
