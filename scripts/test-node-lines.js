#!/usr/bin/env node
'use strict';
// The whole JS suite, CLI included, in official Node.js builds of each line
// (pinned in scripts/node-lines.json): on x64 against one Release build, and
// on arm64 under qemu-user against one cross build. Each run's node comes
// first on PATH, so what the tests start by name (npm, the installed CLI)
// runs in that line too. Prints one line per run; fails if any run fails.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { officialNode } = require('./official-node');
const { nodeTestArgs } = require('./node-test');
const { cores, requireSystem, root, run } = require('./lib/process');

const logs = path.join(root, 'build-node-lines');
const jobs = String(Math.min(4, cores));
// The cross toolchain's C and C++ runtimes are all an official arm64 node needs.
// Official arm64 Node.js 18 authenticates pointers so often that qemu's exact
// algorithm for it makes the suite about five times slower than the cheap one.
const arm64Qemu = { QEMU_LD_PREFIX: '/usr/aarch64-linux-gnu', QEMU_CPU: 'max,pauth-impdef=on' };
const arm64Addon = path.join(root, 'build-prebuilds', 'linux-arm64', 'Release', 'native_dsv.node');

const runs = [
  ...['18', '22', '24', '26'].map((line) => ({ line, arch: 'x64' })),
  ...['18', '24'].map((line) => ({ line, arch: 'arm64' })),
];

function build() {
  const echo = { echo: true };
  requireSystem('test:node-lines', echo);
  for (const preset of ['release', 'arm64-linux-addon']) {
    run('cmake', ['--preset', preset], echo);
    run('cmake', ['--build', '--preset', preset, '--parallel', jobs], echo);
  }
  run('bash', [path.join('scripts', 'qemu-binfmt.sh')], echo);
}

function environment(node, arch) {
  const env = { ...process.env, PATH: `${path.dirname(node)}${path.delimiter}${process.env.PATH}` };
  delete env.NATIVE_DSV_BINARY;
  if (arch === 'arm64') Object.assign(env, arm64Qemu, { NATIVE_DSV_BINARY: arm64Addon });
  return env;
}

// node --test's closing counts, from its TAP output.
function counts(output) {
  const count = (name) => Number(output.match(new RegExp(`^# ${name} (\\d+)$`, 'm'))?.[1] ?? NaN);
  return { passed: count('pass'), failed: count('fail'), skipped: count('skipped') };
}

function testRun({ line, arch }) {
  const node = officialNode(line, `linux-${arch}`);
  const env = environment(node, arch);
  const version = spawnSync(node, ['--version'], { env, encoding: 'utf8' }).stdout.trim() || '?';
  console.log(`== Node.js ${version} ${arch}`);
  const args = ['--test-reporter=tap', `--test-concurrency=${jobs}`, ...nodeTestArgs([path.join('test', 'js')])];
  const result = spawnSync(node, args, { cwd: root, env, encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 });
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}${result.error ? `${result.error.message}\n` : ''}`;
  const log = path.join(logs, `${version}-${arch}.log`);
  fs.writeFileSync(log, output);
  const found = counts(result.stdout ?? '');
  const ok = result.status === 0 && found.failed === 0 && Number.isInteger(found.passed);
  if (!ok) process.stdout.write(output);
  const failure = ok ? '' : `  FAILED (exit ${result.status ?? result.signal}; ${path.relative(root, log)})`;
  const summary = `${line.padEnd(5)}${version.padEnd(10)}${arch.padEnd(7)}` +
    `passed ${found.passed}, failed ${found.failed}, skipped ${found.skipped}${failure}`;
  console.log(summary);
  return { ok, summary };
}

build();
fs.mkdirSync(logs, { recursive: true });
const results = runs.map(testRun);
console.log(`\n${'line'.padEnd(5)}${'version'.padEnd(10)}${'arch'.padEnd(7)}tests`);
for (const { summary } of results) console.log(summary);
if (results.some(({ ok }) => !ok)) process.exit(1);
