'use strict';
// How file bytes become lines, and lines become rows.
const assert = require('node:assert');
const { test } = require('node:test');
const { parse } = require('./helpers/addon');
const { writeFixture } = require('./helpers/files');
const { named, assertCallError } = require('./helpers/expect');
const { runCases } = require('./helpers/cases');

const raw = { header: false };
const BLOCK = 8192;
const badUtf8 = { code: 'GenericFailure', message: 'stream did not contain valid UTF-8' };
// Text and byte arrays joined, for files that hold bytes no string can.
const bytes = (...parts) => Buffer.concat(parts.map((part) => Buffer.from(part)));
const fill = (n) => 'a'.repeat(n);

runCases('line endings', [
  { name: 'empty file, no-header mode', bytes: '', options: raw, rows: [] },
  { name: 'empty file, header mode', bytes: '', rows: [] },
  { name: 'a single LF is one empty line', bytes: '\n', options: raw, rows: [['']] },
  { name: 'x LF y LF: no empty line after the last LF', bytes: 'x\ny\n', options: raw, rows: [['x'], ['y']] },
  { name: 'x LF y: last line without LF', bytes: 'x\ny', options: raw, rows: [['x'], ['y']] },
  { name: 'x CR LF', bytes: 'x\r\n', options: raw, rows: [['x']] },
  { name: 'CR LF alone', bytes: '\r\n', options: raw, rows: [['']] },
  { name: 'x CR CR LF keeps one CR', bytes: 'x\r\r\n', options: raw, rows: [['x\r']] },
  { name: 'x CR at end of file keeps the CR', bytes: 'x\r', options: raw, rows: [['x\r']] },
  { name: 'x CR y LF is one line', bytes: 'x\ry\n', options: raw, rows: [['x\ry']] },
  { name: 'two LFs give an empty line between', bytes: 'x\n\ny\n', options: raw, rows: [['x'], [''], ['y']] },
  { name: 'CR LF endings in header mode', bytes: 'a,b\r\n1,2\r\n', rows: [named({ a: '1', b: '2' })] },
  { name: 'NUL bytes stay in the line', bytes: 'a\0b,\0\n', options: raw, rows: [['a\0b', '\0']] },
]);

test('first lines longer than two blocks are read whole', () => {
  const fields = Array.from({ length: 4000 }, (_, i) => String(i).padStart(4, '0'));
  const line = fields.join(',');
  assert.ok(Buffer.byteLength(line) > 2 * BLOCK);
  const file = writeFixture(`${line}\nend\n`);
  assert.deepStrictEqual(parse(file, raw), [fields, ['end']]);
  const longName = 'n'.repeat(20000);
  assert.deepStrictEqual(parse(writeFixture(`${longName}\nv\n`)), [named({ [longName]: 'v' })]);
});

// Every split of a 2-, 3- and 4-byte character across the first block's end,
// in the first line and in a line that starts inside the block.
test('multi-byte characters straddling the 8192-byte block boundary', async (t) => {
  for (const ch of ['\u00e9', '\u20ac', '\u{1F600}']) {
    const width = Buffer.byteLength(ch);
    for (let before = 1; before < width; before++) {
      for (const lead of ['', 'first\n']) {
        await t.test(`U+${ch.codePointAt(0).toString(16)} with ${before} byte(s) in block 1${lead ? ', second line' : ''}`, () => {
          const pad = fill(BLOCK - before - lead.length);
          const file = writeFixture(`${lead}${pad}${ch}z\nlast\n`);
          const expected = [...(lead ? [['first']] : []), [`${pad}${ch}z`], ['last']];
          assert.deepStrictEqual(parse(file, raw), expected);
        });
      }
    }
  }
});

runCases('line endings at the 8192-byte block boundary', [
  { name: 'LF as the last byte of the block', bytes: `${fill(BLOCK - 1)}\nb\n`, options: raw, rows: [[fill(BLOCK - 1)], ['b']] },
  { name: 'LF as the first byte of the next block', bytes: `${fill(BLOCK)}\nb\n`, options: raw, rows: [[fill(BLOCK)], ['b']] },
  { name: 'CR and LF in different blocks', bytes: `${fill(BLOCK - 1)}\r\nb`, options: raw, rows: [[fill(BLOCK - 1)], ['b']] },
  { name: 'a whole block and no LF', bytes: fill(BLOCK), options: raw, rows: [[fill(BLOCK)]] },
  { name: 'a separator split across blocks', bytes: `${fill(BLOCK - 1)}\u20acb\n`, options: { seperator: '\u20ac', header: false }, rows: [[fill(BLOCK - 1), 'b']] },
  { name: 'the header line ends at the block end', bytes: `${fill(BLOCK - 1)}\n1\n`, rows: [named({ [fill(BLOCK - 1)]: '1' })] },
]);

runCases('invalid UTF-8 fails the whole call, in either mode', [
  { name: '0xFF in the third line', bytes: bytes('a,b\n1,2\n3,', [0xff], '\n4,5\n'), error: badUtf8 },
  { name: '0xFF in the third line, no-header mode', bytes: bytes('a,b\n1,2\n3,', [0xff], '\n4,5\n'), options: raw, error: badUtf8 },
  { name: '0xFF in a last line without LF', bytes: bytes('x\ny\nz', [0xff]), options: raw, error: badUtf8 },
  { name: '0xFF just before the LF', bytes: bytes('x\ny\nz', [0xff], '\n'), options: raw, error: badUtf8 },
  { name: '0xFF in the header line', bytes: bytes([0xff], ',b\n1,2\n'), error: badUtf8 },
  { name: 'stray continuation byte', bytes: bytes('x\n', [0x80], '\n'), options: raw, error: badUtf8 },
  { name: 'overlong NUL (C0 80)', bytes: bytes('x\n', [0xc0, 0x80], '\n'), options: raw, error: badUtf8 },
  { name: 'overlong slash (E0 80 AF)', bytes: bytes('x\n', [0xe0, 0x80, 0xaf], '\n'), options: raw, error: badUtf8 },
  { name: 'surrogate U+D800 (ED A0 80)', bytes: bytes('x\n', [0xed, 0xa0, 0x80], '\n'), options: raw, error: badUtf8 },
  { name: 'above U+10FFFF (F4 90 80 80)', bytes: bytes('x\n', [0xf4, 0x90, 0x80, 0x80], '\n'), options: raw, error: badUtf8 },
  { name: 'truncated sequence at end of file', bytes: bytes('x\n', [0xe2, 0x82]), options: raw, error: badUtf8 },
  { name: 'truncated sequence before the LF', bytes: bytes('x\n', [0xe2, 0x82], '\n'), options: raw, error: badUtf8 },
  { name: '0xFF after two blocks of a long line', bytes: bytes(fill(20000), [0xff], '\n'), options: raw, error: badUtf8 },
  {
    name: 'truncated sequence at the block end, ASCII after it',
    bytes: bytes(fill(BLOCK - 2), [0xe2, 0x82], 'x\n'),
    options: raw,
    error: badUtf8,
  },
]);

runCases('splitting rules', [
  { name: 'a,,b', bytes: 'a,,b\n', options: raw, rows: [['a', '', 'b']] },
  { name: 'a,b,', bytes: 'a,b,\n', options: raw, rows: [['a', 'b', '']] },
  { name: ',a', bytes: ',a\n', options: raw, rows: [['', 'a']] },
  { name: 'a lone separator', bytes: ',\n', options: raw, rows: [['', '']] },
  { name: 'no trimming or conversion', bytes: ' 1 , "x,y" ,\t\n', options: raw, rows: [[' 1 ', ' "x', 'y" ', '\t']] },
]);

runCases('header mode', [
  { name: 'header only gives no rows', bytes: 'a,b\n', rows: [] },
  { name: 'header only with no LF', bytes: 'a,b', rows: [] },
  { name: 'second line is element 0', bytes: 'a\n1\n2\n3\n', rows: [named({ a: '1' }), named({ a: '2' }), named({ a: '3' })] },
  { name: 'extra fields dropped', bytes: 'a,b\n1,2,3\n', rows: [named({ a: '1', b: '2' })] },
  { name: 'duplicate names: later column wins', bytes: 'a,a\n1,2\n', rows: [named({ a: '2' })] },
  { name: 'empty data line sets the first name', bytes: 'a,b\n\n', rows: [named({ a: '' })] },
  { name: 'empty header line gives one empty name', bytes: '\nx,y\n', rows: [named({ '': 'x' })] },
  { name: 'BOM before the header is removed', bytes: '\ufeffa,b\n1,2\n', rows: [named({ a: '1', b: '2' })] },
  { name: 'leading U+FEFF runs removed from every name', bytes: '\ufeff\ufeffa,\ufeff\ufeffb\n1,2\n', rows: [named({ a: '1', b: '2' })] },
  { name: 'U+FEFF inside or at the end of a name kept', bytes: 'a\ufeffx,b\ufeff\n1,2\n', rows: [named({ 'a\ufeffx': '1', 'b\ufeff': '2' })] },
  { name: 'only U+FEFF is trimmed, not spaces', bytes: '\ufeff a ,b\r\n1,2\n', rows: [named({ ' a ': '1', b: '2' })] },
  { name: 'U+FEFF at the start of a data field kept', bytes: 'a,b\n\ufeff1,\ufeff2\n', rows: [named({ a: '\ufeff1', b: '\ufeff2' })] },
  { name: 'no-header mode keeps the BOM in the first field', bytes: '\ufeffa,b\n', options: raw, rows: [['\ufeffa', 'b']] },
  { name: 'NUL in a name unused by any data line', bytes: 'a,xyz\0w\n1\n2\n', rows: [named({ a: '1' }), named({ a: '2' })] },
  {
    name: 'NUL at byte 3 of a name fails once a data line reaches it',
    bytes: 'a,xyz\0w\n1\n2,3\n',
    error: { code: 'GenericFailure', message: 'nul byte found in provided data at position: 3' },
  },
  {
    name: 'NUL name in the first column fails at the first data line',
    bytes: 'xyz\0\n1\n',
    error: { code: 'GenericFailure', message: 'nul byte found in provided data at position: 3' },
  },
]);

test('header-mode rows are arrays with named properties only', () => {
  const [row] = parse(writeFixture('a,b,c\n1\n'));
  assert.ok(Array.isArray(row));
  assert.strictEqual(row.length, 0);
  assert.deepStrictEqual(Object.keys(row), ['a']);
  assert.ok(!('b' in row) && !('c' in row), 'missing columns must not be set at all');
  assert.ok(!Object.hasOwn(row, 'b'));
});

test('no-header rows are plain arrays of strings', () => {
  const rows = parse(writeFixture('a,b\n\nc\n'), raw);
  assert.deepStrictEqual(rows, [['a', 'b'], [''], ['c']]);
  for (const row of rows) {
    assert.strictEqual(Object.getPrototypeOf(row), Array.prototype);
    assert.deepStrictEqual(Object.keys(row), row.map((_, i) => String(i)));
  }
});

test('header names that are special to arrays', async (t) => {
  await t.test('"0" sets an element of the row', () => {
    const [row] = parse(writeFixture('0,b\nx,y\n'));
    assert.strictEqual(row.length, 1);
    assert.strictEqual(row[0], 'x');
    assert.strictEqual(row.b, 'y');
  });
  await t.test('"length" with a numeric field sets the row length', () => {
    const [row] = parse(writeFixture('length,b\n3,y\n'));
    assert.strictEqual(row.length, 3);
    assert.strictEqual(row.b, 'y');
    assert.ok(!(0 in row));
  });
  await t.test('"length" with a non-numeric field fails with the host RangeError', () => {
    const file = writeFixture('length,b\nx,y\n');
    assert.throws(() => parse(file), (error) => {
      assert.ok(error instanceof RangeError, `got ${error}`);
      assert.strictEqual(error.message, 'Invalid array length');
      return true;
    });
    assert.deepStrictEqual(parse(writeFixture('a\n1\n')), [named({ a: '1' })]);
  });
  // A field is stored as `row[name] = value` stores it: with the host's
  // Object.prototype.__proto__ a string is ignored; Deno removes that accessor,
  // so there the row gets an own property "__proto__" instead.
  await t.test('"__proto__" with a string leaves the prototype alone', () => {
    const [row] = parse(writeFixture('__proto__,b\nx,y\n'));
    const assigned = [];
    assigned['__proto__'] = 'x';
    assigned.b = 'y';
    assert.strictEqual(Object.getPrototypeOf(row), Array.prototype);
    assert.deepStrictEqual(Object.getOwnPropertyNames(row), Object.getOwnPropertyNames(assigned));
    assert.deepStrictEqual(Object.getOwnPropertyDescriptor(row, '__proto__'),
      Object.getOwnPropertyDescriptor(assigned, '__proto__'));
    assert.strictEqual(row.b, 'y');
  });
});

test('a failure after good rows returns none of them and the add-on stays usable', () => {
  const file = writeFixture(bytes('a\n1\n2\n', [0xff], '\n'));
  assertCallError(() => parse(file), badUtf8);
  assert.deepStrictEqual(parse(writeFixture('a\n1\n')), [named({ a: '1' })]);
});
