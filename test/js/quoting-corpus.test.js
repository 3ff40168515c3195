'use strict';
// Quoted files that a real tool wrote: test/corpus/python-csv.py makes them
// with Python's csv module in each of its quoting modes, beside the rows it
// meant to write, and every field read back must be the one meant.
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { parse } = require('./helpers/addon');

const script = path.join(__dirname, '..', 'corpus', 'python-csv.py');
const python = spawnSync('python3', ['--version'], { encoding: 'utf8' });
const skip = python.status === 0 ? false : 'python3 is not on PATH (scripts/provision.sh installs it)';

test("Python's csv module: every field as it meant it", { skip }, (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-corpus-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const made = spawnSync('python3', [script, dir], { encoding: 'utf8' });
  assert.strictEqual(made.status, 0, made.stderr);
  const names = fs.readdirSync(dir).filter((name) => name.endsWith('.csv')).sort();
  assert.ok(names.length >= 7, names.join(' '));
  for (const name of names) {
    const { separator, rows: meant } = JSON.parse(fs.readFileSync(path.join(dir, name.replace(/\.csv$/, '.json')), 'utf8'));
    const got = parse(path.join(dir, name), { header: false, seperator: separator, quote: '"' });
    let fields = 0;
    const differences = [];
    meant.forEach((row, r) => {
      if (got[r]?.length !== row.length) differences.push(`row ${r}: ${JSON.stringify(got[r])} for ${JSON.stringify(row)}`);
      row.forEach((field, c) => {
        fields++;
        if (got[r]?.[c] !== field) differences.push(`row ${r} field ${c}: ${JSON.stringify(got[r]?.[c])} for ${JSON.stringify(field)}`);
      });
    });
    t.diagnostic(`python ${python.stdout.trim().split(' ')[1]} csv, ${name}: ${meant.length} rows, ${fields} fields, ${differences.length} differences`);
    assert.strictEqual(got.length, meant.length, name);
    assert.deepStrictEqual(differences, [], name);
  }
});
