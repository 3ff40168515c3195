'use strict';
// The package as a user gets it: `npm pack`, installed into a fresh project
// with a source build of the add-on, then used through require, import and
// the CLI; and the prepack step that keeps npm pack from leaving out the
// release prebuilds.
const { test } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// These tests are about the native candidates and the install step, in this
// process and its children: the switch of the suite's WebAssembly run is not theirs.
delete process.env.NATIVE_DSV_WASM;

const root = path.resolve(__dirname, '..', '..');
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';

function run(command, args, cwd, env = process.env) {
  const result = spawnSync(command, args, { cwd, encoding: 'utf8', env });
  assert.strictEqual(result.error, undefined, `${command} ${args.join(' ')}`);
  assert.strictEqual(result.status, 0, `${command} ${args.join(' ')}\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

function node(args, cwd) {
  return run(process.execPath, args, cwd);
}

const skip = process.env.NATIVE_DSV_BINARY
  ? 'packaging does not depend on the build under test (NATIVE_DSV_BINARY)'
  : false;

test('a packed and installed package loads, imports and runs its CLI', { skip, timeout: 15 * 60 * 1000 }, () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-pack-'));
  // Source only where the release prebuilds are not made (npm run prebuilds).
  // npm 10 and 11 print an array of packages, npm 12 an object keyed by name.
  const report = JSON.parse(run(npm, ['pack', '--json', '--pack-destination', work], root,
    { ...process.env, NATIVE_DSV_SOURCE_ONLY: '1' }));
  const [packed] = Array.isArray(report) ? report : Object.values(report);
  const shipped = packed.files.map((file) => file.path);
  for (const file of ['index.js', 'index.mjs', 'row-source.js', 'load-addon.js', 'index.d.ts', 'bin/native-dsv.js', 'CMakeLists.txt',
    'CMakePresets.json', 'binding.gyp', 'exports.map', 'scripts/build.js', 'scripts/lib/process.js',
    'src/boundary/module_entry.cpp', 'README.md', 'LICENSE', 'package.json', 'examples/cities.csv',
    'examples/cities-semicolon.csv', 'examples/customers.csv']) {
    assert.ok(shipped.includes(file), `${file} is missing from the package`);
  }
  const stray = shipped.filter((file) => /^(test|bench|build[^/]*|node_modules|\.ci)\//.test(file));
  assert.deepStrictEqual(stray, []);

  const app = path.join(work, 'app');
  fs.mkdirSync(app);
  // npm 12 runs a dependency's install step only where the project allows
  // it, and knows a tarball by its path.
  const tarball = path.join(work, packed.filename);
  fs.writeFileSync(path.join(app, 'package.json'),
    JSON.stringify({ name: 'app', version: '1.0.0', private: true, allowScripts: { [`file:${tarball}`]: true } }));
  fs.copyFileSync(path.join(root, 'examples', 'cities.csv'), path.join(app, 'cities.csv'));
  // The source build, also when the package ships a prebuild for this machine
  // (test:prebuilds installs that one). A user's compiler may warn where ours
  // does not (here: -Wpadded); that must not fail the install.
  const target = `${process.platform}-${process.arch}`;
  const prebuilt = shipped.some((file) => file.startsWith(`prebuilds/${target}/`));
  const env = { ...process.env, CXXFLAGS: '-Wpadded', ...(prebuilt && { NATIVE_DSV_BUILD_FROM_SOURCE: '1' }) };
  const install = spawnSync(npm, ['install', '--no-audit', '--no-fund', '--foreground-scripts',
    tarball], { cwd: app, encoding: 'utf8', env });
  assert.strictEqual(install.status, 0, `${install.stdout}${install.stderr}`);
  // A missing binary followed by a source build is no error: no stack trace.
  assert.doesNotMatch(install.stdout + install.stderr, /^\s+at /m);
  const why = prebuilt ? 'a source build was asked for' : `no binary here loads on ${target}`;
  assert.match(install.stdout, new RegExp(`^native-dsv: ${why}; building it from source$`, 'm'));
  assert.match(install.stdout + install.stderr, /warning: padding/);

  // Only what the loader needs stays: no CMake cache, objects or archives.
  const installed = path.join(app, 'node_modules', 'native-dsv');
  const built = fs.readdirSync(path.join(installed, 'build'), { recursive: true });
  assert.deepStrictEqual(built.sort(), ['Release', path.join('Release', 'native_dsv.node')]);

  const viaRequire = node(['-e', "const { parse } = require('native-dsv'); console.log(JSON.stringify(parse('cities.csv', { header: false })[1]))"], app);
  assert.strictEqual(viaRequire, '["Zürich","Switzerland","47.3769","8.5417"]\n');

  fs.writeFileSync(path.join(app, 'use.mjs'),
    "import addon, { parse, rows as read, createRowStream, binary } from 'native-dsv';\nimport { createRequire } from 'node:module';\n" +
    "const rows = parse('cities.csv');\nconst streamed = [];\nfor await (const row of createRowStream('cities.csv')) streamed.push(row.city);\n" +
    "console.log(rows.length, rows[1].city, [...read('cities.csv', { objects: true })][1].city, streamed[2], binary.kind,\n" +
    "  addon === createRequire(import.meta.url)('native-dsv'));\n");
  assert.strictEqual(node(['use.mjs'], app), '12 São Paulo São Paulo København native true\n');

  const fromCli = JSON.parse(run(path.join(app, 'node_modules', '.bin', 'native-dsv'), ['cities.csv'], app));
  assert.deepStrictEqual(fromCli[2], { city: 'København', country: 'Denmark', latitude: '55.6761', longitude: '12.5683' });

  // The declarations resolve through the installed package's exports map, from CJS and ESM.
  fs.writeFileSync(path.join(app, 'check.cts'),
    "import { parse, type HeaderRow } from 'native-dsv';\nexport const rows: HeaderRow[] = parse('cities.csv');\n");
  fs.writeFileSync(path.join(app, 'check.mts'),
    "import { parse } from 'native-dsv';\nexport const lines: string[][] = parse('cities.csv', { header: false });\n");
  const tsc = require.resolve('typescript/bin/tsc', { paths: [root] });
  fs.writeFileSync(path.join(app, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, module: 'nodenext', types: [] },
    files: ['check.cts', 'check.mts'],
  }));
  node([tsc, '-p', 'tsconfig.json'], app);

  // Without a build and without a prebuild the loader says what it looked for
  // and the command that builds in this project; run as printed, from
  // another folder, that command makes the next require work.
  for (const dir of ['build', 'prebuilds']) fs.rmSync(path.join(installed, dir), { recursive: true, force: true });
  const load = "console.log(require('native-dsv').parse('cities.csv').length)";
  const failed = spawnSync(process.execPath, ['-e', load], { cwd: app, encoding: 'utf8' });
  assert.notStrictEqual(failed.status, 0);
  assert.match(failed.stderr, new RegExp(`could not load a native add-on for ${target}`));
  assert.doesNotMatch(failed.stderr, /\[cause\]/);
  const command = failed.stderr.match(/^To build it here, run: (.+)$/m)?.[1];
  const script = path.join(installed, 'scripts', 'build.js');
  assert.strictEqual(command, process.platform === 'win32' ? `node "${script}"` : `node '${script}'`);
  const shell = process.platform === 'win32' ? ['cmd.exe', ['/d', '/s', '/c', command]] : ['sh', ['-c', command]];
  run(...shell, os.tmpdir(),
    { ...process.env, PATH: `${path.dirname(process.execPath)}${path.delimiter}${process.env.PATH}` });
  assert.strictEqual(node(['-e', load], app), '12\n');
  fs.rmSync(work, { recursive: true, force: true });
});

test('npm pack stops without the release prebuilds, unless a source-only tarball is asked for', { skip }, () => {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-prepack-'));
  for (const file of ['package.json', 'scripts']) fs.cpSync(path.join(root, file), path.join(copy, file), { recursive: true });
  const { targets } = require(path.join(root, 'scripts', 'prebuild.js'));
  const files = targets.map(({ folder, name }) => `prebuilds/${folder}/${name}`);
  const pack = (env = {}) => {
    const base = { ...process.env };
    delete base.NATIVE_DSV_SOURCE_ONLY;
    return spawnSync(npm, ['pack', '--dry-run'], { cwd: copy, encoding: 'utf8', env: { ...base, ...env } });
  };
  // Only 1 asks for a source-only tarball; 0 is no.
  for (const refused of [pack(), pack({ NATIVE_DSV_SOURCE_ONLY: '0' })]) {
    assert.notStrictEqual(refused.status, 0);
    assert.match(refused.stderr, new RegExp(`^native-dsv: the release prebuilds are missing: ${files.join(', ')}$`, 'm'));
    assert.match(refused.stderr, /^Run `npm run prebuilds` first .*NATIVE_DSV_SOURCE_ONLY=1/m);
  }

  const sourceOnly = pack({ NATIVE_DSV_SOURCE_ONLY: '1' });
  assert.strictEqual(sourceOnly.status, 0, sourceOnly.stderr);
  assert.match(sourceOnly.stderr, /^native-dsv: a source-only tarball \(NATIVE_DSV_SOURCE_ONLY=1\), without /m);

  // Each target counts: with one missing, that one is named.
  for (const file of files) {
    fs.mkdirSync(path.dirname(path.join(copy, file)), { recursive: true });
    fs.writeFileSync(path.join(copy, file), '');
  }
  fs.rmSync(path.join(copy, files.at(-1)));
  assert.match(pack().stderr, new RegExp(`^native-dsv: the release prebuilds are missing: ${files.at(-1)}$`, 'm'));
  fs.writeFileSync(path.join(copy, files.at(-1)), '');
  const released = pack();
  assert.strictEqual(released.status, 0, released.stderr);
  assert.doesNotMatch(released.stderr, /native-dsv:/);
  fs.rmSync(copy, { recursive: true, force: true });
});
