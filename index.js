'use strict';
// Loads the add-on (see load-addon.js): a local build (build/Release, then
// build/Debug) before the prebuilt binaries of prebuilds/<platform>-<arch>/,
// except on Android, where the prebuilds come first.
const { binding } = require('./load-addon.js').loadAddon(__dirname);
const faces = require('./row-source.js').rowSourceFaces(binding.openRows);

// Named assignments, so that `import { parse } from 'native-dsv'` finds them.
exports.parse = binding.parse;
exports.rows = faces.rows;
exports.createRowStream = faces.createRowStream;
