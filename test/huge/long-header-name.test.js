'use strict';
// A header name longer than the longest string V8 can make (0x1fffffe8
// UTF-16 units), with a data line that uses it. Once this aborted the
// process; now the call throws and the add-on stays usable. The file is
// 512 MB and the child needs about 2 GB, so `npm test` leaves this out:
// run it with `npm run test:huge`.
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const { test } = require('node:test');
const { writeFixture } = require('../js/helpers/files');
const { binaryPath } = require('../js/helpers/binary');

const NAME_BYTES = 0x1fffffe9;

function writeLongHeaderFile(file) {
  const descriptor = fs.openSync(file, 'w');
  try {
    const chunk = Buffer.alloc(1 << 26, 'x');
    for (let left = NAME_BYTES; left > 0; left -= chunk.length)
      fs.writeSync(descriptor, chunk, 0, Math.min(left, chunk.length));
    fs.writeSync(descriptor, '\n1\n');
  } finally {
    fs.closeSync(descriptor);
  }
}

// Runs in the child: the failed call, then a good one, as one JSON line.
const CHILD = `
const { parse } = require(process.argv[1]);
const [long, small] = process.argv.slice(2);
let failure = null;
try {
  parse(long);
} catch (error) {
  failure = { isError: error instanceof Error, code: error.code, message: error.message };
}
const next = parse(small).map((row) => Object.fromEntries(Object.entries(row)));
process.stdout.write(JSON.stringify({ failure, next }));
`;

test('a header name too long for the host throws instead of aborting', () => {
  const small = writeFixture('a,b\n1,2\n');
  const long = writeFixture('');
  writeLongHeaderFile(long);
  try {
    const child = spawnSync(process.execPath, ['-e', CHILD, binaryPath(), long, small], {
      encoding: 'utf8',
      maxBuffer: 1 << 20,
    });
    assert.strictEqual(child.signal, null, `child killed by ${child.signal}: ${child.stderr.slice(0, 500)}`);
    assert.strictEqual(child.status, 0, child.stderr.slice(0, 500));
    assert.deepStrictEqual(JSON.parse(child.stdout), {
      failure: {
        isError: true,
        code: 'GenericFailure',
        message: `header name at column index 0 is too long (${NAME_BYTES} bytes)`,
      },
      next: [{ a: '1', b: '2' }],
    });
  } finally {
    fs.rmSync(long, { force: true });
  }
});
