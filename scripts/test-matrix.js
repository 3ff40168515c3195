#!/usr/bin/env node
'use strict';
// Runs the rows of scripts/matrix.json's runs, each the JS suite in an
// official runtime (or a Debian root's own node) or the C++ tests, on its
// target's machine: natively, under qemu-user, or in a Debian root. Prints a
// line per row as it ends and a table at the end; fails if any row fails.
//   npm run test:matrix [-- [--ci] [--docs] [--runtime R] [--target T] [--how H] [--tests js|cpp] [ROW...]]
// ROW: a row's name (node-LINE-TARGET, cpp-TARGET; a name that is no row's lists them); filters: rows whose
// field is that value; --ci: the rows that .ci/run runs. --docs writes the rows
// run into the table of docs/platforms.md, if all passed.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { bunMusl } = require('./bun-musl');
const { officialNode } = require('./official-node');
const { officialRuntime } = require('./official-runtime');
const { filesOf, runs, select } = require('./lib/matrix');
const { buildJobs, requireSystem, root } = require('./lib/process');
const { countsOf, report, runSuite, seconds, writeDocs } = require('./lib/suite');
const { environment, prepare } = require('./lib/targets');

const logs = path.join(root, 'build-matrix');
const allFiles = fs.readdirSync(path.join(root, 'test', 'js'))
  .filter((name) => name.endsWith('.test.js')).map((name) => name.slice(0, -'.test.js'.length));
const head = ['row', 'target', 'runtime', 'how', 'files', 'passed', 'failed', 'skipped', 'time'];
const runtimeNames = { node: 'Node.js', bun: 'Bun', deno: 'Deno' };

function howOf({ how, root: debianRoot }) {
  return how === 'debian-root' ? `debian-root ${debianRoot}` : how;
}

// The cmake preset's C++ tests, run as its toolchain says (qemu-user or the
// target's own loader).
function cppRow(row) {
  const preset = row.machine.cpp;
  const start = Date.now();
  const result = spawnSync('ctest', ['--preset', preset, '-j', String(buildJobs)], { cwd: root, encoding: 'utf8' });
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}`;
  const log = path.join(logs, `${row.name}.log`);
  fs.writeFileSync(log, output);
  const counts = output.match(/(\d+)% tests passed, (\d+) tests failed out of (\d+)/);
  const ok = result.status === 0 && counts !== null;
  if (!ok) process.stdout.write(output);
  const [failed, total] = counts ? [Number(counts[2]), Number(counts[3])] : [NaN, NaN];
  const summary = `passed ${total - failed}, failed ${failed}${ok ? '' : `  FAILED (${path.relative(root, log)})`}`;
  return { ok, summary, cells: [row.name, row.target, 'C++ tests', howOf(row), `preset ${preset}`, total - failed, failed, 0, seconds(start)] };
}

// A musl machine runs the one musl runtime there is, Bun's.
function runtimeBinary({ runtime, line, target, machine }) {
  if (runtime === 'node') return officialNode(line, machine.runsOn ?? target);
  if (machine.libc === 'musl') {
    if (runtime !== 'bun') throw new Error(`no ${runtime} for musl`);
    return bunMusl();
  }
  return officialRuntime(runtime, machine.runsOn ?? target);
}

// The runtime's binary, and what its command line follows: qemu-run.sh for a
// machine whose qemu handler is not registered machine-wide, a Debian root's.
function launch(row) {
  if (row.how === 'debian-root') {
    return { command: 'node', wrapper: ['bash', path.join(root, 'scripts', 'debian-root.sh'), 'run', row.root] };
  }
  const command = runtimeBinary(row);
  const qemu = row.how === 'qemu-user' && !row.machine.registered;
  return { command, wrapper: qemu ? ['bash', path.join(root, 'scripts', 'qemu-run.sh'), row.machine.qemu] : [] };
}

// "X.Y.Z" from node's "vX.Y.Z", from deno's "deno X.Y.Z (stable, ...)".
function versionOf([program, ...args], env) {
  const output = spawnSync(program, args, { env, encoding: 'utf8' }).stdout ?? '';
  return output.match(/\d+\.\d+\.\d+\S*/)?.[0] ?? '?';
}

function jsRow(row) {
  const { command, wrapper } = launch(row);
  const env = environment(command, row.target);
  const runtime = `${runtimeNames[row.runtime]} ${versionOf([...wrapper, command, '--version'], env)}`;
  const { leaveOut, shown } = filesOf(row.files, allFiles);
  const start = Date.now();
  const result = runSuite({
    columns: [row.name, runtime, howOf(row)], runtime: row.runtime, command, env, wrapper, leaveOut,
    log: path.join(logs, `${row.name}.log`),
  });
  return {
    ok: result.ok, summary: result.counts,
    cells: [row.name, row.target, runtime, howOf(row), shown, ...countsOf(result), seconds(start)],
  };
}

// The wine rows, all in one run of test-windows.sh (it packs the package,
// makes the Windows prebuild in the copy and mounts the root once), which
// prints "== Node.js VERSION for Windows" and then the line's counts. A row
// passes if the run passed and its line's counts came, none failed.
function wineRows(rows) {
  const result = spawnSync('bash', [path.join(root, 'scripts', 'test-windows.sh'), ...rows.map(({ line }) => line)], {
    cwd: root, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024,
  });
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}`;
  const log = path.join(logs, 'wine.log');
  fs.writeFileSync(log, output);
  process.stdout.write(output);
  const found = new Map();
  for (const [, version, passed, failed, skipped, time] of output.matchAll(
    /^== Node\.js (\d+\.\d+\.\d+) for Windows.*\n(?:.*\n)*?passed (\d+), failed (\d+), skipped (\d+), in (\d+) s$/gm)) {
    found.set(version.split('.')[0], { version, passed, failed, skipped, time: `${time} s` });
  }
  return rows.map((row) => {
    const counts = found.get(row.line);
    const ok = result.status === 0 && counts !== undefined && counts.failed === '0' && counts.passed !== '0';
    const [passed, failed, skipped] = counts ? [counts.passed, counts.failed, counts.skipped] : ['?', '?', '?'];
    const summary = `passed ${passed}, failed ${failed}, skipped ${skipped}${ok ? '' : `  FAILED (exit ${result.status ?? result.signal}; ${path.relative(root, log)})`}`;
    return {
      ok, summary,
      cells: [row.name, row.target, `Node.js ${counts?.version ?? row.line}`, howOf(row), filesOf(row.files, allFiles).shown,
        passed, failed, skipped, counts?.time ?? '?'],
    };
  });
}

function print({ summary, cells }) {
  const [name, , runtime, how] = cells;
  console.log(`== ${name} (${runtime}, ${how}): ${summary} (${cells.at(-1)})`);
}

function runRow(row) {
  prepare(row.target);
  const result = row.tests === 'cpp' ? cppRow(row) : jsRow(row);
  print(result);
  return result;
}

let selection;
try {
  selection = select(process.argv.slice(2), runs());
} catch (error) {
  console.error(`test-matrix: ${error.message}`);
  process.exit(2);
}
const { chosen, docs } = selection;
requireSystem('test:matrix', { echo: true });
fs.mkdirSync(logs, { recursive: true });
const results = [];
const wine = chosen.filter(({ how }) => how === 'wine');
for (const row of chosen) {
  try {
    if (row === wine[0]) {
      for (const result of wineRows(wine)) {
        print(result);
        results.push(result);
      }
    } else if (row.how !== 'wine') {
      results.push(runRow(row));
    }
  } catch (error) {
    console.error(`test-matrix: ${row.name}: ${error.message}`);
    results.push({ ok: false, cells: [row.name, row.target, row.runtime ?? 'C++ tests', howOf(row), '', '?', '?', '?', '?'] });
  }
}
if (docs && results.every(({ ok }) => ok)) writeDocs('test:matrix', head, results, runs().map(({ name }) => name));
report(head, results);
