#!/usr/bin/env node
'use strict';
// The whole JS suite, CLI included, in official Node.js builds of each line
// (pinned in scripts/matrix.json): on x64 against one Release build, and
// on arm64 under qemu-user against one cross build, and in x64 Node.js
// against the wasm binary (arch wasm32). Each run's node comes
// first on PATH, so what the tests start by name (npm, the installed CLI)
// runs in that line too. Prints one line per run; fails if any run fails.
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { officialNode } = require('./official-node');
const { root } = require('./lib/process');
const { report, runSuite } = require('./lib/suite');
const { buildAddons, environment, wasmLeaveOut } = require('./lib/targets');

// Its rows in scripts/matrix.json: the lines of each architecture; wasm32 is
// the WebAssembly binary in x64 Node.js, without the files that test the
// tooling, the CLI's processes and the native loader.
const runs = Object.entries(require('./matrix.json').nodeLines).filter(([arch]) => arch !== 'comment')
  .flatMap(([arch, lines]) => lines.map((line) => ({ line, arch, ...(arch === 'wasm32' && { leaveOut: wasmLeaveOut }) })));

function testRun({ line, arch, leaveOut }) {
  const node = officialNode(line, `linux-${arch === 'wasm32' ? 'x64' : arch}`);
  const env = environment(node, arch);
  const version = spawnSync(node, ['--version'], { env, encoding: 'utf8' }).stdout.trim() || '?';
  const log = path.join(root, 'build-node-lines', `${version}-${arch}.log`);
  return runSuite({ columns: [line, version, arch], runtime: 'node', command: node, env, log, leaveOut });
}

buildAddons('test:node-lines');
report(['line', 'version', 'arch'], runs.map(testRun));
