#!/usr/bin/env node
'use strict';
// The C++ tests and the JS suite on the architectures that this machine runs
// under qemu-user (s390x, big-endian; ppc64le; armv7l, 32-bit) or natively
// by the target's own loader (ia32: only a native 32-bit run opens files as
// a 32-bit process does). Cross-built with Debian's toolchains.
//   npm run test:cross [-- [--docs] ARCH...]
// --docs writes the results into docs/platforms.md.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { officialNode } = require('./official-node');
const { buildJobs, requireSystem, root, run } = require('./lib/process');
const { countsOf, report, runSuite, seconds, writeDocs } = require('./lib/suite');
const { binaryDir } = require('./prebuild');

// The cross runs of scripts/matrix.json, and the JS files they run (the
// matrix says which and why).
const { cross: targets, archFiles: { files: archFiles } } = require('./matrix.json');
const allFiles = fs.readdirSync(path.join(root, 'test', 'js'))
  .filter((name) => name.endsWith('.test.js')).map((name) => name.slice(0, -'.test.js'.length));

function build(preset) {
  const echo = { echo: true };
  run('cmake', ['--preset', preset], echo);
  run('cmake', ['--build', '--preset', preset, '--parallel', String(buildJobs)], echo);
  return path.join(binaryDir(preset), 'Release', 'native_dsv.node');
}

function cppTests({ arch, qemu }) {
  const preset = `${arch}-linux`;
  const start = Date.now();
  build(preset);
  const result = spawnSync('ctest', ['--preset', preset, '-j', String(buildJobs)], { cwd: root, encoding: 'utf8' });
  const output = `${result.stdout}${result.stderr}`;
  const counts = output.match(/(\d+)% tests passed, (\d+) tests failed out of (\d+)/);
  const ok = result.status === 0 && counts !== null;
  const time = seconds(start);
  if (!ok) process.stdout.write(output);
  const failed = counts ? Number(counts[2]) : NaN;
  const total = counts ? Number(counts[3]) : NaN;
  const how = qemu ? 'qemu-user' : 'native';
  const row = {
    ok,
    columns: [arch, 'C++', how],
    counts: `passed ${total - failed}, failed ${failed} (${time})${ok ? '' : '  FAILED'}`,
    cells: [arch, 'C++ tests', how, total - failed, failed, 0, time],
  };
  console.log(`== ${row.columns.join(' ')}: ${row.counts}`);
  return row;
}

// How a target's runtime runs: its binary, what it runs under, and how.
function runtimeOf({ triple, qemu, node: official, root: debianRoot }) {
  if (debianRoot) {
    return { node: 'node', how: `debian ${debianRoot}`, wrapper: ['bash', path.join(root, 'scripts', 'debian-root.sh'), 'run', debianRoot] };
  }
  const node = officialNode(...official);
  return {
    node,
    how: 'qemu-user',
    wrapper: ['bash', path.join(root, 'scripts', 'qemu-run.sh'), qemu],
    env: { PATH: `${path.dirname(node)}${path.delimiter}${process.env.PATH}`, QEMU_LD_PREFIX: `/usr/${triple}` },
  };
}

// Against the add-on of the developer build where the C++ tests ran, else of
// the target's add-on preset.
function suite(target) {
  const { arch, cpp } = target;
  const { node, how, wrapper, env: own } = runtimeOf(target);
  const addon = build(cpp ? `${arch}-linux` : `${arch}-linux-addon`);
  const env = { ...process.env, ...own, NATIVE_DSV_BINARY: addon };
  const version = spawnSync(wrapper[0], [...wrapper.slice(1), node, '--version'], { env, encoding: 'utf8' })
    .stdout.trim() || '?';
  const start = Date.now();
  const result = runSuite({
    columns: [arch, version, how], runtime: 'node', command: node, env, wrapper,
    log: path.join(root, 'build-cross', `${arch}-${version}.log`),
    leaveOut: allFiles.filter((name) => !archFiles.includes(name)),
  });
  const time = seconds(start);
  return { ...result, counts: `${result.counts} (${time})`, cells: [arch, `Node.js ${version}`, how, ...countsOf(result), time] };
}

const args = process.argv.slice(2);
const docs = args.includes('--docs');
const only = args.filter((arg) => arg !== '--docs');
const chosen = only.length > 0 ? targets.filter(({ arch }) => only.includes(arch)) : targets;
if (chosen.length === 0) {
  console.error(`test-cross: no target ${only.join(', ')} (there are ${targets.map(({ arch }) => arch).join(', ')})`);
  process.exit(2);
}
requireSystem('test:cross', { echo: true });
const results = [];
for (const target of chosen) {
  if (target.cpp) results.push(cppTests(target));
  if (target.node || target.root) results.push(suite(target));
}
if (docs && results.every(({ ok }) => ok)) {
  writeDocs('test:cross', ['arch', 'runtime', 'how', 'passed', 'failed', 'skipped', 'time'], results);
}
report(['arch', 'runtime', 'how'], results);
