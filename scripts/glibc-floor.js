'use strict';
// The symbol versions an ELF file needs from the C and C++ runtimes (GLIBC_,
// GLIBCXX_, CXXABI_, GCC_), and the check that a prebuild needs none newer
// than the Node.js binary it must load into: a machine that runs that
// Node.js then has every version the prebuild asks for.
const { spawnSync } = require('node:child_process');

// '2.14' < '2.28', '3.4.9' < '3.4.21'.
function compareVersions(a, b) {
  const x = a.split('.').map(Number);
  const y = b.split('.').map(Number);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d;
  }
  return 0;
}

// The newest version of each family in the version needs of `readelf -V`:
// { GLIBC: '2.14', GLIBCXX: '3.4.20', ... }.
function newestNeeds(readelfText) {
  const section = readelfText.split(/^Version needs section/m)[1]?.split(/\n\s*\n/)[0] ?? '';
  const newest = {};
  for (const [, family, version] of section.matchAll(/Name: ([A-Z]+)_(\d+(?:\.\d+)*)\b/g)) {
    if (!(family in newest) || compareVersions(version, newest[family]) > 0) newest[family] = version;
  }
  return newest;
}

// Node.js's own list of symbol versions runs to megabytes.
function neededVersions(file) {
  const result = spawnSync('readelf', ['-V', '--wide', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`readelf -V ${file}: ${result.stderr.trim()}`);
  return newestNeeds(result.stdout);
}

// A library that a binary loads defines its first version even where the
// binary takes no versioned symbol from it (official Node.js for s390x
// loads libgcc_s.so.1 so): the needs of `file` with those first versions.
const firstVersions = { 'libgcc_s.so.1': ['GCC', '3.0'] };

function withLoadedLibraries(needs, libraries) {
  const floor = { ...needs };
  for (const library of libraries) {
    const [family, version] = firstVersions[library] ?? [];
    if (family && !(family in floor)) floor[family] = version;
  }
  return floor;
}

function loadedLibraries(file) {
  const result = spawnSync('readelf', ['-d', '--wide', file], { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`readelf -d ${file}: ${result.stderr.trim()}`);
  return [...result.stdout.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map(([, name]) => name);
}

// What a binary that runs `file` is sure to have: its needs and the first
// versions of the libraries it loads.
const floorOf = (file) => withLoadedLibraries(neededVersions(file), loadedLibraries(file));

// Each need of `needs` above `floor`, or of a family that `floor` lacks, as
// a text; none when the floor covers them all.
function aboveFloor(needs, floor) {
  return Object.entries(needs)
    .filter(([family, version]) => !(family in floor) || compareVersions(version, floor[family]) > 0)
    .map(([family, version]) => `${family}_${version} (the floor: ${family in floor ? `${family}_${floor[family]}` : 'none'})`);
}

const describe = (needs) => Object.entries(needs).sort().map(([family, version]) => `${family}_${version}`).join(' ');

module.exports = { aboveFloor, describe, floorOf, neededVersions, newestNeeds, withLoadedLibraries };
