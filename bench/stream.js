#!/usr/bin/env node
'use strict';
// node bench/stream.js: the rows of one file read every way, each in a fresh
// process that takes each row and drops it: parse (all rows at once), the
// sync iterable, the async iterable, the Readable through pipeline to a sink,
// object rows by parse and by the sync iterable, and csv-parse's stream over
// fs.createReadStream; the time, the peak RSS, and for the async faces the
// gaps of a 1 ms setInterval (the longest and the 99th percentile). Then the
// CLI: the time to the first row of `--ndjson FILE | head -1`, and its time
// and peak RSS with its output to a file.
//   BENCH_STREAM_ROWS=2780000   rows of the mixed x 10 file (2.78M: 200 MB);
//                               npm run bench uses 1M (about 70 MB)
//   BENCH_ROUNDS=3              measurements per case (medians are shown)
//   BENCH_STREAM_SIZES=330000,3330000,33300000   also the peak RSS of the sync and
//                               async iterables over files of these rows (20 MB to 2 GB)
const { spawn, spawnSync } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ensureFile } = require('./data');

const WAYS = ['parse', 'sync', 'async', 'stream', 'parse objects', 'sync objects', 'csv-parse stream'];

function faces() {
  const binding = require(process.env.NATIVE_DSV_BINARY ?? path.join(__dirname, '..', 'index.js'));
  if (binding.rows) return binding;
  return { parse: binding.parse, ...require('../row-source.js').rowSourceFaces(binding.openRows) };
}

// The gaps between the ticks of a 1 ms interval while `work` runs.
async function withTicks(work) {
  const gaps = [];
  let last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    gaps.push(now - last);
    last = now;
  }, 1);
  await work();
  clearInterval(timer);
  gaps.push(performance.now() - last);
  gaps.sort((a, b) => a - b);
  return { maxGapMs: gaps.at(-1), p99GapMs: gaps[Math.floor(gaps.length * 0.99)] };
}

async function child(way, file) {
  const { parse, rows, createRowStream } = faces();
  let count = 0;
  const take = (row) => {
    if (row !== undefined) count++;
  };
  const start = performance.now();
  let ticks = null;
  if (way === 'parse') parse(file).forEach(take);
  else if (way === 'parse objects') parse(file, { objects: true }).forEach(take);
  else if (way === 'sync') for (const row of rows(file)) take(row);
  else if (way === 'sync objects') for (const row of rows(file, { objects: true })) take(row);
  else if (way === 'async') {
    ticks = await withTicks(async () => {
      for await (const row of rows(file)) take(row);
    });
  } else if (way === 'stream') {
    const { pipeline } = require('node:stream/promises');
    const { Writable } = require('node:stream');
    const sink = new Writable({
      objectMode: true,
      write(row, _, done) {
        take(row);
        done();
      },
    });
    ticks = await withTicks(() => pipeline(createRowStream(file), sink));
  } else if (way === 'csv-parse stream') {
    const { parse: csvParse } = require('csv-parse');
    ticks = await withTicks(async () => {
      const parser = fs.createReadStream(file).pipe(csvParse({ delimiter: ',', record_delimiter: '\n', quote: null, columns: true, relax_column_count: true }));
      for await (const row of parser) take(row);
    });
  }
  const ms = performance.now() - start;
  process.stdout.write(JSON.stringify({ ms, maxRssKb: process.resourceUsage().maxRSS, count, ...ticks }));
}

function measure(way, file) {
  const result = spawnSync(process.execPath, ['--max-old-space-size=16384', __filename, '--child', way, file], { encoding: 'utf8', maxBuffer: 1 << 20 });
  if (result.status !== 0) throw new Error(`${way}: ${result.stderr.slice(0, 500)}`);
  return JSON.parse(result.stdout);
}

// The CLI in this process, as its bin would run it, reporting its peak RSS
// on descriptor 3 when it exits.
function cliChild(args) {
  process.on('exit', () => fs.writeSync(3, JSON.stringify({ maxRssKb: process.resourceUsage().maxRSS })));
  process.argv = [process.argv[0], path.join(__dirname, '..', 'bin', 'native-dsv.js'), ...args];
  require('../bin/native-dsv.js');
}

// `--ndjson FILE | head -1`: from the start to the first line, and to the exit.
async function firstRow(file) {
  const start = performance.now();
  const child = spawn('/bin/sh', ['-c', '"$@" | head -1', 'sh', process.execPath, path.join(__dirname, '..', 'bin', 'native-dsv.js'), '--ndjson', file], { stdio: ['ignore', 'pipe', 'inherit'] });
  let firstMs = null;
  child.stdout.on('data', () => (firstMs ??= performance.now() - start));
  await once(child, 'close');
  return { firstMs, exitMs: performance.now() - start };
}

async function toFile(file) {
  const out = path.join(os.tmpdir(), `native-dsv-bench-${process.pid}.json`);
  const descriptor = fs.openSync(out, 'w');
  const start = performance.now();
  const child = spawn(process.execPath, [__filename, '--cli-child', file], { stdio: ['ignore', descriptor, 'inherit', 'pipe'] });
  fs.closeSync(descriptor);
  let report = '';
  child.stdio[3].on('data', (data) => (report += data));
  const [status] = await once(child, 'close');
  const bytes = fs.statSync(out).size;
  fs.rmSync(out);
  if (status !== 0) throw new Error(`CLI to a file: status ${status}`);
  return { ms: performance.now() - start, maxRssKb: JSON.parse(report).maxRssKb, bytes };
}

function median(values) {
  const sorted = values.filter((v) => v != null).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const fmt = (value, digits = 0) => (value == null ? 'n/a' : value.toFixed(digits));
const ratio = (value, base) => (value == null || base == null ? 'n/a' : `${(value / base).toFixed(2)}x`);

async function report(rowCount, rounds) {
  const file = ensureFile('mixed', rowCount);
  const sizeMb = fs.statSync(file).size / 1e6;
  const samples = Object.fromEntries(WAYS.map((way) => [way, []]));
  for (let round = 0; round < rounds; round++) {
    for (let i = 0; i < WAYS.length; i++) {
      const way = WAYS[(i + round) % WAYS.length];
      process.stderr.write(`round ${round + 1}/${rounds} stream ${way}\n`);
      samples[way].push(measure(way, file));
    }
  }
  const counts = new Set(WAYS.map((way) => samples[way][0].count));
  const of = (way, key) => median(samples[way].map((s) => s[key]));
  const out = [`### Rows as they are read (mixed ${rowCount} x 10, ${fmt(sizeMb)} MB, header mode)`, '',
    `Node ${process.version}; ${rounds} rounds; medians of fresh processes, each taking every row and dropping it.` +
    ' Gaps: of a 1 ms setInterval during the read.', '',
    '| way | ms | / parse | / csv-parse stream | peak RSS MB | longest gap ms | p99 gap ms |', '|---|---|---|---|---|---|---|'];
  for (const way of WAYS) {
    out.push(`| ${way} | ${fmt(of(way, 'ms'))} | ${ratio(of(way, 'ms'), of('parse', 'ms'))} | ` +
      `${ratio(of(way, 'ms'), of('csv-parse stream', 'ms'))} | ${fmt(of(way, 'maxRssKb') / 1024)} | ` +
      `${fmt(of(way, 'maxGapMs'), 1)} | ${fmt(of(way, 'p99GapMs'), 1)} |`);
  }
  if (counts.size !== 1) out.push(`- WARNING the ways gave different row counts: ${[...counts].join(', ')}`);

  const heads = [];
  const files = [];
  for (let round = 0; round < rounds; round++) {
    process.stderr.write(`round ${round + 1}/${rounds} stream CLI\n`);
    heads.push(await firstRow(file));
    files.push(await toFile(file));
  }
  out.push('', '| CLI | first row ms | exit ms | peak RSS MB |', '|---|---|---|---|',
    `| --ndjson FILE \\| head -1 | ${fmt(median(heads.map((h) => h.firstMs)))} | ${fmt(median(heads.map((h) => h.exitMs)))} | |`,
    `| FILE > out.json | | ${fmt(median(files.map((f) => f.ms)))} | ${fmt(median(files.map((f) => f.maxRssKb / 1024)))} |`);
  return out;
}

// One round each: the memory of a source does not grow with the file.
function sizes(rowCounts) {
  const out = ['', '| rows | MB | sync ms | sync peak RSS MB | async ms | async peak RSS MB |', '|---|---|---|---|---|---|'];
  for (const rowCount of rowCounts) {
    const file = ensureFile('mixed', rowCount);
    process.stderr.write(`stream sizes ${rowCount}\n`);
    const [sync, async] = [measure('sync', file), measure('async', file)];
    out.push(`| ${rowCount} | ${fmt(fs.statSync(file).size / 1e6)} | ${fmt(sync.ms)} | ${fmt(sync.maxRssKb / 1024)} | ` +
      `${fmt(async.ms)} | ${fmt(async.maxRssKb / 1024)} |`);
  }
  return out;
}

async function main() {
  const rowCount = Number(process.env.BENCH_STREAM_ROWS ?? 2780000);
  const rounds = Math.max(1, Number(process.env.BENCH_ROUNDS ?? 3));
  const out = await report(rowCount, rounds);
  if (process.env.BENCH_STREAM_SIZES) out.push(...sizes(process.env.BENCH_STREAM_SIZES.split(',').map(Number)));
  process.stdout.write(`${out.join('\n')}\n`);
}

if (process.argv[2] === '--child') child(process.argv[3], process.argv[4]);
else if (process.argv[2] === '--cli-child') cliChild(process.argv.slice(3));
else if (require.main === module) main();

module.exports = { report };
