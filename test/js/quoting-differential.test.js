'use strict';
// Quoted mode against d3-dsv's csvParseRows on seeded random files. On files
// written the way RFC 4180 writes them the two must agree everywhere; on
// random strings of the characters that matter they may differ only where
// d3-dsv defines what this add-on refuses (text after a closing quote, a
// quote never closed). A lone CR outside quotes, which d3-dsv takes for a
// line end and this add-on for a character, is left out of those strings;
// inside quotes the written files have it.
const assert = require('node:assert');
const { test } = require('node:test');
const { parse } = require('./helpers/addon');
const { writeFixture } = require('./helpers/files');

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = (next, items) => items[Math.floor(next() * items.length)];
const text = (next, alphabet, max) => Array.from({ length: Math.floor(next() * (max + 1)) }, () => pick(next, alphabet)).join('');

// A field as a CSV writer writes it: quoted when it holds a quote, a
// separator or a line end, and sometimes when it need not be.
function writtenField(next) {
  const value = text(next, ['a', 'é', ' ', ',', '"', '\n', '\r', '\r\n', '€'], 6);
  const mustQuote = /[",\r\n]/.test(value);
  return mustQuote || next() < 0.2 ? `"${value.replace(/"/g, '""')}"` : value;
}

function writtenFile(next) {
  const records = Array.from({ length: 1 + Math.floor(next() * 5) }, () =>
    Array.from({ length: 1 + Math.floor(next() * 4) }, () => writtenField(next)).join(','));
  const end = pick(next, ['\n', '\r\n']);
  return records.join(end) + (next() < 0.5 ? end : '');
}

// d3-dsv is an ES module only, which Node.js 18 cannot require.
let csvParseRows = null;
const loadD3 = async () => {
  csvParseRows ??= (await import('d3-dsv')).csvParseRows;
};

function agrees(content) {
  let ours;
  try {
    ours = parse(writeFixture(content), { header: false, quote: '"' });
  } catch (error) {
    return { refused: error.message };
  }
  const theirs = csvParseRows(content);
  return { same: JSON.stringify(ours) === JSON.stringify(theirs), ours, theirs };
}

test('files written as RFC 4180 writes them: both read the same rows', async () => {
  await loadD3();
  const next = random(4180);
  for (let n = 0; n < 2000; n++) {
    const content = writtenFile(next);
    const outcome = agrees(content);
    assert.ok(outcome.same, `${JSON.stringify(content)}: ${JSON.stringify(outcome)}`);
  }
});

test('random strings: every disagreement is one of the explained kinds', async (t) => {
  await loadD3();
  const next = random(2024);
  const tally = { cases: 0, same: 0, refusedTextAfterQuote: 0, refusedUnclosed: 0 };
  for (let n = 0; n < 4000; n++) {
    const content = text(next, ['a', ',', '"', '\n', '\r\n', 'é'], 12);
    tally.cases++;
    const outcome = agrees(content);
    if (outcome.same) tally.same++;
    else if (outcome.refused?.startsWith('unexpected text after a closing quote')) tally.refusedTextAfterQuote++;
    else if (outcome.refused?.startsWith('quoted field opened at line')) tally.refusedUnclosed++;
    else assert.fail(`an unexplained disagreement on ${JSON.stringify(content)}: ${JSON.stringify(outcome)}`);
  }
  t.diagnostic(JSON.stringify(tally));
  // Each kind is met, so the generator still reaches them.
  for (const count of Object.values(tally)) assert.ok(count > 0, JSON.stringify(tally));
});
