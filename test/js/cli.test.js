'use strict';
// bin/native-dsv.js: JSON output in both modes, the separator flags, standard
// input, and the exit status and stderr of usage errors and of errors the
// parser throws, with the place of text that is not UTF-8.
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

// `stdio` and `input` as spawnSync takes them, for standard input.
function spawnCli(args, { stdio, input } = {}) {
  const preload = process.env.NATIVE_DSV_BINARY
    ? ['-r', path.join(root, 'test', 'package', 'binary-override.js')]
    : [];
  const result = spawnSync(process.execPath, [...preload, cli, ...args], { encoding: 'utf8', stdio, input });
  assert.strictEqual(result.error, undefined);
  return result;
}

function runCli(...args) {
  return spawnCli(args);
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
    [['--version=2', cities], 'unknown option --version=2'],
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
  for (const file of [missing, notUtf8]) {
    const thrown = captureError(() => parse(file));
    assert.strictEqual(thrown.code, 'GenericFailure');
    assert.notStrictEqual(thrown.message, '');
    const { status, stdout, stderr } = runCli(file);
    assert.strictEqual(status, 1, file);
    assert.strictEqual(stdout, '');
    assert.strictEqual(stderr.split('\n')[0], `native-dsv: ${file}: ${thrown.code}: ${thrown.message}`);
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

// The usual first mistakes, and what the CLI answers: `stderr` exactly, and
// either `rows` (the JSON printed) or `stdout`. Standard input is a socket
// when `input` is given, and the file `stdin` when that is.
test('the usual mistakes get a status and a message that say what went wrong', async (t) => {
  const tabs = tempFile('tabs.tsv', 'city\tcountry\nBern\tSwitzerland\n');
  const tabRows = [{ city: 'Bern', country: 'Switzerland' }];
  const latin1 = tempFile('latin1.csv', Buffer.from('name,city\nAnna,Bern\nJos\xe9,Z\xfcrich\nok,ok\n', 'latin1'));
  const utf16 = tempFile('utf16.csv', Buffer.from('city\nBern\n', 'utf16le'));
  const utf16Bom = tempFile('utf16-bom.csv', Buffer.from('\ufeffcity\nBern\n', 'utf16le'));
  // A byte order mark and a U+FFFD that the file holds come before the bad byte.
  const marked = tempFile('marked.csv', Buffer.concat([Buffer.from('\ufeffn\ufffdme', 'utf8'), Buffer.from('\xe9\n1\n', 'latin1')]));
  const emoji = tempFile('emoji.csv', 'a😀b\n1😀2\n');
  // Not nul.csv: on Windows that names the NUL device.
  const strayNul = tempFile('stray-nul.csv', 'a\0b,c\n1,2\n');
  // The bad line comes after a line longer than one read of the scan.
  const before = `h\n${'x'.repeat(1500000)}\nok\n`;
  const late = tempFile('late.csv', Buffer.from(`${before}bad\xe9\n`, 'latin1'));
  const notUtf8 = 'GenericFailure: stream did not contain valid UTF-8';
  const latinHint = 'not UTF-8 (Latin-1 or Windows-1252 text looks like this); convert it to UTF-8 first';
  const utf16Hint = 'the file looks like UTF-16; convert it to UTF-8 first';
  const one = (text) => ({ status: 2, stderr: `native-dsv: ${text}\n` });
  const failed = (name, ...lines) => ({ status: 1, stderr: lines.map((line) => `native-dsv: ${name}: ${line}\n`).join('') });
  const cases = [
    ['two characters', ['--seperator', ';;', semicolons], one('--seperator must be one character, or tab, not ";;"')],
    ['three characters', ['--separator', 'abc', semicolons], one('--separator must be one character, or tab, not "abc"')],
    ['a backslash and t is a tab', ['--seperator', '\\t', tabs], { rows: tabRows }],
    ['tab is a tab', ['--seperator=tab', tabs], { rows: tabRows }],
    ['a tab character', ['--seperator', '\t', tabs], { rows: tabRows }],
    ['one character of two UTF-16 units', ['--seperator', '😀', emoji], { rows: [{ a: '1', b: '2' }] }],
    ['an empty separator', ['--seperator', '', cities], one('--seperator must be one character, or tab, not ""')],
    ['an empty inline separator', ['--seperator=', cities], one('--seperator must be one character, or tab, not ""')],
    ['a forgotten separator', ['--seperator', cities],
      one(`--seperator must be one character, or tab, not ${JSON.stringify(cities)} (its value is missing, so FILE was taken for it)`)],
    ['an empty FILE', [''], one('FILE is an empty string')],
    ['- from a socket', ['--seperator', 'tab', '-'], { input: fs.readFileSync(tabs), rows: tabRows }],
    ['- from a file', ['-', '--no-header'], { stdin: tabs, rows: [['city\tcountry'], ['Bern\tSwitzerland']] }],
    ['--version', ['--version', cities], { status: 0, stdout: `native-dsv ${require('../../package.json').version}\n` }],
    ['Latin-1 text', [latin1], failed(latin1, notUtf8, `line 3, byte offset 23: ${latinHint}`)],
    ['Latin-1 text on standard input', ['-'], { stdin: latin1, ...failed('(standard input)', notUtf8, `line 3, byte offset 23: ${latinHint}`) }],
    ['Latin-1 text after U+FEFF and U+FFFD', [marked], failed(marked, notUtf8, `line 1, byte offset 9: ${latinHint}`)],
    ['bad text after a long line', [late], failed(late, notUtf8, `line 4, byte offset ${before.length + 3}: ${latinHint}`)],
    ['UTF-16 without a byte order mark', [utf16],
      failed(utf16, 'GenericFailure: nul byte found in provided data at position: 1', `line 1, byte offset 1: ${utf16Hint}`)],
    ['UTF-16 with a byte order mark', [utf16Bom], failed(utf16Bom, notUtf8, `line 1, byte offset 0: ${utf16Hint}`)],
    ['a stray NUL in a header name', [strayNul],
      failed(strayNul, 'GenericFailure: nul byte found in provided data at position: 1', 'line 1, byte offset 1: a NUL byte in a header name')],
  ];
  for (const [name, args, expected] of cases) {
    await t.test(name, () => {
      const fd = expected.stdin === undefined ? undefined : fs.openSync(expected.stdin, 'r');
      const stdio = fd === undefined ? undefined : [fd, 'pipe', 'pipe'];
      const { status, stdout, stderr } = spawnCli(args, { stdio, input: expected.input });
      if (fd !== undefined) fs.closeSync(fd);
      assert.strictEqual(stderr, expected.stderr ?? '');
      assert.strictEqual(status, expected.status ?? 0);
      if (expected.rows) assert.deepStrictEqual(JSON.parse(stdout), expected.rows);
      else assert.strictEqual(stdout, expected.stdout ?? '');
    });
  }
});
