#!/usr/bin/env node
'use strict';
// The packed package with its prebuilds (npm run prebuilds first) under every
// installer people use today, each an official package at the version pinned
// in scripts/matrix.json (pins.installers), all in official Node.js of the tools line (lineRoles.tools). For each, in a fresh
// app with no compiler on PATH: the install, require and import, and the CLI
// through that installer's own runner. Then a copy of the package without the
// linux-x64 prebuild, with a compiler on PATH: whether the install built it,
// and that the command the loader's error prints, run as printed, builds the
// add-on so that the next require loads it. One block per installer.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { officialNode } = require('./official-node');
const { registryPackage } = require('./lib/registry-package');
const { officialRuntime } = require('./official-runtime');
const { eachConcurrently, jobs, requireSystem, root } = require('./lib/process');
const { pins: { installers: pins } } = require('./matrix.json');

const prebuild = require('./lib/matrix').prebuild('linux-x64', 'glibc');
const prebuildFolder = path.dirname(prebuild);
const built = 'build/Release/native_dsv.node';
const wasmPrebuild = require('./lib/matrix').prebuild('wasm32');

// How each installer is started, installs a file, runs a bin of the app and
// runs node in the app; `scripts`: it runs a dependency's install step by default.
const npm = (pin) => ({
  pin,
  commands: { npm: 'bin/npm-cli.js', npx: 'bin/npx-cli.js' },
  add: (tarball) => ['npm', 'install', '--no-audit', '--no-fund', tarball],
  cli: ['npx', 'native-dsv'],
  scripts: pin !== 'npm-12',
});
const yarn4 = (linker) => ({
  pin: 'yarn-4',
  commands: { yarn: 'bin/yarn.js' },
  // Under PnP, Node's ES module resolver finds packages only through Yarn's loader.
  files: { 'yarn.lock': '', '.yarnrc.yml': `nodeLinker: ${linker}\npnpEnableEsmLoader: true\n` },
  add: (tarball) => ['yarn', 'add', tarball],
  cli: ['yarn', 'native-dsv'],
  node: linker === 'pnp' ? ['yarn', 'node'] : ['node'],
  scripts: false,
});
const matrix = {
  'npm 10': npm('npm-10'),
  'npm 11': npm('npm-11'),
  'npm 12': npm('npm-12'),
  'pnpm 10': {
    pin: 'pnpm-10',
    commands: { pnpm: 'bin/pnpm.cjs' },
    add: (tarball) => ['pnpm', 'add', tarball],
    cli: ['pnpm', 'exec', 'native-dsv'],
    scripts: false,
  },
  'yarn 4 (PnP)': yarn4('pnp'),
  'yarn 4 (node-modules)': yarn4('node-modules'),
  'yarn 1': {
    pin: 'yarn-1',
    commands: { yarn: 'bin/yarn.js' },
    add: (tarball) => ['yarn', 'add', `file:${tarball}`],
    cli: ['yarn', '--silent', 'run', 'native-dsv'],
    scripts: true,
  },
  bun: {
    pin: 'bun',
    binaries: { bun: 'bin/bun', bunx: 'bin/bun' },
    add: (tarball) => ['bun', 'add', tarball],
    cli: ['bunx', 'native-dsv'],
    scripts: false,
  },
};

class Failure extends Error {}

function fail(message) {
  throw new Failure(message);
}

// Bun's installer is the bun binary that test:matrix runs, pinned there.
function installerDir(pin) {
  if (pin === 'bun') return path.dirname(path.dirname(officialRuntime('bun', 'linux-x64')));
  const { package: name, version } = pins[pin];
  return registryPackage(name, version, path.join(root, '.cache', 'installers', `${pin}-${version}`));
}

// The installer's commands and the node under test, and the few programs that
// scripts, #! lines and pnpm's bin shims start (sh, env, dirname, sed, uname),
// and nothing else: no cmake, make or compiler.
function makeBin(bin, node, installer) {
  fs.mkdirSync(bin, { recursive: true });
  fs.symlinkSync(node, path.join(bin, 'node'));
  for (const tool of ['sh', 'env', 'dirname', 'sed', 'uname']) {
    fs.symlinkSync(spawnSync('sh', ['-c', `command -v ${tool}`], { encoding: 'utf8' }).stdout.trim(),
      path.join(bin, tool));
  }
  const dir = installerDir(installer.pin);
  for (const [name, script] of Object.entries(installer.commands ?? {})) {
    fs.writeFileSync(path.join(bin, name), `#!/bin/sh\nexec '${node}' '${path.join(dir, script)}' "$@"\n`,
      { mode: 0o755 });
  }
  // bun tells bunx from bun by the name it is started under.
  for (const [name, file] of Object.entries(installer.binaries ?? {})) {
    fs.symlinkSync(path.join(dir, file), path.join(bin, name));
  }
}

// Every installer fetches from the registry that the machine's npm uses.
const registry = spawnSync('npm', ['config', 'get', 'registry'], { encoding: 'utf8' }).stdout.trim();

// The machine's environment less what npm run, CI and other installers put
// there; its own HOME (with the installer's cache and settings) and PATH.
function environment(home, bin, withCompiler) {
  const env = Object.fromEntries(Object.entries(process.env)
    .filter(([name]) => !/^(npm_|yarn_|pnpm_|bun_|node_options$|init_cwd$|ci$)/i.test(name)));
  return {
    ...env,
    HOME: home,
    PATH: withCompiler ? `${bin}${path.delimiter}${process.env.PATH}` : bin,
    npm_config_registry: registry,
    npm_config_update_notifier: 'false',
    YARN_NPM_REGISTRY_SERVER: registry,
    YARN_REGISTRY: registry,
    // yarn 1 run as root keeps its cache and global folder outside HOME.
    YARN_CACHE_FOLDER: path.join(home, '.yarn-cache'),
    YARN_GLOBAL_FOLDER: path.join(home, '.yarn-global'),
    YARN_ENABLE_TELEMETRY: '0',
    BUN_CONFIG_REGISTRY: registry,
    // One compile at a time per build: the installers run side by side.
    CMAKE_BUILD_PARALLEL_LEVEL: '1',
  };
}

// `command args...` in `cwd`; resolves to its status and output, also kept in `log`.
function run([command, ...args], { cwd, env, log }) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
    // Both streams in the order they came, as a terminal shows them.
    const out = [];
    const all = [];
    child.stdout.on('data', (chunk) => out.push(chunk) && all.push(chunk));
    child.stderr.on('data', (chunk) => all.push(chunk));
    child.on('error', (error) => all.push(Buffer.from(`${error.message}\n`)));
    child.on('close', (status) => {
      const stdout = Buffer.concat(out).toString();
      const output = Buffer.concat(all).toString();
      fs.appendFileSync(log, `$ ${command} ${args.join(' ')}\n${output}(exit ${status})\n`);
      resolve({ status, stdout, output });
    });
  });
}

async function succeed(command, options, what) {
  const result = await run(command, options);
  if (result.status !== 0) fail(`${what} failed (${command.join(' ')}):\n${tail(result.output, 15)}`);
  return result;
}

function parsed(text, what) {
  try {
    return JSON.parse(text);
  } catch {
    return fail(`${what} printed no JSON:\n${tail(text, 5)}`);
  }
}

// The last lines that say something (not the frame of pnpm's box).
function tail(text, count) {
  return text.split('\n').map((line) => line.trimEnd()).filter((line) => !/^[\s│╭╮╰╯─]*$/.test(line))
    .slice(-count).join('\n');
}

// What the app loads and parses, and what an ES module imports.
const probe = `
const path = require('node:path');
const dir = path.dirname(require.resolve('native-dsv/package.json'));
const rows = require('native-dsv').parse('cities.csv');
const { file } = require(path.join(dir, 'load-addon.js')).loadAddon(dir);
console.log(JSON.stringify({ file: path.relative(dir, file), rows: rows.length, city: rows[1].city }));
`;
const importProbe = "import { parse } from 'native-dsv';\nconsole.log(parse('cities.csv', { header: false }).length);\n";

function makeApp(app, installer) {
  fs.mkdirSync(app, { recursive: true });
  fs.writeFileSync(path.join(app, 'package.json'), '{"name": "app", "version": "1.0.0", "private": true}\n');
  for (const [name, text] of Object.entries(installer.files ?? {})) fs.writeFileSync(path.join(app, name), text);
  fs.copyFileSync(path.join(root, 'examples', 'cities.csv'), path.join(app, 'cities.csv'));
  fs.writeFileSync(path.join(app, 'probe.js'), probe);
  fs.writeFileSync(path.join(app, 'use.mjs'), importProbe);
}

// node in the app: under PnP only `yarn node` finds the packages.
function nodeIn(installer, ...args) {
  return [...(installer.node ?? ['node']), ...args];
}

// A fresh app in `dir` with the installer's bin folder first on PATH (alone
// on it, unless `withCompiler`); the options that run commands there.
function setUp(installer, node, dir, withCompiler) {
  const app = path.join(dir, 'app');
  const bin = path.join(dir, 'bin');
  makeBin(bin, node, installer);
  makeApp(app, installer);
  return { cwd: app, env: environment(path.join(dir, 'home'), bin, withCompiler), log: path.join(dir, 'log') };
}

// The installed package's folder (under PnP, Yarn unpacks it in .yarn/unplugged).
async function installedDir(installer, options) {
  const script = "console.log(require('node:path').dirname(require.resolve('native-dsv/package.json')))";
  return (await succeed(nodeIn(installer, '-e', script), options, 'resolve')).stdout.trim();
}

async function loaded(installer, options) {
  const { stdout } = await succeed(nodeIn(installer, 'probe.js'), options, 'require');
  const result = parsed(stdout, 'require');
  if (result.rows !== 12 || result.city !== 'São Paulo') fail(`require parsed ${stdout.trim()}`);
  return result;
}

// The release package in an app with no compiler on PATH.
async function withPrebuild(name, installer, { node, tarball, dir }) {
  const options = setUp(installer, node, dir, false);
  const tools = await run(['sh', '-c', 'command -v cmake make c++ g++ cc gcc clang++'], options);
  if (tools.stdout.trim()) fail(`a build tool is on the app's PATH: ${tools.stdout.trim()}`);
  const command = Object.keys(installer.commands ?? installer.binaries)[0];
  const version = (await succeed([command, '--version'], options, 'the version')).stdout.trim();
  const install = await succeed(installer.add(tarball), options, 'the install');
  const { file } = await loaded(installer, options);
  if (file !== prebuild) fail(`loaded ${file}, not ${prebuild}`);
  if (fs.existsSync(path.join(await installedDir(installer, options), 'build'))) fail('the install left a build/');
  const imported = await succeed(nodeIn(installer, 'use.mjs'), options, 'import');
  if (imported.stdout.trim() !== '13') fail(`import parsed ${imported.stdout.trim()} lines, not 13`);
  const cli = await succeed([...installer.cli, 'cities.csv'], options, 'the CLI');
  const rows = parsed(cli.stdout, 'the CLI');
  if (rows.length !== 12 || rows[2].city !== 'København') fail(`the CLI printed ${tail(cli.stdout, 2)}`);
  return [
    `== ${name} ${version}: loaded ${file}; require: 12 rows, ${rows[1].city}; import: 13 lines; ` +
      `CLI (${installer.cli.join(' ')}): 12 rows`,
    ...tail(install.output, 4).split('\n').map((line) => `   | ${line}`),
  ];
}

// The package without the prebuild for this host, with a compiler on PATH.
async function withoutPrebuild(name, installer, { node, tarball, dir }) {
  const options = setUp(installer, node, dir, true);
  const install = await succeed(installer.add(tarball), options, 'the install without a prebuild');
  const installed = await installedDir(installer, options);
  const builtAtInstall = fs.existsSync(path.join(installed, built));
  if (builtAtInstall !== installer.scripts) {
    fail(`the install ${builtAtInstall ? 'built' : 'did not build'} the add-on:\n${tail(install.output, 10)}`);
  }
  // Where the install step built it, the way forward is still there for a
  // user who installed without it (--ignore-scripts).
  fs.rmSync(path.join(installed, 'build'), { recursive: true, force: true });
  // No native binary: the WebAssembly one serves, and without it (forbidden)
  // require says what it tried and how to build.
  const { file: fallback } = await loaded(installer, options);
  if (fallback !== wasmPrebuild) fail(`with no native binary, loaded ${fallback}, not ${wasmPrebuild}`);
  const noWasm = { ...options, env: { ...options.env, NATIVE_DSV_WASM: '0' } };
  const failed = await run(nodeIn(installer, 'probe.js'), noWasm);
  if (failed.status === 0) fail('require loaded a binary although there is none');
  const error = failed.output.match(/native-dsv: could not load .*/)?.[0];
  const command = failed.output.match(/^To build it here, run: (.+)$/m)?.[1];
  if (!error) fail(`require failed without the loader's error:\n${tail(failed.output, 10)}`);
  if (!command) fail(`the loader's error prints no "To build it here, run:" line:\n${tail(failed.output, 10)}`);
  // From another folder: the command must not depend on where it is run.
  const ran = await succeed(['sh', '-c', command], { ...options, cwd: dir }, 'the printed command');
  const { file } = await loaded(installer, options);
  if (file !== built) fail(`after the printed command, loaded ${file}, not ${built}`);
  return [
    `-- without ${prebuildFolder}/: the install ${builtAtInstall ? 'built it' : 'built nothing'}`,
    ...tail(install.output, 4).split('\n').map((line) => `   | ${line}`),
    `   require: ${fallback}, 12 rows; with NATIVE_DSV_WASM=0: ${error}`,
    `   printed: ${command}`,
    `   ran it: ${tail(ran.output, 1)}; then loaded ${file}: 12 rows`,
  ];
}

function packages(work) {
  const packed = spawnSync('npm', ['pack', '-q', '--pack-destination', work], { cwd: root, encoding: 'utf8' });
  if (packed.status !== 0) throw new Error(`npm pack failed:\n${packed.stderr}`);
  const release = path.join(work, packed.stdout.trim().split('\n').pop());
  const unpacked = path.join(work, 'unpacked');
  fs.mkdirSync(unpacked);
  spawnSync('tar', ['-xzf', release, '-C', unpacked], { stdio: 'inherit' });
  fs.rmSync(path.join(unpacked, 'package', prebuildFolder), { recursive: true });
  const bare = path.join(work, 'native-dsv-without-linux-x64.tgz');
  const tar = spawnSync('tar', ['-czf', bare, '-C', unpacked, 'package'], { stdio: 'inherit' });
  if (tar.status !== 0) throw new Error('tar failed');
  return { release, bare };
}

async function main() {
  requireSystem('test:installers');
  if (!fs.existsSync(path.join(root, prebuild))) {
    console.error(`test:installers: no ${prebuild}; run npm run prebuilds first`);
    process.exit(1);
  }
  const node = officialNode(require('./lib/matrix').role('tools'), 'linux-x64');
  for (const pin of new Set(Object.values(matrix).map((installer) => installer.pin))) installerDir(pin);
  // Outside the checkout: its node_modules would serve what an app lacks.
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-installers-'));
  const { release, bare } = packages(work);
  console.log(`== ${path.basename(release)}, in official Node.js ${spawnSync(node, ['--version'],
    { encoding: 'utf8' }).stdout.trim()}, ${jobs} installers at a time`);
  const reports = {};
  const failures = [];
  await eachConcurrently(Object.entries(matrix), jobs, async ([name, installer]) => {
    const dir = path.join(work, name.replace(/\W+/g, '-').replace(/-$/, ''));
    const started = Date.now();
    try {
      reports[name] = [
        ...await withPrebuild(name, installer, { node, tarball: release, dir: path.join(dir, 'release') }),
        ...await withoutPrebuild(name, installer, { node, tarball: bare, dir: path.join(dir, 'bare') }),
      ];
    } catch (error) {
      if (!(error instanceof Failure)) throw error;
      failures.push(name);
      reports[name] = [`== ${name}: FAILED: ${error.message}`, `   (logs: ${dir}/*/log)`];
    }
    console.log(`${name}: done in ${Math.round((Date.now() - started) / 1000)} s`);
  });
  for (const name of Object.keys(matrix)) console.log(reports[name].join('\n'));
  if (failures.length > 0) {
    console.error(`test:installers: FAILED under ${failures.join(', ')}`);
    process.exit(1);
  }
  fs.rmSync(work, { recursive: true, force: true });
  console.log('test:installers: ok');
}

main();
