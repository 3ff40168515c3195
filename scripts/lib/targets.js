'use strict';
// What the suite runs need on each architecture: the add-ons built (x64 for
// build/Release, arm64 cross-built, wasm32 into prebuilds/wasm32/) and qemu
// registered for arm64 programs,
// and the environment of a run with a runtime binary.
const fs = require('node:fs');
const path = require('node:path');
const { jobs, requireSystem, root, run } = require('./process');

// The cross toolchain's C and C++ runtimes are all an official arm64 build needs.
// Official arm64 Node.js 18 authenticates pointers so often that qemu's exact
// algorithm for it makes the suite about five times slower than the cheap one.
const arm64Qemu = { QEMU_LD_PREFIX: '/usr/aarch64-linux-gnu', QEMU_CPU: 'max,pauth-impdef=on' };
const arm64Addon = path.join(root, 'build-prebuilds', 'linux-arm64', 'Release', 'native_dsv.node');
const wasmBuilt = path.join(root, 'build-prebuilds', 'wasm32', 'Release', 'native_dsv.wasm');
const wasmPrebuild = path.join(root, 'prebuilds', 'wasm32', 'native_dsv.wasm');

// The test files that a wasm row leaves out: they check the tooling, the
// CLI's processes and the native loader, which the native rows run.
const wasmLeaveOut = ['cli', 'types', 'install', 'build-files', 'glibc-floor', 'package', 'loader'];

// `script` names the npm script whose system packages provision.sh checks.
function buildAddons(script) {
  const echo = { echo: true };
  requireSystem(script, echo);
  for (const preset of ['release', 'arm64-linux-addon', 'wasm32-addon']) {
    run('cmake', ['--preset', preset], echo);
    run('cmake', ['--build', '--preset', preset, '--parallel', String(jobs)], echo);
  }
  // The loader takes the wasm binary from the package's prebuilds only.
  fs.mkdirSync(path.dirname(wasmPrebuild), { recursive: true });
  fs.copyFileSync(wasmBuilt, wasmPrebuild);
  run('bash', [path.join('scripts', 'qemu-binfmt.sh')], echo);
}

// The runtime's folder comes first on PATH, so what the tests start by name
// runs there too; on x64 the loader picks build/Release, on arm64 the suite is
// pointed at the cross build.
function environment(binary, arch) {
  const env = { ...process.env, PATH: `${path.dirname(binary)}${path.delimiter}${process.env.PATH}` };
  delete env.NATIVE_DSV_BINARY;
  delete env.NATIVE_DSV_WASM;
  if (arch === 'arm64') Object.assign(env, arm64Qemu, { NATIVE_DSV_BINARY: arm64Addon });
  // The wasm binary in the same runtime, with the native loader's switch.
  if (arch === 'wasm32') env.NATIVE_DSV_WASM = '1';
  return env;
}

module.exports = { buildAddons, environment, wasmLeaveOut };
