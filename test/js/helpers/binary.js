'use strict';
// The path of the .node file under test: NATIVE_DSV_BINARY, else the one the
// package's loader picks. For child processes and workers that load it anew.
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');

function binaryPath() {
  const binary = process.env.NATIVE_DSV_BINARY;
  return binary ? path.resolve(process.cwd(), binary) : require(path.join(root, 'load-addon.js')).loadAddon(root).file;
}

module.exports = { binaryPath, root };
