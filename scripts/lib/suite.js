'use strict';
// Runs the JS suite (every file of test/js, listed by name) in one runtime:
// Node.js by `node --test`, Bun by `bun test`, Deno by `deno test`, each with
// its own way of running files at once and of counting at the end. Writes the
// run's output to a log and prints it if the run failed; prints the table of
// all runs at the end, and writes it into the docs.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { testFiles } = require('../node-test');
const { jobs, root } = require('./process');

// bun test stops a test after 5 s by default; under qemu the TypeScript and
// package tests take minutes. The longest of them allows itself 15 minutes.
const slowTestMs = 15 * 60 * 1000;

const number = (output, pattern) => Number(output.match(pattern)?.[1] ?? NaN);

const runners = {
  // TAP's closing counts; node counts every test and subtest.
  node: {
    args: (files) => ['--test-reporter=tap', `--test-concurrency=${jobs}`, '--test', ...files],
    counts: (output) => ({
      passed: number(output, /^# pass (\d+)$/m),
      failed: number(output, /^# fail (\d+)$/m),
      skipped: number(output, /^# skipped (\d+)$/m),
    }),
  },
  // " 64 pass", " 5 skip" (only when there are), " 1 fail"; top-level tests.
  // bun test takes an argument for a filter of paths unless it starts with ./
  bun: {
    args: (files) => ['test', `--timeout=${slowTestMs}`, `--parallel=${jobs}`, ...files.map((file) => `./${file}`)],
    counts: (output) => {
      const passed = number(output, /^ (\d+) pass$/m);
      const skipped = number(output, /^ (\d+) skip$/m);
      return { passed, failed: number(output, /^ (\d+) fail$/m), skipped: Number.isNaN(skipped) && !Number.isNaN(passed) ? 0 : skipped };
    },
  },
  // "ok | 63 passed (171 steps) | 0 failed | 5 ignored (9s)"; top-level tests.
  // -A: the suite reads /proc/self/fd and opens /dev/full, which Deno allows
  // only with every permission.
  deno: {
    args: (files) => ['test', '-A', '--parallel', ...files],
    env: { DENO_JOBS: String(jobs), NO_COLOR: '1', DENO_NO_UPDATE_CHECK: '1' },
    counts: (output) => {
      const line = output.match(/^(?:ok|FAILED) \| (\d+) passed(?: \(\d+ steps?\))? \| (\d+) failed(?: \(\d+ steps?\))?(?: \| (\d+) ignored)?/m);
      return line
        ? { passed: Number(line[1]), failed: Number(line[2]), skipped: Number(line[3] ?? 0) }
        : { passed: NaN, failed: NaN, skipped: NaN };
    },
  },
};

// A run passes only if it exited 0 (not killed by a signal) and printed its
// count line with no failure: a runtime that stopped before counting fails.
function passing({ status }, { passed, failed }) {
  return status === 0 && failed === 0 && Number.isInteger(passed);
}

// `columns`: the row's cells before the counts (e.g. runtime, version, arch);
// `runtime`: node, bun or deno; `command`: its binary; `env`: the whole
// environment; `log`: the file the output goes to; `leaveOut`: test files
// (names without .test.js) this run skips, which its first line says; `wrapper`:
// a command and its arguments that the runtime's command line follows.
function runSuite({ columns, runtime, command, env, log, leaveOut = [], wrapper = [] }) {
  const runner = runners[runtime];
  const files = testFiles(path.join('test', 'js')).filter((file) => !leaveOut.includes(path.basename(file, '.test.js')));
  const subset = leaveOut.length > 0 ? ` (without ${leaveOut.join(', ')})` : '';
  console.log(`== ${columns.join(' ')}${subset}`);
  const [program, ...args] = [...wrapper, command, ...runner.args(files)];
  const result = spawnSync(program, args, {
    cwd: root, env: { ...env, ...runner.env }, encoding: 'utf8', maxBuffer: 256 * 1024 * 1024,
  });
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}${result.error ? `${result.error.message}\n` : ''}`;
  fs.mkdirSync(path.dirname(log), { recursive: true });
  fs.writeFileSync(log, output);
  const found = runner.counts(output);
  const ok = passing(result, found);
  if (!ok) process.stdout.write(output);
  const failure = ok ? '' : `  FAILED (exit ${result.status ?? result.signal}; ${path.relative(root, log)})`;
  return { ok, columns, counts: `passed ${found.passed}, failed ${found.failed}, skipped ${found.skipped}${failure}` };
}

// `text` with the rows of `results` (each with its table `cells`, the first
// its name) in the table between the markers "<!-- NAME results -->" and
// "<!-- end of NAME results -->": a row run now replaces its line, the others
// stay; the lines follow `order`, the names of every row, so a row gone from
// it goes from the table too.
function withResults(text, name, head, results, order) {
  const start = `<!-- ${name} results -->\n`;
  const end = `<!-- end of ${name} results -->`;
  const [before, rest] = text.split(start);
  if (rest === undefined || !rest.includes(end)) throw new Error(`no ${name} markers`);
  const lines = new Map(rest.slice(0, rest.indexOf(end)).split('\n').slice(2)
    .filter((row) => row.startsWith('| ')).map((row) => [row.split(' | ')[0].slice(2), row]));
  for (const { cells } of results) lines.set(String(cells[0]), `| ${cells.join(' | ')} |`);
  const table = [`| ${head.join(' | ')} |`, `|${'---|'.repeat(head.length)}`,
    ...order.filter((row) => lines.has(row)).map((row) => lines.get(row))].join('\n');
  return `${before}${start}${table}\n${rest.slice(rest.indexOf(end))}`;
}

// The results into the table of docs/platforms.md.
function writeDocs(name, head, results, order) {
  const file = path.join(root, 'docs', 'platforms.md');
  fs.writeFileSync(file, withResults(fs.readFileSync(file, 'utf8'), name, head, results, order));
}

const seconds = (start) => `${Math.round((Date.now() - start) / 1000)} s`;

// The passed, failed and skipped counts of a runSuite result.
const countsOf = ({ counts }) => counts.match(/passed (\S+), failed (\S+), skipped (\S+)/).slice(1);

// The table of every run, its columns as wide as their cells; ends this
// process with 1 if any run failed.
function report(head, results) {
  const rows = [head, ...results.map(({ ok, cells }) => [...cells, ok ? '' : 'FAILED'])].map((row) => row.map(String));
  const widths = head.map((_, i) => Math.max(...rows.map((row) => row[i].length)));
  console.log('');
  for (const row of rows) console.log(row.map((cell, i) => cell.padEnd(widths[i] ?? 0)).join('  ').trimEnd());
  if (results.some(({ ok }) => !ok)) process.exit(1);
}

module.exports = { countsOf, passing, report, runSuite, runners, seconds, withResults, writeDocs };
