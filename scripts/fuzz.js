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

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build-fuzz');
const outDir = path.join(root, 'fuzz-out');
const fuzzDir = path.join(root, 'test', 'fuzz');
const headers = require('node-api-headers').include_dir;
const seconds = Number(process.env.FUZZ_SECONDS ?? 60);
const jobs = Math.max(1, os.availableParallelism?.() ?? 2);

if (!Number.isInteger(seconds) || seconds < 1) {
  console.error(`fuzz: FUZZ_SECONDS must be a whole number of seconds, not ${process.env.FUZZ_SECONDS}`);
  process.exit(1);
}

function run(command, args, options = {}) {
  console.log(`> ${command} ${args.join(' ')}`);
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (result.error) throw result.error;
  if (result.status !== 0) process.exit(result.status ?? 1);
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

// clang 14 and its runtimes (libclang-rt-14-dev) are Debian packages; a fresh
// CI machine gets them here.
function findClang() {
  const candidates = ['clang++-14', 'clang++'];
  const usable = () => candidates.find((c) => canLinkFuzzer(c));
  let compiler = usable();
  if (compiler) return compiler;
  if (process.getuid?.() !== 0 || spawnSync('sh', ['-c', 'command -v apt-get']).status !== 0) {
    console.error('fuzz: no clang++ that links -fsanitize=fuzzer (Debian: clang-14 libclang-rt-14-dev)');
    process.exit(1);
  }
  const env = { ...process.env, DEBIAN_FRONTEND: 'noninteractive' };
  run('apt-get', ['update', '-q'], { env });
  run('apt-get', ['install', '-y', '-q', '--no-install-recommends', 'clang-14',
    'libclang-rt-14-dev'], { env });
  compiler = usable();
  if (!compiler) {
    console.error('fuzz: clang++ still cannot link -fsanitize=fuzzer');
    process.exit(1);
  }
  return compiler;
}

function build(targets) {
  const cxx = findClang();
  const cc = cxx.replace('clang++', 'clang');
  run('cmake', ['-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
    `-DCMAKE_C_COMPILER=${cc}`, `-DCMAKE_CXX_COMPILER=${cxx}`,
    '-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link',
    '-DNATIVE_DSV_DEVELOPER=ON', '-DNATIVE_DSV_LIBFUZZER=ON',
    '-DNATIVE_DSV_SANITIZE=address,undefined', `-DNODE_API_HEADERS_DIR=${headers}`]);
  run('cmake', ['--build', buildDir, '--parallel', String(jobs), '--target', ...targets]);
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

  const pending = [...targets];
  const results = [];
  const worker = async () => {
    while (pending.length > 0) {
      const result = await fuzzOne(pending.shift());
      console.log(`${result.ok ? 'ok    ' : 'FAILED'} ${summary(result)}`);
      results.push(result);
    }
  };
  await Promise.all(Array.from({ length: Math.min(jobs, targets.length) }, worker));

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
