#!/usr/bin/env node
'use strict';
// The whole JS suite in the other runtimes that load Node-API add-ons, each an
// official build pinned in scripts/matrix.json (pins.runtimes): Bun by
// `bun test`, Deno by `deno test`, on x64 against the Release build and on
// arm64 under qemu-user against the cross build, as test:node-lines runs
// Node.js. Prints one line per run and a table; fails if any run fails.
//   node scripts/test-runtimes.js [RUNTIME-TARGET...]   only these rows, e.g. deno-linux-arm64
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { bunMusl } = require('./bun-musl');
const { officialRuntime } = require('./official-runtime');
const { root } = require('./lib/process');
const { report, runSuite } = require('./lib/suite');
const { buildAddons, environment } = require('./lib/targets');

// An official glibc build: its binary, and the environment for its architecture.
function official(runtime, target) {
  return () => {
    const command = officialRuntime(runtime, target);
    return { command, env: environment(command, target.split('-')[1]) };
  };
}

// Bun's musl build, the musl runtime there is, against the musl prebuild that
// `npm run prebuilds` makes (scripts/test-musl.sh checks the binary itself).
function muslBun() {
  const addon = path.join(root, 'prebuilds', 'linux-x64', 'node.napi.musl.node');
  if (!fs.existsSync(addon)) {
    console.error(`test-runtimes: no ${path.relative(root, addon)}; run npm run prebuilds first`);
    process.exit(1);
  }
  const command = bunMusl();
  return { command, env: { ...environment(command, 'x64'), NATIVE_DSV_BINARY: addon } };
}

// Deno starts so slowly under qemu that the whole suite on arm64 takes 10
// minutes on two cores, most of it in the CLI's and the tooling's child
// processes. Those do not depend on the architecture, and the x64 row runs them.
const archIndependent = ['cli', 'types', 'install', 'build-files', 'glibc-floor'];

// One row per run: `prepare()` gives the runtime's binary and the whole
// environment of its run (a row may bring its own add-on: NATIVE_DSV_BINARY);
// `leaveOut` names the test files a row skips.
const rows = [
  { runtime: 'bun', target: 'linux-x64', prepare: official('bun', 'linux-x64') },
  { runtime: 'bun', target: 'linux-arm64', prepare: official('bun', 'linux-arm64') },
  { runtime: 'bun', target: 'linux-x64-musl', prepare: muslBun },
  { runtime: 'deno', target: 'linux-x64', prepare: official('deno', 'linux-x64') },
  { runtime: 'deno', target: 'linux-arm64', prepare: official('deno', 'linux-arm64'), leaveOut: archIndependent },
];

// "1.5.0" from bun, "2.9.6" from deno's first line "deno 2.9.6 (stable, ...)".
function versionOf(command, env) {
  const output = spawnSync(command, ['--version'], { env, encoding: 'utf8' }).stdout ?? '';
  return output.match(/\d+\.\d+\.\d+\S*/)?.[0] ?? '?';
}

function testRow({ runtime, target, prepare, leaveOut }) {
  const { command, env } = prepare();
  const version = versionOf(command, env);
  const log = path.join(root, 'build-runtimes', `${runtime}-${version}-${target}.log`);
  return runSuite({ columns: [runtime, version, target], runtime, command, env, log, leaveOut });
}

const only = process.argv.slice(2);
const chosen = only.length === 0 ? rows : rows.filter((row) => only.includes(`${row.runtime}-${row.target}`));
if (chosen.length === 0) {
  console.error(`test-runtimes: no such rows; there are ${rows.map((row) => `${row.runtime}-${row.target}`).join(', ')}`);
  process.exit(2);
}
buildAddons('test:runtimes');
report(['runtime', 'version', 'target'], chosen.map(testRow));
