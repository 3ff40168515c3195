'use strict';
// Loads the add-on: a local build (build/Release) first, else the prebuilt
// binary for this platform under prebuilds/<platform>-<arch>/.
let binding;
try {
  binding = require('node-gyp-build')(__dirname);
} catch (cause) {
  const target = `${process.platform}-${process.arch}`;
  throw new Error(
    `native-dsv: could not load a native add-on for ${target} (looked in build/Release ` +
      `and prebuilds/${target}/). Build it from source with \`npm run build\`, which needs ` +
      `CMake 3.20 or later and a C++20 compiler.\n${cause.message}`,
    { cause },
  );
}

// A named assignment, so that `import { parse } from 'native-dsv'` finds it.
exports.parse = binding.parse;
