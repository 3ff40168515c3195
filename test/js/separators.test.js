'use strict';
// Splitting on every kind of separator character, in both modes.
const { runCases } = require('./helpers/cases');
const { named } = require('./helpers/expect');

// Each entry: the separator, the file, the rows without and with a header.
const table = [
  {
    name: 'U+00E9 (two bytes)',
    seperator: '\u00e9',
    bytes: 'h\u00e9i\u00e9j\nx\u00e9\u00e9\u00c9\n',
    raw: [['h', 'i', 'j'], ['x', '', '\u00c9']],
    header: [named({ h: 'x', i: '', j: '\u00c9' })],
  },
  {
    name: 'U+20AC (three bytes) does not split U+00AC, which shares its last byte',
    seperator: '\u20ac',
    bytes: 'h\u20aci\nx\u20acy\nx\u00acy\n',
    raw: [['h', 'i'], ['x', 'y'], ['x\u00acy']],
    header: [named({ h: 'x', i: 'y' }), named({ h: 'x\u00acy' })],
  },
  {
    name: 'U+1F600 (four bytes) does not split U+1F601 or U+8000',
    seperator: '\u{1F600}',
    bytes: 'h\u{1F600}i\n\u{1F600}\na\u{1F601}b\u8000c\u{1F600}\n',
    raw: [['h', 'i'], ['', ''], ['a\u{1F601}b\u8000c', '']],
    header: [named({ h: '', i: '' }), named({ h: 'a\u{1F601}b\u8000c', i: '' })],
  },
  {
    name: '";" against a line of commas',
    seperator: ';',
    bytes: 'h;i\na,b,c\n,;,\n',
    raw: [['h', 'i'], ['a,b,c'], [',', ',']],
    header: [named({ h: 'a,b,c' }), named({ h: ',', i: ',' })],
  },
  {
    name: 'a space: runs give empty fields',
    seperator: ' ',
    bytes: 'h i\n a  b \n',
    raw: [['h', 'i'], ['', 'a', '', 'b', '']],
    header: [named({ h: '', i: 'a' })],
  },
  {
    name: 'a tab: runs give empty fields',
    seperator: '\t',
    bytes: 'h\ti\na\t\tb\n\t\n',
    raw: [['h', 'i'], ['a', '', 'b'], ['', '']],
    header: [named({ h: 'a', i: '' }), named({ h: '', i: '' })],
  },
  {
    name: 'CR splits at an inner CR, not at the removed line ending',
    seperator: '\r',
    bytes: 'h\ri\r\na\rb\nx\r\r\ny\r',
    raw: [['h', 'i'], ['a', 'b'], ['x', ''], ['y', '']],
    header: [named({ h: 'a', i: 'b' }), named({ h: 'x', i: '' }), named({ h: 'y', i: '' })],
  },
  {
    name: 'LF: every line is one field',
    seperator: '\n',
    bytes: 'h,i\na;b\n\n',
    raw: [['h,i'], ['a;b'], ['']],
    header: [named({ 'h,i': 'a;b' }), named({ 'h,i': '' })],
  },
  {
    name: 'U+FEFF: header names are split first, then trimmed',
    seperator: '\ufeff',
    bytes: '\ufeffh\ufeffi\n1\ufeff2\ufeff3\n',
    raw: [['', 'h', 'i'], ['1', '2', '3']],
    header: [named({ '': '1', h: '2', i: '3' })],
  },
];

runCases(
  'separators',
  table.flatMap(({ name, seperator, bytes, raw, header }) => [
    { name: `${name}, no-header mode`, bytes, options: { seperator, header: false }, rows: raw },
    { name: `${name}, header mode`, bytes, options: { seperator }, rows: header },
  ]),
);
