'use strict';
// The one place the suite loads the add-on, so the same tests run against any
// build (Release, sanitizers, arm64): NATIVE_DSV_BINARY names a .node file.
const { binaryPath, root } = require('./binary');

module.exports = process.env.NATIVE_DSV_BINARY ? require(binaryPath()) : require(root);
