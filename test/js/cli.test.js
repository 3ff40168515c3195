'use strict';
// bin/native-dsv.js: JSON output in both modes, the separator flags, and the
// exit status and stderr of usage errors and of errors the parser throws.
const { test } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const cli = path.join(root, 'bin', 'native-dsv.js');
const cities = path.join(root, 'examples', 'cities.csv');
const semicolons = path.join(root, 'examples', 'cities-semicolon.csv');

function runCli(...args) {
  const preload = process.env.NATIVE_DSV_BINARY
    ? ['-r', path.join(root, 'test', 'package', 'binary-override.js')]
    : [];
  const result = spawnSync(process.execPath, [...preload, cli, ...args], { encoding: 'utf8' });
  assert.strictEqual(result.error, undefined);
  return result;
}

function tempFile(name, text) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-cli-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, text);
  return file;
}

test('prints header-mode rows as objects keyed by the header names', () => {
  const { status, stdout, stderr } = runCli(cities);
  assert.strictEqual(status, 0, stderr);
  assert.strictEqual(stderr, '');
  const rows = JSON.parse(stdout);
  assert.strictEqual(rows.length, 12);
  assert.deepStrictEqual(rows[0], { city: 'Zürich', country: 'Switzerland', latitude: '47.3769', longitude: '8.5417' });
  assert.deepStrictEqual(rows[10], { city: 'Москва', country: 'Russia', latitude: '55.7558', longitude: '37.6173' });
  assert.match(stdout, /^\[\n  \{"city":"Zürich",/);
});

test('keeps short rows short and names that are array indices', () => {
  const file = tempFile('odd.csv', '0,b,c\nx,y,z\nonly\n');
  const rows = JSON.parse(runCli(file).stdout);
  assert.deepStrictEqual(rows, [{ 0: 'x', b: 'y', c: 'z' }, { 0: 'only' }]);
});

test('--no-header prints every line as an array of fields', () => {
  const { status, stdout } = runCli('--no-header', semicolons);
  assert.strictEqual(status, 0);
  const rows = JSON.parse(stdout);
  assert.strictEqual(rows.length, 4);
  assert.deepStrictEqual(rows[1], ['Zürich;Switzerland;47', '3769;8', '5417']);
});

test('--seperator and its alias --separator choose the separator', () => {
  const expected = { city: 'København', country: 'Denmark', latitude: '55,6761', longitude: '12,5683' };
  for (const args of [['--seperator', ';'], ['--separator', ';'], ['--separator=;']]) {
    const { status, stdout, stderr } = runCli(...args, semicolons);
    assert.strictEqual(status, 0, `${args}: ${stderr}`);
    assert.deepStrictEqual(JSON.parse(stdout)[1], expected, String(args));
  }
});

test('an empty file prints an empty array', () => {
  const { status, stdout } = runCli(tempFile('empty.csv', ''));
  assert.strictEqual(status, 0);
  assert.strictEqual(stdout, '[]\n');
});

test('usage errors print the usage on stderr and exit with 2', () => {
  const cases = [
    [[], 'missing FILE'],
    [['--bogus', cities], 'unknown option --bogus'],
    [['--no-header'], 'missing FILE'],
    [[cities, cities], 'expected one FILE'],
    [[cities, '--seperator'], '--seperator needs a value'],
  ];
  for (const [args, why] of cases) {
    const { status, stdout, stderr } = runCli(...args);
    assert.strictEqual(status, 2, String(args));
    assert.strictEqual(stdout, '');
    assert.ok(stderr.startsWith(`native-dsv: ${why}\n`), stderr);
    assert.match(stderr, /Usage: native-dsv \[options\] FILE/);
  }
});

test('--help prints the usage on stdout and exits with 0', () => {
  const { status, stdout, stderr } = runCli('--help');
  assert.strictEqual(status, 0);
  assert.strictEqual(stderr, '');
  assert.match(stdout, /^Usage: native-dsv \[options\] FILE/);
  assert.match(stdout, /--separator is an alias/);
});

test('an error the parser throws prints its code and message and exits with 1', () => {
  const { parse } = require('./helpers/addon.js');
  const missing = path.join(os.tmpdir(), 'native-dsv-no-such-file.csv');
  const notUtf8 = tempFile('latin1.csv', Buffer.from('name\nJos\xe9\n', 'latin1'));
  const cases = [
    [[missing], () => parse(missing)],
    [[notUtf8], () => parse(notUtf8)],
    [['--seperator', '', cities], () => parse(cities, { seperator: '' })],
  ];
  for (const [args, call] of cases) {
    const thrown = captureError(call);
    assert.strictEqual(thrown.code, 'GenericFailure');
    assert.notStrictEqual(thrown.message, '');
    const { status, stdout, stderr } = runCli(...args);
    assert.strictEqual(status, 1, String(args));
    assert.strictEqual(stdout, '');
    const file = args[args.length - 1];
    // The add-on's own report of an internal failure may come first.
    assert.ok(stderr.endsWith(`native-dsv: ${file}: ${thrown.code}: ${thrown.message}\n`), stderr);
  }
});

function captureError(call) {
  try {
    call();
  } catch (error) {
    return error;
  }
  assert.fail('expected a throw');
}
