'use strict';
// The add-on in several worker threads at once: every thread gets the rows
// the main thread gets, and a failure in one leaves the others alone.
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { test } = require('node:test');
const { parse } = require('./helpers/addon');
const { writeFixture, tempDir } = require('./helpers/files');
const { summarize } = require('./helpers/summary');
const { binaryPath } = require('./helpers/binary');

const WORKERS = 4;
const ROUNDS = 20;

function csv(tag, lines) {
  const body = Array.from({ length: lines }, (_, i) => `${tag}${i},\u00e9${i % 7},${'x'.repeat(i % 50)}`);
  return `id,accent,pad\n${body.join('\n')}\n`;
}

function runWorker(jobs, start) {
  const binary = process.env.NATIVE_DSV_BINARY && binaryPath();
  const worker = new Worker(path.join(__dirname, 'helpers', 'parse-worker.js'), {
    workerData: { binary, start, jobs, rounds: ROUNDS },
  });
  return new Promise((resolve, reject) => {
    let result;
    worker.once('message', (message) => (result = message));
    worker.once('error', reject);
    worker.once('exit', (code) => (code === 0 ? resolve(result) : reject(new Error(`worker exited with ${code}`))));
  });
}

test('parsing in several worker threads at once', async () => {
  const shared = writeFixture(csv('s', 3000));
  const invalid = writeFixture(Buffer.concat([Buffer.from(csv('b', 500)), Buffer.from([0xc3, 0x28, 0x0a])]));
  const missing = path.join(tempDir(), 'missing.csv');
  const own = Array.from({ length: WORKERS }, (_, w) => writeFixture(csv(`w${w}-`, 1000 + w)));

  // Worker 0 also fails on every round; the others must not notice.
  const jobsFor = (w) => [
    { file: shared },
    { file: own[w], options: { header: false } },
    ...(w === 0 ? [{ file: missing }, { file: invalid }] : []),
    { file: shared, options: { seperator: '\u00e9' } },
  ];
  const start = new SharedArrayBuffer(4);
  const running = Array.from({ length: WORKERS }, (_, w) => runWorker(jobsFor(w), start));
  Atomics.store(new Int32Array(start), 0, 1);
  Atomics.notify(new Int32Array(start), 0);
  for (let i = 0; i < ROUNDS; i++) parse(shared);  // the main thread joins in
  const results = await Promise.all(running);

  const expected = (job) => {
    try {
      return summarize(job.options === undefined ? parse(job.file) : parse(job.file, job.options));
    } catch (error) {
      return JSON.stringify({ code: error.code, message: error.message });
    }
  };
  results.forEach((outcomes, w) => {
    jobsFor(w).forEach((job, i) => {
      assert.deepStrictEqual(outcomes[i], [expected(job)], `worker ${w}, job ${i} (${path.basename(job.file)})`);
    });
  });
  assert.strictEqual(JSON.parse(results[0][2][0]).code, 'GenericFailure');
  assert.deepStrictEqual(JSON.parse(results[0][3][0]), {
    code: 'GenericFailure',
    message: 'stream did not contain valid UTF-8',
  });
  assert.strictEqual(JSON.parse(results[1][0][0]).length, 3000);
});
