#!/usr/bin/env node
'use strict';
// What a worker thread costs on a big file, one measurement per process:
//   node bench/worker.js --make DIR      writes the mixed file of 3.4M rows (about
//                                        200 MB) into DIR and prints its path
//   node bench/worker.js FILE main           parse and summarise in the main thread
//   node bench/worker.js FILE worker-rows    parse in a worker that posts the rows back
//   node bench/worker.js FILE worker-result  parse and summarise in a worker that
//                                            posts back only the summary
// Prints { how, ms, parseMs, maxRssKb, rows, summary } as JSON; ms runs from the
// start to the summary in the main thread. NATIVE_DSV_BINARY picks the add-on
// (default: the package in this checkout).
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

const addon = process.env.NATIVE_DSV_BINARY ?? path.join(__dirname, '..');

// The work done on the rows: rows per city and the sum of a number column.
function summarise(rows) {
  const cities = {};
  let total = 0;
  for (const row of rows) {
    cities[row.col2] = (cities[row.col2] ?? 0) + 1;
    total += Number(row.col3);
  }
  return { rows: rows.length, cities, total: Math.round(total) };
}

function timedParse(file) {
  const { parse } = require(addon);
  const start = performance.now();
  const rows = parse(file);
  return { rows, parseMs: performance.now() - start };
}

function inWorker(file, how) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: { file, how } });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
}

async function measure(file, how) {
  const start = performance.now();
  let outcome;
  if (how === 'main') {
    const { rows, parseMs } = timedParse(file);
    outcome = { parseMs, summary: summarise(rows) };
  } else if (how === 'worker-rows') {
    const { rows, parseMs } = await inWorker(file, how);
    outcome = { parseMs, summary: summarise(rows) };
  } else if (how === 'worker-result') {
    outcome = await inWorker(file, how);
  } else {
    throw new Error(`unknown way ${how}: main, worker-rows or worker-result`);
  }
  const ms = performance.now() - start;
  const { summary, parseMs } = outcome;
  const maxRssKb = process.resourceUsage().maxRSS;
  process.stdout.write(`${JSON.stringify({ how, ms, parseMs, maxRssKb, rows: summary.rows, summary })}\n`);
}

if (!isMainThread) {
  const { file, how } = workerData;
  const { rows, parseMs } = timedParse(file);
  parentPort.postMessage(how === 'worker-rows' ? { rows, parseMs } : { summary: summarise(rows), parseMs });
} else if (process.argv[2] === '--make') {
  process.stdout.write(`${require('./data').ensureFile('mixed', 3.4e6, path.resolve(process.argv[3]))}\n`);
} else {
  measure(process.argv[2], process.argv[3]);
}
