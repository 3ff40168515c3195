'use strict';
// One measurement in a fresh process: node child.js IMPL FILE header|rows.
// native-dsv-quoted is native-dsv with quote: '"'.
// Prints { ms, maxRssKb, rows, fingerprint } as JSON on stdout.
const fs = require('node:fs');
const { performance } = require('node:perf_hooks');

const [impl, file, mode] = process.argv.slice(2);
const header = mode === 'header';

// Reads the file as every JS peer must; the final line feed ends the last
// line rather than starting an empty one.
function readText() {
  const text = fs.readFileSync(file, 'utf8');
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

function naive() {
  const lines = readText().split('\n');
  if (!header) return lines.map((line) => line.split(','));
  const names = lines[0].split(',');
  const rows = new Array(lines.length - 1);
  for (let n = 1; n < lines.length; ++n) {
    const fields = lines[n].split(',');
    const row = {};
    const count = Math.min(fields.length, names.length);
    for (let c = 0; c < count; ++c) row[names[c]] = fields[c];
    rows[n - 1] = row;
  }
  return rows;
}

// The add-on's time to load, from the file to a parse that can be called.
function loadTimed(load) {
  const start = performance.now();
  const parse = load();
  return { parse, loadMs: performance.now() - start };
}

const IMPLS = {
  async 'native-dsv'() {
    const { parse, loadMs } = loadTimed(() => require(process.env.NATIVE_DSV_BINARY).parse);
    const start = performance.now();
    const rows = parse(file, { header });
    return { rows, ms: performance.now() - start, loadMs };
  },
  async 'native-dsv-wasm'() {
    const { parse, loadMs } = loadTimed(() =>
      require('../load-wasm.js').loadWasm(process.env.BENCH_WASM_BINARY).binding.parse);
    const start = performance.now();
    const rows = parse(file, { header });
    return { rows, ms: performance.now() - start, loadMs };
  },
  async 'native-dsv-quoted'() {
    const { parse } = require(process.env.NATIVE_DSV_BINARY);
    const start = performance.now();
    const rows = parse(file, { header, quote: '"' });
    return { rows, ms: performance.now() - start };
  },
  async 'host-calls'() {
    const { replay } = require(process.env.BENCH_REPLAY_BINARY);
    const { rows, ns } = replay(file, header);
    return { rows, ms: ns / 1e6 };
  },
  async udsv() {
    const { inferSchema, initParser } = require('udsv');
    const start = performance.now();
    const text = readText();
    const options = { col: ',', row: '\n', encl: '' };
    if (!header) options.header = () => [];
    const parser = initParser(inferSchema(text, options));
    const rows = header ? parser.stringObjs(text) : parser.stringArrs(text);
    return { rows, ms: performance.now() - start };
  },
  async 'd3-dsv'() {
    const { dsvFormat } = await import('d3-dsv');
    const start = performance.now();
    const format = dsvFormat(',');
    const text = readText();
    const rows = header ? format.parse(text) : format.parseRows(text);
    return { rows, ms: performance.now() - start };
  },
  async papaparse() {
    const Papa = require('papaparse');
    const start = performance.now();
    const text = readText();
    const rows = Papa.parse(text, { delimiter: ',', newline: '\n', header, dynamicTyping: false }).data;
    return { rows, ms: performance.now() - start };
  },
  async 'csv-parse'() {
    const { parse } = require('csv-parse/sync');
    const start = performance.now();
    const text = readText();
    const rows = parse(text, {
      delimiter: ',', record_delimiter: '\n', quote: null, columns: header, relax_column_count: true,
    });
    return { rows, ms: performance.now() - start };
  },
  async naive() {
    const start = performance.now();
    const rows = naive();
    return { rows, ms: performance.now() - start };
  },
};

// Enough of the result to tell that every parser gave the same rows; a
// digest, since rows under long header names would not fit the pipe's buffer.
function fingerprint(rows) {
  const show = (row) => (Array.isArray(row) && !header ? row.join('|') : Object.keys(row).map((k) => `${k}=${row[k]}`).join('|'));
  const text = `${show(rows[0])}:${show(rows[rows.length - 1])}`;
  return `${rows.length}:${require('node:crypto').createHash('sha256').update(text).digest('hex').slice(0, 16)}`;
}

IMPLS[impl]().then(({ rows, ms, loadMs }) => {
  const maxRssKb = process.resourceUsage().maxRSS;
  process.stdout.write(JSON.stringify({ ms, loadMs, maxRssKb, rows: rows.length, fingerprint: fingerprint(rows) }) + '\n');
});
