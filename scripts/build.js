#!/usr/bin/env node
'use strict';
// Builds the add-on from source: with CMake (headers from node-api-headers),
// or with nodejs-mobile-gyp inside the nodejs-mobile plugin's native build.
// With --if-needed (the install step) it first checks whether a binary that
// is already here loads (a prebuild or an earlier build), and builds only when
// none does or NATIVE_DSV_BUILD_FROM_SOURCE=1 asks for a build.
const fs = require('node:fs');
const path = require('node:path');
const { buildHint, loadAddon, wasmMode } = require('../load-addon.js');
const { buildJobs, root, run } = require('./lib/process');

const release = path.join(root, 'build', 'Release');
const addonName = 'native_dsv.node';
// Installed as a dependency, a new warning of the user's compiler must not
// fail the install, and only the binary stays behind.
const asDependency = root.split(path.sep).includes('node_modules');

// On Windows a command without an extension is found by the ones PATHEXT
// lists (cmake.exe), as the shell finds it.
function onPath(name, platform = process.platform, env = process.env) {
  if (path.isAbsolute(name)) return fs.existsSync(name);
  const extensions = (env.PATHEXT ?? '.COM;.EXE;.BAT;.CMD').split(';').filter(Boolean);
  const names = platform === 'win32' && !path.extname(name)
    ? extensions.map((extension) => name + extension.toLowerCase())
    : [name];
  return (env.PATH ?? '').split(path.delimiter).filter(Boolean)
    .some((dir) => names.some((file) => fs.existsSync(path.join(dir, file))));
}

// The plugin's native build: cross-compiling for an Android ABI, with its own
// gyp, headers and libnode.so (npm may hand scripts its own node-gyp instead).
function nodejsMobileBuild() {
  return process.env.npm_config_platform === 'android' && Boolean(process.env.NODEJS_MOBILE_GYP);
}

const truthy = ['1', 'true', 'yes', 'on'];
const falsy = ['', '0', 'false', 'no', 'off'];

// NATIVE_DSV_BUILD_FROM_SOURCE=1 (or true, yes, on) asks for a source build
// over any binary; npm's --build-from-source still counts while npm passes it
// on. A value that is neither on nor off is refused rather than guessed at.
function sourceBuildAsked() {
  const given = process.env.NATIVE_DSV_BUILD_FROM_SOURCE ?? '';
  const value = given.trim().toLowerCase();
  if (!truthy.includes(value) && !falsy.includes(value)) {
    console.error(`native-dsv: NATIVE_DSV_BUILD_FROM_SOURCE=${JSON.stringify(given)} is neither on nor off; ` +
      `set it to ${truthy.join(', ')} to build from source, or to ${falsy.filter(Boolean).join(', ')} or ` +
      'nothing to use a binary that loads');
    process.exit(1);
  }
  return truthy.includes(value) || process.env.npm_config_build_from_source === 'true';
}

// Whether a binary here is the add-on and loads; if not, why, one line each.
// A native one, unless NATIVE_DSV_WASM asks for the WebAssembly binary alone:
// where tools are at hand, a native build is worth its time.
function alreadyLoads() {
  try {
    loadAddon(root, process.platform, process.arch, require, wasmMode() === 'only' ? 'only' : 'never');
    return { loads: true };
  } catch (error) {
    return { loads: false, why: error.message.split('\n').filter((line) => line.startsWith('  ')) };
  }
}

// What a CMake build lacks here, and how to install it. On Windows CMake's
// Visual Studio generator needs no make and finds the compiler itself, so
// Visual Studio's installer (vswhere.exe) counts as a compiler.
function missingTools(platform = process.platform, env = process.env) {
  const has = (name) => onPath(name, platform, env);
  const windows = platform === 'win32';
  const compilers = env.CXX ? [env.CXX.split(' ')[0]]
    : windows ? ['cl', 'clang-cl', 'g++', 'clang++'] : ['c++', 'g++', 'clang++'];
  const vswhere = windows && env['ProgramFiles(x86)'] &&
    fs.existsSync(path.join(env['ProgramFiles(x86)'], 'Microsoft Visual Studio', 'Installer', 'vswhere.exe'));
  const missing = [
    has('cmake') ? null : 'cmake',
    windows || has('make') || env.CMAKE_GENERATOR ? null : 'make',
    compilers.some(has) || vswhere ? null : 'a C++20 compiler',
  ].filter(Boolean);
  const termux = platform === 'android' || (env.PREFIX ?? '').includes('com.termux');
  const hint = windows ? 'Visual Studio Build Tools with the "Desktop development with C++" workload ' +
      '(it brings CMake; build from its Developer Command Prompt), or winget install Kitware.CMake for CMake alone'
    : termux ? 'pkg install cmake make clang'
    : platform === 'darwin' ? 'xcode-select --install for make and a compiler, and brew install cmake'
    : 'apt-get install cmake make g++ (Debian, Ubuntu), or your system\'s packages of them';
  return { missing, hint };
}

// Whether the WebAssembly binary loads here, where it is allowed.
function wasmServes() {
  try {
    return wasmMode() !== 'never' && loadAddon(root, process.platform, process.arch, require, 'only').kind === 'wasm';
  } catch {
    return false;
  }
}

// False when the install step may end without a build: the WebAssembly
// binary serves where no tools are (a container, Windows on arm64).
function requireTools(installing) {
  const { missing, hint } = missingTools();
  if (missing.length === 0) return true;
  if (installing && wasmServes()) {
    console.log(`native-dsv: no native binary loads and building one needs ${missing.join(', ')}; ` +
      'the WebAssembly binary (prebuilds/wasm32/) serves instead, slower (see the README)');
    return false;
  }
  console.error(`native-dsv: building from source needs ${missing.join(', ')}; install with: ${hint}`);
  process.exit(1);
}

// The folder of the preset that builds here: a CMake cache made elsewhere (a
// copied package or checkout) would stop the configure step.
function cmakeBuildDir() {
  if (asDependency) {
    const dir = path.join(root, 'build', 'cmake');
    fs.rmSync(dir, { recursive: true, force: true });
    return dir;
  }
  const dir = path.join(root, 'build');
  const cache = path.join(dir, 'CMakeCache.txt');
  const madeIn = fs.existsSync(cache)
    && fs.readFileSync(cache, 'utf8').match(/^CMAKE_CACHEFILE_DIR:INTERNAL=(.*)$/m)?.[1];
  if (madeIn && path.resolve(madeIn) !== dir) {
    fs.rmSync(cache);
    fs.rmSync(path.join(dir, 'CMakeFiles'), { recursive: true, force: true });
  }
  return dir;
}

function cmakeBuild(installing) {
  if (!requireTools(installing)) return;
  const dir = cmakeBuildDir();
  const preset = asDependency ? 'dependency' : 'release';
  // Installed as a dependency, npm may have put node-api-headers in the app's
  // node_modules rather than in ours, where the preset looks.
  const headers = require('node-api-headers').include_dir;
  run('cmake', ['--preset', preset, `-DNODE_API_HEADERS_DIR=${headers}`]);
  run('cmake', ['--build', '--preset', preset, '--parallel', String(buildJobs)]);
  if (dir !== path.join(root, 'build')) keepOnlyAddon(path.join(dir, 'Release', addonName));
}

// Leaves build/Release/native_dsv.node and nothing else in build/.
function keepOnlyAddon(built) {
  const kept = fs.readFileSync(built);
  fs.rmSync(path.join(root, 'build'), { recursive: true, force: true });
  fs.mkdirSync(release, { recursive: true });
  fs.writeFileSync(path.join(release, addonName), kept, { mode: 0o755 });
}

function gypBuild() {
  run(process.execPath, [process.env.NODEJS_MOBILE_GYP, 'rebuild']);
  // gyp leaves a second copy under obj.target, which the app would ship too.
  keepOnlyAddon(path.join(release, addonName));
}

// A build that stops (no tools, a compiler error) ends with the command that
// builds again once that is fixed, the same line the loader prints.
function hintOnFailure() {
  process.on('exit', (code) => {
    if (code !== 0) fs.writeSync(2, `To build it here, run: ${buildHint(root)}\n`);
  });
}

function main() {
  if (nodejsMobileBuild()) return gypBuild();
  if (process.argv.includes('--if-needed')) {
    const { loads, why } = sourceBuildAsked() ? {} : alreadyLoads();
    if (loads) return undefined;
    console.log(why
      ? `native-dsv: no binary here loads on ${process.platform}-${process.arch}; building it from source`
      : 'native-dsv: a source build was asked for; building it from source');
    for (const line of why ?? []) console.log(line);
  }
  hintOnFailure();
  // A source build that was asked for is a native one: the WebAssembly
  // binary stands in only for an install step that found nothing to load.
  return cmakeBuild(process.argv.includes('--if-needed') && !sourceBuildAsked());
}

if (require.main === module) {
  // An exception too is printed before the command to rerun, not after it.
  try {
    main();
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  }
}

module.exports = { missingTools };
