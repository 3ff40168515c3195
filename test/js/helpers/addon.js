'use strict';
// The one place the suite loads the add-on, so the same tests run against any
// build (Release, sanitizers, arm64): NATIVE_DSV_BINARY names a .node file,
// given the package's own JavaScript faces over its row source.
const path = require('node:path');
const { binaryPath, root } = require('./binary');

function fromBinary() {
  const binding = require(binaryPath());
  const faces = require(path.join(root, 'row-source.js')).rowSourceFaces(binding.openRows);
  return { parse: binding.parse, ...faces };
}

module.exports = process.env.NATIVE_DSV_BINARY ? fromBinary() : require(root);
