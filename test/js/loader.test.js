'use strict';
// Which binary the package's loader picks, and what it says when none loads.
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { binaryPath, root } = require('./helpers/binary');
const { runtime } = require('./helpers/cli-run');
const { tempDir, writeFixture } = require('./helpers/files');

// These tests are about the native candidates and the install step, in this
// process and its children: the switch of the suite's WebAssembly run is not theirs.
delete process.env.NATIVE_DSV_WASM;

const { buildHint, candidates, hostLibc, loadAddon } = require(path.join(root, 'load-addon.js'));

let packages = 0;
// A package folder holding `files` (relative path -> content or a file to copy).
function makePackage(files, dir = path.join(tempDir(), `package-${packages++}`)) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    if (content.copy) fs.copyFileSync(content.copy, path.join(dir, name));
    else fs.writeFileSync(path.join(dir, name), content);
  }
  return dir;
}

// Relative paths with '/' on every platform.
const portable = (file) => file.split(path.sep).join('/');
const relative = (dir, files) => files.map((file) => portable(path.relative(dir, file)));

const hint = 'A source build needs CMake 3.21 or later, make and a C++20 compiler.\nTo build it here, run: ';

// An error message's lines for each binary tried, as { 'prebuilds/...': reason }.
function triedLines(message) {
  return Object.fromEntries(message.split('\n').filter((line) => line.startsWith('  '))
    .map((line) => line.trim().split(': ')).map(([file, ...reason]) => [portable(file), reason.join(': ')]));
}

test('Android tries its prebuilds before the local build; other platforms the other way', () => {
  const dir = makePackage({
    'build/Release/native_dsv.node': '',
    'build/Release/notes.txt': '',
    'prebuilds/android-arm64/node.napi.libnode.node': '',
    'prebuilds/android-arm64-termux/node.napi.node': '',
    'prebuilds/linux-arm64/node.napi.glibc.node': '',
    'prebuilds/linux-arm64/node.napi.musl.node': '',
  });
  assert.deepStrictEqual(relative(dir, candidates(dir, 'android', 'arm64').files), [
    'prebuilds/android-arm64/node.napi.libnode.node',
    'prebuilds/android-arm64-termux/node.napi.node',
    'build/Release/native_dsv.node',
  ]);
  assert.deepStrictEqual(relative(dir, candidates(dir, 'android', 'x64').files), ['build/Release/native_dsv.node']);
  // A binary tagged for the other C library is not tried at all.
  for (const libc of ['glibc', 'musl']) {
    assert.deepStrictEqual(relative(dir, candidates(dir, 'linux', 'arm64', libc).files),
      ['build/Release/native_dsv.node', `prebuilds/linux-arm64/node.napi.${libc}.node`]);
  }
});

// A stand-in for process.report: the header a runtime gives, or a refusal.
function fakeReport(header) {
  const report = { excludeNetwork: false, seen: [] };
  report.getReport = () => {
    report.seen.push(report.excludeNetwork);
    if (header instanceof Error) throw header;
    return { header };
  };
  return report;
}

test('the C library is told by the runtime\'s report, as Node.js tells it; LIBC overrides', (t) => {
  const saved = process.env.LIBC;
  t.after(() => (saved === undefined ? delete process.env.LIBC : (process.env.LIBC = saved)));
  delete process.env.LIBC;
  const dir = makePackage({
    'prebuilds/linux-x64/node.napi.glibc.node': '',
    'prebuilds/linux-x64/node.napi.musl.node': '',
  });
  const cases = [
    { header: { glibcVersionRuntime: '2.36' }, libc: 'glibc' },
    { header: {}, libc: 'musl' },
    // Deno without --allow-sys refuses the report; its builds are all glibc.
    { header: Object.assign(new Error('Requires sys access'), { name: 'NotCapable' }), libc: 'glibc' },
  ];
  for (const { header, libc } of cases) {
    const report = fakeReport(header);
    assert.strictEqual(hostLibc(report), libc, JSON.stringify(header));
    // The report is made without a DNS look-up, and the setting is put back.
    assert.deepStrictEqual([report.seen, report.excludeNetwork], [[true], false]);
    assert.deepStrictEqual(relative(dir, candidates(dir, 'linux', 'x64', hostLibc(report)).files),
      [`prebuilds/linux-x64/node.napi.${libc}.node`]);
  }
  assert.strictEqual(hostLibc(null), 'glibc', 'a runtime without process.report');
  process.env.LIBC = 'musl';
  assert.strictEqual(hostLibc(fakeReport({ glibcVersionRuntime: '2.36' })), 'musl');
});

// What this process really runs on: the C library that the dynamic linker
// mapped into it.
const noMaps = process.platform !== 'linux' && 'Linux only (the C library matters there alone)';
test('the C library told here is the one this process runs on', { skip: noMaps }, (t) => {
  const maps = fs.readFileSync('/proc/self/maps', 'utf8');
  const mapped = /ld-musl|libc\.musl/.test(maps) ? 'musl' : /libc\.so\.6|libc-2\./.test(maps) ? 'glibc' : null;
  if (mapped === null) return t.skip('neither glibc nor musl is mapped (a static runtime)');
  const saved = process.env.LIBC;
  t.after(() => (saved === undefined ? delete process.env.LIBC : (process.env.LIBC = saved)));
  delete process.env.LIBC;
  assert.strictEqual(hostLibc(), mapped);
  return undefined;
});

// A loadable Node-API module that is not this one, compiled here; null where
// no C compiler for this node's machine is at hand (cc makes x64 code for an
// arm64 node under qemu, where the cross compiler serves).
function strayAddon() {
  const dir = fs.mkdtempSync(path.join(tempDir(), 'stray-'));
  const source = path.join(dir, 'stray.c');
  fs.writeFileSync(source, '#include <node_api.h>\nNAPI_MODULE_INIT() { return exports; }\n');
  const include = require('node-api-headers').include_dir;
  const compilers = [process.env.CC, 'cc', process.arch === 'arm64' && 'aarch64-linux-gnu-gcc'].filter(Boolean);
  for (const [i, compiler] of compilers.entries()) {
    const out = path.join(dir, `stray-${i}.node`);
    const cc = spawnSync(compiler, ['-shared', '-fPIC', `-I${include}`, source, '-o', out]);
    if (cc.status !== 0) continue;
    try {
      require(out);
      return out;
    } catch {
      // Built for another machine: the next compiler may serve.
    }
  }
  return null;
}

// The first bytes of an ELF or a PE binary for `machine`.
function elfHeader(machine) {
  const bytes = Buffer.alloc(64);
  bytes.write('\x7fELF', 0, 'latin1');
  bytes[4] = 2; // 64-bit
  bytes[5] = 1; // little-endian
  bytes.writeUInt16LE(3, 16); // a shared object
  bytes.writeUInt16LE(machine, 18);
  return bytes;
}

function peHeader(machine) {
  const bytes = Buffer.alloc(128);
  bytes.write('MZ', 0, 'latin1');
  bytes.writeUInt32LE(64, 60);
  bytes.write('PE\0\0', 64, 'latin1');
  bytes.writeUInt16LE(machine, 68);
  return bytes;
}

const posix = process.platform !== 'win32';
const target = `${process.platform}-${process.arch}`;

// Each makes the hostile candidate at `file` and gives the reason the loader
// must report for it, or a skip.
const hostile = [
  ['a Node-API module that exports no parse', (file) => {
    const stray = strayAddon();
    if (stray === null) return { skip: 'needs a C compiler (cc) for this machine to make a stray module' };
    fs.copyFileSync(stray, file);
    return { reason: 'loads, but exports no function parse: not native-dsv\'s add-on' };
  }],
  ['a folder named *.node holding an index.js', (file) => {
    fs.mkdirSync(file);
    fs.writeFileSync(path.join(file, 'index.js'), 'console.log("index.js ran");\n');
    return { reason: 'a folder, not a binary' };
  }],
  ['a FIFO', (file) => {
    if (!posix) return { skip: 'no FIFOs on Windows' };
    const made = spawnSync('mkfifo', [file]);
    return made.status === 0 ? { reason: 'a FIFO, not a binary' } : { skip: 'needs mkfifo' };
  }],
  ['a symbolic link to /dev/zero', (file) => {
    if (!posix) return { skip: 'no /dev/zero on Windows' };
    fs.symlinkSync('/dev/zero', file);
    return { reason: 'a character device, not a binary' };
  }],
  ['a binary for another architecture', (file) => {
    const other = process.arch === 'arm64' ? 'x64' : 'arm64';
    const header = posix ? elfHeader(other === 'x64' ? 62 : 183) : peHeader(other === 'x64' ? 0x8664 : 0xaa64);
    fs.writeFileSync(file, header);
    return { reason: `built for ${other}, this is ${process.arch}` };
  }],
  ['a binary for another system', (file) => {
    fs.writeFileSync(file, posix ? peHeader(0x8664) : elfHeader(62));
    return { reason: posix ? `a PE binary, this is ${process.platform}` : 'an ELF binary, this is win32' };
  }],
];

// What the loader of the package at `dir` says in a child process (a FIFO
// or a device would stop or swamp this one): the file it loaded, or its error.
const probe = 'const path = require("node:path");\nconst [loader, dir] = process.argv.slice(-2);\n' +
  'try { const { file } = require(loader).loadAddon(dir); ' +
  'console.log(`loaded ${path.relative(dir, file)}`); } catch (e) { console.log(e.message); }';

let probeFile;
function loadInChild(dir, loader = path.join(root, 'load-addon.js'), options = {}) {
  if (!probeFile) {
    probeFile = path.join(fs.mkdtempSync(path.join(tempDir(), 'probe-')), 'probe.cjs');
    fs.writeFileSync(probeFile, probe);
    fs.chmodSync(path.dirname(probeFile), 0o755);
  }
  const [command, ...args] = runtime(probeFile);
  const child = spawnSync(command, [...args, loader, dir], { encoding: 'utf8', timeout: 20 * 1000, ...options });
  if (child.error && child.error.code !== 'ETIMEDOUT') return child;
  assert.strictEqual(child.signal, null, `the loader did not return: ${child.stdout}${child.stderr}`);
  assert.strictEqual(child.status, 0, child.stderr);
  return child;
}

test('a candidate that is not this add-on is reported and passed over', async (t) => {
  for (const [name, make] of hostile) {
    await t.test(name, (tt) => {
      // The hostile file comes first (a local build); the real one after it.
      const dir = makePackage({ [`prebuilds/${target}/node.napi.node`]: { copy: binaryPath() } });
      const file = path.join(dir, 'build', 'Release', 'addon.node');
      fs.mkdirSync(path.dirname(file), { recursive: true });
      const { skip, reason } = make(file);
      if (skip) return tt.skip(skip);
      assert.strictEqual(loadInChild(dir).stdout, `loaded ${path.join('prebuilds', target, 'node.napi.node')}\n`);

      fs.rmSync(path.join(dir, 'prebuilds'), { recursive: true });
      const alone = loadInChild(dir).stdout;
      assert.deepStrictEqual(triedLines(alone), { 'build/Release/addon.node': reason });
      assert.doesNotMatch(alone, /index\.js ran/);
      return undefined;
    });
  }
});

test('a prebuild folder that cannot be read is reported with its error', (t) => {
  // A folder that links to itself: even root cannot list it.
  const looped = makePackage({});
  fs.mkdirSync(path.join(looped, 'prebuilds'));
  if (posix) {
    fs.symlinkSync(target, path.join(looped, 'prebuilds', target));
    assert.throws(() => loadAddon(looped), (error) => {
      assert.match(triedLines(error.message)[`prebuilds/${target}`], /^ELOOP: /);
      return true;
    });
  }

  if (!posix) return t.skip('Windows has no read permission bit for folders');
  // Root reads any folder, so as root the loader runs under an unprivileged
  // uid, with its own copy of the loader.
  const dir = fs.mkdtempSync(path.join(tempDir(), 'eacces-'));
  makePackage({
    'load-addon.js': { copy: path.join(root, 'load-addon.js') },
    [`prebuilds/${target}/node.napi.node`]: { copy: binaryPath() },
  }, dir);
  for (const folder of [tempDir(), dir, path.join(dir, 'prebuilds')]) fs.chmodSync(folder, 0o755);
  fs.chmodSync(path.join(dir, 'prebuilds', target), 0o000);
  const child = loadInChild(dir, path.join(dir, 'load-addon.js'),
    process.getuid() === 0 ? { uid: 65534, gid: 65534 } : {});
  fs.chmodSync(path.join(dir, 'prebuilds', target), 0o755);
  if (child.error) return t.skip(`uid 65534 cannot start ${process.execPath}: ${child.error.message}`);
  assert.match(child.stdout, new RegExp(`^ {2}prebuilds/${target}: EACCES: permission denied, (scandir|readdir) `, 'm'));
  assert.doesNotMatch(child.stdout, /There is no binary/);
  return undefined;
});

test('a binary that does not load is passed over; when none loads, each is named with its error', () => {
  const broken = {
    'build/Release/empty.node': '',
    'build/Release/text.node': 'not a shared library\n',
  };
  const dir = makePackage({ ...broken, [`prebuilds/${target}/node.napi.node`]: { copy: binaryPath() } });
  const loaded = loadAddon(dir);
  assert.strictEqual(portable(path.relative(dir, loaded.file)), `prebuilds/${target}/node.napi.node`);
  assert.deepStrictEqual(loaded.binding.parse(writeFixture('a,b\n1,2\n'), { header: false }),
    [['a', 'b'], ['1', '2']]);

  // The same files without the prebuild (Windows deletes no loaded binary).
  const alone = makePackage(broken);
  const errors = Object.keys(broken).map((name) => {
    try {
      require(path.join(alone, name));
    } catch (error) {
      return error.message.split('\n')[0];
    }
    return assert.fail(`${name} loaded`);
  });
  assert.notStrictEqual(errors[0], errors[1]);
  assert.throws(() => loadAddon(alone), (error) => {
    assert.strictEqual(error.message, [
      `native-dsv: could not load a native add-on for ${target}. Tried:`,
      `  ${path.join('build', 'Release', 'empty.node')}: ${errors[0]}`,
      `  ${path.join('build', 'Release', 'text.node')}: ${errors[1]}`,
      `${hint}npm run build`,
    ].join('\n'));
    assert.strictEqual(error.cause.errors.length, 2);
    return true;
  });
});

test('with no binary at all, the error names the folders and the command that builds where the package is', () => {
  const installed = path.join(makePackage({ 'node_modules/native-dsv/package.json': '{}' }),
    'node_modules', 'native-dsv');
  const cases = [
    { root: makePackage({}), platform: 'linux', command: 'npm run build', folders: 'prebuilds/linux-x64/' },
    { root: installed, platform: 'android', command: buildHint(installed),
      folders: 'prebuilds/android-x64/, prebuilds/android-x64-termux/' },
  ];
  for (const { root, platform, command, folders } of cases) {
    assert.throws(() => loadAddon(root, platform, 'x64'), (error) => {
      assert.strictEqual(error.message, `native-dsv: could not load a native add-on for ${platform}-x64. ` +
        `There is no binary in build/Release or ${folders}.\n${hint}${command}`);
      assert.ok(!('cause' in error), 'a cause of undefined');
      return true;
    });
  }
});

test('the build command, run by a shell as printed from another folder, runs the package\'s build script', (t) => {
  if (!posix) return t.skip('needs a POSIX shell');
  // A folder name that a shell would split or unquote, with a stand-in script.
  const installed = path.join(tempDir(), "app $HOME 'quoted' \\ dir", 'node_modules', 'native-dsv');
  makePackage({ 'scripts/build.js': 'require("node:fs").writeFileSync(process.argv[2], __filename);\n' }, installed);
  const command = buildHint(installed);
  assert.match(command, /^node '.+\/scripts\/build\.js'$/);
  const marker = path.join(tempDir(), 'built-by');
  const shell = spawnSync('sh', ['-c', `${command} "$0"`, marker], { cwd: tempDir(), encoding: 'utf8',
    env: { ...process.env, PATH: `${path.dirname(process.execPath)}${path.delimiter}${process.env.PATH}` } });
  assert.strictEqual(shell.status, 0, shell.stderr);
  assert.strictEqual(fs.readFileSync(marker, 'utf8'), path.join(installed, 'scripts', 'build.js'));
  assert.strictEqual(buildHint(installed, 'win32'), `node "${path.join(installed, 'scripts', 'build.js')}"`);
  return undefined;
});

test('a runtime that refuses to load libraries (Deno without --allow-ffi) is told so, with no build hint', () => {
  const dir = makePackage({ [`prebuilds/${target}/node.napi.node`]: { copy: binaryPath() } });
  // Deno's refusal, raised where its require would raise it.
  const refuse = () => {
    throw Object.assign(new Error('Requires ffi access to "x", run again with the --allow-ffi flag'),
      { name: 'NotCapable' });
  };
  assert.throws(() => loadAddon(dir, process.platform, process.arch, refuse), (error) => {
    assert.strictEqual(error.message, 'native-dsv: the runtime refused to load the add-on: Requires ffi ' +
      'access to "x", run again with the --allow-ffi flag\nDeno needs --allow-read and --allow-ffi to load ' +
      'native add-ons (deno run --allow-read --allow-ffi …).');
    assert.strictEqual(error.cause.name, 'NotCapable');
    return true;
  });
});

// Run by scripts/test-android-hosts.sh in arm64 Node.js, with a package that
// holds a libnode-linked binary (nodejs-mobile) and a plain one (Termux) where
// docs/android.md puts them.
const androidPackage = process.env.NATIVE_DSV_ANDROID_PACKAGE;
test('in a node without libnode.so (Termux), the libnode-linked binary fails and the plain one loads',
  { skip: androidPackage ? false : 'needs NATIVE_DSV_ANDROID_PACKAGE (npm run test:android-hosts)' }, () => {
    const prebuilds = path.join(androidPackage, 'prebuilds', 'android-arm64');
    const loaded = loadAddon(androidPackage, 'android', 'arm64');
    assert.strictEqual(path.relative(androidPackage, loaded.file), 'prebuilds/android-arm64-termux/node.napi.node');
    assert.deepStrictEqual(loaded.binding.parse(writeFixture('x;y\n'), { seperator: ';', header: false }),
      [['x', 'y']]);

    const onlyLibnode = makePackage({
      'prebuilds/android-arm64/node.napi.libnode.node': { copy: path.join(prebuilds, 'node.napi.libnode.node') },
    });
    assert.throws(() => loadAddon(onlyLibnode, 'android', 'arm64'),
      /Tried:\n {2}prebuilds\/android-arm64\/node\.napi\.libnode\.node: .*libnode\.so/);
  });
