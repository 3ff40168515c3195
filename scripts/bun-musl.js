#!/usr/bin/env node
'use strict';
// Fetches Bun's official musl build (pins.runtimes.bun in scripts/matrix.json)
// into .cache/bun/, once, and prints the path of its bun binary, set up to
// find the musl libstdc++.so.6 that it needs and Debian lacks (made by
// scripts/musl-toolchain.sh): the copy's RUNPATH is $ORIGIN/../lib, where a
// copy of that library is kept. LD_LIBRARY_PATH would not do: the glibc
// programs that the tests start would find the musl library too.
//   node scripts/bun-musl.js
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { officialRuntime } = require('./official-runtime.js');

function fail(message) {
  process.stderr.write(`bun-musl: ${message}\n`);
  process.exit(1);
}

// The command's standard output; its standard error is this process's.
function output(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
  if (result.error) fail(`${command}: ${result.error.message}`);
  if (result.status !== 0) fail(`${command} ${args.join(' ')} exited with ${result.status}`);
  return result.stdout.trim();
}

function bunMusl() {
  const binary = officialRuntime('bun', 'linux-x64-musl',
    (dir) => output('patchelf', ['--set-rpath', '$ORIGIN/../lib', path.join(dir, 'bin', 'bun')]));
  const dir = path.dirname(path.dirname(binary));
  const toolchain = output('bash', [path.join(__dirname, 'musl-toolchain.sh')]);
  const link = path.join(dir, 'lib', 'libstdc++.so.6');
  fs.mkdirSync(path.dirname(link), { recursive: true });
  fs.rmSync(link, { force: true });
  // A copy, not a link into the cache: tests run this Bun as another user too.
  fs.copyFileSync(path.join(toolchain, 'runtime', 'libstdc++.so.6'), link);
  return binary;
}

module.exports = { bunMusl };

if (require.main === module) process.stdout.write(`${bunMusl()}\n`);
