'use strict';
// Inputs past what the host can hold: a header name longer than the longest
// string V8 can make (0x1fffffe8 UTF-16 units), with a data line that uses
// it, a line of 1.25 GB and one of 3 GB. Once the first aborted the process;
// now the call throws and the add-on stays usable, natively and in the
// WebAssembly binary (whose 4 GB memory the second fills most of), with the
// same error but for the 3 GB line, which that memory cannot hold; no
// descriptor is left open and no memory kept from one call to the next.
// The files are 512 MB, 1.25 GB and 3 GB (sparse) and a child needs up to 4 GB, so
// `npm test` leaves this out: run it with `npm run test:huge`.
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { writeFixture } = require('../js/helpers/files');
const { binaryPath, root } = require('../js/helpers/binary');

const NAME_BYTES = 0x1fffffe9;
const LINE_BYTES = 1.25 * 2 ** 30;
const wasmFile = path.join(root, 'prebuilds', 'wasm32', 'native_dsv.wasm');

// `bytes` of x (of NUL, in a sparse file, when `sparse`), then `rest`.
function writeLongFile(file, bytes, rest, sparse) {
  const descriptor = fs.openSync(file, 'w');
  try {
    if (sparse) {
      fs.writeSync(descriptor, rest, bytes);
      return;
    }
    const chunk = Buffer.alloc(1 << 26, 'x');
    for (let left = bytes; left > 0; left -= chunk.length)
      fs.writeSync(descriptor, chunk, 0, Math.min(left, chunk.length));
    fs.writeSync(descriptor, rest);
  } finally {
    fs.closeSync(descriptor);
  }
}

// Runs in the child: the failed call twice, the resident memory after each,
// then a good call, and how many descriptors are still open on the long file.
const CHILD = `
const [binary, long, small, header] = process.argv.slice(1);
const { parse } = binary.endsWith('.wasm')
  ? require(${JSON.stringify(path.join(root, 'load-wasm.js'))}).loadWasm(binary).binding : require(binary);
const fs = require('node:fs');
// The descriptors open on the long file (the runtime opens others of its own, /dev/null among them).
const onLong = () => fs.readdirSync('/proc/self/fd').filter((fd) => {
  try { return fs.readlinkSync('/proc/self/fd/' + fd) === long; } catch { return false; }
}).length;
const failures = [];
const resident = [];
for (let round = 0; round < 2; round++) {
  try {
    parse(long, { header: header === 'true' });
    failures.push(null);
  } catch (error) {
    failures.push({ isError: error instanceof Error, code: error.code, message: error.message });
  }
  global.gc();
  resident.push(process.memoryUsage().rss);
}
const next = parse(small).map((row) => Object.fromEntries(Object.entries(row)));
process.stdout.write(JSON.stringify({ failures, next, leftOpen: onLong(), resident }));
`;

function runChild(binary, long, small, header) {
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', CHILD, binary, long, small, String(header)], {
    encoding: 'utf8',
    maxBuffer: 1 << 20,
  });
  assert.strictEqual(child.signal, null, `child killed by ${child.signal}: ${child.stderr.slice(0, 500)}`);
  assert.strictEqual(child.status, 0, child.stderr.slice(0, 500));
  return JSON.parse(child.stdout);
}

const binaries = [['native', binaryPath()], ...(fs.existsSync(wasmFile) ? [['wasm', wasmFile]] : [])];
const cases = [
  { name: 'a header name too long for the host', bytes: NAME_BYTES, rest: '\n1\n', header: true,
    failure: { isError: true, code: 'GenericFailure',
      message: `header name at column index 0 is too long (${NAME_BYTES} bytes)` } },
  { name: 'a line of 1.25 GB', bytes: LINE_BYTES, rest: '\n', header: false },
  // Natively the host refuses a string of more than 2 GB; the wasm binary's
  // 4 GB cannot hold the line while it grows, so memory runs out there, and
  // the call's instance is dropped, the next call's is new.
  { name: 'a line of 3 GB', bytes: 3 * 2 ** 30, rest: '\n', header: false, sparse: true,
    failures: { native: { isError: true, code: 'InvalidArg', message: '' },
      wasm: { isError: true, code: 'GenericFailure', message: 'out of memory' } } },
];

for (const { name, bytes, rest, header, failure, failures, sparse } of cases) {
  test(`${name} throws instead of aborting, in every binary, and keeps nothing`, (t) => {
    const small = writeFixture('a,b\n1,2\n');
    const long = writeFixture('');
    writeLongFile(long, bytes, rest, sparse);
    try {
      let expected = failure;
      for (const [kind, binary] of binaries) {
        const got = runChild(binary, long, small, header);
        t.diagnostic(`${kind}: ${JSON.stringify(got.failures[0])}, resident ${got.resident.map((r) => `${Math.round(r / 2 ** 20)} MB`).join(' then ')}`);
        if (failures) expected = failures[kind];
        expected ??= got.failures[0];
        assert.notStrictEqual(expected, null, `${kind}: the call did not fail`);
        assert.deepStrictEqual(got.failures, [expected, expected], kind);
        assert.deepStrictEqual(got.next, [{ a: '1', b: '2' }], kind);
        assert.strictEqual(got.leftOpen, 0, kind);
        // A second failed call reuses what the first freed.
        assert.ok(got.resident[1] - got.resident[0] < 2 ** 28, `${kind}: ${got.resident}`);
      }
    } finally {
      fs.rmSync(long, { force: true });
    }
  });
}
