#!/usr/bin/env node
'use strict';
// Every test: the C++ unit tests (a developer build under AddressSanitizer and
// UBSan, run by ctest), then the JS tests against the Release add-on, rebuilt
// if its sources changed.
const path = require('node:path');
const { nodeTestArgs } = require('./node-test');
const { buildJobs, root, run } = require('./lib/process');

const jobs = String(buildJobs);

// Every test means the C++ unit tests too: without GoogleTest the configure
// fails and names the package, rather than ctest passing the rest. They run
// sanitized, since a read past a buffer's end passes in a plain build.
run('cmake', ['--preset', 'asan']);
run('cmake', ['--build', '--preset', 'asan', '--parallel', jobs]);
run('ctest', ['--preset', 'asan', '-j', jobs]);
// The JS tests load build/Release: bring it up to date first, so a stale
// add-on is never the one tested.
if (require('node:fs').existsSync(path.join(root, 'build', 'CMakeCache.txt'))) {
  run('cmake', ['--build', '--preset', 'release', '--parallel', jobs]);
} else {
  run(process.execPath, [path.join(root, 'scripts', 'build.js')]);
}
run(process.execPath, nodeTestArgs([path.join('test', 'js')]));
