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

function cmakeCall(command, firstWord, text = cmake) {
  const match = text.match(new RegExp(`^\\s*${command}\\(${firstWord}\\b([^)]*)\\)`, 'm'));
  assert.ok(match, `${command}(${firstWord} ...) not found in CMakeLists.txt`);
  return match[1].trim().split(/\s+/);
}

// The branches of CMake's if (WIN32, elseif ..., else) around `command`: { condition: text }.
function cmakeBranches(command) {
  const block = cmake.match(new RegExp(`^if\\(WIN32\\)\\n((?:.*\\n)*?)endif\\(\\)`, 'gm'))
    .find((text) => text.includes(command));
  assert.ok(block, `no if(WIN32) ... endif() around ${command} in CMakeLists.txt`);
  const parts = block.split(/^(if\(WIN32\)|elseif\(.*\)|else\(\)|endif\(\))$/m);
  const branches = {};
  for (let i = 1; i + 1 < parts.length; i += 2) branches[parts[i]] = parts[i + 1];
  return branches;
}

// gyp's condition entries: [condition, then, otherwise].
const gypCondition = (condition) => target.conditions.find(([when]) => when === condition);

test('both builds compile exactly the add-on sources on disk, the file calls per platform', () => {
  const onDisk = ['boundary', 'parsing'].flatMap((dir) => fs.readdirSync(path.join(root, 'src', dir))
    .filter((name) => name.endsWith('.cpp')).map((name) => `src/${dir}/${name}`)).sort();
  const [, ...core] = cmakeCall('add_library', 'dsv_core');
  const [, ...host] = cmakeCall('add_library', 'dsv_host');
  const [, ...entry] = cmakeCall('add_library', 'native_dsv');
  const shared = [...core, ...host, ...entry];
  // WebAssembly is CMake's alone (no gyp host builds it): its file calls and its allocator.
  const wasmBranch = 'elseif(CMAKE_SYSTEM_NAME STREQUAL "WASI")';
  const wasmEntry = cmakeCall('add_executable', 'native_dsv');
  assert.deepStrictEqual(wasmEntry, entry);
  assert.deepStrictEqual([...target.sources].sort(), [...shared].sort());

  const cmakePlatform = cmakeBranches('target_sources(dsv_core');
  const platformOf = (text) => cmakeCall('target_sources', 'dsv_core', text).slice(1);
  const [, gypWindows, gypOther] = gypCondition('OS=="win"');
  const windows = platformOf(cmakePlatform['if(WIN32)']);
  const other = platformOf(cmakePlatform['else()']);
  const wasm = platformOf(cmakePlatform[wasmBranch]);
  const wasmOnly = cmakeCall('target_sources', 'native_dsv').slice(1);
  assert.deepStrictEqual(gypWindows.sources, windows);
  assert.deepStrictEqual(gypOther.sources, other);
  assert.deepStrictEqual([...shared, ...windows, ...other, ...wasm, ...wasmOnly].sort(), onDisk);
  assert.ok([...windows, ...other, ...wasm].every((file) => /^src\/parsing\/file_ops_\w+\.cpp$/.test(file)));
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
  // 64-bit file offsets for every file in both, as 32-bit C libraries need.
  assert.match(cmake, /^add_compile_definitions\(_FILE_OFFSET_BITS=64\)$/m);
  assert.deepStrictEqual(target.defines, ['NAPI_VERSION=8', '_FILE_OFFSET_BITS=64']);

  // The export list and page size, each in its linker's terms.
  const link = cmakeBranches('target_link_options(native_dsv');
  const linkFlags = (text) => cmakeCall('target_link_options', 'native_dsv', text).slice(1)
    .map((flag) => flag.replace(/^"|"$/g, '').replace('${CMAKE_CURRENT_SOURCE_DIR}', '<(module_root_dir)'));
  assert.deepStrictEqual(gypCondition('OS!="win" and OS!="mac"')[1].ldflags, linkFlags(link['else()']));
  const appleExport = linkFlags(link['elseif(APPLE)']).filter((flag) => flag.includes('exported_symbol'));
  assert.deepStrictEqual(gypCondition('OS=="mac"')[1].xcode_settings.OTHER_LDFLAGS, appleExport);
  assert.doesNotMatch(link['if(WIN32)'], /version-script|max-page-size/);
  assert.strictEqual(target.ldflags, undefined);

  assert.match(cmake, /^set\(CMAKE_CXX_VISIBILITY_PRESET hidden\)$/m);
  assert.match(cmake, /^set\(CMAKE_VISIBILITY_INLINES_HIDDEN ON\)$/m);
  assert.ok(target.cflags.includes('-fvisibility=hidden'));
  assert.ok(target.cflags_cc.includes('-fvisibility-inlines-hidden'));

  const warnings = cmake.match(/^add_compile_options\(([^)]*)\)/m)[1].split(/\s+/)
    .filter((flag) => flag.startsWith('-W'));
  assert.deepStrictEqual(target.cflags.filter((flag) => flag.startsWith('-W')), warnings);
});
