'use strict';
// The WebAssembly binary against the native add-on: the same rows and errors
// where emnapi or WASI would differ from V8 and the C library, no descriptor
// left open, and the loader's choice between the two.
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { binaryPath, root } = require('./helpers/binary');
const { tempDir, writeFixture } = require('./helpers/files');

const { hostLibc, loadAddon } = require(path.join(root, 'load-addon.js'));
const wasmFile = path.join(root, 'prebuilds', 'wasm32', 'native_dsv.wasm');
const skip = !fs.existsSync(wasmFile) && 'no prebuilds/wasm32/native_dsv.wasm (node scripts/prebuild.js wasm32)';

// The native add-on under test (NATIVE_DSV_BINARY, else the loader's native
// pick) and the wasm one, each loaded once.
let both;
function addons() {
  both ??= {
    native: process.env.NATIVE_DSV_BINARY
      ? require(binaryPath())
      : loadAddon(root, process.platform, process.arch, require, 'never').binding,
    wasm: require(path.join(root, 'load-wasm.js')).loadWasm(wasmFile).binding,
  };
  return both;
}

// What a call gives, as a comparable value: the rows with their own
// properties, or the thrown error's kind, code and message.
function outcome(parse, args) {
  try {
    return { rows: parse(...args).map((row) => Object.entries(row)) };
  } catch (error) {
    return { threw: error?.constructor?.name, code: error?.code, message: error?.message };
  }
}

// The descriptors this process holds on the fixtures' folder or a file in
// it: the runtime's own come and go, and Deno runs other test files at once.
function descriptorsUnder(folder) {
  return fs.readdirSync('/proc/self/fd').filter((fd) => {
    try {
      const target = fs.readlinkSync(`/proc/self/fd/${fd}`);
      return target === folder || target.startsWith(folder + path.sep);
    } catch {
      return false;
    }
  }).length;
}

const bom = '\uFEFF';
const longName = 'a header name longer than sixteen bytes';
const dir = skip ? '' : tempDir();
const fixture = (content) => (skip ? '' : writeFixture(content));

if (!skip) fs.writeFileSync(path.join(dir, 'lone\uFFFD.csv'), 'a,b\n1,2\n');

const cases = [
  ['a leading U+FEFF on a long header name', () => [fixture(`${bom}${longName},b\n1,2\n`)]],
  ['a leading U+FEFF on a short header name', () => [fixture(`${bom}a,b\n1,2\n`)]],
  ['a long field that starts with U+FEFF', () => [fixture(`a\n${bom}${longName}\n`), { header: false }]],
  ['CRLF, é and 😀 as separators', () => [fixture('é😀\r\nx😀y\r\n'), { seperator: '😀' }]],
  ['a semicolon and a multi-byte separator', () => [fixture('a;b\n1;2\n'), { seperator: ';' }]],
  ['bad UTF-8', () => [fixture(Buffer.from([0x61, 0x0a, 0xc3, 0x28, 0x0a]))]],
  ['a missing file', () => [path.join(dir, 'missing.csv')]],
  ['a folder', () => [dir]],
  ['a file as a folder', () => [path.join(fixture('a\n'), 'x.csv')]],
  ['a name too long', () => [path.join(dir, 'x'.repeat(300))]],
  // V8 reads a lone surrogate as U+FFFD, so this names the file written here.
  ['a lone surrogate in the path', () => [path.join(dir, 'lone\uD800.csv')]],
  ['a lone surrogate as separator', () => [fixture('a\uFFFDb\n1\uFFFD2\n'), { seperator: '\uDC00' }]],
  ['an empty separator', () => [fixture('a\n'), { seperator: '' }]],
  ['a getter that throws', () => [fixture('a\n'), { get seperator() { throw new RangeError('mine'); } }]],
  ['a path that is not a string', () => [42]],
  ['no arguments', () => []],
];

// The wasm binary words OS errors as glibc does; a native add-on on musl
// takes musl's words ("Filename too long"), so there only the number counts.
const musl = process.platform === 'linux' && hostLibc() === 'musl';
const osErrorOnly = (result) => {
  const number = musl && typeof result.message === 'string' && result.message.match(/\(os error \d+\)$/);
  return number ? { ...result, message: number[0] } : result;
};

// On Windows the native add-on words OS errors as Windows does (a folder is
// "Permission denied") and its loader's candidates differ: not yet compared.
const notOnWindows = process.platform === 'win32' && 'the wasm binary is compared with the native add-on on Linux only, for now';

test('the wasm binary gives the native rows and errors', { skip: skip || notOnWindows }, () => {
  const { native, wasm } = addons();
  for (const [name, args] of cases) {
    const call = args();
    assert.deepStrictEqual(osErrorOnly(outcome(wasm.parse, call)), osErrorOnly(outcome(native.parse, call)), name);
    if (name.startsWith('a lone surrogate in')) assert.ok(outcome(native.parse, call).rows, name);
  }
});

test('a relative path is read from the working folder, not from WASI\'s root', { skip }, () => {
  const { native, wasm } = addons();
  const file = writeFixture('a,b\n1,2\n');
  const before = process.cwd();
  process.chdir(path.dirname(file));
  try {
    const call = [path.basename(file)];
    assert.deepStrictEqual(outcome(wasm.parse, call), { rows: [[['a', '1'], ['b', '2']]] });
    assert.deepStrictEqual(outcome(wasm.parse, call), outcome(native.parse, call));
  } finally {
    process.chdir(before);
  }
});

test('no descriptor stays open after a call of the wasm binary, whatever its end', {
  skip: skip || (!fs.existsSync('/proc/self/fd') && 'no /proc/self/fd'),
}, () => {
  const { wasm } = addons();
  const folder = fs.realpathSync(dir);
  const before = descriptorsUnder(folder);
  for (const [, args] of cases) outcome(wasm.parse, args());
  for (let i = 0; i < 50; i++) outcome(wasm.parse, [fixture(Buffer.from([0x61, 0x0a, 0xff, 0x0a]))]);
  assert.strictEqual(descriptorsUnder(folder), before);
});

test('the wasm binary reports an internal failure on standard error as the native add-on does', { skip }, () => {
  const script = `const { loadWasm } = require(${JSON.stringify(path.join(root, 'load-wasm.js'))});
    const { parse } = loadWasm(${JSON.stringify(wasmFile)}).binding;
    try { parse(${JSON.stringify(fixture('a\n'))}, { seperator: '' }); } catch (error) { console.log(error.code); }`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.strictEqual(run.stdout, 'GenericFailure\n');
  assert.match(run.stderr, /^native-dsv: parse\(\) throws GenericFailure: Seperator should be a single char\. \(raised in read_separator at src\/parsing\/options_reader\.cpp:\d+\)\n$/);
});

// The binary that `require('native-dsv')` takes in a child, under `env`.
function loadedKind(env) {
  const script = `try { const { binary, parse } = require(${JSON.stringify(root)});
    console.log(binary.kind, typeof parse); } catch (error) { console.log(error.message.split('\\n')[0]); }`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', env: { ...process.env, ...env } });
  return run.stdout.trim();
}

test('NATIVE_DSV_WASM forces the wasm binary, forbids it, or is refused', { skip }, () => {
  const rows = [
    [{ NATIVE_DSV_WASM: '1' }, 'wasm function'],
    [{ NATIVE_DSV_WASM: ' Yes ' }, 'wasm function'],
    [{ NATIVE_DSV_WASM: 'off' }, 'native function'],
    [{ NATIVE_DSV_WASM: '' }, 'native function'],
    [{ NATIVE_DSV_WASM: 'maybe' },
      'native-dsv: NATIVE_DSV_WASM="maybe" is neither on (1, true, yes, on) nor off (0, false, no, off)'],
  ];
  for (const [env, expected] of rows) assert.strictEqual(loadedKind(env), expected, JSON.stringify(env));
});

test('the loader takes the wasm binary only after every native candidate', { skip: skip || notOnWindows }, () => {
  // A package with a binary that is not the add-on, then the wasm one.
  const pkg = path.join(tempDir(), 'wasm-package');
  for (const file of ['index.js', 'load-addon.js', 'load-wasm.js', 'package.json']) {
    fs.mkdirSync(pkg, { recursive: true });
    fs.copyFileSync(path.join(root, file), path.join(pkg, file));
  }
  fs.mkdirSync(path.join(pkg, 'prebuilds', 'wasm32'), { recursive: true });
  fs.copyFileSync(wasmFile, path.join(pkg, 'prebuilds', 'wasm32', 'native_dsv.wasm'));
  fs.mkdirSync(path.join(pkg, 'build', 'Release'), { recursive: true });
  fs.writeFileSync(path.join(pkg, 'build', 'Release', 'native_dsv.node'), 'not a binary');
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(pkg, 'node_modules'));
  const loaded = loadAddon(pkg, process.platform, process.arch, require, 'last');
  assert.strictEqual(loaded.kind, 'wasm');
  assert.strictEqual(loaded.file, path.join(pkg, 'prebuilds', 'wasm32', 'native_dsv.wasm'));
  // Forbidden, the error names the native candidate that failed.
  assert.throws(() => loadAddon(pkg, process.platform, process.arch, require, 'never'),
    /could not load a native add-on[^]*build\/Release\/native_dsv\.node/);
});

// A small seeded generator, so that a failing case can be made again.
function generator(seed) {
  let state = seed >>> 0;
  return (limit) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % limit;
  };
}

// Pieces that the line reader, the splitter and the header rules treat apart:
// separators, line ends, a BOM, multi-byte and broken UTF-8, a NUL.
const pieces = ['a', 'xyz', ',', ';', '\t', '\n', '\r\n', '\r', '\uFEFF', 'é', '€', '😀', '\0', ' ',
  Buffer.from([0xc3]), Buffer.from([0xff]), Buffer.from([0xed, 0xa0, 0x80]), 'length', '__proto__', '0'];

function randomFile(next) {
  const parts = [];
  for (let n = next(40); n > 0; n--) {
    const piece = pieces[next(pieces.length)];
    parts.push(typeof piece === 'string' ? Buffer.from(piece) : piece);
  }
  // Now and then a line that spans the 8192-byte blocks.
  if (next(8) === 0) parts.push(Buffer.alloc(8190 + next(8), 'b'), Buffer.from(',\n'));
  return Buffer.concat(parts);
}

test('the wasm binary gives the native rows and errors over the fuzzers\' corpora and random files', { skip }, (t) => {
  const { native, wasm } = addons();
  const corpus = path.join(root, 'test', 'fuzz', 'corpus');
  const contents = fs.readdirSync(corpus).flatMap((target) => fs.readdirSync(path.join(corpus, target))
    .map((name) => fs.readFileSync(path.join(corpus, target, name))));
  const next = generator(20261221);
  for (let i = 0; i < 400; i++) contents.push(randomFile(next));
  const optionSets = [undefined, { header: false }, { seperator: ';' }, { seperator: '\t', header: false },
    { seperator: '€' }, { seperator: '😀', header: false }];
  let compared = 0;
  contents.forEach((content, i) => {
    const file = writeFixture(content, `differential-${i}.csv`);
    for (const options of optionSets) {
      const call = options === undefined ? [file] : [file, options];
      assert.deepStrictEqual(outcome(wasm.parse, call), outcome(native.parse, call), `${file} ${JSON.stringify(options)}`);
      compared++;
    }
    fs.rmSync(file);
  });
  t.diagnostic(`${compared} calls compared over ${contents.length} files`);
});
