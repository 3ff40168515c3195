'use strict';
// What parse() refuses before or while opening the file, and in which order.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const addon = require('./helpers/addon');
const { tempDir, writeFixture } = require('./helpers/files');
const { named, assertCallError, assertErrorFields } = require('./helpers/expect');
const { osError } = require('./helpers/os-error');
const { binaryPath, root } = require('./helpers/binary');

const { parse } = addon;
const stringExpected = { code: 'StringExpected', message: '' };

test('a path that is not a string', async (t) => {
  const calls = [
    ['no arguments', () => parse()],
    ['a number', () => parse(42)],
    ['null', () => parse(null)],
    ['an object', () => parse({})],
    ['undefined', () => parse(undefined)],
    ['a String object', () => parse(new String('x'))],
    ['a number and malformed options', () => parse(42, 42)],
    ['no path but options', () => parse(undefined, { seperator: '' })],
  ];
  for (const [name, call] of calls) await t.test(name, () => assertCallError(call, stringExpected));
});

test('a path holding U+0000 is refused, not cut short', () => {
  const file = writeFixture('a\n1\n');
  assertCallError(() => parse(`${file}\0.missing`), {
    code: 'InvalidArg',
    message: 'path contains a NUL character',
  });
  assertCallError(() => parse(`${file}\0`), { code: 'InvalidArg', message: 'path contains a NUL character' });
  assert.deepStrictEqual(parse(file), [named({ a: '1' })], 'the shorter name exists and parses');
});

test('malformed options win over a bad path text', () => {
  const file = writeFixture('a\n1\n');
  assertCallError(() => parse(`${file}\0x`, 42), { code: 'InvalidArg', message: 'expect Object, got: Number' });
  assertCallError(() => parse(`${file}\0x`, { header: 'no' }), {
    code: 'InvalidArg',
    message: 'expect Boolean, got: String',
  });
});

test('files that cannot be opened or read', async (t) => {
  await t.test('empty path', () => assertCallError(() => parse(''), osError('ENOENT')));
  await t.test('missing file', () => {
    assertCallError(() => parse(path.join(tempDir(), 'no-such-file.csv')), osError('ENOENT'));
  });
  await t.test('missing directory on the way', () => {
    assertCallError(() => parse(path.join(tempDir(), 'none', 'x.csv')), osError('ENOENT'));
  });
  // Windows opens no folder as a file: the open fails.
  await t.test('a directory fails at the first read (Windows: at the open)', () => {
    const expected = osError(process.platform === 'win32' ? 'EACCES' : 'EISDIR');
    assertCallError(() => parse(tempDir()), expected);
    assertCallError(() => parse(tempDir(), { header: false }), expected);
  });
  await t.test('a path with multi-byte characters reaches the OS as UTF-8', () => {
    const file = writeFixture('a\n1\n', 'd\u00e9j\u00e0 \u20ac\u{1F600}.csv');
    assert.deepStrictEqual(parse(file), [named({ a: '1' })]);
  });
  await t.test('a relative path resolves against the current directory', () => {
    const file = writeFixture('a\nrel\n');
    assert.deepStrictEqual(parse(path.relative(process.cwd(), file)), [named({ a: 'rel' })]);
  });
});

// Root reads anything, so as root the unreadable file is tried by a child
// running under an unprivileged uid, with its own copy of the add-on.
const noReadBit = process.platform === 'win32' && 'Windows has no read permission bit (chmod sets only read-only)';
test('a file without read permission', { skip: noReadBit }, (t) => {
  const expected = osError('EACCES');
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) {
    const file = writeFixture('a\n1\n');
    fs.chmodSync(file, 0o000);
    assertCallError(() => parse(file), expected);
    return;
  }
  const dir = fs.mkdtempSync(path.join(tempDir(), 'eacces-'));
  fs.chmodSync(tempDir(), 0o755);
  fs.chmodSync(dir, 0o755);
  const wasm = binaryPath().endsWith('.wasm');
  const binary = path.join(dir, wasm ? 'addon.wasm' : 'addon.node');
  fs.copyFileSync(binaryPath(), binary);
  fs.chmodSync(binary, 0o755);
  // The readable twin proves the child reaches the directory, so only the
  // file's own permission bits can refuse the other.
  const readable = path.join(dir, 'open.csv');
  fs.writeFileSync(readable, 'a\n1\n');
  fs.chmodSync(readable, 0o644);
  const file = path.join(dir, 'secret.csv');
  fs.writeFileSync(file, 'a\n1\n');
  fs.chmodSync(file, 0o000);
  const script = `
    let parse;
    try {
      ({ parse } = ${wasm} ? require(${JSON.stringify(path.join(root, 'load-wasm.js'))}).loadWasm(process.argv[1]).binding
        : require(process.argv[1]));
    }
    catch (e) { console.log(JSON.stringify([{ load: e.message }])); process.exit(0); }
    const outcome = (file) => {
      try { return { rows: parse(file).map((row) => ({ ...row })) }; }
      catch (e) { return { code: e.code, message: e.message }; }
    };
    console.log(JSON.stringify([outcome(process.argv[2]), outcome(process.argv[3])]));`;
  const child = spawnSync(process.execPath, ['-e', script, binary, readable, file], {
    uid: 65534,
    gid: 65534,
    cwd: dir,
    encoding: 'utf8',
  });
  // The spawn itself fails when uid 65534 cannot reach this Node.js binary
  // (one under a directory that only root may enter).
  if (child.error) {
    t.skip(`uid 65534 cannot start ${process.execPath}: ${child.error.message}`);
    return;
  }
  assert.strictEqual(child.status, 0, `child failed: ${child.stderr}`);
  const [twin, refused] = JSON.parse(child.stdout);
  if (twin.load || twin.code === 'GenericFailure') {
    t.skip(`uid 65534 cannot reach ${dir}: ${twin.load ?? twin.message}`);
    return;
  }
  assert.deepStrictEqual(twin, { rows: [{ a: '1' }] });
  assertErrorFields(refused, expected);
});

test('a third argument is ignored', () => {
  const file = writeFixture('a;b\n1;2\n');
  assert.deepStrictEqual(parse(file, { seperator: ';' }, 42), [named({ a: '1', b: '2' })]);
  assert.deepStrictEqual(parse(file, { header: false }, { header: true }, undefined), [['a;b'], ['1;2']]);
});

test('the module exports parse', () => {
  assert.strictEqual(typeof addon.parse, 'function');
  assert.strictEqual(addon.parse.name, 'parse');
});
