'use strict';
// Every ```js block of the README and the other documents runs as written
// (against the add-on under test) and must print exactly what its `// → ...`
// comments show, in order; shell sessions (`$ command` then its output) must
// print what they show, and the ```ts blocks must compile.
const { test } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { binaryPath } = require('./helpers/binary');

const root = path.resolve(__dirname, '..', '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const documents = ['README.md', 'CONTRIBUTING.md',
  ...fs.readdirSync(path.join(root, 'docs')).filter((name) => name.endsWith('.md')).sort().map((name) => `docs/${name}`)];

// Each block as { where: 'FILE:LINE', source }.
function codeBlocks(language = 'js') {
  const blocks = [];
  const fence = new RegExp(`^\`\`\`${language}\\n([\\s\\S]*?)^\`\`\`$`, 'gm');
  for (const document of documents) {
    const text = fs.readFileSync(path.join(root, document), 'utf8');
    for (let match; (match = fence.exec(text)) !== null; ) {
      blocks.push({ where: `${document}:${text.slice(0, match.index).split('\n').length}`, source: match[1] });
    }
  }
  return blocks;
}

function expectedOutput(source) {
  return [...source.matchAll(/\/\/ → (.*)$/gm)].map((match) => match[1]);
}

// The documents show output as Node.js's console.log prints it; Bun and Deno
// print the same values their own way (Bun leaves out an array's named
// properties). So console.log prints through node:util's format, which every
// runtime implements as Node.js does: the values are compared, not a console.
const viaFormat = {
  '.js': "console.log = (...values) => process.stdout.write(`${require('node:util').format(...values)}\\n`);",
  '.mjs': "import { format } from 'node:util';\nconsole.log = (...values) => process.stdout.write(`${format(...values)}\\n`);",
};

// The README imports the package by name; here that name means this checkout
// (with '/', which also holds inside a template literal on Windows), or `pkg`.
function runnable(source, pkg) {
  const extension = /^import .* from 'native-dsv';$/m.test(source) ? '.mjs' : '.js';
  const name = JSON.stringify(pkg.split(path.sep).join('/'));
  const text = source
    .replaceAll("require('native-dsv')", `require(${name})`)
    .replaceAll("require.resolve('native-dsv')", `require.resolve(${name})`)
    .replaceAll("from 'native-dsv'", `from ${JSON.stringify(pathToFileURL(path.join(pkg, 'index.js')).href)}`);
  return { text: `${viaFormat[extension]}\n${text}`, extension };
}

// Under NATIVE_DSV_BINARY (an arm64 or a sanitizer build) the examples and the
// CLI run from a copy of the package whose index.js hands out that build; a
// preload (-r) would reach neither Bun's workers nor Deno's child processes.
function packageUnderTest(scratch) {
  if (!process.env.NATIVE_DSV_BINARY) return root;
  const copy = path.join(scratch, 'package');
  fs.cpSync(path.join(root, 'bin'), path.join(copy, 'bin'), { recursive: true });
  fs.cpSync(path.join(root, 'examples'), path.join(copy, 'examples'), { recursive: true });
  fs.copyFileSync(path.join(root, 'package.json'), path.join(copy, 'package.json'));
  fs.copyFileSync(path.join(root, 'row-source.js'), path.join(copy, 'row-source.js'));
  fs.writeFileSync(path.join(copy, 'index.js'), [
    `const binding = require(${JSON.stringify(binaryPath())});`,
    "const faces = require('./row-source.js').rowSourceFaces(binding.openRows);",
    'exports.parse = binding.parse;',
    'exports.rows = faces.rows;',
    'exports.createRowStream = faces.createRowStream;',
    '',
  ].join('\n'));
  return copy;
}

function runBlock(source, scratch, name) {
  const { text, extension } = runnable(source, packageUnderTest(scratch));
  const file = path.join(scratch, name + extension);
  fs.writeFileSync(file, text);
  return spawnSync(process.execPath, [file], {
    cwd: root,
    encoding: 'utf8',
    env: { ...process.env, TMPDIR: scratch },
  });
}

test('README.md names the exact Node.js version that the tests pin for each line', () => {
  const { lines, pinnedVersions } = require(path.join(root, 'scripts', 'official-node.js'));
  for (const line of Object.keys(lines)) {
    for (const version of pinnedVersions(line)) {
      const named = new RegExp(`\\b${version.replaceAll('.', '\\.')}\\b`).test(readme);
      assert.ok(named, `README.md does not name ${version}, a version pinned for Node.js ${line}`);
    }
  }
});

test('docs/platforms.md names the exact Bun and Deno versions that the tests pin', () => {
  const { pins: { runtimes } } = require(path.join(root, 'scripts', 'matrix.json'));
  const platforms = fs.readFileSync(path.join(root, 'docs', 'platforms.md'), 'utf8');
  const pinned = Object.entries(runtimes).filter(([, pin]) => pin.version);
  assert.notStrictEqual(pinned.length, 0);
  for (const [name, { version }] of pinned) {
    const named = new RegExp(`\\b${version.replaceAll('.', '\\.')}\\b`).test(platforms);
    assert.ok(named, `docs/platforms.md does not name ${version}, the version pinned for ${name}`);
  }
});

test('the documents have runnable examples', () => {
  assert.ok(codeBlocks().filter(({ where }) => where.startsWith('README.md:')).length >= 5);
});

for (const { where, source } of codeBlocks()) {
  test(`the example at ${where} prints what it shows`, () => {
    const expected = expectedOutput(source);
    assert.notStrictEqual(expected.length, 0, 'the example shows no output');
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-readme-'));
    try {
      const result = runBlock(source, scratch, `example-${where.replace(/[/:.]/g, '-')}`);
      assert.strictEqual(result.error, undefined);
      assert.strictEqual(result.status, 0, result.stderr);
      assert.deepStrictEqual(result.stdout.split('\n').slice(0, -1), expected);
    } finally {
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  });
}

for (const { where, source } of codeBlocks('sh').filter((block) => block.source.startsWith('$ '))) {
  test(`the shell session at ${where} prints what it shows`, () => {
    const [command, ...output] = source.slice(2).split('\n');
    const [program, script, ...args] = command.match(/'[^']*'|\S+/g).map((word) => word.replace(/^'(.*)'$/, '$1'));
    assert.strictEqual(program, 'node');
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-readme-'));
    try {
      const result = spawnSync(process.execPath, [path.join(packageUnderTest(scratch), script), ...args],
        { cwd: root, encoding: 'utf8' });
      assert.strictEqual(result.status, 0, result.stderr);
      assert.strictEqual(result.stdout, output.join('\n'));
    } finally {
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  });
}

test('the TypeScript examples of the documents compile under --strict', () => {
  const blocks = codeBlocks('ts');
  assert.notStrictEqual(blocks.length, 0);
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-readme-ts-'));
  try {
    const files = blocks.map(({ where, source }) => {
      const file = path.join(scratch, `example-${where.replace(/[/:.]/g, '-')}.ts`);
      fs.writeFileSync(file, `export {};\n${source}`);
      return file;
    });
    const config = {
      compilerOptions: {
        strict: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022',
        noEmit: true, types: [], paths: { 'native-dsv': [path.join(root, 'index.d.ts')] },
      },
      files,
    };
    fs.writeFileSync(path.join(scratch, 'tsconfig.json'), JSON.stringify(config));
    const tsc = require.resolve('typescript/bin/tsc', { paths: [root] });
    const result = spawnSync(process.execPath, [tsc, '-p', path.join(scratch, 'tsconfig.json')], { encoding: 'utf8' });
    assert.strictEqual(result.status, 0, result.stdout + result.stderr);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
