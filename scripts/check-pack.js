#!/usr/bin/env node
'use strict';
// npm's prepack step (npm pack, npm publish): a tarball without the release
// prebuilds needs a compiler wherever it is installed, so it is made only
// when NATIVE_DSV_SOURCE_ONLY=1 asks for a source-only one.
const fs = require('node:fs');
const path = require('node:path');
const { targets } = require('./prebuild.js');
const { root } = require('./lib/process');

const missing = targets.map(({ folder, name }) => `prebuilds/${folder}/${name}`)
  .filter((file) => !fs.statSync(path.join(root, file), { throwIfNoEntry: false })?.isFile());

if (missing.length > 0 && process.env.NATIVE_DSV_SOURCE_ONLY === '1') {
  console.error(`native-dsv: a source-only tarball (NATIVE_DSV_SOURCE_ONLY=1), without ${missing.join(', ')}: ` +
    'it builds from source wherever no binary of it loads');
} else if (missing.length > 0) {
  console.error(`native-dsv: the release prebuilds are missing: ${missing.join(', ')}\n` +
    'Run `npm run prebuilds` first (CONTRIBUTING.md, "Making a release"), or set NATIVE_DSV_SOURCE_ONLY=1 ' +
    'to pack a source-only tarball, which needs a compiler wherever it is installed.');
  process.exitCode = 1;
}
