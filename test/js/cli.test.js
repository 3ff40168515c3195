'use strict';
// bin/native-dsv.js: JSON output in both modes, the separator flags, standard
// input, and the exit status and stderr of usage errors and of errors the
// parser throws, with the place of text that is not UTF-8.
const { after, test } = require('node:test');
const assert = require('node:assert');
const { once } = require('node:events');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { cli, root, runCli: run, startCli, wrapper } = require('./helpers/cli-run.js');

const cities = path.join(root, 'examples', 'cities.csv');
const semicolons = path.join(root, 'examples', 'cities-semicolon.csv');
const windows = process.platform === 'win32';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-cli-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

function tempFile(name, text) {
  const file = path.join(fs.mkdtempSync(path.join(scratch, 'f-')), name);
  fs.writeFileSync(file, text);
  return file;
}

function runCli(...args) {
  return run(args, { script: wrapper(scratch) ?? cli });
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

test('a file without data rows prints an empty array, or nothing as NDJSON', () => {
  for (const [name, text] of [['empty.csv', ''], ['header.csv', 'a,b\n'], ['header-crlf.csv', 'a,b\r\n'], ['bare.csv', 'a,b']]) {
    for (const [flags, expected] of [[[], '[]\n'], [['--ndjson'], '']]) {
      const { status, stdout, stderr } = runCli(...flags, tempFile(name, text));
      assert.strictEqual(status, 0, `${name} ${flags}: ${stderr}`);
      assert.strictEqual(stdout, expected, `${name} ${flags}`);
    }
  }
});

test('usage errors print the usage on stderr and exit with 2', () => {
  const cases = [
    [[], 'missing FILE'],
    [['--bogus', cities], 'unknown option --bogus'],
    [['--no-header'], 'missing FILE'],
    [[cities, cities], 'expected one FILE'],
    [[cities, '--seperator'], '--seperator needs a value'],
    [['--version=2', cities], '--version takes no value'],
    [['--help=x'], '--help takes no value'],
    [['--no-header=1', cities], '--no-header takes no value'],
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
  const { status, stdout, stderr } = run([cities], { script: path.join(copy, 'bin', 'native-dsv.js') });
  assert.strictEqual(status, 1);
  assert.strictEqual(stdout, '');
  assert.strictEqual(stderr, `${message.startsWith('native-dsv: ') ? '' : 'native-dsv: '}${message}\n`);
});

test('a reader that stops early ends the output silently', async () => {
  const file = tempFile('many.csv', `a,b\n${'1,2\n'.repeat(100000)}`);
  const child = startCli([file], { script: wrapper(scratch) ?? cli });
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
  return tempFile('refusing.cjs', `
const Module = require('node:module');
const index = ${JSON.stringify(path.join(root, 'index.js'))};
const entry = new Module(index, module);
Object.assign(entry, { filename: index, loaded: true });
const refuse = () => { throw Object.assign(new Error(''), { code: 'GenericFailure' }); };
entry.exports = { parse: refuse, rows: refuse };
require.cache[index] = entry;
`);
}

// The usual mistakes, and what the CLI answers: `stderr` exactly, and
// either `rows` (the JSON printed) or `stdout`. Standard input is a pipe
// (Node.js makes it a socket) holding `input` when that is given, and the
// file `stdin` when that is, read past its first `skip` bytes when that is
// given; standard output is the file `out` when that is given.
test('the usual mistakes get a status and a message that say what went wrong', { timeout: 300000 }, async (t) => {
  const tabs = tempFile('tabs.tsv', 'city\tcountry\nBern\tSwitzerland\n');
  const tabRows = [{ city: 'Bern', country: 'Switzerland' }];
  const latin1 = tempFile('latin1.csv', Buffer.from('name,city\nAnna,Bern\nJos\xe9,Z\xfcrich\nok,ok\n', 'latin1'));
  const utf16 = tempFile('utf16.csv', Buffer.from('city\nBern\n', 'utf16le'));
  const utf16Bom = tempFile('utf16-bom.csv', Buffer.from('\ufeffcity\nBern\n', 'utf16le'));
  // UTF-16 of CJK text has no NUL bytes; its bytes are shown, no encoding named.
  const cjk = Buffer.from('日本,東京\n', 'utf16le');
  const utf16Cjk = tempFile('utf16-cjk.csv', cjk);
  const utf32Bom = tempFile('utf32-bom.csv', utf32('\ufeffcity\nBern\n'));
  const utf32Be = tempFile('utf32-be.csv', utf32('city\nBern\n').swap32());
  const gzip = tempFile('data.csv.gz', zlib.gzipSync('city\nBern\n'));
  // 名前 in Shift-JIS
  const shiftJis = tempFile('sjis.csv', Buffer.from([0x96, 0xbc, 0x91, 0x4f, 0x0a, 0x31, 0x0a]));
  const cutOff = tempFile('cut-off.csv', Buffer.from('a,b\n1,\xe2\x82', 'latin1'));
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
  // A line of three reads of the scan (1 MiB each), with a character across
  // the first read's end: one of its bytes before it (1|2), or two (2|1).
  const spanning = Buffer.concat([Buffer.from(`h\n${'x'.repeat((1 << 20) - 3)}€${'x'.repeat(1 << 21)}`), Buffer.from('\xe9\n', 'latin1')]);
  const long = tempFile('long-line.csv', spanning);
  const split21 = Buffer.concat([Buffer.from(`h\n${'x'.repeat((1 << 20) - 4)}€${'x'.repeat(10)}`), Buffer.from('\xe9\n', 'latin1')]);
  const twoOne = tempFile('two-one.csv', split21);
  const controls = path.join(path.dirname(tabs), 'no\x1b[31m\nsuch\x9b.csv');
  const controlsShown = `${path.dirname(tabs)}/no\\u001b[31m\\nsuch\\u009b.csv`;
  // Windows file names hold no control characters, and its arguments are UTF-16.
  const noControls = { windowsSkip: 'Windows file names cannot hold control characters' };
  const noBytes = { windowsSkip: 'Windows passes arguments as UTF-16 text, never as bytes' };
  const noShell = { windowsSkip: 'the case needs a POSIX shell' };
  const latin1Controls = windows ? latin1 : tempFile('latin1\t\x07.csv', fs.readFileSync(latin1));
  const replacement = tempFile('replacement.csv', 'a\ufffdb\n1\ufffd2\n');
  const notUtf8 = 'GenericFailure: stream did not contain valid UTF-8';
  const shown = (bytes) => `not UTF-8, from the bytes ${bytes}; convert it to UTF-8 first`;
  const utf16Hint = 'the file looks like UTF-16; convert it to UTF-8 first';
  const utf32Hint = 'the file looks like UTF-32; convert it to UTF-8 first';
  const nulAt = (at) => `GenericFailure: nul byte found in provided data at position: ${at}`;
  const one = (text) => ({ status: 2, stderr: `native-dsv: ${text}\n` });
  const failed = (name, ...lines) => ({ status: 1, stderr: lines.map((line) => `native-dsv: ${name}: ${line}\n`).join('') });
  const longest = require('node:buffer').constants.MAX_STRING_LENGTH;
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
    ['- from a pipe', ['--seperator', 'tab', '-'], { input: fs.readFileSync(tabs), rows: tabRows }],
    ['- from a file', ['-', '--no-header'], { stdin: tabs, ...noShell, rows: [['city\tcountry'], ['Bern\tSwitzerland']] }],
    ['- from a file read past its first line', ['-', '--no-header'], { stdin: tabs, skip: 13, ...noShell, rows: [['Bern\tSwitzerland']] }],
    ['Latin-1 text on standard input read past its first line', ['-'],
      { stdin: latin1, skip: 10, ...noShell, ...failed('(standard input)', notUtf8, `line 2, byte offset 13: ${shown('e9 2c 5a fc')}`) }],
    ['header names an array would not keep', [names],
      { stdout: '[\n  {"length":"3","b":"w","__proto__":"y","0":"z","constructor":"c"},\n  {"length":"short","b":"v"}\n]\n' }],
    ['a length that is no array length', [badLength], { stdout: '[\n  {"name":"rope","length":"long"}\n]\n' }],
    ['output to a full device', [cities], { out: '/dev/full', windowsSkip: 'Windows has no /dev/full', status: 1,
      stderr: /^native-dsv: \(standard output\): (ENOSPC: no space left on device, write|No space left on device \(os error 28\))\n$/ }],
    ['control characters in a file name', [controls], { ...noControls, ...failed(controlsShown, 'GenericFailure: No such file or directory (os error 2)') }],
    ['control characters in the name of a file with a hint', [latin1Controls],
      { ...noControls, ...failed(latin1Controls.replace('\t\x07', '\\t\\u0007'), notUtf8, `line 3, byte offset 23: ${shown('e9 2c 5a fc')}`) }],
    ['a separator that is not UTF-8', [semicolons, '--seperator'],
      { printfArg: '\\377', ...noBytes, ...one('--seperator must be one character, or tab, not the bytes ff, which are not UTF-8') }],
    ['an inline separator cut inside a character', [semicolons],
      { printfArg: '--separator=\\342\\202', ...noBytes, ...one('--separator must be one character, or tab, not the bytes e2 82, which are not UTF-8') }],
    ['a separator U+FFFD given as its bytes', [replacement, '--seperator'], { printfArg: '\\357\\277\\275', ...noBytes, rows: [{ a: '1', b: '2' }] }],
    ['a field too long for the host', [cities], { preload: [refusingParse()], ...failed(cities, 'GenericFailure: ',
      `the host refused a value without saying why; most likely a field or a header name is longer than the longest string it makes (${longest} bytes of UTF-8)`) }],
    ['--version', ['--version', cities], { status: 0, stdout: `native-dsv ${require('../../package.json').version}\n` }],
    ['Latin-1 text', [latin1], failed(latin1, notUtf8, `line 3, byte offset 23: ${shown('e9 2c 5a fc')}`)],
    ['Latin-1 text on standard input', ['-'], { stdin: latin1, ...noShell, ...failed('(standard input)', notUtf8, `line 3, byte offset 23: ${shown('e9 2c 5a fc')}`) }],
    ['Latin-1 text after U+FEFF and U+FFFD', [marked], failed(marked, notUtf8, `line 1, byte offset 9: ${shown('e9 0a 31 0a')}`)],
    ['bad text after a long line', [late], failed(late, notUtf8, `line 4, byte offset ${before.length + 3}: ${shown('e9 0a')}`)],
    ['bad text at the end of a line of three reads', [long], failed(long, notUtf8, `line 2, byte offset ${spanning.length - 2}: ${shown('e9 0a')}`)],
    ['a character split 2|1 across the first read of a long line', [twoOne],
      failed(twoOne, notUtf8, `line 2, byte offset ${split21.length - 2}: ${shown('e9 0a')}`)],
    ['a file that ends inside a character', [cutOff], failed(cutOff, notUtf8, 'line 2, byte offset 6: the file ends inside a UTF-8 character (the bytes e2 82)')],
    ['Shift-JIS text', [shiftJis], failed(shiftJis, notUtf8, `line 1, byte offset 0: ${shown('96 bc 91 4f')}`)],
    ['UTF-16 CJK text without a byte order mark', [utf16Cjk], failed(utf16Cjk, notUtf8, `line 1, byte offset 0: ${shown(hex(cjk.subarray(0, 4)))}`)],
    ['gzip-compressed data', [gzip], failed(gzip, notUtf8, 'line 1, byte offset 1: the file looks like gzip-compressed data; decompress it first')],
    ['UTF-32 with a byte order mark', [utf32Bom], failed(utf32Bom, notUtf8, `line 1, byte offset 0: ${utf32Hint}`)],
    ['UTF-32 without a byte order mark', [utf32Be], failed(utf32Be, nulAt(0), `line 1, byte offset 0: ${utf32Hint}`)],
    ['UTF-16 without a byte order mark', [utf16], failed(utf16, nulAt(1), `line 1, byte offset 1: ${utf16Hint}`)],
    ['UTF-16 without a byte order mark, without header mode', ['--no-header', utf16],
      { stderr: `native-dsv: ${utf16}: line 1: ${utf16Hint}\n`, rows: [['c\0i\0t\0y\0'], ['\0B\0e\0r\0n\0'], ['\0']] }],
    ['UTF-16 with a byte order mark', [utf16Bom], failed(utf16Bom, notUtf8, `line 1, byte offset 0: ${utf16Hint}`)],
    ['a stray NUL in a header name', [strayNul], failed(strayNul, nulAt(1), 'line 1, byte offset 1: a NUL byte in a header name')],
  ];
  for (const [name, args, expected] of cases) {
    await t.test(name, { skip: windows && expected.windowsSkip }, () => {
      const script = wrapper(scratch, expected.preload) ?? cli;
      const { status, stdout, stderr } = run(args, { ...expected, script });
      if (expected.stderr instanceof RegExp) assert.match(stderr, expected.stderr);
      else assert.strictEqual(stderr, expected.stderr ?? '');
      assert.strictEqual(status, expected.status ?? 0);
      if (expected.rows) assert.deepStrictEqual(JSON.parse(stdout), expected.rows);
      else if (expected.out === undefined) assert.strictEqual(stdout, expected.stdout ?? '');
    });
  }
});

function utf32(text) {
  const units = [...text].map((c) => c.codePointAt(0));
  const bytes = Buffer.alloc(units.length * 4);
  units.forEach((unit, i) => bytes.writeUInt32LE(unit, i * 4));
  return bytes;
}

function hex(bytes) {
  return bytes.toString('hex').replace(/..(?!$)/g, '$& ');
}

// A folder of its own for TMPDIR, empty again after the run, whatever the run did.
function privateTmp() {
  return fs.mkdtempSync(path.join(scratch, 'tmp-'));
}

function assertEmpty(folder) {
  assert.deepStrictEqual(fs.readdirSync(folder), [], `left in ${folder}`);
}

// Makes the system look as if it had no /proc/self/fd: the CLI then keeps a
// named copy until it ends, as on Windows.
function hiddenProc() {
  return tempFile('hidden-proc.cjs', `
const fs = require('node:fs');
const stat = fs.statSync;
fs.statSync = (file, ...rest) => {
  if (String(file).startsWith('/proc/self/fd/')) throw Object.assign(new Error('hidden'), { code: 'ENOENT' });
  return stat(file, ...rest);
};
`);
}

// A non-blocking socket as standard input, written to only after the CLI
// has started reading: its first read fails with EAGAIN.
const perlNonBlocking = `
use Socket; use Fcntl;
socketpair(my $ours, my $theirs, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die "socketpair: $!";
fcntl($theirs, F_SETFL, fcntl($theirs, F_GETFL, 0) | O_NONBLOCK) or die "fcntl: $!";
my $pid = fork() // die "fork: $!";
if ($pid == 0) { close $ours; open(STDIN, '<&', $theirs) or die; close $theirs; $ENV{LD_PRELOAD} = $ENV{CLI_PRELOAD}; exec @ARGV or die "exec: $!"; }
close $theirs;
select(undef, undef, undef, 0.3);
syswrite($ours, "a,b\\n1,2\\n");
select(undef, undef, undef, 0.2);
syswrite($ours, "3,4\\n");
close $ours;
waitpid($pid, 0);
exit($? >> 8);
`;

// A socket of type `type` as standard input (`end` 0) or output (`end` 1)
// of the command in @ARGV: perl writes `input` into it, or reads what the
// CLI sent once it has ended, and prints that on its own output.
const perlSocket = `
use Socket;
my ($type, $end, $input) = (shift, shift, shift);
socketpair(my $ours, my $theirs, AF_UNIX, $type eq 'dgram' ? SOCK_DGRAM : SOCK_SEQPACKET, PF_UNSPEC) or die "socketpair: $!";
my $pid = fork() // die "fork: $!";
if ($pid == 0) { close $ours; open($end ? *STDOUT : *STDIN, $end ? '>&' : '<&', $theirs) or die; close $theirs; $ENV{LD_PRELOAD} = $ENV{CLI_PRELOAD}; exec @ARGV or die "exec: $!"; }
close $theirs;
syswrite($ours, $input) unless $end;
close $ours unless $end;
waitpid($pid, 0);
my $status = $? >> 8;
my $got = '';
while ($end && defined(recv($ours, my $piece, 1 << 16, MSG_DONTWAIT))) { last if $piece eq ''; $got .= $piece; }
print $got;
exit $status;
`;

// A listening socket (`type` tcp or unix) as standard input of the command
// in @ARGV.
const perlListening = `
use Socket;
my $type = shift;
my $s;
if ($type eq 'tcp') { socket($s, PF_INET, SOCK_STREAM, 0) or die "socket: $!"; bind($s, pack_sockaddr_in(0, inet_aton('127.0.0.1'))) or die "bind: $!"; }
else { socket($s, PF_UNIX, SOCK_STREAM, 0) or die "socket: $!"; bind($s, pack_sockaddr_un("\\0native-dsv-test-$$")) or die "bind: $!"; }
listen($s, 1) or die "listen: $!";
open(STDIN, '<&', $s) or die; close $s; $ENV{LD_PRELOAD} = $ENV{CLI_PRELOAD}; exec @ARGV or die "exec: $!";
`;

// What Node.js hands over as an empty stream (for standard input) or one that
// throws every write away (for standard output) is read or written as cat
// would; the copy stops at its limit; control characters of TMPDIR are
// escaped in the message.
test('standard input and output that the runtime has no stream for, and the copy\'s limit', async (t) => {
  const perlEnv = { LD_PRELOAD: '', CLI_PRELOAD: process.env.LD_PRELOAD ?? '' };
  const hasPerl = spawnSyncQuiet('perl', ['-e', 'use Socket; exit 0'], { env: perlEnv }).status === 0;
  const csv = 'a,b\n1,2\n';
  const cases = [
    ['a seqpacket socket as standard input', { perl: ['seqpacket', 0, csv], args: ['-'], status: 0, stdout: '[\n  {"a":"1","b":"2"}\n]\n' }],
    ...['tcp', 'unix'].map((type) => [`a listening ${type} socket as standard input`, { listen: type, args: ['-'], status: 1,
      stderr: /^native-dsv: \(standard input\): it is a listening socket, which has nothing to read\n$/ }]),
    ['a datagram socket as standard output', { perl: ['dgram', 1, ''], args: [cities], status: 0, stdout: /^\[\n {2}\{"city":"Zürich"/ }],
    ['a folder as standard output', { shell: 'exec "$@" 1<"$F"', env: { F: scratch }, args: [cities], status: 1,
      denoSkip: 'Deno\'s writes to descriptor 1, fs.writeSync included, drop the EBADF of a folder',
      stderr: /^native-dsv: \(standard output\): (EBADF: bad file descriptor, write|.*[Bb]ad (file )?descriptor.*)\n$/ }],
    ['input longer than NATIVE_DSV_STDIN_LIMIT', { input: `a\n${'1\n'.repeat(600)}`, env: { NATIVE_DSV_STDIN_LIMIT: '1k' }, args: ['-'], status: 1,
      stderr: /^native-dsv: \(standard input\): it is longer than the copy may be \(1 KiB\); NATIVE_DSV_STDIN_LIMIT raises the limit\n$/ }],
    ['input as long as NATIVE_DSV_STDIN_LIMIT', { input: `a\n${'1\n'.repeat(511)}`, env: { NATIVE_DSV_STDIN_LIMIT: '1024' }, args: ['-'], status: 0 }],
    ['NATIVE_DSV_STDIN_LIMIT that is no count', { input: csv, env: { NATIVE_DSV_STDIN_LIMIT: '1e3' }, args: ['-'], status: 1,
      stderr: /^native-dsv: \(standard input\): NATIVE_DSV_STDIN_LIMIT must be a count of bytes .*, not "1e3"\n$/ }],
    // Windows takes TEMP, and no such name.
    ['TMPDIR with control characters', { posix: true, input: csv, env: { TMPDIR: path.join(scratch, 'no\u001b[31m\nsuch') }, args: ['-'], status: 1,
      stderr: /^native-dsv: \(standard input\): cannot make a folder for a copy of it: ENOENT: .*no\\u001b\[31m\\nsuch.*\n$/ }],
  ];
  for (const [name, c] of cases) {
    const skip = (windows && (c.perl || c.shell || c.posix) && 'the case needs a POSIX system') || ((c.perl || c.listen) && !hasPerl && 'needs perl')
      || (c.listen && process.platform !== 'linux' && 'only Linux tells a listening socket') || (process.versions.deno && c.denoSkip);
    await t.test(name, { skip }, () => {
      const script = wrapper(scratch) ?? cli;
      const tmp = privateTmp();
      const env = { TMPDIR: tmp, TEMP: tmp, TMP: tmp, ...c.env };
      const perl = c.perl ? [perlSocket, ...c.perl] : c.listen && [perlListening, c.listen];
      const result = perl
        ? spawnSyncQuiet('perl', ['-e', ...perl, ...commandLine(script).slice(0, -1), ...c.args], { env: { ...env, ...perlEnv }, timeout: 30000 })
        : run(c.args, { script, shell: c.shell, input: c.input, env, timeout: 30000 });
      assert.strictEqual(result.status, c.status, result.stderr);
      if (c.stderr) assert.match(result.stderr, c.stderr);
      else assert.strictEqual(result.stderr, '');
      if (typeof c.stdout === 'string') assert.strictEqual(result.stdout, c.stdout);
      else if (c.stdout) assert.match(result.stdout, c.stdout);
      assertEmpty(tmp);
    });
  }
});

// Standard input of every kind: each case reads, or fails with one line
// (`line` matches it) and status 1, and leaves nothing in TMPDIR.
test('standard input of every kind is read as it stands, or fails with one line', { timeout: 300000 }, async (t) => {
  const data = tempFile('data.csv', 'a,b\n1,2\n');
  const bigger = tempFile('bigger.csv', `a\n${'1\n'.repeat(100000)}`);
  const notAFolder = tempFile('plain.txt', 'x');
  const fifo = path.join(fs.mkdtempSync(path.join(scratch, 'fifo-')), 'p');
  const rows = [{ a: '1', b: '2' }];
  // perl runs without the sanitizers' runtime that test:sanitize preloads for the add-on (it stops
  // perl), and gives it back to the CLI.
  const perlEnv = { LD_PRELOAD: '', CLI_PRELOAD: process.env.LD_PRELOAD ?? '' };
  const hasPerl = spawnSyncQuiet('perl', ['-e', 'use Socket; use Fcntl; exit 0'], { env: perlEnv }).status === 0;
  const oneLine = (pattern) => ({ status: 1, line: new RegExp(`^native-dsv: \\(standard input\\): ${pattern}\\n$`) });
  const cases = [
    ['a FIFO whose writer has gone', { shell: `mkfifo "$F" && (printf 'a,b\\n1,2\\n' >"$F" &) && exec "$@" <"$F"`, env: { F: fifo }, rows }],
    ['a non-blocking socket', { perl: true, rows: [...rows, { a: '3', b: '4' }] }],
    ['/dev/null', { shell: 'exec "$@" </dev/null', stdout: '[]\n' }],
    ['a closed descriptor 0', { shell: 'exec "$@" <&-', closed: true }],
    ['a folder', { shell: 'exec "$@" <"$F"', env: { F: scratch }, ...oneLine('(EISDIR: illegal operation on a directory, read|.*[Ii]s a directory.*)') }],
    ['a write-only descriptor at an offset', { shell: '{ printf "x\\n" >&0 && exec "$@"; } 0>>"$F"', env: { F: tempFile('append.csv', 'a,b\n') },
      ...oneLine('(EBADF: bad file descriptor, read|.*[Bb]ad (file )?descriptor.*)') }],
    // Deno leaves SIGXFSZ at its default, which ends the process at the write.
    ['a file-size limit below the copy', { shell: 'ulimit -f 10 && exec "$@" <"$F" >/dev/null', env: { F: bigger }, denoSignal: 'SIGXFSZ',
      ...oneLine('cannot copy it to a temporary file: (EFBIG: file too large, write|.*[Ff]ile too large.*)') }],
    ['TMPDIR that does not exist', { tmp: path.join(scratch, 'no-such-folder'), input: 'a\n1\n',
      ...oneLine('cannot make a folder for a copy of it: ENOENT: no such file or directory, mkdtemp .*') }],
    // Windows says that no such path exists.
    ['TMPDIR that names a file', { tmp: notAFolder, input: 'a\n1\n',
      ...oneLine(`cannot make a folder for a copy of it: ${windows ? 'ENOENT: no such file or directory' : 'ENOTDIR: not a directory'}, mkdtemp .*`) }],
    ['a named copy, where /proc shows no descriptors', { preload: [hiddenProc()], input: 'a,b\n1,2\n', rows }],
  ];
  for (const [name, c] of cases) {
    const posix = (c.shell || c.perl) && 'the case needs a POSIX shell';
    // qemu-user opens the program it runs on the lowest free descriptor, so a closed 0 reads that.
    const emulated = c.closed && process.env.QEMU_LD_PREFIX && 'under qemu-user, descriptor 0 is the emulated program';
    await t.test(name, { skip: (windows && posix) || (c.perl && !hasPerl && 'needs perl') || emulated }, () => {
      const tmp = c.tmp ?? privateTmp();
      const script = wrapper(scratch, c.preload) ?? cli;
      // os.tmpdir() follows TMPDIR, and on Windows TEMP and TMP.
      const options = { script, shell: c.shell, input: c.input, env: { ...c.env, TMPDIR: tmp, TEMP: tmp, TMP: tmp }, timeout: 30000 };
      const result = c.perl
        ? spawnSyncQuiet('perl', ['-e', perlNonBlocking, ...commandLine(script)], { ...options, env: { ...options.env, ...perlEnv } })
        : run(['-'], options);
      const { status, stdout, stderr } = result;
      if (c.denoSignal && process.versions.deno) {
        assert.deepStrictEqual([status, result.signal, stdout], [null, c.denoSignal, '']);
      } else if (c.closed) {
        // Node.js opens /dev/null for a closed descriptor 0 before any script runs; another runtime may not.
        const read = status === 0 && stdout === '[]\n' && stderr === '';
        assert.ok(read || (status === 1 && /^native-dsv: \(standard input\): [^\n]+\n$/.test(stderr)), `${status} ${stdout} ${stderr}`);
      } else if (c.line) {
        assert.match(stderr, c.line);
        assert.strictEqual(status, 1);
        assert.strictEqual(stdout, '');
      } else {
        assert.strictEqual(stderr, '');
        assert.strictEqual(status, 0);
        if (c.rows) assert.deepStrictEqual(JSON.parse(stdout), c.rows);
        else assert.strictEqual(stdout, c.stdout);
      }
      if (c.tmp === undefined) assertEmpty(tmp);
    });
  }
});

function commandLine(script) {
  return [...(process.versions.deno ? [process.execPath, 'run', '-A'] : [process.execPath]), script, '-'];
}

function spawnSyncQuiet(file, args, { env = {}, timeout } = {}) {
  return require('node:child_process').spawnSync(file, args, { encoding: 'utf8', env: { ...process.env, ...env }, timeout });
}

// The size of the copy of standard input that the CLI `pid` holds under
// `tmp` (by its name, or by the process's descriptor once it has none), or -1.
function copySize(pid, tmp) {
  const held = (folder) => {
    try {
      return fs.readdirSync(folder).map((name) => path.join(folder, name));
    } catch {
      return [];
    }
  };
  const named = held(tmp).flatMap(held);
  const own = held(`/proc/${pid}/fd`).filter((fd) => {
    try {
      return fs.readlinkSync(fd).startsWith(tmp);
    } catch {
      return false;
    }
  });
  for (const file of [...named, ...own]) {
    try {
      return fs.statSync(file).size;
    } catch {
      // Gone in the meantime.
    }
  }
  return -1;
}

// Makes opening the copy take 300 ms, once its folder is there.
function slowOpen() {
  return tempFile('slow-open.cjs', `
const fs = require('node:fs');
const open = fs.openSync;
fs.openSync = (file, ...rest) => {
  if (String(file).endsWith('stdin')) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 300);
  return open(file, ...rest);
};
`);
}

// Waits for `check()`; fails rather than waits forever once `child` has ended.
async function until(check, child) {
  while (!check()) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`the CLI ended first (${child.exitCode ?? child.signalCode})`);
    }
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// A signal while the copy is opened, mid-copy, or once the copy is whole
// (mid-parse or mid-output), ends the CLI by that signal and leaves no copy behind, with the copy
// unnamed from the start or named until the end. The test writes standard
// input itself and watches the copy grow, so each signal arrives in its phase
// however fast the machine is.
test('SIGINT, SIGTERM and SIGHUP (and SIGKILL where the copy has no name) end the CLI by the signal and leave no copy', { skip: windows && 'POSIX signals' }, async (t) => {
  const head = Buffer.from(`a,b\n${'1,2\n'.repeat(16384)}`);
  const rest = Buffer.from('1,2\n'.repeat(400000));
  const noProc = !fs.existsSync('/proc/self/fd') && 'the copy is unnamed only where /proc shows descriptors';
  for (const [kind, preload] of [['unnamed', []], ['named', [hiddenProc()]]]) {
    // No handler runs on SIGKILL: only a copy without a name is sure to go with it.
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP', ...(kind === 'unnamed' ? ['SIGKILL'] : [])]) {
      for (const phase of ['while the copy is opened', 'mid-copy', 'once the copy is whole']) {
        if (signal === 'SIGKILL' && phase === 'while the copy is opened') continue;
        await t.test(`${kind} copy, ${signal} ${phase}`, { skip: kind === 'unnamed' && noProc }, async () => {
          const tmp = fs.realpathSync(privateTmp());
          const opening = phase === 'while the copy is opened';
          const modules = opening ? [...preload, slowOpen()] : preload;
          const child = startCli(['-'], { script: wrapper(scratch, modules) ?? cli, env: { TMPDIR: tmp }, stdio: ['pipe', 'ignore', 'pipe'] });
          let stderr = '';
          child.stderr.on('data', (chunk) => (stderr += chunk));
          child.stdin.on('error', () => {});
          const exited = once(child, 'exit');
          const closed = once(child, 'close');
          child.stdin.write(head);
          if (opening) await until(() => fs.readdirSync(tmp).length > 0, child);
          else await until(() => copySize(child.pid, tmp) >= head.length, child);
          if (phase === 'once the copy is whole') {
            child.stdin.end(rest);
            await until(() => copySize(child.pid, tmp) === head.length + rest.length, child);
          }
          child.kill(signal);
          const [status, ended] = await exited;
          // Bun counts the child's standard input among the streams that 'close' waits for.
          child.stdin.destroy();
          await closed;
          assert.deepStrictEqual([status, ended, stderr], [null, signal, '']);
          assertEmpty(tmp);
        });
      }
    }
  }
});

// Standard input is never opened again, so a file that only its holder may
// read is read after a privilege drop, as cat reads it.
test('standard input is read after a privilege drop', async (t) => {
  const nobody = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'];
  const script = wrapper(scratch) ?? cli;
  const able = process.getuid?.() === 0 && spawnSyncQuiet(nobody[0], [...nobody.slice(1), 'test', '-r', script]).status === 0;
  const secret = tempFile('secret.csv', 'a,b\n1,2\n');
  fs.chmodSync(secret, 0o600);
  const cases = [
    ['a redirected file', 'exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@" <"$F"'],
    ['a pipe from cat', 'cat "$F" | setpriv --reuid=65534 --regid=65534 --clear-groups "$@"'],
  ];
  for (const [name, shell] of cases) {
    await t.test(name, { skip: !able && 'needs root, setpriv, and a checkout that user 65534 can read' }, () => {
      const { status, stdout, stderr } = run(['-'], { shell, env: { F: secret, TMPDIR: os.tmpdir() }, script });
      assert.strictEqual(stderr, '');
      assert.strictEqual(status, 0);
      assert.deepStrictEqual(JSON.parse(stdout), [{ a: '1', b: '2' }]);
    });
  }
});

// What a header-mode row of parse holds, as a plain object, and the CLI's row
// less what an array cannot hold under its name (`__proto__`, `length`;
// the table above pins those).
function held(row) {
  return Object.fromEntries(Object.keys(row).filter((key) => key !== '__proto__' && key !== 'length').map((key) => [key, row[key]]));
}

// The CLI names the fields itself; on hostile headers its rows hold what
// parse's rows hold, and it fails with parse's error, the same file for both.
test('header mode gives the rows and the errors of parse', async (t) => {
  const { parse } = require('./helpers/addon.js');
  const cases = [
    ['byte order marks', '\ufeff\ufeffa,b\ufeff,\ufeffc\n1,2,3\n\ufeff4,5\n'],
    ['equal names, long and short rows', 'a,b,a\n1,2,3\n4,5\n6\n7,8,9,10,11\n\n'],
    ['names that are array indices', '1,0,a,01,4294967295,-1\nw,x,y,z,q,r\n'],
    ['__proto__ and length', '__proto__,a,length\n1,2,3\n4\n'],
    ['names of inherited members', 'constructor,toString,hasOwnProperty,map\n1,2,3,4\n'],
    ['characters JSON escapes, in names and fields', 'tab\there,"q",back\\slash,ctl\x01,\u2028\n"v",\t,\\,\x1f\x7f,\u2029\n'],
    ['an empty header line', '\n1\n2,3\n'],
    ['a NUL in a name that a row uses', 'a\0x,b\n1,2\n'],
    ['a NUL in a name that no row uses', 'a,b\0\n1\n2\n'],
    ['a NUL in a name that a later row uses', 'a,b\0c\n1\n1,2\n'],
    ['a NUL in a used name before bytes that are not UTF-8', Buffer.from('a\0,b\n1,2\n\xff\n', 'latin1')],
    ['a NUL in an unused name before bytes that are not UTF-8', Buffer.from('a,b\0\n1\n\xff\n', 'latin1')],
    ['a wide header of equal names and index names, with short rows',
      `${Array.from({ length: 3000 }, (_, i) => (i % 7 ? `c${i % 50}` : String(i))).join(',')}\n1\n1,2,3\n${'x,'.repeat(2999)}y\n`],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, () => {
      const file = tempFile('hostile.csv', bytes);
      let rows;
      try {
        rows = parse(file);
      } catch (error) {
        const { status, stdout, stderr } = runCli(file);
        assert.strictEqual(stderr.split('\n')[0], `native-dsv: ${file}: ${error.code}: ${error.message}`);
        assert.deepStrictEqual([status, stdout], [1, '']);
        return;
      }
      const { status, stdout, stderr } = runCli(file);
      assert.deepStrictEqual([status, stderr], [0, '']);
      assert.deepStrictEqual(JSON.parse(stdout).map(held), rows.map(held));
    });
  }
});

test('--ndjson prints one JSON value per line and nothing else', () => {
  const cases = [
    [[cities], (rows) => rows.length === 12 && rows[0].city === 'Zürich'],
    [['--no-header', semicolons], (rows) => rows.length === 4 && Array.isArray(rows[0])],
  ];
  for (const [args, check] of cases) {
    const array = runCli(...args);
    const lines = runCli('--ndjson', ...args);
    assert.deepStrictEqual([lines.status, lines.stderr], [0, ''], String(args));
    assert.ok(lines.stdout.endsWith('\n'));
    const rows = lines.stdout.slice(0, -1).split('\n').map((line) => JSON.parse(line));
    assert.ok(check(rows), String(args));
    // The same text as the array's rows, line for line.
    assert.strictEqual(lines.stdout, `${array.stdout.slice(4, -3).split(',\n  ').join('\n')}\n`);
  }
  assert.deepStrictEqual(runCli('--ndjson', tempFile('empty.csv', '')).stdout, '');
  assert.strictEqual(runCli('--ndjson=1', cities).status, 2);
});

// The rows before a fault late in a big file are printed as they are read;
// the error follows them. One of the first batch prints nothing at all.
test('a fault late in a big file ends the output after the rows before it', () => {
  const file = tempFile('late-fault.csv', Buffer.concat([Buffer.from(`a\n${Array.from({ length: 5000 }, (_, i) => i).join('\n')}\n`), Buffer.from([0xff, 0x0a])]));
  const { status, stdout, stderr } = runCli('--ndjson', file);
  assert.strictEqual(status, 1);
  assert.strictEqual(stderr.split('\n')[0], `native-dsv: ${file}: GenericFailure: stream did not contain valid UTF-8`);
  const printed = stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line).a);
  assert.ok(printed.length > 0 && printed.length < 5000, `${printed.length} rows printed`);
  assert.deepStrictEqual(printed, Array.from({ length: printed.length }, (_, i) => String(i)));
});

// FILE a FIFO is opened once: the error comes from that one reading, with
// no second open that would wait forever for a writer that has gone.
test('a FIFO as FILE with a fault in it is read once', { skip: windows && 'no FIFOs on Windows' }, async (t) => {
  const cases = [
    ['a NUL in a used header name', 'a\\000b\\n1\\n', 'GenericFailure: nul byte found in provided data at position: 1'],
    ['a bad last line', 'a,b\\n1,2\\n\\377\\n', 'GenericFailure: stream did not contain valid UTF-8'],
  ];
  for (const [name, printed, message] of cases) {
    await t.test(name, () => {
      const fifo = path.join(fs.mkdtempSync(path.join(scratch, 'fifo-')), 'p');
      const shell = `mkfifo "$F" && (printf '${printed}' >"$F" &) && exec "$@" "$F"`;
      const { status, stdout, stderr } = run([], { shell, env: { F: fifo }, script: wrapper(scratch) ?? cli, timeout: 60000 });
      assert.deepStrictEqual([status, stdout], [1, '']);
      assert.strictEqual(stderr, `native-dsv: ${fifo}: ${message}\n`);
    });
  }
});

test('a reader that takes one line ends the run at once', { skip: windows && 'the case needs a POSIX shell' }, () => {
  const file = tempFile('head.csv', `a,b\n${'1,2\n'.repeat(200000)}`);
  const { status, stdout, stderr } = run(['--ndjson', file], { shell: 'exec "$@" | head -1', script: wrapper(scratch) ?? cli, timeout: 60000 });
  assert.deepStrictEqual([status, stdout, stderr], [0, '{"a":"1","b":"2"}\n', '']);
});

// The JSON text is handed on in pieces that no string of the host has to
// hold whole: a field whose escaped form is six times its length, and many
// rows, each long, come in pieces that join to the text of JSON.stringify.
test('the JSON text comes in bounded pieces that join to the exact text', async (t) => {
  const { JsonRows } = require('../../bin/json-rows.js');
  // The text of `lines` as the CLI prints it, a header line first in header mode.
  const jsonChunks = (lines, headerMode) => {
    const columns = headerMode ? lines[0] : undefined;
    const batch = headerMode ? lines.slice(1).map((fields) => Object.fromEntries(columns.map((name, i) => [name, fields[i]]))) : lines;
    const writer = new JsonRows({ headerMode, ndjson: false, columns });
    return [...writer.rows(batch), ...writer.end()];
  };
  const bound = 8 << 20;
  // A surrogate pair across every place a piece of 1 MiB or 64 KiB could end.
  const wide = '😀'.repeat(3 << 19);
  const escaped = '\x01"\\\n'.repeat(1 << 20);
  const cases = [
    ['one long field, escaped six times its length', [[escaped]], false],
    ['surrogate pairs in a long field', [[`x${wide}`]], false],
    ['many long rows', Array.from({ length: 120 }, (_, i) => [`${i}`.repeat(200000)]), false],
    ['a long header name and field', [[`n${escaped}`, 'b'], [wide, 'x']], true],
  ];
  for (const [name, lines, headerMode] of cases) {
    await t.test(name, () => {
      const chunks = [...jsonChunks(lines, headerMode)];
      assert.ok(chunks.every((chunk) => chunk.length <= bound), `a piece of ${Math.max(...chunks.map((c) => c.length))}`);
      const rows = headerMode
        ? lines.slice(1).map((fields) => `{${lines[0].map((key, i) => `${JSON.stringify(key)}:${JSON.stringify(fields[i])}`).join(',')}}`)
        : lines.map((fields) => JSON.stringify(fields));
      assert.strictEqual(chunks.join(''), `[\n${rows.map((row) => `  ${row}`).join(',\n')}\n]\n`);
    });
  }
});

// A reader that pauses holds the CLI back (it neither ends nor fails) and
// then gets every row: the writer resumes after each 'drain'.
test('a reader that pauses gets every row', async () => {
  const file = tempFile('many.csv', `a,b\n${'1,2\n'.repeat(300000)}`);
  const child = startCli([file], { script: wrapper(scratch) ?? cli });
  child.stdout.pause();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.strictEqual(child.exitCode, null);
  let text = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => (text += chunk));
  child.stdout.resume();
  const [status] = await once(child, 'close');
  assert.strictEqual(status, 0);
  assert.strictEqual(JSON.parse(text).length, 300000);
});

// What the writer holds is bounded by the stream's buffer: it takes the next
// piece only after 'drain', however many are ready.
test('the writer takes no piece beyond a full buffer until it drains', async () => {
  const { Writable } = require('node:stream');
  const { writeChunks } = require(path.join(root, 'bin', 'standard-output.js'));
  const held = [];
  const stream = new Writable({ highWaterMark: 4, write: (chunk, encoding, done) => held.push(done) });
  let taken = 0;
  function* pieces() {
    for (let i = 0; i < 1000; i++) {
      taken++;
      yield 'piece\n';
    }
  }
  const writing = writeChunks(pieces(), stream);
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.strictEqual(taken, 1);
  let finished = false;
  writing.then(() => (finished = true));
  while (!finished) {
    held.shift()?.();
    await new Promise((resolve) => setImmediate(resolve));
  }
  assert.strictEqual(taken, 1000);
});

// The CLI reads through the same source: its rows are parse's object rows
// (or lines), and a fault is parse's error, after a prefix of the rows.
test('the CLI prints the rows and the error of parse', async (t) => {
  const { parse, rows } = require('./helpers/addon.js');
  const { FIXTURES, fuzzedFiles, outcomeOf, shape } = require('./helpers/row-cases.js');
  const script = wrapper(scratch) ?? cli;
  const modes = [[[], {}], [['--no-header'], { header: false }], [['--seperator', ';'], { seperator: ';' }]];
  let compared = 0;
  // Each CLI run is a process start: the JSON array once per file, NDJSON in every mode.
  const runs = [
    ...FIXTURES.flatMap(([name, bytes]) => [
      [name, bytes, modes[0], []],
      ...modes.map((mode) => [name, bytes, mode, ['--ndjson']]),
    ]),
    ...fuzzedFiles(10, 29).map(([name, bytes]) => [name, bytes, modes[0], ['--ndjson']]),
  ];
  for (const [name, bytes, [flags, options], format] of runs) {
    const file = tempFile('rows.csv', bytes);
    const library = { ...options, ...(options.header === false ? {} : { objects: true }) };
    const whole = outcomeOf((take) => parse(file, library).forEach(take));
    const label = `${name} ${[...flags, ...format].join(' ')}`;
    const { status, stdout, stderr } = run([...flags, ...format, file], { script });
    const text = format.length ? stdout : stdout.replace(/^\[\n/, '').replace(/\n\]\n$/, '').replace(/^\[\]\n$/, '');
    const printed = text.split(/,?\n/).filter((line) => line !== '').map((line) => shape(JSON.parse(line.trim())));
    if (whole.error) {
      assert.strictEqual(status, 1, label);
      assert.strictEqual(stderr.split('\n')[0], `native-dsv: ${file}: ${whole.error.code}: ${whole.error.message}`, label);
      const streamed = outcomeOf((take) => {
        for (const row of rows(file, { ...library, batchSize: 1 })) take(row);
      }).rows;
      assert.deepStrictEqual(printed, streamed.slice(0, printed.length), label);
    } else {
      assert.strictEqual(status, 0, `${label}: ${stderr}`);
      // The CLI prints index names in header order; a plain object puts them first.
      const sorted = (rows) => rows.map(([a, o, entries]) => [a, o, [...entries].sort(([x], [y]) => (x < y ? -1 : x > y ? 1 : 0))]);
      assert.deepStrictEqual(sorted(printed), sorted(whole.rows), label);
    }
    compared++;
  }
  t.diagnostic(`${compared} CLI runs compared`);
});
