#!/usr/bin/env node
'use strict';
// Memory and undefined-behaviour checks, each in the build folder of its preset:
//  1. build-asan/ (asan): everything built with AddressSanitizer + UndefinedBehaviorSanitizer
//     (no recovery; LeakSanitizer comes with ASan). ctest runs the C++ unit tests and
//     the fuzz replayers; then the whole JS suite runs in Node.js against the sanitized
//     add-on, with the sanitizer runtimes preloaded.
//  2. build-valgrind/ (valgrind): a plain build whose test binaries run under valgrind memcheck.
// Any finding fails the script.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { nodeTestArgs } = require('./node-test');
const { buildJobs, eachConcurrently, requireSystem, root, run } = require('./lib/process');

const jobs = buildJobs;
const suppressions = path.join(root, 'test', 'sanitize', 'lsan.supp');

// A command of its own paragraph; a failure ends the script with a line that names it.
function step(command, args, env) {
  console.log('');
  run(command, args, {
    env,
    echo: true,
    failed: (result) => {
      console.error(`sanitize: ${path.basename(command)} failed (exit ${result.status ?? result.signal})`);
      process.exit(1);
    },
  });
}

function configureAndBuild(preset) {
  step('cmake', ['--preset', preset]);
  step('cmake', ['--build', '--preset', preset, '--parallel', String(jobs)]);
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
  step('ctest', ['--preset', 'asan', '-j', String(jobs)], sanitizerEnv);

  const binary = path.join(root, 'build-asan', 'Release', 'native_dsv.node');
  step(process.execPath, nodeTestArgs([path.join('test', 'js')]),
    { ...sanitizerEnv, LD_PRELOAD: runtimePreload(), NATIVE_DSV_BINARY: binary });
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
  const commands = valgrindCommands(path.join(root, 'build-valgrind'));
  if (commands.length === 0) {
    console.error('sanitize: ctest lists no tests to run under valgrind');
    process.exit(1);
  }
  let failed = false;
  await eachConcurrently(commands, jobs, async (command) => {
    const result = await valgrindOne(command);
    console.log(`valgrind ${result.code === 0 ? 'clean ' : 'FAILED'}  ${result.name}`);
    if (result.code !== 0) {
      failed = true;
      process.stdout.write(result.output);
    }
  });
  if (failed) {
    console.error('sanitize: valgrind found errors or definite leaks');
    process.exit(1);
  }
}

requireSystem('test:sanitize');
sanitizedBuild();
valgrindRuns().then(() => console.log('\nsanitize: no findings'));
