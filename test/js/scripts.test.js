'use strict';
// The parts of the test scripts whose mistakes would make a failing run pass:
// how a command's end is judged, how a suite run is counted, which runtime a
// run starts by name, which rows of the matrix a run takes and how their
// results reach the docs, how a registry package is fetched, and how many
// compiles a build starts.
const assert = require('node:assert');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { root } = require('./helpers/binary');
const { tempDir } = require('./helpers/files');

const lib = (name) => path.join(root, 'scripts', 'lib', name);
const { buildJobsFor } = require(lib('process.js'));
const { passing, runners, withResults } = require(lib('suite.js'));
const { select } = require(lib('matrix.js'));
const posixOnly = process.platform === 'win32' ? 'runs sh' : false;

test('a command killed by a signal fails the script that ran it, and is named', { skip: posixOnly }, () => {
  const script = `require(${JSON.stringify(lib('process.js'))}).run('sh', ['-c', 'kill -KILL $$'])`;
  const result = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.strictEqual(result.status, 1, result.stderr);
  assert.match(result.stderr, /^sh was killed by SIGKILL$/m);
});

test('a suite run passes only with status 0 and a count line without failures', () => {
  const node = '# tests 3\n# pass 3\n# fail 0\n# skipped 0\n';
  const bun = ' 3 pass\n 0 fail\n';
  const deno = 'ok | 3 passed | 0 failed (1s)\n';
  const cases = [
    ['node', node, 0, true],
    ['node', node, null, false],
    ['node', node, 1, false],
    ['node', 'TAP version 13\nok 1 - a\n', 0, false],
    ['node', node.replace('fail 0', 'fail 1'), 0, false],
    ['bun', bun, 0, true],
    ['bun', ' 0 fail\n', 0, false],
    ['bun', 'bun test v1\n', 0, false],
    ['deno', deno, 0, true],
    ['deno', 'running 3 tests\n', 0, false],
  ];
  for (const [runtime, output, status, expected] of cases) {
    assert.strictEqual(passing({ status }, runners[runtime].counts(output)), expected,
      `${runtime}, status ${status}: ${JSON.stringify(output)}`);
  }
});

test('a suite run finds its runtime first on PATH', () => {
  const { environment } = require(lib('targets.js'));
  const binary = path.join(tempDir(), 'runtime', 'bin', 'bun');
  for (const target of ['linux-x64', 'linux-arm64']) {
    assert.strictEqual(environment(binary, target).PATH.split(path.delimiter)[0], path.dirname(binary));
  }
});

// Rows as the runner takes them from the matrix, named and flagged; made up,
// so their lines are no Node.js line's (the matrix holds those).
const rows = [
  { name: 'node-one-linux-x64', runtime: 'node', line: 'one', target: 'linux-x64', how: 'native', tests: 'js', ci: true },
  { name: 'deno-linux-arm64', runtime: 'deno', target: 'linux-arm64', how: 'qemu-user', tests: 'js', ci: false },
  { name: 'bun-linux-arm64', runtime: 'bun', target: 'linux-arm64', how: 'qemu-user', tests: 'js', ci: true },
  { name: 'cpp-linux-s390x', target: 'linux-s390x', how: 'qemu-user', tests: 'cpp', ci: true },
];

test('the matrix runner takes the rows its arguments name, filter or keep for CI, and refuses what names nothing', () => {
  const cases = [
    [[], ['node-one-linux-x64', 'deno-linux-arm64', 'bun-linux-arm64', 'cpp-linux-s390x']],
    [['--ci'], ['node-one-linux-x64', 'bun-linux-arm64', 'cpp-linux-s390x']],
    [['--how', 'qemu-user'], ['deno-linux-arm64', 'bun-linux-arm64', 'cpp-linux-s390x']],
    [['--how', 'qemu-user', '--tests', 'js', '--ci'], ['bun-linux-arm64']],
    [['cpp-linux-s390x', 'deno-linux-arm64'], ['deno-linux-arm64', 'cpp-linux-s390x']],
    [['deno-linux-arm64', '--ci'], 'no row matches'],
    [['--runtime', 'node', '--line', 'two'], 'no row matches'],
    [['node-two-linux-x64'], 'no row node-two-linux-x64'],
    [['--arch', 'x64'], 'no option --arch'],
    [['--runtime'], 'no option --runtime'],
  ];
  for (const [args, expected] of cases) {
    if (typeof expected === 'string') {
      assert.throws(() => select(args, rows), (error) => error.message.startsWith(expected), args.join(' '));
    } else {
      assert.deepStrictEqual(select(args, rows).chosen.map(({ name }) => name), expected, args.join(' '));
    }
  }
  assert.deepStrictEqual([select(['--docs'], rows).docs, select([], rows).docs], [true, false]);
});

test('the results of the rows run replace their lines in the docs table; the others stay, in the matrix order', () => {
  const head = ['row', 'passed'];
  const text = ['before', '<!-- t results -->', '| row | passed |', '|---|---|',
    '| b | 1 |', '| gone | 2 |', '| a | 3 |', '<!-- end of t results -->', 'after', ''].join('\n');
  const written = withResults(text, 't', head, [{ cells: ['a', 4] }, { cells: ['c', 5] }], ['a', 'b', 'c']);
  assert.strictEqual(written, ['before', '<!-- t results -->', '| row | passed |', '|---|---|',
    '| a | 4 |', '| b | 1 |', '| c | 5 |', '<!-- end of t results -->', 'after', ''].join('\n'));
  assert.throws(() => withResults('no markers', 't', head, [], []), /no t markers/);
});

test('cmake --build starts as many compiles as asked, else one per core and GiB of memory', () => {
  const GiB = 2 ** 30;
  const cases = [
    [{ CMAKE_BUILD_PARALLEL_LEVEL: '3', npm_config_jobs: '5' }, 64 * GiB, 16, 3],
    [{ npm_config_jobs: '5' }, 64 * GiB, 16, 5],
    [{ CMAKE_BUILD_PARALLEL_LEVEL: 'x', npm_config_jobs: '0' }, 64 * GiB, 16, 16],
    [{}, 4.5 * GiB, 16, 4],
    [{}, 0.5 * GiB, 8, 1],
    [{}, 64 * GiB, 1, 1],
  ];
  for (const [env, memory, cpus, expected] of cases) {
    assert.strictEqual(buildJobsFor(env, memory, cpus), expected, `${JSON.stringify(env)}, ${memory / GiB} GiB, ${cpus} cores`);
  }
});

// An npm stand-in first on PATH: `npm pack --silent SPEC` writes a tarball of
// one file into the current folder after `delay` seconds and prints its name.
function fakeNpm(delay) {
  const bin = path.join(tempDir(), `npm-${delay}`);
  const source = path.join(bin, 'source', 'package');
  fs.mkdirSync(source, { recursive: true });
  fs.writeFileSync(path.join(source, 'runtime.txt'), 'fetched\n');
  fs.writeFileSync(path.join(bin, 'npm'),
    `#!/bin/sh\nsleep ${delay}\ntar -czf pin.tgz -C '${path.dirname(source)}' package\necho pin.tgz\n`, { mode: 0o755 });
  return { ...process.env, PATH: `${bin}${path.delimiter}${process.env.PATH}` };
}

function fetchIn(dir, env) {
  const script = `console.log(require(${JSON.stringify(lib('registry-package.js'))}).registryPackage('pin', '1.0.0', ${JSON.stringify(dir)}))`;
  return spawn(process.execPath, ['-e', script], { env, stdio: ['ignore', 'pipe', 'pipe'] });
}

function ended(child) {
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  return new Promise((resolve) => child.on('close', (status) => resolve({ status, output })));
}

test('a registry package half fetched is fetched again, and two runs of one pin both get it whole',
  { skip: posixOnly }, async () => {
    const env = fakeNpm(0.3);
    const half = path.join(tempDir(), 'half');
    fs.mkdirSync(half);
    fs.writeFileSync(path.join(half, 'leftover.txt'), '');
    const again = await ended(fetchIn(half, env));
    assert.strictEqual(again.status, 0, again.output);
    assert.deepStrictEqual(fs.readdirSync(half).sort(), ['.complete', 'runtime.txt']);

    const shared = path.join(tempDir(), 'shared');
    const runs = await Promise.all([fetchIn(shared, env), fetchIn(shared, env)].map(ended));
    for (const run of runs) assert.strictEqual(run.status, 0, run.output);
    assert.strictEqual(fs.readFileSync(path.join(shared, 'runtime.txt'), 'utf8'), 'fetched\n');
    assert.deepStrictEqual(fs.readdirSync(path.dirname(shared)).filter((name) => name.startsWith('shared')), ['shared']);
  });
