#!/usr/bin/env node
'use strict';
// Memory and undefined-behaviour checks, each in the build folder of its preset:
//  1. build-asan/ (asan): everything built with AddressSanitizer + UndefinedBehaviorSanitizer
//     (no recovery; LeakSanitizer comes with ASan). ctest runs the C++ unit tests and
//     the fuzz replayers; then the whole JS suite runs in Node.js against the sanitized
//     add-on, with the sanitizer runtimes preloaded.
//  2. build-valgrind/ (valgrind): a plain build whose test binaries run under valgrind memcheck.
// Any finding fails the script.
const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { nodeTestArgs } = require('./node-test');

const root = path.resolve(__dirname, '..');
const jobs = Math.max(2, os.availableParallelism?.() ?? 2);
const suppressions = path.join(root, 'test', 'sanitize', 'lsan.supp');

function run(command, args, options = {}) {
  console.log(`\n> ${command} ${args.join(' ')}`);
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (result.error) throw result.error;
  if (result.status !== 0) {
    console.error(`sanitize: ${path.basename(command)} failed (exit ${result.status ?? result.signal})`);
    process.exit(1);
  }
}

// Before any build: the provisioning script names what is missing in one line.
function requireSystem(script) {
  const result = spawnSync('bash', [path.join(root, 'scripts', 'provision.sh'), '--check', script],
    { stdio: 'inherit' });
  if (result.status !== 0) process.exit(1);
}

function configureAndBuild(preset) {
  run('cmake', ['--preset', preset]);
  run('cmake', ['--build', '--preset', preset, '--parallel', String(jobs)]);
}

const sanitizerEnv = {
  ...process.env,
  ASAN_OPTIONS: 'detect_leaks=1:strict_string_checks=1:check_initialization_order=1',
  LSAN_OPTIONS: `suppressions=${suppressions}:print_suppressions=0`,
  UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1',
};

// The add-on is built with g++, so Node.js must load g++'s runtimes, ASan's first.
function runtimePreload() {
  const libraries = ['libasan.so', 'libubsan.so'].map((name) =>
    execFileSync('g++', [`-print-file-name=${name}`], { encoding: 'utf8' }).trim());
  for (const library of libraries) {
    if (!path.isAbsolute(library) || !fs.existsSync(library)) {
      console.error(`sanitize: g++ has no ${path.basename(library)}`);
      process.exit(1);
    }
  }
  return libraries.join(':');
}

function sanitizedBuild() {
  configureAndBuild('asan');
  run('ctest', ['--preset', 'asan', '-j', String(jobs)], { env: sanitizerEnv });

  const binary = path.join(root, 'build-asan', 'Release', 'native_dsv.node');
  run(process.execPath, nodeTestArgs([path.join('test', 'js')]), {
    env: { ...sanitizerEnv, LD_PRELOAD: runtimePreload(), NATIVE_DSV_BINARY: binary },
  });
}

// Valgrind cannot throw std::bad_alloc from a failed operator new, it exits
// instead; this test makes exactly that allocation fail on purpose.
const notUnderValgrind = ['OutOfMemoryTest.EndsTheCallAsAnError/UnallocatableStringLength'];

// One valgrind run per test binary: a gtest binary runs whole, with its own
// filter, while other tests keep their arguments.
function valgrindCommands(dir) {
  const listing = execFileSync('ctest', ['--preset', 'valgrind', '--show-only=json-v1'],
    { cwd: root, encoding: 'utf8' });
  const commands = new Map();
  for (const test of JSON.parse(listing).tests) {
    if (!test.command) continue;
    const [program, ...args] = test.command;
    const cwd = test.properties?.find((p) => p.name === 'WORKING_DIRECTORY')?.value ?? dir;
    const isGtest = args.some((arg) => arg.startsWith('--gtest_filter='));
    const runArgs = isGtest ? [`--gtest_filter=-${notUnderValgrind.join(':')}`] : args;
    commands.set([program, ...runArgs].join('\0'), { program, args: runArgs, cwd });
  }
  return [...commands.values()];
}

function valgrindOne({ program, args, cwd }) {
  const valgrindArgs = ['-q', '--error-exitcode=1', '--leak-check=full',
    '--errors-for-leak-kinds=definite', '--show-leak-kinds=definite', program, ...args];
  return new Promise((resolve) => {
    const child = require('node:child_process').spawn('valgrind', valgrindArgs,
      { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('close', (code) => resolve({ name: [path.basename(program), ...args].join(' '), code, output }));
  });
}

async function valgrindRuns() {
  configureAndBuild('valgrind');
  const pending = valgrindCommands(path.join(root, 'build-valgrind'));
  if (pending.length === 0) {
    console.error('sanitize: ctest lists no tests to run under valgrind');
    process.exit(1);
  }
  let failed = false;
  const worker = async () => {
    while (pending.length > 0) {
      const result = await valgrindOne(pending.shift());
      console.log(`valgrind ${result.code === 0 ? 'clean ' : 'FAILED'}  ${result.name}`);
      if (result.code !== 0) {
        failed = true;
        process.stdout.write(result.output);
      }
    }
  };
  await Promise.all(Array.from({ length: jobs }, worker));
  if (failed) {
    console.error('sanitize: valgrind found errors or definite leaks');
    process.exit(1);
  }
}

requireSystem('test:sanitize');
sanitizedBuild();
valgrindRuns().then(() => console.log('\nsanitize: no findings'));
