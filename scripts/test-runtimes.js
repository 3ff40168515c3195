#!/usr/bin/env node
'use strict';
// The whole JS suite in the other runtimes that load Node-API add-ons, each an
// official build pinned in scripts/matrix.json (pins.runtimes): Bun by
// `bun test`, Deno by `deno test`, on x64 against the Release build, on
// arm64 under qemu-user against the cross build, and on x64 against the wasm
// binary (target wasm32), as test:node-lines runs Node.js. Prints one line
// per run and a table; fails if any run fails.
//   node scripts/test-runtimes.js [--docs | RUNTIME-TARGET...]   only these rows, e.g. deno-linux-arm64
// --docs writes the table of all rows into docs/platforms.md.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { bunMusl } = require('./bun-musl');
const { officialRuntime } = require('./official-runtime');
const { root } = require('./lib/process');
const { prebuild } = require('./lib/matrix');
const { countsOf, report, runSuite, seconds, writeDocs } = require('./lib/suite');
const { buildAddons, environment, wasmLeaveOut } = require('./lib/targets');

// An official glibc build: its binary, and the environment for its architecture.
// Target wasm32: the x64 build of the runtime, running the wasm binary.
function official(runtime, target) {
  return () => {
    const command = officialRuntime(runtime, target === 'wasm32' ? 'linux-x64' : target);
    return { command, env: environment(command, target === 'wasm32' ? target : target.split('-')[1]) };
  };
}

// Bun's musl build, the musl runtime there is, against the musl prebuild that
// `npm run prebuilds` makes (scripts/test-musl.sh checks the binary itself).
function muslBun() {
  const addon = path.join(root, prebuild('linux-x64', 'musl'));
  if (!fs.existsSync(addon)) {
    console.error(`test-runtimes: no ${path.relative(root, addon)}; run npm run prebuilds first`);
    process.exit(1);
  }
  const command = bunMusl();
  return { command, env: { ...environment(command, 'x64'), NATIVE_DSV_BINARY: addon } };
}

// One row per run of scripts/matrix.json's runtimeRuns; `prepare()` gives the
// runtime's binary and the whole environment of its run (a row may bring its
// own add-on: NATIVE_DSV_BINARY), an official build's unless the target has
// its own; `leaveOut` names the test files a row skips.
const preparers = { 'linux-x64-musl': () => muslBun };
const rows = require('./matrix.json').runtimeRuns.rows.map((row) => ({
  ...row,
  prepare: (preparers[row.target] ?? official)(row.runtime, row.target),
  ...(row.target === 'wasm32' && { leaveOut: wasmLeaveOut }),
}));

// "1.5.0" from bun, "2.9.6" from deno's first line "deno 2.9.6 (stable, ...)".
function versionOf(command, env) {
  const output = spawnSync(command, ['--version'], { env, encoding: 'utf8' }).stdout ?? '';
  return output.match(/\d+\.\d+\.\d+\S*/)?.[0] ?? '?';
}

function testRow({ runtime, target, prepare, leaveOut }) {
  const { command, env } = prepare();
  const version = versionOf(command, env);
  const log = path.join(root, 'build-runtimes', `${runtime}-${version}-${target}.log`);
  const start = Date.now();
  const result = runSuite({ columns: [runtime, version, target], runtime, command, env, log, leaveOut });
  const time = seconds(start);
  const without = leaveOut ? `, without ${leaveOut.map((name) => `\`${name}\``).join(', ')}` : '';
  const name = { bun: 'Bun', deno: 'Deno' }[runtime] ?? runtime;
  return { ...result, counts: `${result.counts} (${time})`, cells: [name, version, `${target}${without}`, ...countsOf(result), time] };
}

const args = process.argv.slice(2);
const docs = args.includes('--docs');
const only = args.filter((arg) => arg !== '--docs');
if (docs && only.length > 0) {
  console.error('test-runtimes: --docs writes the table of every row, so it takes no rows');
  process.exit(2);
}
const chosen = only.length === 0 ? rows : rows.filter((row) => only.includes(`${row.runtime}-${row.target}`));
if (chosen.length === 0) {
  console.error(`test-runtimes: no such rows; there are ${rows.map((row) => `${row.runtime}-${row.target}`).join(', ')}`);
  process.exit(2);
}
buildAddons('test:runtimes');
const results = chosen.map(testRow);
if (docs && results.every(({ ok }) => ok)) {
  writeDocs('test:runtimes', ['runtime', 'version', 'target', 'passed', 'failed', 'skipped', 'time'], results);
}
report(['runtime', 'version', 'target'], results);
