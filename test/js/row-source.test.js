'use strict';
// rows() and createRowStream(): every way of reading a file gives parse's
// rows, and where the file has a fault, parse's error after the rows before
// the failing line; the file is closed however reading stops.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { pipeline } = require('node:stream/promises');
const { Transform, Writable } = require('node:stream');
const { Worker } = require('node:worker_threads');
const { test } = require('node:test');
const addon = require('./helpers/addon');
const { writeFixture } = require('./helpers/files');
const { FIXTURES, fuzzedFiles, outcomeOf, shape } = require('./helpers/row-cases');

const { parse, rows, createRowStream } = addon;


async function asyncOutcomeOf(read) {
  const seen = [];
  try {
    await read((row) => seen.push(shape(row)));
    return { rows: seen, error: null };
  } catch (error) {
    return { rows: seen, error: { code: error.code, message: error.message } };
  }
}

const withBatch = (options, batchSize) => (batchSize === undefined ? options : { ...options, batchSize });

function readSync(file, options, batchSize) {
  return outcomeOf((take) => {
    for (const row of rows(file, withBatch(options, batchSize))) take(row);
  });
}

function readAsync(file, options, batchSize) {
  return asyncOutcomeOf(async (take) => {
    for await (const row of rows(file, withBatch(options, batchSize))) take(row);
  });
}

function readStream(file, options, batchSize) {
  return asyncOutcomeOf(async (take) => {
    for await (const row of createRowStream(file, withBatch(options, batchSize))) take(row);
  });
}

const BATCH_SIZES = [1, 2, 7, undefined];
const OPTIONS = [{}, { header: false }, { seperator: ';' }, { objects: true }];

// The lines of `bytes` up to and with line `count`, each ending in a line feed.
function firstLines(bytes, count) {
  let end = 0;
  for (let n = 0; n < count; n++) {
    const feed = bytes.indexOf(0x0a, end);
    if (feed === -1) return Buffer.concat([bytes, Buffer.from('\n')]);
    end = feed + 1;
  }
  return bytes.subarray(0, end);
}

// Checks every way against parse: the same rows, or parse's error after
// rows that are exactly parse's rows of the lines before the failing one.
async function checkFile(name, bytes, options) {
  const file = writeFixture(bytes);
  const whole = outcomeOf((take) => parse(file, options).forEach(take));
  const ways = [];
  for (const size of BATCH_SIZES) {
    ways.push([`sync, batch ${size ?? 'default'}`, readSync(file, options, size)]);
    ways.push([`async, batch ${size ?? 'default'}`, await readAsync(file, options, size)]);
    ways.push([`stream, batch ${size ?? 'default'}`, await readStream(file, options, size)]);
  }
  const label = `${name} ${JSON.stringify(options)}`;
  const streamed = ways[0][1];
  for (const [way, outcome] of ways) assert.deepStrictEqual(outcome, streamed, `${label}: ${way}`);
  assert.deepStrictEqual(streamed.error, whole.error, `${label}: the error`);
  if (!whole.error) {
    assert.deepStrictEqual(streamed.rows, whole.rows, `${label}: the rows`);
    return 'good';
  }
  // The failing line is the first whose lines up to it make parse throw;
  // the rows handed out are parse's rows of the lines before it.
  let failing = 1;
  const upTo = (n) => outcomeOf((take) => parse(writeFixture(firstLines(bytes, n)), options).forEach(take));
  while (!upTo(failing).error) failing++;
  assert.deepStrictEqual(upTo(failing).error, whole.error, `${label}: the failing line`);
  assert.deepStrictEqual(upTo(failing - 1), { rows: streamed.rows, error: null }, `${label}: the rows before the fault`);
  return 'fault';
}

test('every way of reading gives the rows and the error of parse', async (t) => {
  const counts = { good: 0, fault: 0 };
  for (const [name, bytes] of [...FIXTURES, ...fuzzedFiles(60, 29)]) {
    for (const options of OPTIONS) {
      // Object rows of files whose header row has a length column throw nothing; array rows may.
      counts[await checkFile(name, typeof bytes === 'string' ? Buffer.from(bytes) : bytes, options)]++;
    }
  }
  assert.ok(counts.good > 0 && counts.fault > 0, JSON.stringify(counts));
  t.diagnostic(`${counts.good} good and ${counts.fault} faulty files and options, each read ${BATCH_SIZES.length * 3} ways and by parse`);
});

test('rows keeps the order and errors of parse for bad arguments', () => {
  const file = writeFixture('a\n1\n');
  const cases = [
    [[], 'StringExpected'],
    [[42], 'StringExpected'],
    [[file, undefined], 'InvalidArg'],
    [[file, null], 'InvalidArg'],
    [[file, { seperator: 1 }], 'InvalidArg'],
    [[file, { header: 'yes' }], 'InvalidArg'],
    [[file, { objects: 1 }], 'InvalidArg'],
    [['a\0b'], 'InvalidArg'],
    [[path.join(path.dirname(file), 'missing.csv')], 'GenericFailure'],
    [[42, null], 'StringExpected'],
  ];
  for (const [args, code] of cases) {
    const thrown = (fn) => {
      try {
        fn();
      } catch (error) {
        return { isError: error instanceof Error, code: error.code, message: error.message };
      }
      return null;
    };
    const fromParse = thrown(() => parse(...args));
    assert.strictEqual(fromParse.code, code, JSON.stringify(args));
    assert.deepStrictEqual(thrown(() => rows(...args)), fromParse, `rows ${JSON.stringify(args)}`);
    assert.deepStrictEqual(thrown(() => createRowStream(...args)), fromParse, `stream ${JSON.stringify(args)}`);
  }
  for (const batchSize of [0, -1, 1.5, 2 ** 32, '8', null, NaN]) {
    assert.throws(() => rows(file, { batchSize }), {
      code: 'InvalidArg',
      message: 'batch size must be a whole number from 1 to 4294967295',
    }, String(batchSize));
  }
});

test('rows that keep every column, hostile header names included', async (t) => {
  const header = 'length,__proto__,constructor,0,toString,a,a';
  const cases = [
    ['a length of 12.5', `${header}\n12.5,p,c,z,t,first,second\n`, [{ 0: 'z', length: '12.5', ['__proto__']: 'p', constructor: 'c', toString: 't', a: 'second' }]],
    ['a length of 30', `${header}\n30,p\n`, [{ length: '30', ['__proto__']: 'p' }]],
    ['a row that reaches only the first of two equal names', `${header}\n1,2,3,4,5,only\n`, [{ 0: '4', length: '1', ['__proto__']: '2', constructor: '3', toString: '5', a: 'only' }]],
  ];
  for (const [name, text, expected] of cases) {
    await t.test(name, () => {
      const file = writeFixture(text);
      const fromParse = parse(file, { objects: true });
      const fromRows = [...rows(file, { objects: true, batchSize: 1 })];
      for (const found of [fromParse, fromRows]) {
        assert.strictEqual(found.length, expected.length);
        found.forEach((row, i) => {
          const want = expected[i];
          assert.strictEqual(Object.getPrototypeOf(row), Object.prototype);
          assert.deepStrictEqual(Object.keys(row).sort(), Object.keys(want).sort());
          for (const key of Object.keys(want)) {
            assert.deepStrictEqual(Object.getOwnPropertyDescriptor(row, key), { value: want[key], writable: true, enumerable: true, configurable: true }, key);
          }
          assert.deepStrictEqual(JSON.parse(JSON.stringify(row)), JSON.parse(JSON.stringify(want)));
          assert.deepStrictEqual(Object.entries(structuredClone(row)).sort(), Object.entries(want).sort());
          assert.deepStrictEqual(Object.entries({ ...row }).sort(), Object.entries(want).sort());
        });
      }
    });
  }
  await t.test('without header mode the option changes nothing', () => {
    const file = writeFixture('length,a\n1,2\n');
    assert.deepStrictEqual(parse(file, { header: false, objects: true }), [['length', 'a'], ['1', '2']]);
  });
  await t.test('without the option a length column is still an array length', () => {
    const file = writeFixture('length\n12.5\n');
    assert.throws(() => [...rows(file)], RangeError);
  });
});

test('columns are the header names once the header is read', () => {
  const file = writeFixture('\ufeffa,b\0c,a\n1\n');
  const source = rows(file, { batchSize: 1 });
  assert.strictEqual(source.columns, undefined);
  assert.deepStrictEqual(source.next().value.a, '1');
  assert.deepStrictEqual(source.columns, ['a', null, 'a']);
  source.columns.push('changed');
  assert.deepStrictEqual(source.columns, ['a', null, 'a']);
  source.close();
  assert.strictEqual(rows(file, { header: false }).columns, undefined);
});

const procFd = process.platform === 'linux' && fs.existsSync('/proc/self/fd');
const noFdCount = !procFd && 'needs /proc/self/fd to count descriptors';
// The descriptors this process holds open on `file` (the runtime's own come
// and go: a worker's event loop, a stream's).
const descriptors = (file) => fs.readdirSync('/proc/self/fd').filter((fd) => {
  try {
    return fs.readlinkSync(`/proc/self/fd/${fd}`) === file;
  } catch {
    return false;
  }
}).length;
// Windows deletes no file that a handle still holds (the add-on does not
// share it for deleting): there the deletion is the check.
const noClosedCheck = !procFd && process.platform !== 'win32' && 'needs /proc/self/fd or Windows to see an open file';
function assertClosed(file) {
  if (procFd) {
    assert.strictEqual(descriptors(file), 0);
    return;
  }
  fs.rmSync(file);
  assert.strictEqual(fs.existsSync(file), false);
}
// Deno ends a terminated worker's environment, and with it the add-on's
// cleanup hook, after terminate() settles: on a busy machine, later.
async function assertClosedSoon(file, withinMs = 10000) {
  const deadline = Date.now() + withinMs;
  while (procFd && descriptors(file) > 0 && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assertClosed(file);
}
const manyRows = (n) => `a,b\n${Array.from({ length: n }, (_, i) => `${i},x`).join('\n')}\n`;

test('the file is closed however reading stops', { skip: noClosedCheck }, async (t) => {
  const stops = [
    ['a break out of for...of', (file) => {
      for (const row of rows(file, { batchSize: 7 })) if (row.a === '10') break;
    }],
    ['return() on the iterator', (file) => {
      const iterator = rows(file)[Symbol.iterator]();
      iterator.next();
      iterator.return();
    }],
    ['an explicit close', (file) => {
      const source = rows(file);
      source.next();
      source.close();
      assert.deepStrictEqual(source.next(), { value: undefined, done: true });
    }],
    ['a throw inside for...of', (file) => {
      assert.throws(() => {
        for (const row of rows(file)) if (row.a === '3') throw new Error('stop');
      }, /stop/);
    }],
    ['the end of the rows', (file) => {
      let count = 0;
      for (const row of rows(file)) count += row ? 1 : 0;
      assert.strictEqual(count, 5000);
    }],
    ['a fault in the file', (file) => {
      const bad = writeFixture(Buffer.concat([Buffer.from(manyRows(3000)), Buffer.from([0xff, 0x0a])]));
      assert.throws(() => {
        for (const row of rows(bad)) assert.ok(row);
      }, { code: 'GenericFailure', message: 'stream did not contain valid UTF-8' });
      assertClosed(bad);
    }],
    ['a break out of for await', async (file) => {
      for await (const row of rows(file)) if (row.a === '2000') break;
    }],
    ['a destroyed stream', async (file) => {
      const stream = createRowStream(file);
      for await (const row of stream) if (row.a === '1500') break;
      assert.strictEqual(stream.destroyed, true);
    }],
  ];
  for (const [name, stop] of stops) {
    await t.test(name, async () => {
      const file = writeFixture(manyRows(5000));
      await stop(file);
      assertClosed(file);
    });
  }
});

// Run in a child with the collector exposed: sources dropped unclosed,
// then collected, leave no descriptor open.
const GC_CHILD = `
const fs = require('node:fs');
const { rows } = require(process.argv[1]);
const file = process.argv[2];
const count = () => fs.readdirSync('/proc/self/fd').filter((fd) => {
  try {
    return fs.readlinkSync('/proc/self/fd/' + fd) === file;
  } catch {
    return false;
  }
}).length;
const collect = globalThis.gc ?? (() => globalThis.Bun.gc(true));
(async () => {
  // The event loop's own descriptors are open before the first count.
  await new Promise((resolve) => setTimeout(resolve, 20));
  const before = count();
  (() => { for (let i = 0; i < 50; i++) rows(file, { batchSize: 1 }).next(); })();
  const open = count();
  for (let i = 0; i < 10 && count() > before; i++) {
    collect();
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  // Counted before process.stdout, which may open a descriptor of its own.
  const counts = JSON.stringify({ before, open, after: count() });
  process.stdout.write(counts);
})();
`;

test('a source collected unclosed closes its file', { skip: noFdCount || (process.versions.deno && 'Deno exposes no collector to a child') }, () => {
  const { spawnSync } = require('node:child_process');
  const entry = path.join(__dirname, 'helpers', 'addon.js');
  const flags = process.versions.bun ? [] : ['--expose-gc'];
  const child = spawnSync(process.execPath, [...flags, '-e', GC_CHILD, entry, writeFixture(manyRows(100))], { encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  const { before, open, after } = JSON.parse(child.stdout);
  assert.deepStrictEqual({ before, open, after }, { before: 0, open: 50, after: 0 });
});

// A worker that opens a source, reads a batch, says so and waits.
function startReader(file, mode) {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { rows } = require(workerData.addon);
    const source = rows(workerData.file, { batchSize: 100 });
    if (workerData.mode === 'wait') {
      source.next();
      parentPort.postMessage('reading');
      setInterval(() => {}, 1000);
    } else {
      let sum = 0;
      for (const row of source) sum += Number(row.a);
      parentPort.postMessage(sum);
    }`;
  return new Worker(source, {
    eval: true,
    workerData: { file, mode, addon: path.join(__dirname, 'helpers', 'addon.js') },
  });
}

// The wasm binary opens its files through node:fs; Node.js closes what a
// terminated worker opened that way, Bun leaves it open until the process
// ends, and Deno did so in one run of two.
const wasmInBun = (process.versions.bun !== undefined || process.versions.deno !== undefined) &&
  addon.binary?.kind === 'wasm' &&
  'Bun and Deno do not close for sure the files that a terminated worker opened through node:fs, which the wasm binary reads with';

test('a worker terminated mid-file leaves no descriptor open', { skip: noClosedCheck || wasmInBun }, async () => {
  const file = writeFixture(manyRows(50000));
  const workers = Array.from({ length: 3 }, () => startReader(file, 'wait'));
  await Promise.all(workers.map((worker) => new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  if (procFd) assert.strictEqual(descriptors(file), 3);
  await Promise.all(workers.map((worker) => worker.terminate()));
  await assertClosedSoon(file);
});

test('sources in several worker threads at once, and two over one file in one thread', async () => {
  const file = writeFixture(manyRows(20000));
  const expected = (20000 * 19999) / 2;
  const workers = Array.from({ length: 4 }, () => startReader(file, 'sum'));
  const sums = await Promise.all(workers.map((worker) => new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  assert.deepStrictEqual(sums, [expected, expected, expected, expected]);

  const one = rows(file, { batchSize: 3 });
  const two = rows(file, { batchSize: 5 });
  for (let i = 0; i < 20000; i++) {
    assert.strictEqual(one.next().value.a, String(i));
    assert.strictEqual(two.next().value.a, String(i));
  }
  assert.strictEqual(one.next().done, true);
  assert.strictEqual(two.next().done, true);
});

test('the async faces give the event loop a turn between batches', async () => {
  const file = writeFixture(manyRows(50));
  for (const open of [() => rows(file, { batchSize: 5 }), () => createRowStream(file, { batchSize: 5 })]) {
    let turns = 0;
    const ticker = setInterval(() => turns++, 0);
    let immediates = 0;
    const count = () => {
      immediates++;
      if (immediates < 1000) setImmediate(count);
    };
    setImmediate(count);
    let seen = 0;
    for await (const row of open()) seen += row ? 1 : 0;
    clearInterval(ticker);
    assert.strictEqual(seen, 50);
    assert.ok(immediates >= 5, `${immediates} turns of the event loop in 10 batches`);
  }
});

test('the stream keeps to its reader in a pipeline', async () => {
  const file = writeFixture(manyRows(3000));
  const seen = [];
  let most = 0;
  const stream = createRowStream(file, { batchSize: 16 });
  await pipeline(
    stream,
    new Transform({
      objectMode: true,
      transform(row, _, done) {
        done(null, Number(row.a));
      },
    }),
    new Writable({
      objectMode: true,
      highWaterMark: 4,
      write(value, _, done) {
        seen.push(value);
        most = Math.max(most, stream.readableLength);
        setImmediate(done);
      },
    }),
  );
  assert.deepStrictEqual(seen, Array.from({ length: 3000 }, (_, i) => i));
  // One batch beyond the high-water mark at most: the rest stays in the file.
  assert.ok(most <= 32, `${most} rows waited in the stream`);

  const bad = writeFixture(Buffer.concat([Buffer.from(manyRows(40)), Buffer.from([0xff])]));
  const got = [];
  await assert.rejects(
    pipeline(createRowStream(bad, { batchSize: 16 }), new Writable({
      objectMode: true,
      write(row, _, done) {
        got.push(row.a);
        done();
      },
    })),
    { code: 'GenericFailure', message: 'stream did not contain valid UTF-8' },
  );
  assert.strictEqual(got.length, 40);
});
