#!/usr/bin/env node
'use strict';
// Runs every fuzz target (test/fuzz/*_fuzz.cpp) with libFuzzer for FUZZ_SECONDS
// each (default 60), under ASan and UBSan, as many at once as there are cores.
// New inputs and findings go to fuzz-out/<target>/ (out of git); any crash,
// sanitizer report or reference mismatch fails the script.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildJobs, eachConcurrently, requireSystem, root, run } = require('./lib/process');

const buildDir = path.join(root, 'build-fuzz');
const outDir = path.join(root, 'fuzz-out');
const fuzzDir = path.join(root, 'test', 'fuzz');
const seconds = Number(process.env.FUZZ_SECONDS ?? 60);
const jobs = buildJobs;

if (!Number.isInteger(seconds) || seconds < 1) {
  console.error(`fuzz: FUZZ_SECONDS must be a whole number of seconds, not ${process.env.FUZZ_SECONDS}`);
  process.exit(1);
}

const probeSource = 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n';

// Whether this clang can link a libFuzzer binary (its runtime is a separate package).
function canLinkFuzzer(compiler) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dsv-fuzz-probe-'));
  try {
    fs.writeFileSync(path.join(dir, 'probe.cpp'), probeSource);
    const result = spawnSync(compiler, ['-fsanitize=fuzzer,address,undefined', 'probe.cpp',
      '-o', 'probe'], { cwd: dir, stdio: 'ignore' });
    return result.status === 0;
  } catch {
    return false;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Before the build: the fuzz preset's compiler, able to link libFuzzer.
function requireClang() {
  requireSystem('fuzz');
  if (!canLinkFuzzer('clang++-14')) {
    console.error('fuzz: clang++-14 cannot link -fsanitize=fuzzer (Debian: libclang-rt-14-dev); ' +
      'run scripts/provision.sh as root');
    process.exit(1);
  }
}

function build(targets) {
  requireClang();
  run('cmake', ['--preset', 'fuzz'], { echo: true });
  run('cmake', ['--build', '--preset', 'fuzz', '--parallel', String(jobs), '--target', ...targets], { echo: true });
}

function fuzzOne(target) {
  const work = path.join(outDir, target);
  const corpus = path.join(work, 'corpus');
  fs.mkdirSync(corpus, { recursive: true });
  const log = path.join(outDir, `${target}.log`);
  const args = [`-max_total_time=${seconds}`, '-timeout=20', '-rss_limit_mb=2048',
    '-print_final_stats=1', `-artifact_prefix=${work}${path.sep}`,
    corpus, path.join(fuzzDir, 'corpus', target)];
  const env = {
    ...process.env,
    ASAN_OPTIONS: 'detect_leaks=1',
    UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1',
  };
  return new Promise((resolve) => {
    const out = fs.openSync(log, 'w');
    const child = spawn(path.join(buildDir, 'test', 'fuzz', target), args,
      { cwd: root, env, stdio: ['ignore', out, out] });
    child.on('close', (code, signal) => {
      fs.closeSync(out);
      resolve({ target, log, work, ok: code === 0, exit: code ?? signal });
    });
  });
}

function summary(result) {
  const text = fs.readFileSync(result.log, 'utf8');
  const runs = text.match(/stat::number_of_executed_units:\s*(\d+)/)?.[1] ?? '?';
  const cov = [...text.matchAll(/ cov: (\d+)/g)].pop()?.[1] ?? '?';
  return `${result.target}: ${runs} runs, cov ${cov}`;
}

async function main() {
  const targets = fs.readdirSync(fuzzDir).filter((f) => f.endsWith('_fuzz.cpp'))
    .map((f) => f.slice(0, -'.cpp'.length)).sort();
  build(targets);
  fs.mkdirSync(outDir, { recursive: true });
  console.log(`fuzz: ${targets.length} targets, ${seconds} s each, ${jobs} at a time`);

  const results = [];
  await eachConcurrently(targets, jobs, async (target) => {
    const result = await fuzzOne(target);
    console.log(`${result.ok ? 'ok    ' : 'FAILED'} ${summary(result)}`);
    results.push(result);
  });

  const failed = results.filter((r) => !r.ok);
  for (const result of failed) {
    const text = fs.readFileSync(result.log, 'utf8').split('\n');
    const from = Math.max(0, text.findIndex((line) => /mismatch|ERROR|==\d+==/.test(line)) - 5);
    console.error(`\n--- ${result.target} (exit ${result.exit}), log ${result.log}`);
    console.error(text.slice(from, from + 40).join('\n'));
    const findings = fs.readdirSync(result.work).filter((f) => /^(crash|leak|timeout|oom)-/.test(f));
    for (const finding of findings) {
      console.error(`replay: ${path.join(buildDir, 'test', 'fuzz', result.target)} ` +
        path.join(result.work, finding));
    }
  }
  if (failed.length > 0) process.exit(1);
  console.log('fuzz: no findings');
}

main();
