'use strict';
// The hand-written declarations: test/types compiles under tsc --strict, and
// every line there marked @ts-expect-error must fail to compile.
const { test } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');

test('index.d.ts types the usage in test/types as intended', () => {
  const tsc = require.resolve('typescript/bin/tsc', { paths: [root] });
  const project = path.join(root, 'test', 'types', 'tsconfig.json');
  const result = spawnSync(process.execPath, [tsc, '--noEmit', '-p', project], {
    cwd: root,
    encoding: 'utf8',
  });
  assert.strictEqual(result.error, undefined);
  assert.strictEqual(result.status, 0, result.stdout + result.stderr);
});
