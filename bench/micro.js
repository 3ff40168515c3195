#!/usr/bin/env node
'use strict';
// npm run bench:micro [-- --benchmark_filter=...]: builds and runs the
// Google Benchmark microbenchmarks of the host-free hot paths.
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build-bench');

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error) throw result.error;
  if (result.status !== 0) process.exit(result.status ?? 1);
}

run('cmake', ['-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release', '-DNATIVE_DSV_DEVELOPER=ON',
  `-DNODE_API_HEADERS_DIR=${require('node-api-headers').include_dir}`]);
run('cmake', ['--build', buildDir, '--parallel', '--target', 'dsv_micro']);
run(path.join(buildDir, 'bench', 'dsv_micro'), process.argv.slice(2));
