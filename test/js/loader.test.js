'use strict';
// Which binary the package's loader picks, and what it says when none loads.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { binaryPath, root } = require('./helpers/binary');
const { tempDir, writeFixture } = require('./helpers/files');

const { candidates, loadAddon } = require(path.join(root, 'load-addon.js'));

let packages = 0;
// A package folder holding `files` (relative path -> content or a file to copy).
function makePackage(files) {
  const dir = path.join(tempDir(), `package-${packages++}`);
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    if (content.copy) fs.copyFileSync(content.copy, path.join(dir, name));
    else fs.writeFileSync(path.join(dir, name), content);
  }
  return dir;
}

// Relative paths with '/' on every platform.
const portable = (file) => file.split(path.sep).join('/');
const relative = (dir, files) => files.map((file) => portable(path.relative(dir, file)));

test('Android tries its prebuilds before the local build; other platforms the other way', () => {
  const dir = makePackage({
    'build/Release/native_dsv.node': '',
    'build/Release/notes.txt': '',
    'prebuilds/android-arm64/node.napi.libnode.node': '',
    'prebuilds/android-arm64-termux/node.napi.node': '',
    'prebuilds/linux-arm64/node.napi.glibc.node': '',
    'prebuilds/linux-arm64/node.napi.musl.node': '',
  });
  assert.deepStrictEqual(relative(dir, candidates(dir, 'android', 'arm64')), [
    'prebuilds/android-arm64/node.napi.libnode.node',
    'prebuilds/android-arm64-termux/node.napi.node',
    'build/Release/native_dsv.node',
  ]);
  assert.deepStrictEqual(relative(dir, candidates(dir, 'android', 'x64')), ['build/Release/native_dsv.node']);
  // A binary tagged for the other C library is not tried at all.
  for (const libc of ['glibc', 'musl']) {
    assert.deepStrictEqual(relative(dir, candidates(dir, 'linux', 'arm64', libc)),
      ['build/Release/native_dsv.node', `prebuilds/linux-arm64/node.napi.${libc}.node`]);
  }
});

test('a binary that does not load is passed over; when none loads, each is named with its error', () => {
  const good = { copy: binaryPath() };
  const dir = makePackage({
    'prebuilds/android-x64/node.napi.empty.node': '',
    'prebuilds/android-x64/node.napi.text.node': 'not a shared library\n',
    'build/Release/native_dsv.node': good,
  });
  const loaded = loadAddon(dir, 'android', 'x64');
  assert.strictEqual(portable(path.relative(dir, loaded.file)), 'build/Release/native_dsv.node');
  assert.deepStrictEqual(loaded.binding.parse(writeFixture('a,b\n1,2\n'), { header: false }),
    [['a', 'b'], ['1', '2']]);

  // The same prebuilds without the build (Windows deletes no loaded binary).
  const broken = makePackage({
    'prebuilds/android-x64/node.napi.empty.node': '',
    'prebuilds/android-x64/node.napi.text.node': 'not a shared library\n',
  });
  const errors = [];
  for (const name of ['node.napi.empty.node', 'node.napi.text.node']) {
    assert.throws(() => require(path.join(broken, 'prebuilds', 'android-x64', name)), (error) => {
      errors.push(error.message.split('\n')[0]);
      return true;
    });
  }
  assert.notStrictEqual(errors[0], errors[1]);
  const prebuild = (name) => path.join('prebuilds', 'android-x64', name);
  assert.throws(() => loadAddon(broken, 'android', 'x64'), (error) => {
    assert.strictEqual(error.message, [
      'native-dsv: could not load a native add-on for android-x64. Tried:',
      `  ${prebuild('node.napi.empty.node')}: ${errors[0]}`,
      `  ${prebuild('node.napi.text.node')}: ${errors[1]}`,
      'Build it from source with `npm run build`, which needs CMake 3.21 or later, make and a ' +
        'C++20 compiler.',
      `To build it here, run: node '${path.join(broken, 'scripts', 'build.js')}'`,
    ].join('\n'));
    assert.strictEqual(error.cause.errors.length, 2);
    return true;
  });
});

test('with no binary at all, the error names the folders and the build command of where the package is', () => {
  const installed = path.join(makePackage({ 'node_modules/native-dsv/package.json': '{}' }),
    'node_modules', 'native-dsv');
  const cases = [
    { root: makePackage({}), platform: 'linux', command: '`npm run build`', folders: 'prebuilds/linux-x64/' },
    { root: installed, platform: 'android', command: '`npm rebuild native-dsv` in your project',
      folders: 'prebuilds/android-x64/, prebuilds/android-x64-termux/' },
  ];
  for (const { root, platform, command, folders } of cases) {
    assert.throws(() => loadAddon(root, platform, 'x64'), (error) => {
      assert.strictEqual(error.message, `native-dsv: could not load a native add-on for ${platform}-x64. ` +
        `There is no binary in build/Release or ${folders}.\nBuild it from source with ${command}, ` +
        'which needs CMake 3.21 or later, make and a C++20 compiler.\n' +
        `To build it here, run: node '${path.join(root, 'scripts', 'build.js')}'`);
      assert.ok(!('cause' in error), 'a cause of undefined');
      return true;
    });
  }
});

// Run by scripts/test-android-hosts.sh in arm64 Node.js, with a package that
// holds a libnode-linked binary (nodejs-mobile) and a plain one (Termux) where
// docs/android.md puts them.
const androidPackage = process.env.NATIVE_DSV_ANDROID_PACKAGE;
test('in a node without libnode.so (Termux), the libnode-linked binary fails and the plain one loads',
  { skip: androidPackage ? false : 'needs NATIVE_DSV_ANDROID_PACKAGE (npm run test:android-hosts)' }, () => {
    const prebuilds = path.join(androidPackage, 'prebuilds', 'android-arm64');
    const loaded = loadAddon(androidPackage, 'android', 'arm64');
    assert.strictEqual(path.relative(androidPackage, loaded.file), 'prebuilds/android-arm64-termux/node.napi.node');
    assert.deepStrictEqual(loaded.binding.parse(writeFixture('x;y\n'), { seperator: ';', header: false }),
      [['x', 'y']]);

    const onlyLibnode = makePackage({
      'prebuilds/android-arm64/node.napi.libnode.node': { copy: path.join(prebuilds, 'node.napi.libnode.node') },
    });
    assert.throws(() => loadAddon(onlyLibnode, 'android', 'arm64'),
      /Tried:\n {2}prebuilds\/android-arm64\/node\.napi\.libnode\.node: .*libnode\.so/);
  });
