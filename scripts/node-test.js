#!/usr/bin/env node
'use strict';
// node --test over the test files of folders, listed by name: Node.js 18 and
// 20 search a folder argument, 21 and later take it for a module path.
//   node scripts/node-test.js [FOLDER...]   runs them in this node (default test/js)
const fs = require('node:fs');
const path = require('node:path');
const { run } = require('./lib/process');

// The *.test.js files of `dir`, sorted, as paths from wherever `dir` is from.
function testFiles(dir) {
  return fs.readdirSync(dir).filter((name) => name.endsWith('.test.js')).sort()
    .map((name) => path.join(dir, name));
}

function nodeTestArgs(dirs) {
  return ['--test', ...dirs.flatMap(testFiles)];
}

module.exports = { testFiles, nodeTestArgs };

if (require.main === module) {
  const dirs = process.argv.slice(2);
  run(process.execPath, nodeTestArgs(dirs.length > 0 ? dirs : ['test/js']), { cwd: process.cwd() });
}
