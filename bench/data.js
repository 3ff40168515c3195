'use strict';
// Deterministic benchmark files: the same bytes on every machine and run,
// written once into bench/data/ (git-ignored) and reused.
const fs = require('node:fs');
const path = require('node:path');

const dataDir = path.join(__dirname, 'data');

// xorshift32: small, fast and the same everywhere.
function makeRandom(seed) {
  let state = seed >>> 0 || 1;
  return (limit) => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state % limit;
  };
}

const WORDS = ['alpha', 'bravo', 'delta', 'echo', 'kilo', 'lima', 'oscar', 'tango', 'zulu', 'x'];
const WORDS_NON_ASCII = ['café', 'straße', 'naïve', '東京', 'øre', 'señor', 'Ελλάς', 'x', 'ok', '😀'];
const CITIES = ['Oslo', 'Lyon', 'Porto', 'Graz', 'Turku', 'Cork', 'Brno', 'Split'];
const CITIES_NON_ASCII = ['Århus', 'Köln', 'Łódź', 'Zürich', 'Málaga', 'Москва', 'Kraków', 'Nîmes'];

// Ten short columns of mixed kinds: ids, words, numbers, dates, flags, empties.
function mixedRow(random, n, nonAscii) {
  const words = nonAscii ? WORDS_NON_ASCII : WORDS;
  const cities = nonAscii ? CITIES_NON_ASCII : CITIES;
  const month = String(1 + random(12)).padStart(2, '0');
  const day = String(1 + random(28)).padStart(2, '0');
  return [
    String(n),
    words[random(words.length)],
    cities[random(cities.length)],
    (random(1000000) / 100).toFixed(2),
    `20${10 + random(15)}-${month}-${day}`,
    random(2) ? 'true' : 'false',
    random(4) === 0 ? '' : String(random(100)),
    words[random(words.length)] + random(10),
    String.fromCharCode(65 + random(26), 65 + random(26)),
    String(random(100000)),
  ].join(',');
}

// The mixed rows as a spreadsheet would write them with a fifth of the
// fields quoted: of those, half hold a separator, a doubled quote or a line break.
function quotedRow(random, n) {
  const extras = [', Inc.', ' ""the"" ', '\nsecond line', '', '', ''];
  return mixedRow(random, n, false).split(',').map((field) => {
    if (random(5) !== 0) return field;
    return `"${field}${extras[random(extras.length)]}"`;
  }).join(',');
}

function narrowRow(random, n) {
  return `${n},${WORDS[random(WORDS.length)]},${random(1000)}`;
}

function wideRow(random, n) {
  const fields = [String(n)];
  for (let c = 1; c < 100; ++c) fields.push(random(3) === 0 ? WORDS[random(WORDS.length)] : String(random(1000)));
  return fields.join(',');
}

function headerLine(columns, nameLength) {
  const name = (c) => (nameLength ? `col${c}`.padEnd(nameLength, 'x') : `col${c}`);
  return Array.from({ length: columns }, (_, c) => name(c)).join(',');
}

const SHAPES = {
  mixed: { columns: 10, row: (random, n) => mixedRow(random, n, false) },
  nonascii: { columns: 10, row: (random, n) => mixedRow(random, n, true) },
  quoted: { columns: 10, row: quotedRow },
  narrow: { columns: 3, row: narrowRow },
  wide: { columns: 100, row: wideRow },
  // The wide rows under header names of exactly 10 and 10,000 characters.
  names10: { columns: 100, row: wideRow, nameLength: 10 },
  names10000: { columns: 100, row: wideRow, nameLength: 10000 },
};

// Writes the file (into bench/data/ unless `dir` says otherwise) unless it is
// already there; a partial file never has the final name.
function ensureFile(shape, rows, dir = dataDir) {
  const file = path.join(dir, `${shape}-${rows}.csv`);
  if (fs.existsSync(file)) return file;
  fs.mkdirSync(dir, { recursive: true });
  const partial = `${file}.partial`;
  const descriptor = fs.openSync(partial, 'w');
  const random = makeRandom(0x2545f491 + rows);
  const { columns, row, nameLength } = SHAPES[shape];
  let chunk = headerLine(columns, nameLength) + '\n';
  for (let n = 1; n <= rows; ++n) {
    chunk += row(random, n) + '\n';
    if (chunk.length > 1 << 20) {
      fs.writeSync(descriptor, chunk);
      chunk = '';
    }
  }
  fs.writeSync(descriptor, chunk);
  fs.closeSync(descriptor);
  fs.renameSync(partial, file);
  return file;
}

module.exports = { ensureFile, SHAPES };
