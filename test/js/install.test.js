'use strict';
// The install step (scripts/build.js) in the situations the packed-package
// test cannot set up: the nodejs-mobile plugin's native build, and a machine
// without build tools. It runs in a scratch copy, so the checkout's build stays.
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { binaryPath, root } = require('./helpers/binary');
const { tempDir } = require('./helpers/files');

// These tests are about the native candidates and the install step, in this
// process and its children: the switch of the suite's WebAssembly run is not theirs.
delete process.env.NATIVE_DSV_WASM;

let copies = 0;
// A copy of the install step, in a clone-like folder or (`installed`) in an
// app's node_modules.
function packageCopy(installed = false) {
  const dir = path.join(tempDir(), `install-${copies++}`, ...(installed ? ['node_modules', 'native-dsv'] : []));
  fs.mkdirSync(path.join(dir, 'scripts', 'lib'), { recursive: true });
  for (const file of ['package.json', 'load-addon.js', 'scripts/build.js', 'scripts/lib/process.js']) {
    fs.copyFileSync(path.join(root, file), path.join(dir, file));
  }
  return dir;
}

// The environment of this process (an emulated node needs its own settings),
// without what the install step reads, plus `env`.
function install(dir, env) {
  const base = { ...process.env };
  for (const name of ['npm_config_platform', 'NODEJS_MOBILE_GYP', 'npm_config_build_from_source',
    'NATIVE_DSV_BUILD_FROM_SOURCE', 'CXX', 'CMAKE_GENERATOR', 'PREFIX']) delete base[name];
  return spawnSync(process.execPath, ['scripts/build.js', '--if-needed'],
    { cwd: dir, encoding: 'utf8', env: { ...base, ...env } });
}

test('inside the nodejs-mobile native build, install runs its gyp and keeps only the add-on', () => {
  const dir = packageCopy();
  // A stand-in for nodejs-mobile-gyp: records how it was called, leaves what gyp leaves.
  const gyp = path.join(dir, 'fake-gyp.js');
  fs.writeFileSync(gyp, `
    const fs = require('node:fs');
    fs.writeFileSync('gyp-args.json', JSON.stringify(process.argv.slice(2)));
    fs.mkdirSync('build/Release/obj.target', { recursive: true });
    fs.writeFileSync('build/Makefile', '');
    fs.writeFileSync('build/Release/obj.target/native_dsv.node', 'arm64 add-on');
    fs.writeFileSync('build/Release/native_dsv.node', 'arm64 add-on');
  `);
  // A host build that loads here: a cross build must not take it for its own.
  fs.mkdirSync(path.join(dir, 'build', 'Release'), { recursive: true });
  fs.copyFileSync(binaryPath(), path.join(dir, 'build', 'Release', 'native_dsv.node'));

  const result = install(dir, { npm_config_platform: 'android', npm_config_arch: 'arm64',
    NODEJS_MOBILE_GYP: gyp, npm_config_node_gyp: '/npm/own/node-gyp.js' });
  assert.strictEqual(result.status, 0, result.stderr);
  assert.deepStrictEqual(JSON.parse(fs.readFileSync(path.join(dir, 'gyp-args.json'), 'utf8')), ['rebuild']);
  assert.deepStrictEqual(fs.readdirSync(path.join(dir, 'build'), { recursive: true }).sort(),
    ['Release', path.join('Release', 'native_dsv.node')]);
  assert.strictEqual(fs.readFileSync(path.join(dir, 'build', 'Release', 'native_dsv.node'), 'utf8'), 'arm64 add-on');
});

// A prebuilds/<this host>/ binary in package `dir`: a copy, or the text given.
function addPrebuild(dir, prebuild) {
  const file = path.join(dir, 'prebuilds', `${process.platform}-${process.arch}`, 'node.napi.node');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  if (prebuild.copy) fs.copyFileSync(prebuild.copy, file);
  else fs.writeFileSync(file, prebuild);
}

// Windows has no make to need, and its own installer of the tools.
const windowsHint = 'Visual Studio Build Tools with the "Desktop development with C++" workload ' +
  '(it brings CMake; build from its Developer Command Prompt), or winget install Kitware.CMake for CMake alone';

test('a source build without cmake, make or a compiler names what to install, and nothing else', () => {
  const emptyPath = fs.mkdtempSync(path.join(tempDir(), 'no-tools-'));
  const debian = process.platform === 'darwin' ? 'xcode-select --install for make and a compiler, and brew install cmake'
    : "apt-get install cmake make g++ (Debian, Ubuntu), or your system's packages of them";
  const target = `${process.platform}-${process.arch}`;
  const asked = 'a source build was asked for';
  const cases = [
    { env: { PREFIX: '/data/data/com.termux/files/usr' }, hint: 'pkg install cmake make clang' },
    { env: {}, hint: debian, installed: true },
    // A prebuild that does not load is passed over like no prebuild at all, and named.
    { env: {}, hint: debian, prebuild: 'not a shared library\n',
      tried: new RegExp(`^ {2}${path.join('prebuilds', target, 'node.napi.node').replaceAll('\\', '\\\\')}: .`) },
    // The switch in its usual spellings, and npm's --build-from-source, win over a binary that loads.
    ...['1', 'TRUE', 'yes', ' On '].map((value) => ({ NATIVE_DSV_BUILD_FROM_SOURCE: value }))
      .concat({ npm_config_build_from_source: 'true' })
      .map((env) => ({ env, hint: debian, prebuild: { copy: binaryPath() }, why: asked })),
  ];
  for (const { env, hint, prebuild, installed, tried, why = `no binary here loads on ${target}` } of cases) {
    const dir = packageCopy(installed);
    if (prebuild) addPrebuild(dir, prebuild);
    const result = install(dir, { ...env, PATH: emptyPath });
    assert.strictEqual(result.status, 1, hint);
    const [first, ...rest] = result.stdout.split('\n');
    assert.strictEqual(first, `native-dsv: ${why}; building it from source`);
    if (tried) assert.match(rest.join('\n'), tried);
    else assert.deepStrictEqual(rest, ['']);
    const script = path.join(dir, 'scripts', 'build.js');
    const quoted = process.platform === 'win32' ? `"${script}"` : `'${script}'`;
    const command = installed ? `node ${quoted}` : 'npm run build';
    const [needs, installHint] = process.platform === 'win32'
      ? ['cmake, a C++20 compiler', windowsHint] : ['cmake, make, a C++20 compiler', hint];
    assert.strictEqual(result.stderr, `native-dsv: building from source needs ${needs}; ` +
      `install with: ${installHint}\nTo build it here, run: ${command}\n`);
  }
});

test('without tools, the install step ends well where the WebAssembly binary loads, unless it is forbidden', {
  skip: (!fs.existsSync(path.join(root, 'prebuilds', 'wasm32', 'native_dsv.wasm')) && 'no prebuilds/wasm32/native_dsv.wasm') ||
    (process.platform === 'win32' && 'a tools-free PATH is made on Linux only, for now'),
}, () => {
  const emptyPath = fs.mkdtempSync(path.join(tempDir(), 'no-tools-'));
  const dir = packageCopy();
  fs.copyFileSync(path.join(root, 'load-wasm.js'), path.join(dir, 'load-wasm.js'));
  fs.mkdirSync(path.join(dir, 'prebuilds', 'wasm32'), { recursive: true });
  fs.copyFileSync(path.join(root, 'prebuilds', 'wasm32', 'native_dsv.wasm'),
    path.join(dir, 'prebuilds', 'wasm32', 'native_dsv.wasm'));
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(dir, 'node_modules'));
  const needs = process.platform === 'win32' ? 'cmake, a C++20 compiler' : 'cmake, make, a C++20 compiler';
  const served = install(dir, { PATH: emptyPath });
  assert.deepStrictEqual([served.status, served.stderr], [0, ''], served.stderr);
  assert.strictEqual(served.stdout.split('\n')[1], `native-dsv: no native binary loads and building one needs ${needs}; ` +
    'the WebAssembly binary (prebuilds/wasm32/) serves instead, slower (see the README)');
  const forbidden = install(dir, { PATH: emptyPath, NATIVE_DSV_WASM: '0' });
  assert.strictEqual(forbidden.status, 1);
  assert.match(forbidden.stderr, /^native-dsv: building from source needs /);
  // Asked for alone, it is taken as it is and nothing is built or said.
  const asked = install(dir, { PATH: emptyPath, NATIVE_DSV_WASM: '1' });
  assert.deepStrictEqual([asked.status, asked.stdout, asked.stderr], [0, '', '']);
});

test('the build-from-source switch off, in any usual spelling, keeps a binary that loads; another value is refused', () => {
  const dir = packageCopy();
  addPrebuild(dir, { copy: binaryPath() });
  for (const value of ['', '0', 'false', 'No', ' off ']) {
    const result = install(dir, { NATIVE_DSV_BUILD_FROM_SOURCE: value });
    assert.deepStrictEqual([result.status, result.stdout, result.stderr], [0, '', ''], JSON.stringify(value));
  }
  for (const value of ['maybe', '2', 'y']) {
    const result = install(dir, { NATIVE_DSV_BUILD_FROM_SOURCE: value });
    assert.deepStrictEqual([result.status, result.stdout], [1, ''], JSON.stringify(value));
    assert.strictEqual(result.stderr, `native-dsv: NATIVE_DSV_BUILD_FROM_SOURCE=${JSON.stringify(value)} is ` +
      'neither on nor off; set it to 1, true, yes, on to build from source, or to 0, false, no, off or nothing ' +
      'to use a binary that loads\n');
  }
  assert.deepStrictEqual(fs.readdirSync(dir).sort(), ['load-addon.js', 'package.json', 'prebuilds', 'scripts']);
});

test('the source-build check looks for each platform\'s names of the tools and hints its installer', () => {
  const { missingTools } = require(path.join(root, 'scripts', 'build.js'));
  // A PATH of folders that each hold one of `files`.
  const bin = fs.mkdtempSync(path.join(tempDir(), 'tools-'));
  const dirs = (...files) => files.map((file) => {
    const dir = path.join(bin, file.replace(/\W/g, '_'));
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, file), '');
    return dir;
  }).join(path.delimiter);
  const programFiles = fs.mkdtempSync(path.join(tempDir(), 'program-files-'));
  const installer = path.join(programFiles, 'Microsoft Visual Studio', 'Installer');
  fs.mkdirSync(installer, { recursive: true });
  fs.writeFileSync(path.join(installer, 'vswhere.exe'), '');
  const debian = process.platform === 'darwin' ? 'xcode-select --install for make and a compiler, and brew install cmake'
    : "apt-get install cmake make g++ (Debian, Ubuntu), or your system's packages of them";
  const cases = [
    // Windows: names with a PATHEXT extension; no make; Visual Studio's installer counts as a compiler.
    { platform: 'win32', env: { PATH: dirs('cmake.exe', 'cl.exe'), PATHEXT: '.COM;.EXE;.BAT;.CMD' }, missing: [] },
    { platform: 'win32', env: { PATH: dirs('cmake.exe'), 'ProgramFiles(x86)': programFiles }, missing: [] },
    { platform: 'win32', env: { PATH: dirs('cmake.exe', 'clang++.exe'), CXX: 'clang++ -m64' }, missing: [] },
    { platform: 'win32', env: { PATH: dirs('cmake', 'g++') }, missing: ['cmake', 'a C++20 compiler'], hint: windowsHint },
    { platform: 'win32', env: { PATH: dirs('cmake.exe', 'cl.exe'), PATHEXT: '.COM' },
      missing: ['cmake', 'a C++20 compiler'], hint: windowsHint },
    // Elsewhere the names are the bare ones.
    { platform: 'linux', env: { PATH: dirs('cmake', 'make', 'g++') }, missing: [] },
    { platform: 'linux', env: { PATH: dirs('cmake.exe', 'cl.exe') }, missing: ['cmake', 'make', 'a C++20 compiler'], hint: debian },
    { platform: 'android', env: { PATH: dirs('cmake') }, missing: ['make', 'a C++20 compiler'], hint: 'pkg install cmake make clang' },
  ];
  for (const { platform, env, missing, hint } of cases) {
    const found = missingTools(platform, env);
    assert.deepStrictEqual(found.missing, missing, `${platform} ${JSON.stringify(env)}`);
    if (hint) assert.strictEqual(found.hint, hint);
  }
});
