'use strict';
// Loads the add-on: a local build (build/Release) or the prebuilt binary for
// this platform under prebuilds/<platform>-<arch>/ (see load-addon.js).
const { binding } = require('./load-addon.js').loadAddon(__dirname);

// A named assignment, so that `import { parse } from 'native-dsv'` finds it.
exports.parse = binding.parse;
