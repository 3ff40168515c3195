#!/usr/bin/env node
'use strict';
// Builds the binaries that the package ships, one per target below, stripped,
// into prebuilds/<platform>-<arch>/ under names that node-gyp-build picks.
// A Linux one must need no symbol version newer than official Node.js 18
// (the oldest line supported) needs itself, so it loads wherever that does.
//   npm run prebuilds                        (before npm pack or npm publish)
//   node scripts/prebuild.js FOLDER [DIR]    one target, into package DIR
const fs = require('node:fs');
const path = require('node:path');
const { aboveFloor, describe, floorOf, neededVersions } = require('./glibc-floor.js');
const { officialNode, pinnedVersion } = require('./official-node.js');
const lib = require('./lib/process');

const { root } = lib;
const floorLine = require('./lib/matrix').role('floor');
const jobs = String(lib.buildJobs);

// Every target of scripts/matrix.json: prebuilds/<folder>/<name>, built by the
// CMake preset; node: the official Node.js build whose needs are the floor;
// built: the file that the preset makes in Release/, if not native_dsv.node.
const targets = require('./matrix.json').targets
  .map(({ folder, name, preset, floor, built }) => ({ folder, preset, name, ...(floor && { node: floor }), ...(built && { built }) }));

function run(command, args) {
  lib.run(command, args, {
    stdio: ['ignore', 'inherit', 'inherit'],
    failed: (result) => fail(`${command} ${args.join(' ')} exited with ${result.status}`),
  });
}

function fail(message) {
  console.error(`prebuild: ${message}`);
  process.exit(1);
}

// The preset's build folder, as CMakePresets.json gives it.
function binaryDir(preset) {
  const presets = require('../CMakePresets.json').configurePresets;
  for (let p = presets.find((q) => q.name === preset); p; p = presets.find((q) => q.name === p.inherits)) {
    if (p.binaryDir) return p.binaryDir.replace('${sourceDir}', root);
  }
  return fail(`preset ${preset} names no build folder`);
}

// The strip program of the preset's toolchain, as CMake found it.
function stripTool(dir) {
  const cache = fs.readFileSync(path.join(dir, 'CMakeCache.txt'), 'utf8');
  return cache.match(/^CMAKE_STRIP:FILEPATH=(.+)$/m)?.[1] ?? fail(`no CMAKE_STRIP in ${dir}/CMakeCache.txt`);
}

function build({ folder, preset, name, built = 'native_dsv.node' }, packageDir) {
  console.log(`== ${folder} (preset ${preset})`);
  run('cmake', ['--preset', preset]);
  run('cmake', ['--build', '--preset', preset, '--parallel', jobs]);
  const dir = binaryDir(preset);
  const out = path.join(packageDir, 'prebuilds', folder, name);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  run(stripTool(dir), ['--strip-all', '-o', out, path.join(dir, 'Release', built)]);
  return out;
}

function checkFloor(file, target) {
  const needs = neededVersions(file);
  const floor = floorOf(officialNode(floorLine, target));
  const above = aboveFloor(needs, floor);
  const relative = path.relative(root, file);
  console.log(`${relative} needs ${describe(needs)}`);
  console.log(`official Node.js ${pinnedVersion(floorLine, target)} (${target}) needs ${describe(floor)}`);
  if (above.length > 0) fail(`${relative} needs more than Node.js ${floorLine}: ${above.join(', ')}`);
}

function main([only, packageDir = root]) {
  const chosen = only ? targets.filter((target) => target.folder === only) : targets;
  if (chosen.length === 0) fail(`no target ${only} (there are ${targets.map((t) => t.folder).join(', ')})`);
  lib.requireSystem('prebuilds');
  // A folder may hold several targets' files (glibc and musl): emptied once.
  for (const folder of new Set(chosen.map((target) => target.folder))) {
    fs.rmSync(path.join(path.resolve(packageDir), 'prebuilds', folder), { recursive: true, force: true });
  }
  for (const target of chosen) {
    const file = build(target, path.resolve(packageDir));
    if (target.node) checkFloor(file, target.node);
    console.log(`${path.relative(root, file)}: ${fs.statSync(file).size} bytes`);
  }
}

module.exports = { binaryDir, targets };

if (require.main === module) main(process.argv.slice(2));
