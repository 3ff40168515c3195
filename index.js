'use strict';
// Loads the add-on (see load-addon.js): a local build (build/Release, then
// build/Debug) before the prebuilt binaries of prebuilds/<platform>-<arch>/,
// except on Android, where the prebuilds come first; the WebAssembly binary
// of prebuilds/wasm32/ last.
const { binding, file, kind } = require('./load-addon.js').loadAddon(__dirname);
const faces = require('./row-source.js').rowSourceFaces(binding.openRows);

// Named assignments, so that `import { parse } from 'native-dsv'` finds them.
exports.parse = binding.parse;
exports.rows = faces.rows;
exports.createRowStream = faces.createRowStream;
// Which binary loaded: kind 'native' or 'wasm', and its path.
exports.binary = Object.freeze({ kind, file });
