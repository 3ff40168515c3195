'use strict';
// Run by leaks.test.js in a child with --expose-gc: repeats each kind of
// failing call many times and prints, per kind and round, the descriptors and
// resident memory before and after.
const fs = require('node:fs');
const { parse } = require('./addon');
const { writeFixture, tempDir } = require('./files');

const calls = Number(process.argv[2]);
const longLine = 'x'.repeat(20000);
const kinds = {
  'missing file': [`${tempDir()}/missing.csv`],
  directory: [tempDir()],
  'invalid UTF-8 mid-file': [writeFixture(Buffer.concat([Buffer.from('a,b\n1,2\n'), Buffer.from([0xff, 0x0a])]))],
  'invalid UTF-8 after a long line': [writeFixture(Buffer.concat([Buffer.from(`${longLine}\n${longLine}`), Buffer.from([0xff])]))],
  'bad options': [writeFixture('a\n1\n'), { seperator: 1 }],
  'empty separator': [writeFixture('a\n1\n'), { seperator: '' }],
  'NUL header name': [writeFixture('a\0b\n1\n')],
};

const descriptors = () => fs.readdirSync('/proc/self/fd').length;
const resident = () => {
  global.gc();
  return process.memoryUsage().rss;
};

function repeat([path, options]) {
  for (let i = 0; i < calls; i++) {
    try {
      if (options === undefined) parse(path);
      else parse(path, options);
    } catch (error) {
      if (typeof error.code !== 'string') throw error;
      continue;
    }
    throw new Error(`call ${i} did not fail`);
  }
}

// Warm-up: the JIT, the allocator and the JS heap settle in the first rounds.
for (let round = 0; round < 2; round++) Object.values(kinds).forEach(repeat);

// Two measured rounds per kind: a leak grows in both, a one-off step of the
// heap or the JIT in one only.
const report = {};
for (const [kind, args] of Object.entries(kinds)) {
  report[kind] = [0, 1].map(() => {
    const before = { fds: descriptors(), rss: resident() };
    repeat(args);
    return { before, after: { fds: descriptors(), rss: resident() } };
  });
}
report.good = parse(writeFixture('a\n1\n')).map((row) => ({ ...row }));
process.stdout.write(JSON.stringify(report));
