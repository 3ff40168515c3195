'use strict';
// Quoted files that real tools wrote, beside the rows each meant to write:
// test/corpus/python-csv.py makes them with Python's csv module in each of
// its quoting modes, test/corpus/postgresql-csv.py with PostgreSQL's COPY in
// several option sets, test/corpus/libreoffice-csv.py with LibreOffice Calc's
// CSV export. Every field read back must be the one meant.
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { parse } = require('./helpers/addon');

const corpus = path.join(__dirname, '..', 'corpus');
// The tools run without the sanitizers' runtime that test:sanitize preloads
// for the add-on: their own leaks are not this project's.
const toolEnv = { ...process.env, LD_PRELOAD: '' };
const python = spawnSync('python3', ['--version'], { encoding: 'utf8', env: toolEnv });
const noPython = python.status === 0 ? false : 'python3 is not on PATH (scripts/provision.sh installs it)';
const postgres = noPython || spawnSync('python3', [path.join(corpus, 'postgresql-csv.py'), '--where'], { encoding: 'utf8', env: toolEnv });
const noPostgres = noPython ||
  (postgres.status === 0 ? false : 'PostgreSQL is not installed (scripts/provision.sh installs postgresql-15)');
const soffice = noPython || spawnSync('python3', [path.join(corpus, 'libreoffice-csv.py'), '--where'], { encoding: 'utf8', env: toolEnv });
const noSoffice = noPython ||
  (soffice.status === 0 ? false : 'LibreOffice is not installed (scripts/provision.sh installs libreoffice-calc-nogui)');

// Makes the corpus with `script` and compares every file's fields with the
// rows meant; returns nothing, fails on the first file with a difference.
function readBack(t, tool, script, { minFiles }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-corpus-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const made = spawnSync('python3', [path.join(corpus, script), dir], { encoding: 'utf8', timeout: 120000, env: toolEnv });
  assert.strictEqual(made.status, 0, made.stderr);
  const names = fs.readdirSync(dir).filter((name) => name.endsWith('.csv')).sort();
  assert.ok(names.length >= minFiles, names.join(' '));
  for (const name of names) {
    const meantFile = JSON.parse(fs.readFileSync(path.join(dir, name.replace(/\.csv$/, '.json')), 'utf8'));
    const { separator, quote = '"', rows: meant } = meantFile;
    const got = parse(path.join(dir, name), { header: false, seperator: separator, quote });
    let fields = 0;
    const differences = [];
    meant.forEach((row, r) => {
      if (got[r]?.length !== row.length) differences.push(`row ${r}: ${JSON.stringify(got[r])} for ${JSON.stringify(row)}`);
      row.forEach((field, c) => {
        fields++;
        if (got[r]?.[c] !== field) differences.push(`row ${r} field ${c}: ${JSON.stringify(got[r]?.[c])} for ${JSON.stringify(field)}`);
      });
    });
    t.diagnostic(`${tool}, ${name}: ${meant.length} rows, ${fields} fields, ${differences.length} differences`);
    assert.strictEqual(got.length, meant.length, name);
    assert.deepStrictEqual(differences, [], name);
  }
}

test("Python's csv module: every field as it meant it", { skip: noPython }, (t) => {
  readBack(t, `python ${python.stdout.trim().split(' ')[1]} csv`, 'python-csv.py', { minFiles: 7 });
});

test("PostgreSQL's COPY (FORMAT csv): every field as it meant it", { skip: noPostgres }, (t) => {
  readBack(t, 'postgresql COPY', 'postgresql-csv.py', { minFiles: 5 });
});

test("LibreOffice Calc's CSV export: every field as it meant it", { skip: noSoffice }, (t) => {
  readBack(t, 'libreoffice calc', 'libreoffice-csv.py', { minFiles: 4 });
});
