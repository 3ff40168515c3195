'use strict';
// CMakeLists.txt and binding.gyp build the same add-on: same sources, and the
// flags that shape the binary (language, exceptions, Node-API version,
// exports, page alignment, visibility, warnings).
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { root } = require('./helpers/binary');

const read = (name) => fs.readFileSync(path.join(root, name), 'utf8');
const cmake = read('CMakeLists.txt');
// gyp files are Python literals; without their comment lines they read as JavaScript.
const gyp = new Function(`return (${read('binding.gyp').replace(/^\s*#.*$/gm, '')});`)();
const [target] = gyp.targets;

function cmakeCall(command, firstWord) {
  const match = cmake.match(new RegExp(`^${command}\\(${firstWord}\\b([^)]*)\\)`, 'm'));
  assert.ok(match, `${command}(${firstWord} ...) not found in CMakeLists.txt`);
  return match[1].trim().split(/\s+/);
}

test('both builds compile exactly the add-on sources on disk', () => {
  const onDisk = ['boundary', 'parsing'].flatMap((dir) => fs.readdirSync(path.join(root, 'src', dir))
    .filter((name) => name.endsWith('.cpp')).map((name) => `src/${dir}/${name}`)).sort();
  const [, ...core] = cmakeCall('add_library', 'dsv_core');
  const [, ...host] = cmakeCall('add_library', 'dsv_host');
  const [, ...entry] = cmakeCall('add_library', 'native_dsv');
  assert.deepStrictEqual([...core, ...host, ...entry].sort(), onDisk);
  assert.deepStrictEqual([...target.sources].sort(), onDisk);
  assert.strictEqual(target.target_name, 'native_dsv');
});

test('the host-free core is built without the Node-API headers', () => {
  assert.deepStrictEqual(cmakeCall('target_include_directories', 'dsv_core'), ['PUBLIC', 'src']);
  assert.doesNotMatch(cmake, /target_compile_definitions\(dsv_core\b/);
});

test('both builds use the same flags where they shape the binary', () => {
  assert.match(cmake, /^set\(CMAKE_CXX_STANDARD 20\)$/m);
  assert.match(cmake, /^set\(CMAKE_CXX_EXTENSIONS OFF\)$/m);
  assert.ok(target.cflags_cc.includes('-std=c++20'));
  assert.strictEqual(target.xcode_settings.CLANG_CXX_LANGUAGE_STANDARD, 'c++20');
  // The host's common.gypi turns these off or sets another standard.
  assert.deepStrictEqual(target['cflags_cc!'], ['-fno-exceptions', '-fno-rtti', '-std=gnu++17']);
  assert.ok(target.cflags_cc.includes('-fexceptions'));

  assert.deepStrictEqual(cmakeCall('target_compile_definitions', 'dsv_host'),
    ['PUBLIC', 'NAPI_VERSION=8']);
  assert.deepStrictEqual(target.defines, ['NAPI_VERSION=8']);

  const cmakeLink = cmakeCall('target_link_options', 'native_dsv').slice(1)
    .map((flag) => flag.replace(/^"|"$/g, '').replace('${CMAKE_CURRENT_SOURCE_DIR}', '<(module_root_dir)'));
  assert.deepStrictEqual(target.ldflags, cmakeLink);

  assert.match(cmake, /^set\(CMAKE_CXX_VISIBILITY_PRESET hidden\)$/m);
  assert.match(cmake, /^set\(CMAKE_VISIBILITY_INLINES_HIDDEN ON\)$/m);
  assert.ok(target.cflags.includes('-fvisibility=hidden'));
  assert.ok(target.cflags_cc.includes('-fvisibility-inlines-hidden'));

  const warnings = cmake.match(/^add_compile_options\(([^)]*)\)/m)[1].split(/\s+/)
    .filter((flag) => flag.startsWith('-W'));
  assert.deepStrictEqual(target.cflags.filter((flag) => flag.startsWith('-W')), warnings);
});
