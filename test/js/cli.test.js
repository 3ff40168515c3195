'use strict';
// bin/native-dsv.js: JSON output in both modes, the separator flags, standard
// input, and the exit status and stderr of usage errors and of errors the
// parser throws, with the place of text that is not UTF-8.
const { after, test } = require('node:test');
const assert = require('node:assert');
const { spawn, spawnSync } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const cli = path.join(root, 'bin', 'native-dsv.js');
const cities = path.join(root, 'examples', 'cities.csv');
const semicolons = path.join(root, 'examples', 'cities-semicolon.csv');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-cli-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

function tempFile(name, text) {
  const file = path.join(fs.mkdtempSync(path.join(scratch, 'f-')), name);
  fs.writeFileSync(file, text);
  return file;
}

function preloads(more = []) {
  const override = process.env.NATIVE_DSV_BINARY ? [path.join(root, 'test', 'package', 'binary-override.js')] : [];
  return [...override, ...more].flatMap((file) => ['-r', file]);
}

// `stdio` and `input` as spawnSync takes them, for standard input; `printfArg`,
// a printf format whose output (any bytes) becomes the last argument.
function spawnCli(args, { stdio, input, printfArg, preload = [], program = cli } = {}) {
  const command = [...preloads(preload), program, ...args];
  const [file, argv] = printfArg === undefined
    ? [process.execPath, command]
    : ['/bin/sh', ['-c', 'exec "$@" "$(printf -- "$0")"', printfArg, process.execPath, ...command]];
  const result = spawnSync(file, argv, { encoding: 'utf8', stdio, input });
  assert.strictEqual(result.error, undefined);
  return result;
}

function runCli(...args) {
  return spawnCli(args);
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
    [['--\x1b[2J\n', cities], 'unknown option --\\u001b[2J\\n'],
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

test('an add-on that does not load is reported once, without the file name', () => {
  const copy = fs.mkdtempSync(path.join(scratch, 'package-'));
  for (const file of ['package.json', 'index.js', 'load-addon.js', 'bin']) fs.cpSync(path.join(root, file), path.join(copy, file), { recursive: true });
  const { message } = captureError(() => require(path.join(copy, 'load-addon.js')).loadAddon(copy));
  const { status, stdout, stderr } = spawnSync(process.execPath, [path.join(copy, 'bin', 'native-dsv.js'), cities], { encoding: 'utf8' });
  assert.strictEqual(status, 1);
  assert.strictEqual(stdout, '');
  assert.strictEqual(stderr, `${message.startsWith('native-dsv: ') ? '' : 'native-dsv: '}${message}\n`);
});

test('a reader that stops early ends the output silently', async () => {
  const file = tempFile('many.csv', `a,b\n${'1,2\n'.repeat(100000)}`);
  const child = spawn(process.execPath, [...preloads(), cli, file], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.destroy();
  let stderr = '';
  child.stderr.on('data', (data) => (stderr += data));
  const [status] = await once(child, 'close');
  assert.strictEqual(stderr, '');
  assert.strictEqual(status, 0);
});

function captureError(call) {
  try {
    call();
  } catch (error) {
    return error;
  }
  assert.fail('expected a throw');
}

// A parse that fails as the host's refusal of a field too long for it does,
// with no reason: a string that long takes a file of more than 512 MB.
function refusingParse() {
  return tempFile('refusing.js', `
const Module = require('node:module');
const index = ${JSON.stringify(path.join(root, 'index.js'))};
const entry = new Module(index, module);
Object.assign(entry, { filename: index, loaded: true });
entry.exports = { parse() { throw Object.assign(new Error(''), { code: 'GenericFailure' }); } };
require.cache[index] = entry;
`);
}

// The usual first mistakes, and what the CLI answers: `stderr` exactly, and
// either `rows` (the JSON printed) or `stdout`. Standard input is a socket
// when `input` is given, and the file `stdin` when that is, read past its
// first `skip` bytes when that is given; standard output is the file `out`.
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
  // Header names that an array would not keep, in header order; the later b wins where a row reaches it.
  const names = tempFile('names.csv', '\ufefflength,b,__proto__,0,constructor,b\n3,x,y,z,c,w\nshort,v\n');
  const badLength = tempFile('length.csv', 'name,length\nrope,long\n');
  // A line of three reads, with a character across the first read's end.
  const spanning = Buffer.concat([Buffer.from(`h\n${'x'.repeat((1 << 20) - 3)}€${'x'.repeat(1 << 21)}`), Buffer.from('\xe9\n', 'latin1')]);
  const long = tempFile('long-line.csv', spanning);
  const controls = path.join(path.dirname(tabs), 'no\x1b[31m\nsuch\x9b.csv');
  const controlsShown = `${path.dirname(tabs)}/no\\u001b[31m\\nsuch\\u009b.csv`;
  // Windows file names hold no control characters, and its arguments are UTF-16.
  const windows = process.platform === 'win32';
  const noControls = { windowsSkip: 'Windows file names cannot hold control characters' };
  const noBytes = { windowsSkip: 'Windows passes arguments as UTF-16 text, never as bytes' };
  const latin1Controls = windows ? latin1 : tempFile('latin1\t\x07.csv', fs.readFileSync(latin1));
  const replacement = tempFile('replacement.csv', 'a\ufffdb\n1\ufffd2\n');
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
    ['- from a file read past its first line', ['-', '--no-header'], { stdin: tabs, skip: 13, rows: [['Bern\tSwitzerland']] }],
    ['Latin-1 text on standard input read past its first line', ['-'],
      { stdin: latin1, skip: 10, ...failed('(standard input)', notUtf8, `line 2, byte offset 13: ${latinHint}`) }],
    ['header names an array would not keep', [names],
      { stdout: '[\n  {"length":"3","b":"w","__proto__":"y","0":"z","constructor":"c"},\n  {"length":"short","b":"v"}\n]\n' }],
    ['a length that is no array length', [badLength], { stdout: '[\n  {"name":"rope","length":"long"}\n]\n' }],
    ['output to a full device', [cities], { out: '/dev/full', windowsSkip: 'Windows has no /dev/full', status: 1, stderr: 'native-dsv: (standard output): ENOSPC: no space left on device, write\n' }],
    ['control characters in a file name', [controls], { ...noControls, ...failed(controlsShown, 'GenericFailure: No such file or directory (os error 2)') }],
    ['control characters in the name of a file with a hint', [latin1Controls],
      { ...noControls, ...failed(latin1Controls.replace('\t\x07', '\\t\\u0007'), notUtf8, `line 3, byte offset 23: ${latinHint}`) }],
    ['a separator that is not UTF-8', [semicolons, '--seperator'],
      { printfArg: '\\377', ...noBytes, ...one('--seperator must be one character, or tab, not the bytes ff, which are not UTF-8') }],
    ['an inline separator cut inside a character', [semicolons],
      { printfArg: '--separator=\\342\\202', ...noBytes, ...one('--separator must be one character, or tab, not the bytes e2 82, which are not UTF-8') }],
    ['a separator U+FFFD given as its bytes', [replacement, '--seperator'], { printfArg: '\\357\\277\\275', ...noBytes, rows: [{ a: '1', b: '2' }] }],
    ['a field too long for the host', [cities], { preload: [refusingParse()], ...failed(cities, 'GenericFailure: ',
      `the host refused a value without saying why; most likely a field is longer than its longest string (${require('node:buffer').constants.MAX_STRING_LENGTH} UTF-16 code units)`) }],
    ['--version', ['--version', cities], { status: 0, stdout: `native-dsv ${require('../../package.json').version}\n` }],
    ['Latin-1 text', [latin1], failed(latin1, notUtf8, `line 3, byte offset 23: ${latinHint}`)],
    ['Latin-1 text on standard input', ['-'], { stdin: latin1, ...failed('(standard input)', notUtf8, `line 3, byte offset 23: ${latinHint}`) }],
    ['Latin-1 text after U+FEFF and U+FFFD', [marked], failed(marked, notUtf8, `line 1, byte offset 9: ${latinHint}`)],
    ['bad text after a long line', [late], failed(late, notUtf8, `line 4, byte offset ${before.length + 3}: ${latinHint}`)],
    ['bad text at the end of a line of three reads', [long], failed(long, notUtf8, `line 2, byte offset ${spanning.length - 2}: ${latinHint}`)],
    ['UTF-16 without a byte order mark', [utf16],
      failed(utf16, 'GenericFailure: nul byte found in provided data at position: 1', `line 1, byte offset 1: ${utf16Hint}`)],
    ['UTF-16 with a byte order mark', [utf16Bom], failed(utf16Bom, notUtf8, `line 1, byte offset 0: ${utf16Hint}`)],
    ['a stray NUL in a header name', [strayNul],
      failed(strayNul, 'GenericFailure: nul byte found in provided data at position: 1', 'line 1, byte offset 1: a NUL byte in a header name')],
  ];
  for (const [name, args, expected] of cases) {
    await t.test(name, { skip: windows && expected.windowsSkip }, () => {
      const fd = expected.stdin === undefined ? 'pipe' : fs.openSync(expected.stdin, 'r');
      if (expected.skip) fs.readSync(fd, Buffer.alloc(expected.skip), 0, expected.skip, null);
      const out = expected.out === undefined ? 'pipe' : fs.openSync(expected.out, 'w');
      const { status, stdout, stderr } = spawnCli(args, { ...expected, stdio: [fd, out, 'pipe'] });
      for (const opened of [fd, out]) if (opened !== 'pipe') fs.closeSync(opened);
      assert.strictEqual(stderr, expected.stderr ?? '');
      assert.strictEqual(status, expected.status ?? 0);
      if (expected.rows) assert.deepStrictEqual(JSON.parse(stdout), expected.rows);
      else if (expected.out === undefined) assert.strictEqual(stdout, expected.stdout ?? '');
    });
  }
});
