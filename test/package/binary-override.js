'use strict';
// Preloaded (node -r) into a child process under test when NATIVE_DSV_BINARY
// names a build: the package's index.js then hands out that build's parse
// and the package's row faces over it, as test/js/helpers/addon.js does for
// the in-process tests.
const Module = require('node:module');
const path = require('node:path');

const index = path.resolve(__dirname, '..', '..', 'index.js');
const entry = new Module(index, module);
entry.filename = index;
entry.loaded = true;
const binding = require(path.resolve(process.cwd(), process.env.NATIVE_DSV_BINARY));
const faces = require(path.resolve(__dirname, '..', '..', 'row-source.js')).rowSourceFaces(binding.openRows);
entry.exports = { parse: binding.parse, ...faces };
require.cache[index] = entry;
