'use strict';
// Files that every way of reading must agree on: small fixtures with the
// cases that matter, and a seeded set of fuzzed files.
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('./binary');

const FIXTURES = [
  ['cities', fs.readFileSync(path.join(root, 'examples', 'cities.csv'))],
  ['cities;', fs.readFileSync(path.join(root, 'examples', 'cities-semicolon.csv'))],
  ['empty', ''],
  ['header only', 'a,b\n'],
  ['no final line feed', 'a,b\n1,2\n3'],
  ['CRLF and empty lines', 'a;b\r\n\r\n1;2\r\n;\r\n'],
  ['short and long rows, equal names', 'a,b,a\n1\n1,2,3,4\n\n5,6\n'],
  ['a BOM', '\ufeffa,b\n1,2\n'],
  ['bad UTF-8 late', Buffer.concat([Buffer.from(`a,b\n${'1,2\n'.repeat(20)}`), Buffer.from([0xc3, 0x28, 0x0a]), Buffer.from('3,4\n')])],
  ['bad UTF-8 in the header', Buffer.from([0x61, 0xff, 0x0a, 0x31, 0x0a])],
  ['a NUL in a used header name', 'a,b\0c\n1\n2\n3,4\n5\n'],
  ['a NUL in an unused header name', 'a,b\0c\n1\n2\n'],
  ['a line longer than a block', `h,i\n${'x'.repeat(20000)},y\n${'z,'.repeat(5000)}\n`],
];

// Lines of a few fields from a small alphabet with the characters that
// matter: separators, line ends, a BOM, multi-byte text, a NUL and bytes
// that are not UTF-8. The same seed gives the same files on every run.
function fuzzedFiles(count, seed) {
  let state = seed;
  const next = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const pieces = ['a', 'b', ',', ',', ';', '\n', '\n', '\r\n', '\r', '\ufeff', 'é', '😀', '"', '\0', ' ', '0', 'length', '__proto__'];
  const files = [];
  for (let f = 0; f < count; f++) {
    const parts = [];
    const length = next(60);
    for (let i = 0; i < length; i++) {
      if (next(300) === 0) parts.push(Buffer.from([0x80 + next(0x80)]));
      else parts.push(Buffer.from(pieces[next(pieces.length)]));
    }
    files.push([`fuzzed ${f}`, Buffer.concat(parts)]);
  }
  return files;
}

// A row's kind and every own property, so that header rows (arrays with
// named properties) and object rows compare exactly.
const shape = (row) => [Array.isArray(row), Object.getPrototypeOf(row) === Object.prototype, Object.entries(row)];

// What a way of reading gave: the rows (shaped) and the error, if any.
function outcomeOf(read) {
  const seen = [];
  try {
    read((row) => seen.push(shape(row)));
    return { rows: seen, error: null };
  } catch (error) {
    return { rows: seen, error: { code: error.code, message: error.message } };
  }
}

module.exports = { FIXTURES, fuzzedFiles, outcomeOf, shape };
