'use strict';
// The "quote" option: RFC 4180's own examples, every kind of quoted field in
// both modes, the errors it adds, and the CLI's --quote and --csv.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { parse, rows, createRowStream } = require('./helpers/addon');
const { runCases } = require('./helpers/cases');
const { assertCallError, named } = require('./helpers/expect');
const { writeFixture } = require('./helpers/files');
const { cli, runCli: run, wrapper } = require('./helpers/cli-run.js');

const csv = { quote: '"' };
const rowsMode = { header: false, quote: '"' };

runCases('RFC 4180, section 2, read with quote "\\""', [
  { name: '1: CRLF ends a record', bytes: 'aaa,bbb,ccc\r\nzzz,yyy,xxx\r\n', options: rowsMode, rows: [['aaa', 'bbb', 'ccc'], ['zzz', 'yyy', 'xxx']] },
  { name: '2: the last record needs no line break', bytes: 'aaa,bbb,ccc\r\nzzz,yyy,xxx', options: rowsMode, rows: [['aaa', 'bbb', 'ccc'], ['zzz', 'yyy', 'xxx']] },
  { name: '3: a header line', bytes: 'field_name,field_name2\r\naaa,bbb\r\n', options: csv, rows: [named({ field_name: 'aaa', field_name2: 'bbb' })] },
  { name: '5: quoted and unquoted fields', bytes: '"aaa","bbb","ccc"\r\nzzz,yyy,xxx', options: rowsMode, rows: [['aaa', 'bbb', 'ccc'], ['zzz', 'yyy', 'xxx']] },
  { name: '6: CRLF and a comma inside quotes', bytes: '"aaa","b\r\nbb","c,cc"\r\nzzz,yyy,xxx', options: rowsMode, rows: [['aaa', 'b\r\nbb', 'c,cc'], ['zzz', 'yyy', 'xxx']] },
  { name: '7: a doubled quote', bytes: '"aaa","b""bb","ccc"', options: rowsMode, rows: [['aaa', 'b"bb', 'ccc']] },
]);

const exportRow = 'Id,Customer,Email,Amount,Date\n1002,"Smith, John",john@example.com,45.50,2024-03-01\n';

runCases('quoted fields', [
  { name: 'an export row, quoted', bytes: exportRow, options: csv, rows: [named({ Id: '1002', Customer: 'Smith, John', Email: 'john@example.com', Amount: '45.50', Date: '2024-03-01' })] },
  { name: 'the same row without the option splits inside the quotes, as it always did', bytes: exportRow, options: {}, rows: [named({ Id: '1002', Customer: '"Smith', Email: ' John"', Amount: 'john@example.com', Date: '45.50' })] },
  { name: 'quoted header names, one after a byte order mark', bytes: '\ufeff"a,b","c""d",e\n1,2,3\n', options: csv, rows: [named({ 'a,b': '1', 'c"d': '2', e: '3' })] },
  { name: 'empty quoted fields and "" alone', bytes: '"",x,""\n""\n', options: rowsMode, rows: [['', 'x', ''], ['']] },
  { name: 'doubled quotes at the start, the middle and the end', bytes: '"""a","a""b","b"""\n""""\n', options: rowsMode, rows: [['"a', 'a"b', 'b"'], ['"']] },
  { name: 'LF, CRLF and a lone CR inside quotes stay as they are', bytes: '"1\n2","3\r\n4","5\r6"\r\n', options: rowsMode, rows: [['1\n2', '3\r\n4', '5\r6']] },
  { name: 'a quote inside an unquoted field is a character', bytes: 'a"b,5" x\n', options: rowsMode, rows: [['a"b', '5" x']] },
  { name: 'a short row in header mode leaves columns unset', bytes: 'a,b\n"x\ny"\n', options: csv, rows: [named({ a: 'x\ny' })] },
  { name: 'a tab separator', bytes: '"a\tb"\tc\n', options: { ...rowsMode, seperator: '\t' }, rows: [['a\tb', 'c']] },
  { name: 'a multi-byte separator', bytes: '"a\u20acb"\u20acc\n', options: { ...rowsMode, seperator: '\u20ac' }, rows: [['a\u20acb', 'c']] },
  { name: "another quote character, ' ", bytes: "'a,b','it''s',\"c\"\n", options: { header: false, quote: "'" }, rows: [['a,b', "it's", '"c"']] },
  { name: 'non-ASCII text inside quotes', bytes: '"Zürich, 🇨🇭",x\n', options: rowsMode, rows: [['Zürich, 🇨🇭', 'x']] },
]);

const generic = (message) => ({ code: 'GenericFailure', message });
const badQuote = { code: 'InvalidArg', message: 'quote should be one ASCII character other than NUL, CR, LF and the separator' };

runCases('what quoting refuses', [
  { name: 'a closing quote followed by a space', bytes: 'a,b\n"x" ,y\n', options: csv, error: generic('unexpected text after a closing quote at line 2, byte offset 7') },
  { name: 'an unterminated quote at the end of the file', bytes: 'a,b\n1,2\n"x,\n\n', options: rowsMode, error: generic('quoted field opened at line 3 is not closed at the end of the file') },
  { name: 'a line that is not UTF-8 inside quotes', bytes: Buffer.from('"a\n\xff"\n', 'latin1'), options: rowsMode, error: generic('stream did not contain valid UTF-8') },
  { name: 'a quote that is not a string', bytes: 'a\n', options: { quote: 34 }, error: { code: 'InvalidArg', message: 'expect String, got: Number' } },
  { name: 'a quote that is undefined', bytes: 'a\n', options: { quote: undefined }, error: { code: 'InvalidArg', message: 'expect String, got: Undefined' } },
  { name: 'an empty quote', bytes: 'a\n', options: { quote: '' }, error: badQuote },
  { name: 'two characters', bytes: 'a\n', options: { quote: '""' }, error: badQuote },
  { name: 'a non-ASCII quote', bytes: 'a\n', options: { quote: '\u201c' }, error: badQuote },
  { name: 'a line feed', bytes: 'a\n', options: { quote: '\n' }, error: badQuote },
  { name: 'the separator', bytes: 'a\n', options: { seperator: ';', quote: ';' }, error: badQuote },
]);

test('after a quoting error the add-on parses the next file', () => {
  const broken = writeFixture('"a\n');
  const good = writeFixture('"a\n",b\n');
  for (let i = 0; i < 3; i++) {
    assertCallError(() => parse(broken, rowsMode), generic('quoted field opened at line 1 is not closed at the end of the file'));
    assert.deepStrictEqual(parse(good, rowsMode), [['a\n', 'b']]);
  }
});

test('the quote is read after "seperator", "header" and "objects"', () => {
  const seen = [];
  const options = new Proxy({ seperator: ';', header: false, quote: "'" }, {
    has(target, key) {
      seen.push(key);
      return key in target;
    },
  });
  assert.deepStrictEqual(parse(writeFixture("'a;b';c\n"), options), [['a;b', 'c']]);
  assert.deepStrictEqual(seen, ['seperator', 'header', 'objects', 'quote']);
});

// Each way of reading as it hands the rows out, and the error that ends them.
async function readEach(file, options) {
  const ways = {};
  const take = async (name, read) => {
    const got = [];
    try {
      await read((row) => got.push(Object.entries(row)));
      ways[name] = { rows: got, error: null };
    } catch (error) {
      ways[name] = { rows: got, error: `${error.code}: ${error.message}` };
    }
  };
  await take('parse', (push) => parse(file, options).forEach(push));
  for (const batchSize of [1, 2, 1024]) {
    await take(`rows, batch ${batchSize}`, (push) => {
      for (const row of rows(file, { ...options, batchSize })) push(row);
    });
    await take(`async rows, batch ${batchSize}`, async (push) => {
      for await (const row of rows(file, { ...options, batchSize })) push(row);
    });
    await take(`stream, batch ${batchSize}`, async (push) => {
      for await (const row of createRowStream(file, { ...options, batchSize })) push(row);
    });
  }
  return ways;
}

test('the row source and its stream read quoted records as parse does', async () => {
  const files = [
    ['records over several lines', 'a,b\n"1\n2","x,y"\n"3"\r\n4,"5\r\n6"\n'],
    ['a quoted header', '"h,1","h""2"\nx,y\n'],
    ['a record across a block', `a,b\n${'x,y\n'.repeat(2040)}"${'z'.repeat(30)}\n${'w'.repeat(30)}",v\n`],
    ['text after a quote in the third record', 'a,b\n1,2\n"3"x,4\n5,6\n'],
    ['an unclosed quote after two rows', 'a,b\n1,2\n3,4\n"5,6\n'],
  ];
  for (const [name, bytes] of files) {
    const file = writeFixture(bytes);
    for (const options of [csv, rowsMode, { ...csv, objects: true }]) {
      const ways = await readEach(file, options);
      const whole = ways.parse;
      for (const [way, outcome] of Object.entries(ways)) {
        assert.strictEqual(outcome.error, whole.error, `${name} ${JSON.stringify(options)}: ${way}`);
        // A failed parse returns no rows; the others hand out those before the fault.
        if (!whole.error) assert.deepStrictEqual(outcome.rows, whole.rows, `${name} ${JSON.stringify(options)}: ${way}`);
        else if (way !== 'parse') assert.deepStrictEqual(outcome.rows, ways['rows, batch 1'].rows, `${name}: ${way}`);
      }
      if (name.startsWith('text after')) assert.strictEqual(ways['rows, batch 1'].rows.length, options.header === false ? 2 : 1);
    }
  }
});

test('CLI: --csv and --quote', async (t) => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-quote-'));
  t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
  const file = (text) => {
    const name = path.join(scratch, `f${fs.readdirSync(scratch).length}.csv`);
    fs.writeFileSync(name, text);
    return name;
  };
  const cliRun = (...args) => run(args, { script: wrapper(scratch) ?? cli });
  const cases = [
    { args: ['--csv', file(exportRow)], status: 0, stdout: '[\n  {"Id":"1002","Customer":"Smith, John","Email":"john@example.com","Amount":"45.50","Date":"2024-03-01"}\n]\n' },
    { args: ['--quote', "'", '--no-header', '--seperator', ';', file("'a;\nb';c\n")], status: 0, stdout: '[\n  ["a;\\nb","c"]\n]\n' },
    { args: ['--quote=|', '--no-header', file('|a,b|,c\n')], status: 0, stdout: '[\n  ["a,b","c"]\n]\n' },
    { args: ['--csv', file('a\n"b\n')], status: 1, stderr: /: GenericFailure: quoted field opened at line 2 is not closed at the end of the file\n$/ },
    { args: ['--quote', 'ab', file('a\n')], status: 2, stderr: /--quote must be one ASCII character other than NUL, CR and LF, not "ab"/ },
    { args: ['--quote', ',', file('a\n')], status: 2, stderr: /--quote must differ from the separator ","/ },
    { args: ['--csv=1', file('a\n')], status: 2, stderr: /--csv takes no value/ },
    { args: ['--quote'], status: 2, stderr: /--quote needs a value/ },
  ];
  for (const c of cases) {
    await t.test(c.args.join(' '), () => {
      const result = cliRun(...c.args);
      assert.strictEqual(result.status, c.status, result.stderr);
      if (c.stdout !== undefined) assert.strictEqual(result.stdout, c.stdout);
      if (c.stderr !== undefined) assert.match(result.stderr, c.stderr);
    });
  }
});
