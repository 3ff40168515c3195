'use strict';
// What the scripts share to start commands: a command run in the checkout with
// this process's output, the check that the system packages are there, a pool
// that keeps a number of tasks going, the machine's core count, and how many
// jobs every script runs at once. The install step (scripts/build.js)
// requires it, so the package ships it.
//   node scripts/lib/process.js buildJobs   prints a count, for the shell scripts
const { spawnSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const cores = os.availableParallelism?.() ?? 2;
// Test files (or tests) that a runner keeps going at once: all cores, up to 4,
// since the machine that runs them is usually shared.
const jobs = Math.min(4, cores);
// Compiles, C++ test runs and fuzzers, which keep one core each busy: what
// CMAKE_BUILD_PARALLEL_LEVEL or npm's `jobs` says, else every core but no more
// than one per GiB of memory (a phone or a small container starts one
// compiler per source file otherwise), at least 1.
function countOf(value) {
  const count = Number(value);
  return Number.isInteger(count) && count > 0 ? count : undefined;
}
function buildJobsFor(env = process.env, memory = os.totalmem(), cpus = cores) {
  return countOf(env.CMAKE_BUILD_PARALLEL_LEVEL) ?? countOf(env.npm_config_jobs)
    ?? Math.max(1, Math.min(cpus, Math.floor(memory / 2 ** 30)));
}
const buildJobs = buildJobsFor();

// Runs `command` (in the checkout unless `cwd` says otherwise); `echo` prints
// it first. If it fails, `failed(result, command, args)` may end this process
// its own way (print a line, throw); otherwise it ends with the command's exit
// status.
function run(command, args, { cwd = root, env, stdio = 'inherit', echo = false, failed } = {}) {
  if (echo) console.log(`> ${command} ${args.join(' ')}`);
  const result = spawnSync(command, args, { cwd, stdio, env });
  if (result.error) throw result.error;
  if (result.status === 0) return;
  // Killed by a signal (the OOM killer, say), the status is null: that fails too.
  if (result.signal) console.error(`${command} was killed by ${result.signal}`);
  failed?.(result, command, args);
  process.exit(result.status ?? 1);
}

// Before any build: scripts/provision.sh names in one line the system packages
// that the npm script `script` lacks, and this process ends.
function requireSystem(script, options) {
  run('bash', [path.join('scripts', 'provision.sh'), '--check', script], options);
}

// Runs `task` on each of `items`, in order, with at most `limit` under way at once.
async function eachConcurrently(items, limit, task) {
  const pending = [...items];
  const worker = async () => {
    while (pending.length > 0) await task(pending.shift());
  };
  await Promise.all(Array.from({ length: Math.min(limit, pending.length) }, worker));
}

module.exports = { buildJobs, buildJobsFor, cores, eachConcurrently, jobs, requireSystem, root, run };

if (require.main === module) console.log(module.exports[process.argv[2]]);
