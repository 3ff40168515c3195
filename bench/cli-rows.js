#!/usr/bin/env node
'use strict';
// node bench/cli-rows.js: the CLI's header-mode output, parse and JSON text to
// /dev/null, three ways, each measurement in a fresh process:
//   header-mode  parse(file) and Object.fromEntries(Object.entries(row)), the
//                CLI's way before (loses length, __proto__ and header order)
//   objects      parse(file, { header: false }) and a plain object per row
//   text         rows(file, { objects: true }) and the JSON text written
//                directly (bin/json-rows.js, the CLI's way now)
// and then the CLI itself (bin/native-dsv.js), started as a command, its
// standard output a file (/dev/null) or a pipe that this process reads as
// fast as it can, or one that it reads slowly (64 KiB every 2 ms): the time
// from start to exit and the CLI's peak RSS.
//   BENCH_SCALE=0.1   multiplies the row counts;  BENCH_ROUNDS=5   rounds
const { spawn, spawnSync } = require('node:child_process');
const { once } = require('node:events');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { ensureFile } = require('./data');

const APPROACHES = ['header-mode', 'objects', 'text'];
const ROWS_PER_CHUNK = 1000;

function headerModeChunks(rows, toObject) {
  const chunks = [];
  for (let start = 0; start < rows.length; start += ROWS_PER_CHUNK) {
    const lines = [];
    for (let i = start; i < Math.min(start + ROWS_PER_CHUNK, rows.length); i++) lines.push(`  ${JSON.stringify(toObject(rows[i]))},\n`);
    chunks.push(lines.join(''));
  }
  return chunks;
}

function plainObjects(lines) {
  const names = lines[0];
  return headerModeChunks(lines.slice(1), (fields) => {
    const row = {};
    const count = Math.min(fields.length, names.length);
    for (let c = 0; c < count; c++) {
      if (names[c] === '__proto__') Object.defineProperty(row, names[c], { value: fields[c], enumerable: true, writable: true, configurable: true });
      else row[names[c]] = fields[c];
    }
    return row;
  });
}

// The CLI's way: object rows a batch at a time, as JSON text.
function* textChunks(source) {
  const { JsonRows } = require('../bin/json-rows.js');
  let batch = source.nextBatch();
  const writer = new JsonRows({ headerMode: true, ndjson: false, columns: source.columns });
  for (; batch.length; batch = source.nextBatch()) yield* writer.rows(batch);
  yield* writer.end();
}

function child(approach, file, check) {
  const binding = require(process.env.NATIVE_DSV_BINARY ?? path.join(__dirname, '..', 'index.js'));
  const { parse } = binding;
  const { rows } = binding.rows ? binding : require('../row-source.js').rowSourceFaces(binding.openRows);
  const out = fs.openSync('/dev/null', 'w');
  const hash = crypto.createHash('sha256');
  const start = performance.now();
  let chunks;
  if (approach === 'header-mode') chunks = headerModeChunks(parse(file), (row) => Object.fromEntries(Object.entries(row)));
  else if (approach === 'objects') chunks = plainObjects(parse(file, { header: false }));
  else chunks = textChunks(rows(file, { objects: true }));
  for (const chunk of chunks) {
    if (check) hash.update(chunk.replace(/,?\n/g, '\n').replace(/^\[\n|\]\n$/g, ''));
    else fs.writeSync(out, chunk);
  }
  const ms = performance.now() - start;
  process.stdout.write(JSON.stringify({ ms, maxRssKb: process.resourceUsage().maxRSS, digest: check ? hash.digest('hex') : null }));
}

function measure(approach, file, check = false) {
  const args = [__filename, '--child', approach, file, ...(check ? ['--check'] : [])];
  const result = spawnSync(process.execPath, args, { encoding: 'utf8', maxBuffer: 1 << 20 });
  if (result.status !== 0) throw new Error(`${approach} ${file}: ${result.stderr}`);
  return JSON.parse(result.stdout);
}

const SINKS = ['file', 'pipe', 'slow pipe'];

// Runs the CLI in this process, as its bin would, and reports its peak RSS
// on descriptor 3 when it exits.
function cliChild(file) {
  process.on('exit', () => fs.writeSync(3, JSON.stringify({ maxRssKb: process.resourceUsage().maxRSS })));
  process.argv = [process.argv[0], path.join(__dirname, '..', 'bin', 'native-dsv.js'), file];
  require('../bin/native-dsv.js');
}

async function measureCli(file, sink) {
  const out = sink === 'file' ? fs.openSync('/dev/null', 'w') : 'pipe';
  const start = performance.now();
  const child = spawn(process.execPath, [__filename, '--cli-child', file], { stdio: ['ignore', out, 'inherit', 'pipe'] });
  if (out !== 'pipe') fs.closeSync(out);
  let report = '';
  child.stdio[3].on('data', (data) => (report += data));
  if (sink === 'pipe') child.stdout.resume();
  if (sink === 'slow pipe') {
    child.stdout.pause();
    const timer = setInterval(() => child.stdout.read(1 << 16), 2);
    child.stdout.once('end', () => clearInterval(timer));
    child.once('close', () => clearInterval(timer));
  }
  const [status] = await once(child, 'close');
  if (status !== 0) throw new Error(`CLI to a ${sink}: status ${status}`);
  return { ms: performance.now() - start, maxRssKb: JSON.parse(report).maxRssKb };
}

async function cliTable(files, rounds) {
  const out = ['', 'The CLI as a command, start to exit:', '',
    '| file | standard output | ms | peak RSS MB |', '|---|---|---|---|'];
  for (const f of files) {
    const file = ensureFile(f.shape, f.rows);
    const samples = Object.fromEntries(SINKS.map((sink) => [sink, []]));
    for (let round = 0; round < rounds; round++) {
      for (const sink of SINKS) {
        process.stderr.write(`round ${round + 1}/${rounds} ${f.shape} CLI to a ${sink}\n`);
        samples[sink].push(await measureCli(file, sink));
      }
    }
    for (const sink of SINKS) {
      const ms = median(samples[sink].map((s) => s.ms));
      const mb = median(samples[sink].map((s) => s.maxRssKb / 1024));
      out.push(`| ${f.shape} ${f.rows} x ${f.columns} | ${sink} | ${ms.toFixed(0)} | ${mb.toFixed(0)} |`);
    }
  }
  return out;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function main() {
  const scale = Number(process.env.BENCH_SCALE ?? 1);
  const rounds = Math.max(1, Number(process.env.BENCH_ROUNDS ?? 5));
  const files = [
    { shape: 'narrow', rows: Math.round(2e6 * scale), columns: 3 },
    { shape: 'wide', rows: Math.round(1e5 * scale), columns: 100 },
  ];
  const out = [`Node ${process.version}; BENCH_SCALE=${scale}, ${rounds} rounds; medians of fresh processes.`, '',
    '| file | approach | ms | peak RSS MB | ms / header-mode | RSS / header-mode |', '|---|---|---|---|---|---|'];
  for (const f of files) {
    const file = ensureFile(f.shape, f.rows);
    const digests = new Set(APPROACHES.map((approach) => measure(approach, file, true).digest));
    if (digests.size !== 1) throw new Error(`${f.shape}: the approaches print different rows`);
    const samples = Object.fromEntries(APPROACHES.map((a) => [a, []]));
    for (let round = 0; round < rounds; round++) {
      for (let i = 0; i < APPROACHES.length; i++) {
        const approach = APPROACHES[(i + round) % APPROACHES.length];
        process.stderr.write(`round ${round + 1}/${rounds} ${f.shape} ${approach}\n`);
        samples[approach].push(measure(approach, file));
      }
    }
    const base = { ms: median(samples['header-mode'].map((s) => s.ms)), mb: median(samples['header-mode'].map((s) => s.maxRssKb / 1024)) };
    for (const approach of APPROACHES) {
      const ms = median(samples[approach].map((s) => s.ms));
      const mb = median(samples[approach].map((s) => s.maxRssKb / 1024));
      out.push(`| ${f.shape} ${f.rows} x ${f.columns} | ${approach} | ${ms.toFixed(0)} | ${mb.toFixed(0)} | ` +
        `${(ms / base.ms).toFixed(2)}x | ${(mb / base.mb).toFixed(2)}x |`);
    }
  }
  out.push(...(await cliTable(files, rounds)));
  process.stdout.write(`${out.join('\n')}\n`);
}

if (process.argv[2] === '--child') child(process.argv[3], process.argv[4], process.argv[5] === '--check');
else if (process.argv[2] === '--cli-child') cliChild(process.argv[3]);
else main();
