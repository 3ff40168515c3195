'use strict';
// Finds and loads the add-on's binary. Every candidate is tried in turn, so
// one package can carry binaries for hosts that need different links (one
// that needs libnode.so for nodejs-mobile, a plain one for Termux's node).
const fs = require('node:fs');
const path = require('node:path');

// The C library, told as node-gyp-build tells it, so both pick the same file.
function hostLibc() {
  return process.env.LIBC || (fs.existsSync('/etc/alpine-release') ? 'musl' : 'glibc');
}

// A name tagged for another C library (node.napi.glibc.node on musl) is left
// out: it might load there and then misbehave, not fail.
function nodeFiles(dir, libc) {
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch {
    return [];
  }
  const other = libc === 'musl' ? 'glibc' : 'musl';
  return names.filter((name) => name.endsWith('.node') && !name.split('.').includes(other))
    .sort().map((name) => path.join(dir, name));
}

// The prebuild folders of a host. On Android, prebuilds/android-arm64/ holds
// only the libnode-linked binary, since the nodejs-mobile plugin takes every
// file there for the app; Termux's plain one waits in a folder of its own,
// which the plugin deletes from apps.
function prebuildDirs(platform, arch) {
  const target = `${platform}-${arch}`;
  return platform === 'android' ? [target, `${target}-termux`] : [target];
}

// A local build wins, except on Android: there build/Release may hold the
// build of the machine that made the app, copied into it with the package.
function candidates(root, platform, arch, libc = hostLibc()) {
  const local = ['Release', 'Debug'].flatMap((kind) => nodeFiles(path.join(root, 'build', kind), libc));
  const prebuilt = prebuildDirs(platform, arch)
    .flatMap((dir) => nodeFiles(path.join(root, 'prebuilds', dir), libc));
  return platform === 'android' ? [...prebuilt, ...local] : [...local, ...prebuilt];
}

// How to build here: npm's own command in a project that installed the
// package, the package's script in a clone of it.
function buildCommand(root) {
  return root.split(path.sep).includes('node_modules')
    ? '`npm rebuild native-dsv` in your project'
    : '`npm run build`';
}

// The command that builds the add-on in this installed package, whatever
// installed it. Under Yarn's Plug'n'Play there is no node_modules folder: the
// build script finds its dependency only through the project's .pnp.cjs.
function buildHint(root) {
  const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;
  const script = quote(path.join(root, 'scripts', 'build.js'));
  return process.versions.pnp ? `node -r ${quote(require.resolve('pnpapi'))} ${script}` : `node ${script}`;
}

function loadError(root, platform, arch, failures) {
  const target = `${platform}-${arch}`;
  const folders = prebuildDirs(platform, arch).map((dir) => `prebuilds/${dir}/`).join(', ');
  const tried = failures.length === 0
    ? `There is no binary in build/Release or ${folders}.`
    : `Tried:\n${failures.map(({ file, error }) =>
      `  ${path.relative(root, file)}: ${error.message.split('\n')[0]}`).join('\n')}`;
  const message = `native-dsv: could not load a native add-on for ${target}. ${tried}\nBuild it from ` +
    `source with ${buildCommand(root)}, which needs CMake 3.21 or later, make and a C++20 compiler.\n` +
    `To build it here, run: ${buildHint(root)}`;
  return failures.length === 0
    ? new Error(message)
    : new Error(message, { cause: new AggregateError(failures.map((f) => f.error)) });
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
  throw loadError(root, platform, arch, failures);
}

module.exports = { candidates, loadAddon };
