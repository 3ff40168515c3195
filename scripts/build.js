#!/usr/bin/env node
'use strict';
// Configures and builds the add-on in Release with CMake, headers from node-api-headers.
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build');
const headers = require('node-api-headers').include_dir;

function run(args) {
  const result = spawnSync('cmake', args, { cwd: root, stdio: 'inherit' });
  if (result.error) throw result.error;
  if (result.status !== 0) process.exit(result.status ?? 1);
}

// Installed as a dependency, a new warning of the user's compiler must not fail the install.
const asDependency = root.split(path.sep).includes('node_modules');
run(['-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release', `-DNODE_API_HEADERS_DIR=${headers}`,
  ...(asDependency ? ['-DNATIVE_DSV_WERROR=OFF'] : [])]);
run(['--build', buildDir, '--parallel']);
