'use strict';
// The one place the suite loads the add-on, so the same tests run against any
// build (Release, sanitizers, arm64): NATIVE_DSV_BINARY names a .node file.
const path = require('node:path');

const binary = process.env.NATIVE_DSV_BINARY;
module.exports = binary
  ? require(path.resolve(process.cwd(), binary))
  : require(path.resolve(__dirname, '..', '..', '..'));
