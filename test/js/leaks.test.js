'use strict';
// Thousands of failing calls must leave no descriptor open and no buffer behind.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const { binaryPath } = require('./helpers/binary');

const CALLS = 4000;
// A leaked 8 KB read buffer per call adds at least 16 MB over CALLS, as the
// allocator touches at least one of its two pages.
const RSS_TOLERANCE = 12 * 1024 * 1024;

// Sanitizer runtimes keep freed memory in quarantine, so resident memory
// says nothing there; LeakSanitizer checks those builds instead.
function sanitizerBuild() {
  return /__(asan|msan|tsan)_/.test(fs.readFileSync(binaryPath(), 'latin1'));
}

// Under wine, /proc/self/fd is the Linux process's and says nothing of the
// C runtime's descriptors.
const noProc = process.platform === 'win32'
  ? 'Windows has no /proc/self/fd (windows.test.js checks that no call leaves the file open)'
  : !fs.existsSync('/proc/self/fd') && 'no /proc/self/fd to count descriptors';

test('failing calls leak neither descriptors nor memory', { skip: noProc }, (t) => {
  const child = spawnSync(
    process.execPath,
    ['--expose-gc', path.join(__dirname, 'helpers', 'leak-child.js'), String(CALLS)],
    // stderr carries one internal-failure report per empty-separator call.
    { encoding: 'utf8', maxBuffer: 256 << 20 },
  );
  assert.strictEqual(child.status, 0, `child failed: ${child.stderr.slice(-2000)}`);
  const report = JSON.parse(child.stdout);
  assert.deepStrictEqual(report.good, [{ a: '1' }], 'a good call after the failures');
  const checkMemory = !sanitizerBuild();
  if (!checkMemory) t.diagnostic('resident memory not checked: sanitizer build');
  delete report.good;
  for (const [kind, rounds] of Object.entries(report)) {
    for (const { before, after } of rounds) {
      assert.strictEqual(after.fds, before.fds, `${kind}: descriptors ${before.fds} -> ${after.fds}`);
    }
    const growth = Math.min(...rounds.map(({ before, after }) => after.rss - before.rss));
    if (checkMemory) assert.ok(growth < RSS_TOLERANCE, `${kind}: resident memory grew by ${growth} bytes`);
  }
});
