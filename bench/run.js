#!/usr/bin/env node
'use strict';
// npm run bench: native-dsv beside the JavaScript parsers, each measurement
// in a fresh process, rounds interleaved; then how its time grows with the
// file, and the floors (reading alone, the parser's own work alone, the host
// calls alone), and whether a field's cost depends on the length of its
// header name. Tables go to stdout, progress to stderr.
//   BENCH_SCALE=0.1     multiplies every row count (quick run)
//   BENCH_ROUNDS=3      measurements per case (the median is shown)
//   BENCH_PARSERS=a,b   only these JS parsers in the comparison (none: no JS parser)
//   BENCH_SECTIONS=compare,scaling,names,quoting,stream   leave one out to skip it; add runtimes
//                       for native-dsv, udsv and d3-dsv in official Node.js (lineRoles.tools), Bun and Deno,
//                       and wasm for the WebAssembly binary beside the native one there.
//                       stream: bench/stream.js, every way of reading one file (mixed 1M x 10;
//                       BENCH_STREAM_ROWS=2780000 for the 200 MB file)
//   NATIVE_DSV_BINARY   the add-on to measure (default: the bench build's)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ensureFile } = require('./data');
const { buildJobs, root, run } = require('../scripts/lib/process');

const buildDir = path.join(root, 'build-bench');
const scale = Number(process.env.BENCH_SCALE ?? 1);
const rounds = Math.max(1, Number(process.env.BENCH_ROUNDS ?? 3));
const timeoutMs = 1000 * Number(process.env.BENCH_TIMEOUT_S ?? 900);
const PEERS = ['udsv', 'd3-dsv', 'papaparse', 'csv-parse', 'naive'];
const parsers = ['native-dsv', ...PEERS].filter(
  (name) => !process.env.BENCH_PARSERS || name === 'native-dsv' || process.env.BENCH_PARSERS.split(',').includes(name));
const MODES = ['header', 'rows'];
const RUNTIME_PARSERS = parsers.filter((name) => ['native-dsv', 'udsv', 'd3-dsv'].includes(name));
const HEAP = '--max-old-space-size=16384';
const sections = (process.env.BENCH_SECTIONS ?? 'compare,scaling,names,quoting,stream').split(',');
const count = (n) => (n >= 1e6 ? `${n / 1e6}M` : n >= 1e3 ? `${n / 1e3}k` : String(n));
const rowsOf = (n) => Math.max(10, Math.round(n * scale));

function log(text) {
  process.stderr.write(`${text}\n`);
}

// Standard output is for the tables.
function build() {
  const options = {
    stdio: ['ignore', 'ignore', 'inherit'],
    failed: (result, command, args) => { throw new Error(`${command} ${args.join(' ')} failed`); },
  };
  run('cmake', ['--preset', 'bench'], options);
  run('cmake', ['--build', '--preset', 'bench', '--parallel', String(buildJobs)], options);
  if (!sections.includes('wasm')) return;
  run('cmake', ['--preset', 'wasm32-addon'], options);
  run('cmake', ['--build', '--preset', 'wasm32-addon', '--parallel', String(buildJobs)], options);
}

const childEnv = {
  ...process.env,
  NATIVE_DSV_BINARY: process.env.NATIVE_DSV_BINARY ?? path.join(buildDir, 'Release', 'native_dsv.node'),
  BENCH_REPLAY_BINARY: path.join(buildDir, 'Release', 'dsv_host_replay.node'),
  BENCH_WASM_BINARY: path.join(root, 'build-prebuilds', 'wasm32', 'Release', 'native_dsv.wasm'),
};

// The runtimes section's hosts, official builds (as the tests fetch them):
// the command and its arguments before child.js.
let hosts = null;
// The Node.js host: the tools line of scripts/matrix.json.
const toolsLine = require('../scripts/lib/matrix').role('tools');
const nodeHost = `Node.js ${toolsLine}`;
function runtimeHosts() {
  const { officialNode } = require('../scripts/official-node');
  const { officialRuntime } = require('../scripts/official-runtime');
  hosts ??= {
    [nodeHost]: [officialNode(toolsLine), HEAP],
    Bun: [officialRuntime('bun')],
    Deno: [officialRuntime('deno'), 'run', '-A', `--v8-flags=${HEAP}`],
  };
  return hosts;
}

// One fresh process; { ms, maxRssKb, fingerprint } or null when it failed.
// `name` is a parser, or PARSER@HOST for one of runtimeHosts().
function measure(name, file, mode) {
  const [parser, host] = name.split('@');
  const floor = parser.startsWith('floor-');
  const [command, ...before] = floor ? [path.join(buildDir, 'bench', 'dsv_floor')]
    : host ? runtimeHosts()[host] : [process.execPath, HEAP];
  const quoted = parser.endsWith('-quoted');
  const args = floor
    ? [parser.slice('floor-'.length).replace(/-quoted$/, ''), file, mode, ...(quoted ? ['quoted'] : [])]
    : [...before, path.join(__dirname, 'child.js'), parser, file, mode];
  const result = spawnSync(command, args, { env: childEnv, encoding: 'utf8', timeout: timeoutMs, maxBuffer: 1 << 20 });
  if (result.status !== 0) {
    log(`  ${name} ${path.basename(file)} ${mode}: failed (${result.signal ?? result.status}) ${result.stderr.slice(0, 300)}`);
    return null;
  }
  const outcome = JSON.parse(result.stdout);
  return floor ? { ms: outcome.ns / 1e6, bytes: outcome.bytes } : outcome;
}

function median(values) {
  const sorted = values.filter((v) => v != null).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// samples[key][parser] = [outcome, ...]; parsers rotate each round so none always runs first.
function collect(cases, names) {
  const samples = {};
  for (let round = 0; round < rounds; ++round) {
    for (const { key, file, mode } of cases) {
      samples[key] ??= {};
      const order = names.map((_, i) => names[(i + round) % names.length]);
      for (const name of order) {
        log(`round ${round + 1}/${rounds} ${key} ${name}`);
        (samples[key][name] ??= []).push(measure(name, file, mode));
      }
    }
  }
  return samples;
}

function summary(outcomes) {
  const good = (outcomes ?? []).filter(Boolean);
  return {
    ms: median(good.map((o) => o.ms)),
    rssMb: median(good.map((o) => o.maxRssKb / 1024)),
    fingerprints: new Set(good.map((o) => o.fingerprint)),
  };
}

const fmt = (value, digits = 0) => (value == null ? 'n/a' : value.toFixed(digits));
const ratio = (value, base) => (value == null || base == null ? 'n/a' : `${(value / base).toFixed(2)}x`);

function table(head, rows) {
  const lines = [`| ${head.join(' | ')} |`, `|${head.map(() => '---').join('|')}|`];
  for (const row of rows) lines.push(`| ${row.join(' | ')} |`);
  return lines.join('\n');
}

async function main() {
  // --report FILE prints the tables of an earlier run (same BENCH_SCALE) without measuring.
  const reportIndex = process.argv.indexOf('--report');
  const saved = reportIndex > 0 ? JSON.parse(fs.readFileSync(process.argv[reportIndex + 1], 'utf8')) : null;
  if (!saved) {
    log('building build-bench ...');
    build();
  }
  const files = [
    { shape: 'mixed', rows: rowsOf(1e6), columns: 10 },
    { shape: 'narrow', rows: rowsOf(5e6), columns: 3 },
    { shape: 'wide', rows: rowsOf(1e5), columns: 100 },
    { shape: 'nonascii', rows: rowsOf(1e6), columns: 10 },
  ];
  for (const f of files) f.label = `${f.shape} ${count(f.rows)} x ${f.columns}`;
  const scaling = [125e3, 250e3, 500e3, 1e6, 2e6].map((count) => ({ shape: 'mixed', rows: rowsOf(count) }));
  const naming = [10, 10000].map((length) => ({ shape: `names${length}`, rows: rowsOf(1e4), columns: 100, length }));
  // The same rows with and without quoted fields.
  const quoting = [{ shape: 'mixed', rows: rowsOf(1e6) }, { shape: 'quoted', rows: rowsOf(1e6) }];
  for (const f of quoting) f.label = `${f.shape} ${count(f.rows)} x 10`;
  log('generating data ...');
  const generated = [...files, ...scaling, ...naming, ...(sections.includes('quoting') ? quoting : [])];
  for (const entry of generated) entry.file = ensureFile(entry.shape, entry.rows);
  const dataFiles = new Set(generated.map((entry) => entry.file));
  const dataMb = [...dataFiles].reduce((sum, file) => sum + fs.statSync(file).size, 0) / 1e6;
  const dataNote = `Data: ${dataFiles.size} files, ${fmt(dataMb)} MB on disk in bench/data/, ` +
    'kept for the next run (delete the folder to free the space).';
  log(dataNote);

  const cases = files.flatMap((f) => MODES.map((mode) => ({ key: `${f.label} ${mode}`, file: f.file, mode, f })));
  const compared = saved ? saved.compared : sections.includes('compare')
    ? collect(cases, [...parsers, 'host-calls', 'floor-read', 'floor-parse']) : null;
  const scaleCases = scaling.flatMap((f) => MODES.map((mode) => ({ key: `${f.rows} ${mode}`, file: f.file, mode, f })));
  const scaled = saved ? saved.scaled : sections.includes('scaling') ? collect(scaleCases, ['native-dsv', 'host-calls']) : null;
  const nameCases = naming.map((f) => ({ key: `names of ${f.length}`, file: f.file, mode: 'header', f }));
  const named = saved ? saved.named : sections.includes('names') ? collect(nameCases, [...parsers, 'host-calls']) : null;
  const quoteCases = quoting.flatMap((f) => MODES.map((mode) => ({ key: `${f.label} ${mode}`, file: f.file, mode, f })));
  const quoteNames = ['native-dsv', 'native-dsv-quoted', 'floor-parse', 'floor-parse-quoted',
    ...parsers.filter((name) => name === 'd3-dsv')];
  const quotedRuns = saved ? saved.quotedRuns : sections.includes('quoting') ? collect(quoteCases, quoteNames) : null;
  const hostNames = [nodeHost, 'Bun', 'Deno'];
  const inHosts = hostNames.flatMap((host) => RUNTIME_PARSERS.map((parser) => `${parser}@${host}`));
  const hosted = saved ? saved.hosted : sections.includes('runtimes') ? collect(cases, inHosts) : null;
  const wasmNames = hostNames.flatMap((host) => ['native-dsv', 'native-dsv-wasm'].map((impl) => `${impl}@${host}`));
  const wasmed = saved ? saved.wasmed : sections.includes('wasm') ? collect(cases, wasmNames) : null;

  const out = [];
  out.push(`Machine: ${os.cpus()[0].model}, ${os.availableParallelism()} CPUs, Node ${process.version}; ` +
    `BENCH_SCALE=${scale}, BENCH_ROUNDS=${saved?.rounds ?? rounds}; medians of fresh processes.`, dataNote);
  const warnings = [];
  const summaryOf = { rss: [], host: [] };
  if (compared) {
    out.push('', '### native-dsv and the JavaScript parsers', '',
      'Median time of the parse call, file to rows (a JS parser\'s time includes reading the file into ' +
      'a string), and the process\'s peak RSS; in brackets the ratio to native-dsv.', '');
    const timeRows = [];
    const rssRows = [];
    for (const c of cases) {
      const base = summary(compared[c.key]['native-dsv']);
      const label = c.key.replace(/ (header|rows)$/, '');
      const timeRow = [label, c.mode, fmt(base.ms)];
      const rssRow = [label, c.mode, fmt(base.rssMb)];
      for (const parser of parsers.slice(1)) {
        const s = summary(compared[c.key][parser]);
        timeRow.push(`${fmt(s.ms)} (${ratio(s.ms, base.ms)})`);
        rssRow.push(`${fmt(s.rssMb)} (${ratio(s.rssMb, base.rssMb)})`);
        if (s.rssMb != null) summaryOf.rss.push({ key: c.key, parser, lower: base.rssMb <= s.rssMb });
        for (const fp of s.fingerprints)
          if (!base.fingerprints.has(fp)) warnings.push(`${c.key}: ${parser} gave other rows than native-dsv`);
      }
      timeRows.push(timeRow);
      rssRows.push(rssRow);
      c.sizeMb = fs.statSync(c.file).size / 1e6;
    }
    out.push(table(['file', 'mode', ...parsers.map((p) => `${p} ms`)], timeRows), '');
    out.push(table(['file', 'mode', ...parsers.map((p) => `${p} MB`)], rssRows));

    out.push('', '### Floors', '',
      'Read: the file read in 8192-byte blocks and nothing else. Own work: reading, UTF-8 validation and ' +
      'splitting, no host call. Host calls: the row builder\'s calls alone, made again from a record of the walk. ' +
      'Whole call: parse() as above.', '');
    const floorRows = [];
    for (const c of cases) {
      const read = summary(compared[c.key]['floor-read']);
      const own = summary(compared[c.key]['floor-parse']);
      const host = summary(compared[c.key]['host-calls']);
      const whole = summary(compared[c.key]['native-dsv']);
      const gbps = (ms) => (ms == null ? 'n/a' : (c.sizeMb / 1e3 / (ms / 1e3)).toFixed(2));
      floorRows.push([c.key.replace(/ (header|rows)$/, ''), c.mode, fmt(c.sizeMb, 1), `${fmt(read.ms, 1)} (${gbps(read.ms)})`,
        `${fmt(own.ms, 1)} (${gbps(own.ms)})`, fmt(host.ms), fmt(whole.ms), ratio(whole.ms, host.ms)]);
      summaryOf.host.push(whole.ms / host.ms);
    }
    out.push(table(['file', 'mode', 'MB', 'read ms (GB/s)', 'own work ms (GB/s)', 'host calls ms', 'whole call ms',
      'whole / host'], floorRows));

  }
  if (scaled) {
    out.push('', '### Time per row as the file grows (mixed x 10)', '');
    const scaleRows = [];
    const perRow = {};
    for (const c of scaleCases) {
      const s = summary(scaled[c.key]['native-dsv']);
      const h = summary(scaled[c.key]['host-calls']);
      const ns = s.ms == null ? null : (s.ms * 1e6) / c.f.rows;
      (perRow[c.mode] ??= []).push(ns);
      scaleRows.push([String(c.f.rows), c.mode, fmt(s.ms), fmt(ns), fmt(h.ms == null ? null : (h.ms * 1e6) / c.f.rows)]);
    }
    out.push(table(['rows', 'mode', 'native-dsv ms', 'ns per row', 'host calls ns per row'], scaleRows));
    for (const mode of MODES) {
      const list = perRow[mode];
      out.push(`- ${mode}: ns per row at ${scaling.at(-1).rows} rows / at ${scaling[0].rows} rows = ${ratio(list.at(-1), list[0])}`);
    }

  }
  if (named) {
    out.push('', `### Header names of 10 and of 10,000 characters (100 columns, ${count(naming[0].rows)} rows, header mode)`, '',
      'Median time of the call divided by the fields it stores; in brackets the ratio to the 10-character names.', '');
    const perField = (ms, f) => (ms == null ? null : (ms * 1e6) / (f.rows * f.columns));
    const names = [...parsers, 'host-calls'];
    const nameRows = [];
    const base = {};
    for (const c of nameCases) {
      const row = [String(c.f.length), fmt(fs.statSync(c.file).size / 1e6, 1)];
      for (const name of names) {
        const ns = perField(summary(named[c.key]?.[name]).ms, c.f);
        base[name] ??= ns;
        row.push(`${fmt(ns)} (${ratio(ns, base[name])})`);
      }
      nameRows.push(row);
    }
    out.push(table(['name characters', 'MB', ...names.map((n) => `${n} ns per field`)], nameRows));
    const long = perField(summary(named[nameCases[1].key]['native-dsv']).ms, nameCases[1].f);
    summaryOf.names = ratio(long, base['native-dsv']);
  }
  if (hosted) {
    out.push('', `### native-dsv, udsv and d3-dsv in ${nodeHost}, Bun and Deno`, '',
      'Median time of the call in ms, official builds. In brackets: for native-dsv in Bun and Deno, the ratio ' +
      `to native-dsv in ${nodeHost}; for udsv and d3-dsv, the ratio to native-dsv in the same runtime.`, '');
    const head = hostNames.flatMap((host) => RUNTIME_PARSERS.map((parser) => `${host}: ${parser}`));
    const hostRows = cases.map((c) => {
      const ms = (parser, host) => summary(hosted[c.key]?.[`${parser}@${host}`]).ms;
      const row = [c.key.replace(/ (header|rows)$/, ''), c.mode];
      for (const host of hostNames) {
        for (const parser of RUNTIME_PARSERS) {
          const base = parser === 'native-dsv' ? ms('native-dsv', hostNames[0]) : ms('native-dsv', host);
          const own = ms(parser, host);
          row.push(parser === 'native-dsv' && host === hostNames[0] ? fmt(own) : `${fmt(own)} (${ratio(own, base)})`);
        }
      }
      const prints = new Set(Object.values(hosted[c.key] ?? {}).flatMap((list) => list.filter(Boolean).map((o) => o.fingerprint)));
      if (prints.size > 1) warnings.push(`${c.key}: the runtimes and parsers gave ${prints.size} different results`);
      return row;
    });
    out.push(table(['file', 'mode', ...head], hostRows));
  }
  if (wasmed) {
    out.push('', `### The WebAssembly binary beside the native add-on, in ${nodeHost}, Bun and Deno`, '',
      'Median time of the call and peak RSS of the process; in brackets the ratio to the native add-on in the ' +
      'same runtime. Load: from the file to a parse that can be called (for wasm: compiling the module, ' +
      'emnapi and the instance).', '');
    const wasmRows = [];
    const loads = {};
    for (const c of cases) {
      const row = [c.key.replace(/ (header|rows)$/, ''), c.mode];
      for (const host of hostNames) {
        const native = summary(wasmed[c.key]?.[`native-dsv@${host}`]);
        const wasm = summary(wasmed[c.key]?.[`native-dsv-wasm@${host}`]);
        row.push(fmt(native.ms), `${fmt(wasm.ms)} (${ratio(wasm.ms, native.ms)})`, fmt(native.rssMb),
          `${fmt(wasm.rssMb)} (${ratio(wasm.rssMb, native.rssMb)})`);
        for (const impl of ['native-dsv', 'native-dsv-wasm']) {
          (loads[`${impl}@${host}`] ??= []).push(...(wasmed[c.key]?.[`${impl}@${host}`] ?? []).filter(Boolean)
            .map((o) => o.loadMs));
        }
        for (const fp of wasm.fingerprints)
          if (!native.fingerprints.has(fp)) warnings.push(`${c.key}: the wasm binary gave other rows in ${host}`);
      }
      wasmRows.push(row);
    }
    out.push(table(['file', 'mode', ...hostNames.flatMap((host) =>
      [`${host} native ms`, `${host} wasm ms`, `${host} native MB`, `${host} wasm MB`])], wasmRows), '');
    out.push(table(['load ms (median of every run)', ...hostNames], [
      ['native', ...hostNames.map((host) => fmt(median(loads[`native-dsv@${host}`] ?? []), 1))],
      ['wasm', ...hostNames.map((host) => fmt(median(loads[`native-dsv-wasm@${host}`] ?? []), 1))],
    ]));
  }
  if (quotedRuns) {
    out.push('', '### Quoting: the same rows without and with quoted fields', '',
      'Median time in ms of parse() without the quote option and with quote: \'"\', and of the parser\'s own ' +
      'work (no host call) in each mode; in brackets the ratio to the mode without quoting. On the quoted ' +
      'file (a fifth of the fields quoted, some holding a comma, a doubled quote or a line break) the mode ' +
      'without quoting splits inside the quotes, so its rows are wrong but its work is on the same bytes.', '');
    const quoteRows = quoteCases.map((c) => {
      const ms = (name) => summary(quotedRuns[c.key]?.[name]).ms;
      const row = [c.key.replace(/ (header|rows)$/, ''), c.mode, fmt(ms('native-dsv')),
        `${fmt(ms('native-dsv-quoted'))} (${ratio(ms('native-dsv-quoted'), ms('native-dsv'))})`,
        fmt(ms('floor-parse'), 1), `${fmt(ms('floor-parse-quoted'), 1)} (${ratio(ms('floor-parse-quoted'), ms('floor-parse'))})`];
      if (quoteNames.includes('d3-dsv')) row.push(`${fmt(ms('d3-dsv'))} (${ratio(ms('d3-dsv'), ms('native-dsv-quoted'))})`);
      return row;
    });
    const head = ['file', 'mode', 'parse ms', 'quoted parse ms', 'own work ms', 'quoted own work ms'];
    if (quoteNames.includes('d3-dsv')) head.push('d3-dsv ms (to quoted parse)');
    out.push(table(head, quoteRows));
  }
  // The stream's children load what the others measure; the CLI loads the package's add-on.
  process.env.NATIVE_DSV_BINARY ??= childEnv.NATIVE_DSV_BINARY;
  const streamed = saved ? saved.streamed : sections.includes('stream')
    ? await require('./stream').report(Number(process.env.BENCH_STREAM_ROWS ?? rowsOf(1e6)), rounds) : null;
  if (streamed) out.push('', ...streamed);
  const inShort = out.length;
  if (summaryOf.host.length > 0) {
    const range = `${Math.min(...summaryOf.host).toFixed(2)}x to ${Math.max(...summaryOf.host).toFixed(2)}x`;
    out.push(`- A call took ${range} the time of its host calls alone (the same Node-API calls without the ` +
      'reading and splitting; 1.00x: the add-on\'s own work adds nothing to them).');
  }
  if (summaryOf.rss.length > 0) {
    const higher = summaryOf.rss.filter((t) => !t.lower);
    out.push(higher.length === 0
      ? '- Peak memory (RSS) was lower than that of every JS parser in every case.'
      : `- Peak memory (RSS) was lower than that of every JS parser except ${higher.map((t) => `${t.parser} on ${t.key}`).join('; ')}.`);
  }
  if (summaryOf.names) {
    out.push(`- A field stored under a 10,000-character header name took ${summaryOf.names} the time of one ` +
      'under a 10-character name (1.00x: the length of a name costs nothing).');
  }
  for (const w of warnings) out.push(`- WARNING ${w}`);
  if (out.length > inShort) out.splice(inShort, 0, '', '### In short', '');

  process.stdout.write(`${out.join('\n')}\n`);
  if (saved) return;
  fs.mkdirSync(path.join(__dirname, 'data'), { recursive: true });
  // One file per run, so a quick run never overwrites the figures of a long one.
  const stamp = new Date().toISOString().replace(/[:.]/g, '-');
  const saveAs = path.join(__dirname, 'data', `results-${stamp}.json`);
  fs.writeFileSync(saveAs, JSON.stringify({ scale, rounds, compared, scaled, named, hosted, wasmed, quotedRuns, streamed }, null, 1));
  log(`raw figures: ${path.relative(root, saveAs)} (reprint: node bench/run.js --report FILE)`);
}

main();
