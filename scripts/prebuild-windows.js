#!/usr/bin/env node
'use strict';
// The Windows x64 prebuild: the mingw-w64 build (preset windows-x64),
// stripped, as prebuilds/win32-x64/node.napi.node, where the package's loader
// (and node-gyp-build) looks. A step of its own for the release command:
//   node scripts/prebuild-windows.js [PACKAGE_DIR]   (default: this checkout)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const built = path.join(root, 'build-windows', 'Release', 'native_dsv.node');

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} failed (${result.status})`);
}

// Builds, strips and places the binary in `packageDir`; returns its path.
function prebuildWindows(packageDir = root, jobs = 4) {
  run('bash', [path.join(root, 'scripts', 'provision.sh'), '--check', 'prebuild:windows']);
  run('cmake', ['--preset', 'windows-x64']);
  run('cmake', ['--build', '--preset', 'windows-x64', '--parallel', String(jobs)]);
  const target = path.join(packageDir, 'prebuilds', 'win32-x64', 'node.napi.node');
  fs.mkdirSync(path.dirname(target), { recursive: true });
  run('x86_64-w64-mingw32-strip', ['-o', target, built]);
  return target;
}

module.exports = { prebuildWindows };

if (require.main === module) {
  try {
    const target = prebuildWindows(path.resolve(process.argv[2] ?? root));
    console.log(`${path.relative(process.cwd(), target)}: ${fs.statSync(target).size} bytes`);
  } catch (error) {
    console.error(`prebuild-windows: ${error.message}`);
    process.exit(1);
  }
}
