#!/usr/bin/env node
'use strict';
// npm run bench:micro [-- --benchmark_filter=...]: builds and runs the
// Google Benchmark microbenchmarks of the host-free hot paths.
const fs = require('node:fs');
const path = require('node:path');
const { buildJobs, root, run } = require('../scripts/lib/process');

const buildDir = path.join(root, 'build-bench');

run('cmake', ['--preset', 'bench']);
// Without Google Benchmark the configure step leaves dsv_micro out.
if (/^benchmark_DIR:PATH=.*NOTFOUND$/m.test(fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8'))) {
  console.error('bench:micro: missing libbenchmark-dev (Google Benchmark); run scripts/provision.sh as root');
  process.exit(1);
}
run('cmake', ['--build', '--preset', 'bench-micro', '--parallel', String(buildJobs)]);
run(path.join(buildDir, 'bench', 'dsv_micro'), process.argv.slice(2));
