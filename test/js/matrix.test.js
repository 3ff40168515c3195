'use strict';
// scripts/matrix.json agrees with what builds and loads its targets: each
// preset exists, and each prebuild lies where the loader of that machine
// looks, under Node.js's own name for the machine.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { root } = require('./helpers/binary');
const { tempDir } = require('./helpers/files');

const matrix = require(path.join(root, 'scripts', 'matrix.json'));
const presets = require(path.join(root, 'CMakePresets.json'));
const { candidates, loadAddon } = require(path.join(root, 'load-addon.js'));
const { pinnedVersion } = require(path.join(root, 'scripts', 'official-node.js'));
const { filesOf, runs } = require(path.join(root, 'scripts', 'lib', 'matrix.js'));

// process.platform and process.arch as Node.js documents them.
const platforms = ['aix', 'android', 'darwin', 'freebsd', 'linux', 'openbsd', 'sunos', 'win32'];
const arches = ['arm', 'arm64', 'ia32', 'loong64', 'mips', 'mipsel', 'ppc', 'ppc64', 'riscv64', 's390', 's390x', 'x64'];

const named = (kind) => new Set(presets[kind].map(({ name }) => name));

test('every target and machine has the CMake presets that build and test it', () => {
  const configure = named('configurePresets');
  const build = named('buildPresets');
  const tests = named('testPresets');
  const machines = Object.entries(matrix.machines).filter(([name]) => name !== 'comment');
  const presetsOf = ({ build: built = [], addon, cpp }) => [...built, addon, cpp].filter(Boolean);
  for (const preset of [...matrix.targets.map(({ preset }) => preset), ...machines.flatMap(([, machine]) => presetsOf(machine))]) {
    assert.ok(configure.has(preset) && build.has(preset), `no configure and build preset ${preset}`);
  }
  for (const [name, { cpp }] of machines.filter(([, { cpp }]) => cpp)) {
    assert.ok(tests.has(cpp), `machine ${name}: no test preset ${cpp}`);
  }
});

// The WebAssembly binary is no platform's: the loader tries it last, from its own folder.
const isWasm = ({ folder }) => folder === 'wasm32';

test('every prebuild folder is a Node.js platform-arch whose loader picks the file', () => {
  for (const { folder, name, libc } of matrix.targets.filter((target) => !isWasm(target))) {
    const [platform, arch, ...rest] = folder.split('-');
    assert.ok(platforms.includes(platform) && arches.includes(arch) && rest.length === 0,
      `${folder} is not process.platform-process.arch`);
    const dir = fs.mkdtempSync(path.join(tempDir(), 'matrix-'));
    fs.mkdirSync(path.join(dir, 'prebuilds', folder), { recursive: true });
    const file = path.join(dir, 'prebuilds', folder, name);
    fs.writeFileSync(file, '');
    const { files } = candidates(dir, platform, arch, platform === 'linux' ? libc : null);
    assert.deepStrictEqual(files, [file], `${folder}/${name} on ${platform}-${arch} (${libc ?? 'no C library'})`);
  }
});

test('the WebAssembly target lies where the loader takes it from', () => {
  const targets = matrix.targets.filter(isWasm);
  assert.strictEqual(targets.length, 1);
  const [{ folder, name }] = targets;
  const dir = fs.mkdtempSync(path.join(tempDir(), 'matrix-'));
  const file = path.join(dir, 'prebuilds', folder, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, 'not wasm');
  assert.throws(() => loadAddon(dir, process.platform, process.arch, require, 'only'),
    (error) => error.cause.errors.length === 1 && error.message.includes(path.join('prebuilds', folder, name)));
});

test('every file set a run names holds test files only', () => {
  const files = new Set(fs.readdirSync(path.join(root, 'test', 'js')));
  const all = [...files].filter((file) => file.endsWith('.test.js')).map((file) => path.basename(file, '.test.js'));
  const named = [...matrix.archFiles.files, ...matrix.wasmFiles.leaveOut,
    ...matrix.runs.rows.filter(({ tests }) => tests === 'js').flatMap(({ files: which }) => filesOf(which, all).leaveOut)];
  for (const name of named) assert.ok(files.has(`${name}.test.js`), `no test/js/${name}.test.js`);
});

// How a row runs must be what its machine can: qemu-user where the machine
// has a qemu handler, natively elsewhere; C++ tests where it has a preset for them.
test('every run has a unique name, a known machine, runtime and way of running', () => {
  const rows = runs();
  const names = rows.map(({ name }) => name);
  assert.deepStrictEqual(names.filter((name, i) => names.indexOf(name) !== i), [], 'rows with the same name');
  for (const { name, tests, runtime, line, how, root: debianRoot, machine, ci } of rows) {
    assert.ok(['js', 'cpp'].includes(tests), `${name}: tests ${tests}`);
    if (tests === 'js') assert.ok(['node', 'bun', 'deno'].includes(runtime), `${name}: runtime ${runtime}`);
    else assert.ok(machine.cpp && runtime === undefined, `${name}: C++ tests on a machine without a cpp preset`);
    assert.ok(['native', 'qemu-user', 'debian-root', 'wine'].includes(how), `${name}: how ${how}`);
    assert.strictEqual(how === 'wine', Boolean(machine.wine), `${name}: ${how} on its machine`);
    if (how === 'wine') assert.ok(runtime === 'node' && tests === 'js', `${name}: wine runs official Node.js for Windows`);
    assert.strictEqual(how === 'qemu-user', Boolean(machine.qemu && machine.triple), `${name}: ${how} on its machine`);
    assert.strictEqual(how === 'debian-root', debianRoot !== undefined, `${name}: a root without debian-root or the reverse`);
    if (tests === 'js' && how !== 'debian-root') assert.ok(runtime !== 'node' || line, `${name}: no Node.js line`);
    assert.strictEqual(typeof ci, 'boolean');
  }
});

test('every runtime run has its runtime pinned for its target', () => {
  for (const { runtime, target, machine } of runs().filter(({ runtime }) => runtime === 'bun' || runtime === 'deno')) {
    // The wasm binary runs in the x64 build.
    const build = machine.runsOn ?? target;
    assert.ok(matrix.pins.runtimes[runtime]?.packages[build], `no ${runtime} package pinned for ${build}`);
  }
});

test('every Node.js build that a run or a floor names is pinned', () => {
  const builds = [
    // The WebAssembly rows run in x64's builds.
    ...runs().filter(({ runtime, line }) => runtime === 'node' && line)
      .map(({ line, target, machine }) => [line, machine.runsOn ?? target]),
    ...matrix.targets.filter(({ floor }) => floor).map(({ floor }) => [matrix.lineRoles.floor, floor]),
    [matrix.lineRoles.tools, 'linux-x64'],
  ];
  for (const [line, target] of builds) {
    assert.ok(pinnedVersion(line, target), `no pinned version of Node.js ${line} for ${target}`);
  }
});

test('every Debian root that a run names is pinned with its architecture, release and packages', () => {
  const roots = matrix.pins.debianRoots;
  for (const { name, root } of runs().filter(({ root }) => root)) {
    const pin = roots[root];
    assert.ok(pin, `run ${name} names the root ${root}, which pins.debianRoots lacks`);
    assert.ok(typeof pin.arch === 'string' && typeof pin.release === 'string' && Array.isArray(pin.packages),
      `pins.debianRoots.${root} needs arch, release and packages`);
  }
});
