'use strict';
// What a path and a file's bytes become on Windows, where the file calls are
// the C runtime's (npm run test:windows runs this under wine).
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { test } = require('node:test');
const { parse } = require('./helpers/addon');
const { binaryPath } = require('./helpers/binary');
const { tempDir, writeFixture } = require('./helpers/files');
const { named, assertCallError } = require('./helpers/expect');
const { osError } = require('./helpers/os-error');

const skip = process.platform !== 'win32' && 'Windows only (npm run test:windows)';
const anyOsError = { code: 'GenericFailure', message: /^.+ \(os error \d+\)$/ };

// Each case: { name, path () => string, options, rows or error }.
const cases = [
  {
    name: 'a non-ASCII path is opened as the same name in UTF-16',
    path: () => writeFixture('city\nZürich\n', 'Zürich – 東京 😀.csv'),
    rows: [named({ city: 'Zürich' })],
  },
  {
    name: 'CR LF and ^Z bytes are read as they are: no text mode',
    path: () => writeFixture('a\r\n\x1a,b\r\r\nc\rd\x1a\n\x1a'),
    options: { header: false },
    rows: [['a'], ['\x1a', 'b\r'], ['c\rd\x1a'], ['\x1a']],
  },
  {
    name: 'a ^Z in the first block does not end the file',
    path: () => writeFixture(`\x1a\n${'x\n'.repeat(10000)}last\n`),
    options: { header: false },
    rows: [['\x1a'], ...Array(10000).fill(['x']), ['last']],
  },
  {
    name: 'a trailing dot is dropped by Windows: the file without it is read',
    path: () => `${writeFixture('a\n1\n', 'dotted.csv')}.`,
    rows: [named({ a: '1' })],
  },
  { name: 'NUL is the null device, read as an empty file', path: () => 'NUL', rows: [] },
  {
    name: 'a reserved name with an extension is the device too',
    path: () => path.join(tempDir(), 'nul.csv'),
    rows: [],
  },
  { name: 'a folder fails at the open', path: () => tempDir(), error: osError('EACCES') },
  {
    name: 'a missing file',
    path: () => path.join(tempDir(), 'missing-ä.csv'),
    error: osError('ENOENT'),
  },
  {
    name: 'a missing folder on the way, with / as separator',
    path: () => `${tempDir()}/none/x.csv`,
    error: osError('ENOENT'),
  },
];

test('Windows paths and bytes', { skip }, async (t) => {
  for (const c of cases) {
    await t.test(c.name, () => {
      const call = () => (c.options ? parse(c.path(), c.options) : parse(c.path()));
      if (c.error) assertCallError(call, c.error);
      else assert.deepStrictEqual(call(), c.rows);
    });
  }
});

// Reading CON waits for a console's keyboard; a process without a console
// gets an error instead. Run apart, so that a wait cannot hold up the suite.
test('CON without a console fails with an OS error and does not wait', { skip }, () => {
  const source = `const { parse } = require(${JSON.stringify(binaryPath())});
    try { parse('CON'); console.log('no error'); } catch (e) { console.log(JSON.stringify([e.code, e.message])); }`;
  const child = spawnSync(process.execPath, ['-e', source], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
    timeout: 60000,
  });
  assert.strictEqual(child.status, 0, child.stderr);
  const [code, message] = JSON.parse(child.stdout);
  assert.strictEqual(code, anyOsError.code);
  assert.match(message, anyOsError.message);
});

// The file is shared for reading and writing, so another writer does not
// lock it out, and nothing of the call keeps it open: a file that a handle
// still held could not be deleted (it is not shared for deleting).
test('a file another process holds open for writing is read', { skip }, async () => {
  const file = writeFixture('');
  const writer = spawn(process.execPath, ['-e', `
    const fs = require('node:fs');
    const fd = fs.openSync(process.argv[1], 'a');
    fs.writeSync(fd, 'a,b\\n1,2\\n');
    process.send('written');
    process.on('message', () => process.exit(0));`, file], { stdio: ['ignore', 'ignore', 'inherit', 'ipc'] });
  try {
    await new Promise((resolve, reject) => {
      writer.once('message', resolve);
      writer.once('exit', (code) => reject(new Error(`the writer exited with ${code}`)));
    });
    assert.deepStrictEqual(parse(file), [named({ a: '1', b: '2' })]);
  } finally {
    writer.send('done');
    await new Promise((resolve) => writer.once('exit', resolve));
  }
});

test('no call, good or failed, leaves the file open', { skip }, async (t) => {
  const calls = [
    ['a good call', 'a\n1\n', undefined],
    ['invalid UTF-8 mid-file', Buffer.from('a\n1\n\xff\n2\n', 'latin1'), { code: 'GenericFailure', message: 'stream did not contain valid UTF-8' }],
    ['a NUL in a header name', 'a\0b\n1\n', { code: 'GenericFailure', message: /nul byte/ }],
  ];
  for (const [name, bytes, error] of calls) {
    await t.test(name, () => {
      const file = writeFixture(bytes);
      if (error) assertCallError(() => parse(file), error);
      else assert.deepStrictEqual(parse(file), [named({ a: '1' })]);
      fs.rmSync(file);
      assert.strictEqual(fs.existsSync(file), false);
    });
  }
});
