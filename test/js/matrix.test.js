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
const { wasmLeaveOut } = require(path.join(root, 'scripts', 'lib', 'targets.js'));

// process.platform and process.arch as Node.js documents them.
const platforms = ['aix', 'android', 'darwin', 'freebsd', 'linux', 'openbsd', 'sunos', 'win32'];
const arches = ['arm', 'arm64', 'ia32', 'loong64', 'mips', 'mipsel', 'ppc', 'ppc64', 'riscv64', 's390', 's390x', 'x64'];

const named = (kind) => new Set(presets[kind].map(({ name }) => name));

test('every target and cross run has the CMake presets that build and test it', () => {
  const configure = named('configurePresets');
  const build = named('buildPresets');
  const tests = named('testPresets');
  for (const { preset } of matrix.targets) {
    assert.ok(configure.has(preset) && build.has(preset), `no configure and build preset ${preset}`);
  }
  // The developer build where the C++ tests run, else the add-on alone.
  for (const { arch, cpp } of matrix.cross) {
    const preset = cpp ? `${arch}-linux` : `${arch}-linux-addon`;
    assert.ok(configure.has(preset) && build.has(preset), `no configure and build preset ${preset}`);
    if (cpp) assert.ok(tests.has(preset), `no test preset ${preset}`);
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

test('the architecture files of the cross runs and the files a runtime run leaves out are test files', () => {
  const files = new Set(fs.readdirSync(path.join(root, 'test', 'js')));
  const named = [...matrix.archFiles.files, ...wasmLeaveOut,
    ...matrix.runtimeRuns.rows.flatMap(({ leaveOut = [] }) => leaveOut)];
  for (const name of named) assert.ok(files.has(`${name}.test.js`), `no test/js/${name}.test.js`);
});

test('every runtime run has its runtime pinned for its target', () => {
  for (const { runtime, target } of matrix.runtimeRuns.rows) {
    // The wasm binary runs in the x64 build.
    const build = target === 'wasm32' ? 'linux-x64' : target;
    assert.ok(matrix.pins.runtimes[runtime]?.packages[build], `no ${runtime} package pinned for ${build}`);
  }
});

test('every Node.js build that a run or a floor names is pinned', () => {
  const builds = [
    ...Object.entries(matrix.nodeLines).filter(([arch]) => arch !== 'comment')
      // The WebAssembly rows run in x64's builds.
      .flatMap(([arch, lines]) => lines.map((line) => [line, `linux-${arch === 'wasm32' ? 'x64' : arch}`])),
    ...matrix.cross.filter(({ node }) => node).map(({ node }) => node),
    ...matrix.targets.filter(({ floor }) => floor).map(({ floor }) => [matrix.lineRoles.floor, floor]),
    [matrix.lineRoles.tools, 'linux-x64'],
    ...matrix.lineRoles.windows.map((line) => [line, 'win-x64']),
  ];
  for (const [line, target] of builds) {
    assert.ok(pinnedVersion(line, target), `no pinned version of Node.js ${line} for ${target}`);
  }
});

test('every Debian root that a cross run names is pinned with its architecture, release and packages', () => {
  const roots = matrix.pins.debianRoots;
  for (const { arch, root } of matrix.cross.filter(({ root }) => root)) {
    const pin = roots[root];
    assert.ok(pin, `cross run ${arch} names the root ${root}, which pins.debianRoots lacks`);
    assert.ok(typeof pin.arch === 'string' && typeof pin.release === 'string' && Array.isArray(pin.packages),
      `pins.debianRoots.${root} needs arch, release and packages`);
  }
});
