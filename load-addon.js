'use strict';
// Finds and loads the add-on's binary. Every candidate is tried in turn, so
// one package can carry binaries for hosts that need different links (one
// that needs libnode.so for nodejs-mobile, a plain one for Termux's node).
const fs = require('node:fs');
const path = require('node:path');

function nodeFiles(dir) {
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch {
    return [];
  }
  return names.filter((name) => name.endsWith('.node')).sort().map((name) => path.join(dir, name));
}

// A local build wins, except on Android: there build/Release may hold the
// build of the machine that made the app, copied into it with the package.
function candidates(root, platform, arch) {
  const local = ['Release', 'Debug'].flatMap((kind) => nodeFiles(path.join(root, 'build', kind)));
  const prebuilt = nodeFiles(path.join(root, 'prebuilds', `${platform}-${arch}`));
  return platform === 'android' ? [...prebuilt, ...local] : [...local, ...prebuilt];
}

// The first candidate that loads: { file, binding }.
function loadAddon(root, platform = process.platform, arch = process.arch) {
  const failures = [];
  for (const file of candidates(root, platform, arch)) {
    try {
      return { file, binding: require(file) };
    } catch (error) {
      failures.push({ file, error });
    }
  }
  const target = `${platform}-${arch}`;
  const tried = failures.length === 0
    ? `There is no binary in build/Release or prebuilds/${target}/.`
    : `Tried:\n${failures.map(({ file, error }) =>
      `  ${path.relative(root, file)}: ${error.message.split('\n')[0]}`).join('\n')}`;
  throw new Error(
    `native-dsv: could not load a native add-on for ${target}. ${tried}\nBuild it from source ` +
      'with `npm run build`, which needs CMake 3.21 or later, make and a C++20 compiler.',
    { cause: failures.length === 0 ? undefined : new AggregateError(failures.map((f) => f.error)) },
  );
}

module.exports = { candidates, loadAddon };
