'use strict';
// The prebuilds' floor check (scripts/glibc-floor.js): which symbol versions
// a binary needs, and which of them a Node.js binary's needs do not cover.
const assert = require('node:assert');
const path = require('node:path');
const { test } = require('node:test');
const { root } = require('./helpers/binary');

const { aboveFloor, newestNeeds, withLoadedLibraries } = require(path.join(root, 'scripts', 'glibc-floor.js'));

test('the needs are read from the version needs section alone, newest per family', () => {
  // As readelf -V prints a library that defines versions of its own.
  const text = `
Version definition section '.gnu.version_d' contains 2 entries:
  000000: Rev: 1  Flags: BASE  Index: 1  Cnt: 1  Name: libx.so
  0x001c: Rev: 1  Flags: none  Index: 2  Cnt: 1  Name: GLIBCXX_3.4.30

Version needs section '.gnu.version_r' contains 2 entries:
  000000: Version: 1  File: libc.so.6  Cnt: 3
  0x0010:   Name: GLIBC_2.9  Flags: none  Version: 4
  0x0020:   Name: GLIBC_2.14  Flags: none  Version: 3
  0x0030:   Name: GLIBC_2.2.5  Flags: none  Version: 2
  0x0040: Version: 1  File: libstdc++.so.6  Cnt: 2
  0x0050:   Name: GLIBCXX_3.4.9  Flags: none  Version: 6
  0x0060:   Name: GLIBCXX_3.4.20  Flags: none  Version: 5

Version symbols section '.gnu.version' contains 1 entry:
  000:   0 (*local*)
`;
  assert.deepStrictEqual(newestNeeds(text), { GLIBC: '2.14', GLIBCXX: '3.4.20' });
  assert.deepStrictEqual(newestNeeds('There are no version information sections.\n'), {});
});

test('a need above the floor, or of a family the floor lacks, is named; equal and older ones pass', () => {
  const floor = { GLIBC: '2.28', GLIBCXX: '3.4.21', CXXABI: '1.3.9' };
  const cases = [
    [{ GLIBC: '2.14', GLIBCXX: '3.4.20', CXXABI: '1.3.9' }, []],
    [{ GLIBC: '2.28', GLIBCXX: '3.4.21' }, []],
    [{ GLIBC: '2.3.4' }, []],
    [{ GLIBC: '2.36', GLIBCXX: '3.4.9' }, ['GLIBC_2.36 (the floor: GLIBC_2.28)']],
    [{ GLIBCXX: '3.4.30', CXXABI: '1.3.13' },
      ['GLIBCXX_3.4.30 (the floor: GLIBCXX_3.4.21)', 'CXXABI_1.3.13 (the floor: CXXABI_1.3.9)']],
    [{ GCC: '3.0' }, ['GCC_3.0 (the floor: none)']],
  ];
  for (const [needs, expected] of cases) assert.deepStrictEqual(aboveFloor(needs, floor), expected, JSON.stringify(needs));
});

test('a library the floor loads without versioned symbols gives its first version only', () => {
  const cases = [
    [{ GLIBC: '2.28' }, ['libgcc_s.so.1', 'libc.so.6'], { GLIBC: '2.28', GCC: '3.0' }],
    [{ GLIBC: '2.28', GCC: '4.2.0' }, ['libgcc_s.so.1'], { GLIBC: '2.28', GCC: '4.2.0' }],
    [{ GLIBC: '2.28' }, ['libstdc++.so.6'], { GLIBC: '2.28' }],
  ];
  for (const [needs, libraries, floor] of cases) {
    assert.deepStrictEqual(withLoadedLibraries(needs, libraries), floor, JSON.stringify([needs, libraries]));
  }
  assert.deepStrictEqual(aboveFloor({ GCC: '3.3' }, withLoadedLibraries({}, ['libgcc_s.so.1'])),
    ['GCC_3.3 (the floor: GCC_3.0)']);
});
