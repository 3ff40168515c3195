'use strict';
// The options argument: which keys are read, in what order, and what is refused.
const assert = require('node:assert');
const { test } = require('node:test');
const { parse } = require('./helpers/addon');
const { writeFixture } = require('./helpers/files');
const { named, assertCallError } = require('./helpers/expect');
const { runCases } = require('./helpers/cases');

// Shows both the separator chosen and the header mode in the rows.
const sample = 'a,b;c\u00e9d\n1,2;3\u00e94\n';
const asComma = [named({ a: '1', 'b;c\u00e9d': '2;3\u00e94' })];
const asSemicolon = [named({ 'a,b': '1,2', 'c\u00e9d': '3\u00e94' })];
const asEAcute = [named({ 'a,b;c': '1,2;3', d: '4' })];
const rawComma = [['a', 'b;c\u00e9d'], ['1', '2;3\u00e94']];
const invalid = (message) => ({ code: 'InvalidArg', message });
const singleChar = { code: 'GenericFailure', message: 'Seperator should be a single char.' };

runCases('the second argument must be an object', [
  { name: 'one argument gives the defaults', bytes: sample, rows: asComma },
  { name: 'an empty object', bytes: sample, options: {}, rows: asComma },
  { name: 'an empty array', bytes: sample, options: [], rows: asComma },
  { name: 'an array carrying the keys', bytes: sample, options: Object.assign([], { seperator: ';' }), rows: asSemicolon },
  { name: 'a Map is an object too, its entries are not keys', bytes: sample, options: new Map([['seperator', ';']]), rows: asComma },
]);

// runCases treats a missing `options` as a one-argument call, so the explicit
// non-object second arguments are tried here.
test('non-object second arguments', async (t) => {
  const file = writeFixture(sample);
  const cases = [
    [undefined, 'Undefined'],
    [null, 'Null'],
    ['{}', 'String'],
    [1, 'Number'],
    [() => ({}), 'Function'],
    [1n, 'Unknown'],
    [true, 'Boolean'],
    [Symbol('o'), 'Symbol'],
  ];
  for (const [value, kind] of cases) {
    await t.test(kind, () => assertCallError(() => parse(file, value), invalid(`expect Object, got: ${kind}`)));
  }
});

runCases('"seperator"', [
  { name: 'one semicolon', bytes: sample, options: { seperator: ';' }, rows: asSemicolon },
  { name: 'semicolon and space: the rest is ignored', bytes: sample, options: { seperator: '; ' }, rows: asSemicolon },
  { name: 'semicolon and NUL', bytes: sample, options: { seperator: ';\0' }, rows: asSemicolon },
  { name: 'a two-byte character', bytes: sample, options: { seperator: '\u00e9' }, rows: asEAcute },
  { name: 'a two-byte character then more', bytes: sample, options: { seperator: '\u00e9;,' }, rows: asEAcute },
  { name: 'the key "separator" is ignored', bytes: sample, options: { separator: ';' }, rows: asComma },
  { name: 'inherited through the prototype', bytes: sample, options: Object.create({ seperator: ';' }), rows: asSemicolon },
  { name: 'empty', bytes: sample, options: { seperator: '' }, error: singleChar },
  { name: 'beginning with NUL', bytes: sample, options: { seperator: '\0x' }, error: singleChar },
  { name: 'a number', bytes: sample, options: { seperator: 59 }, error: invalid('expect String, got: Number') },
  { name: 'present and undefined', bytes: sample, options: { seperator: undefined }, error: invalid('expect String, got: Undefined') },
  { name: 'null', bytes: sample, options: { seperator: null }, error: invalid('expect String, got: Null') },
  { name: 'a String object', bytes: sample, options: { seperator: new String(';') }, error: invalid('expect String, got: Object') },
  { name: 'a symbol', bytes: sample, options: { seperator: Symbol(';') }, error: invalid('expect String, got: Symbol') },
]);

test('three-byte and four-byte separators are taken whole', () => {
  const file = writeFixture('a\u20acb\u{1F600}c\nx\u20acy\u{1F600}z\n');
  assert.deepStrictEqual(parse(file, { seperator: '\u20ac' }), [named({ a: 'x', 'b\u{1F600}c': 'y\u{1F600}z' })]);
  assert.deepStrictEqual(parse(file, { seperator: '\u{1F600}' }), [named({ 'a\u20acb': 'x\u20acy', c: 'z' })]);
});

test('a refused separator leaves the add-on usable', () => {
  const file = writeFixture(sample);
  for (const seperator of ['', '\0x']) {
    assertCallError(() => parse(file, { seperator }), singleChar);
    assert.deepStrictEqual(parse(file, { seperator: ';' }), asSemicolon);
  }
});

runCases('"header"', [
  { name: 'false', bytes: sample, options: { header: false }, rows: rawComma },
  { name: 'true', bytes: sample, options: { header: true }, rows: asComma },
  { name: 'inherited false', bytes: sample, options: Object.create({ header: false }), rows: rawComma },
  { name: 'with a separator', bytes: sample, options: { seperator: ';', header: false }, rows: [['a,b', 'c\u00e9d'], ['1,2', '3\u00e94']] },
  { name: 'the string "false"', bytes: sample, options: { header: 'false' }, error: invalid('expect Boolean, got: String') },
  { name: '0', bytes: sample, options: { header: 0 }, error: invalid('expect Boolean, got: Number') },
  { name: 'null', bytes: sample, options: { header: null }, error: invalid('expect Boolean, got: Null') },
  { name: 'present and undefined', bytes: sample, options: { header: undefined }, error: invalid('expect Boolean, got: Undefined') },
  { name: 'a Boolean object', bytes: sample, options: { header: new Boolean(false) }, error: invalid('expect Boolean, got: Object') },
  {
    name: 'a bad separator is reported, not a bad header',
    bytes: sample,
    options: { seperator: 1, header: 'x' },
    error: invalid('expect String, got: Number'),
  },
  {
    name: 'a bad header after a good separator',
    bytes: sample,
    options: { seperator: ';', header: 'x' },
    error: invalid('expect Boolean, got: String'),
  },
]);

// A throwing getter or trap leaves its exception pending in the host, so
// that exception itself reaches the caller, and no later key is read.
test('options whose property access throws', async (t) => {
  const file = writeFixture(sample);
  const thrown = new Error('from the options');
  const refused = (error) => {
    assert.strictEqual(error, thrown);
    return true;
  };

  await t.test('a "seperator" getter', () => {
    let headerRead = false;
    const options = {
      get seperator() {
        throw thrown;
      },
      get header() {
        headerRead = true;
        return true;
      },
    };
    assert.throws(() => parse(file, options), refused);
    assert.strictEqual(headerRead, false, 'the "header" getter must not run');
  });

  await t.test('a "header" getter', () => {
    let separatorReads = 0;
    const options = {
      get seperator() {
        separatorReads++;
        return ';';
      },
      get header() {
        throw thrown;
      },
    };
    assert.throws(() => parse(file, options), refused);
    assert.strictEqual(separatorReads, 1);
  });

  await t.test('a Proxy whose has trap throws', () => {
    const seen = [];
    const options = new Proxy({}, {
      has(_, key) {
        seen.push(key);
        throw thrown;
      },
    });
    assert.throws(() => parse(file, options), refused);
    assert.deepStrictEqual(seen, ['seperator']);
  });

  await t.test('a Proxy sees the keys looked up with in, then read', () => {
    const seen = [];
    const options = new Proxy({ seperator: ';' }, {
      has(target, key) {
        seen.push(`has ${String(key)}`);
        return key in target;
      },
      get(target, key) {
        seen.push(`get ${String(key)}`);
        return target[key];
      },
    });
    assert.deepStrictEqual(parse(file, options), asSemicolon);
    assert.deepStrictEqual(seen, ['has seperator', 'get seperator', 'has header', 'has objects', 'has quote']);
  });

  await t.test('the add-on stays usable', () => assert.deepStrictEqual(parse(file), asComma));
});
