'use strict';
// What a run on one of the machines of scripts/matrix.json needs: its presets
// built (each once per process), the wasm binary where the loader looks for
// it, qemu registered where the machine's programs run under it for the
// whole machine, and the environment of a run with a runtime binary.
const fs = require('node:fs');
const path = require('node:path');
const { matrix, prebuild } = require('./matrix');
const { buildJobs, root, run } = require('./process');
const { binaryDir } = require('../prebuild');

const wasmBuilt = path.join(binaryDir('wasm32-addon'), 'Release', 'native_dsv.wasm');
const wasmPrebuild = path.join(root, 'prebuilds', 'wasm32', 'native_dsv.wasm');

const built = new Set();
function build(preset) {
  if (built.has(preset)) return;
  const echo = { echo: true };
  run('cmake', ['--preset', preset], echo);
  run('cmake', ['--build', '--preset', preset, '--parallel', String(buildJobs)], echo);
  built.add(preset);
}

// The presets of `target`'s machine built, and what its runs take from them.
function prepare(target) {
  const machine = matrix.machines[target];
  for (const preset of machine.build) build(preset);
  if (machine.wasm) {
    // The loader takes the wasm binary from the package's prebuilds only.
    fs.mkdirSync(path.dirname(wasmPrebuild), { recursive: true });
    fs.copyFileSync(wasmBuilt, wasmPrebuild);
  }
  if (machine.registered) run('bash', [path.join('scripts', 'qemu-binfmt.sh')], { echo: true });
}

// The add-on a run on `machine` is pointed at, if not the loader's own pick.
function addonOf(machine) {
  if (machine.addon) return path.join(binaryDir(machine.addon), 'Release', 'native_dsv.node');
  if (!machine.prebuild) return undefined;
  const addon = path.join(root, prebuild(...machine.prebuild.split(' ')));
  if (!fs.existsSync(addon)) throw new Error(`no ${path.relative(root, addon)}; run npm run prebuilds first`);
  return addon;
}

// The runtime's folder comes first on PATH, so what the tests start by name
// runs there too; a qemu machine's programs find their libraries in the
// cross toolchain's, as an official build needs no more.
function environment(binary, target) {
  const machine = matrix.machines[target];
  const env = { ...process.env, PATH: `${path.dirname(binary)}${path.delimiter}${process.env.PATH}` };
  delete env.NATIVE_DSV_BINARY;
  delete env.NATIVE_DSV_WASM;
  if (machine.qemu) env.QEMU_LD_PREFIX = `/usr/${machine.triple}`;
  Object.assign(env, machine.env);
  const addon = addonOf(machine);
  if (addon) env.NATIVE_DSV_BINARY = addon;
  // The wasm binary in the same runtime, with the native loader's switch.
  if (machine.wasm) env.NATIVE_DSV_WASM = '1';
  return env;
}

module.exports = { environment, prepare };
