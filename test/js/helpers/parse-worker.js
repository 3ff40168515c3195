'use strict';
// A worker thread for workers.test.js: waits at the shared start line, loads
// the add-on, runs its jobs for some rounds and posts what each gave.
const { workerData, parentPort } = require('node:worker_threads');
const { summarize } = require('./summary');

const { binary, start, jobs, rounds } = workerData;
if (binary) process.env.NATIVE_DSV_BINARY = binary;
Atomics.wait(new Int32Array(start), 0, 0);
const { parse } = require('./addon');

const outcomes = jobs.map(() => new Set());
for (let round = 0; round < rounds; round++) {
  jobs.forEach(({ file, options }, i) => {
    try {
      outcomes[i].add(summarize(options === undefined ? parse(file) : parse(file, options)));
    } catch (error) {
      outcomes[i].add(JSON.stringify({ code: error.code, message: error.message }));
    }
  });
}
parentPort.postMessage(outcomes.map((set) => [...set]));
