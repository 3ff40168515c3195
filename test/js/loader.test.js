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
    if (!Buffer.isBuffer(content) && content.copy) fs.copyFileSync(content.copy, path.join(dir, name));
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

test('an executable without an interpreter has the C library told by the runtime\'s report; LIBC overrides', (t) => {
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
    assert.strictEqual(hostLibc(report, null), libc, JSON.stringify(header));
    // The report is made without a DNS look-up, and the setting is put back.
    assert.deepStrictEqual([report.seen, report.excludeNetwork], [[true], false]);
    assert.deepStrictEqual(relative(dir, candidates(dir, 'linux', 'x64', hostLibc(report, null)).files),
      [`prebuilds/linux-x64/node.napi.${libc}.node`]);
  }
  assert.strictEqual(hostLibc(null, null), 'glibc', 'a runtime without process.report');
  process.env.LIBC = 'musl';
  assert.strictEqual(hostLibc(fakeReport({ glibcVersionRuntime: '2.36' })), 'musl');
  // Anything else is refused rather than taken for glibc.
  for (const value of ['MUSL', ' musl', 'foo']) {
    process.env.LIBC = value;
    assert.throws(() => hostLibc(), { message: `native-dsv: LIBC is ${JSON.stringify(value)}; it must be glibc or musl, or not set` });
    assert.throws(() => loadAddon(dir, 'linux', 'x64'), /LIBC is/);
  }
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
  // What the link leads to is opened once, without waiting, and checked as opened.
  ['a symbolic link to a FIFO', (file) => {
    if (!posix) return { skip: 'no FIFOs on Windows' };
    const fifo = path.join(fs.mkdtempSync(path.join(tempDir(), 'fifo-')), 'p');
    if (spawnSync('mkfifo', [fifo]).status !== 0) return { skip: 'needs mkfifo' };
    fs.symlinkSync(fifo, file);
    return { reason: 'a FIFO, not a binary' };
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
  // A child that hangs is caught by the time-out, which stays well above what
  // a loaded machine under qemu takes (up to 18 s seen for one load).
  const child = spawnSync(command, [...args, loader, dir], { encoding: 'utf8', timeout: 60 * 1000, ...options });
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
      folders: 'prebuilds/android-x86_64/, prebuilds/android-x86_64-termux/' },
  ];
  for (const { root, platform, command, folders } of cases) {
    assert.throws(() => loadAddon(root, platform, 'x64'), (error) => {
      assert.strictEqual(error.message, `native-dsv: could not load a native add-on for ${platform}-x64. ` +
        `There is no binary in build/Release, build/Debug or ${folders}.\n${hint}${command}`);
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

// A binary's header with every part inside the file: an ELF shared object
// of `bits` and byte order `endian` for e_machine `machine`, with one
// loadable segment over the whole file, an empty dynamic section in it, and
// no sections.
function elfFile({ machine, bits = 64, endian = 'little' }) {
  const wide = bits === 64;
  const [headerSize, entrySize] = wide ? [64, 56] : [52, 32];
  const bytes = Buffer.alloc(256);
  const big = endian === 'big';
  const u16 = (value, at) => (big ? bytes.writeUInt16BE(value, at) : bytes.writeUInt16LE(value, at));
  const u32 = (value, at) => (big ? bytes.writeUInt32BE(value, at) : bytes.writeUInt32LE(value, at));
  const word = wide ? (value, at) => (big ? bytes.writeBigUInt64BE(BigInt(value), at) : bytes.writeBigUInt64LE(BigInt(value), at)) : u32;
  bytes.write('\x7fELF', 0, 'latin1');
  bytes[4] = wide ? 2 : 1;
  bytes[5] = big ? 2 : 1;
  bytes[6] = 1;
  u16(3, 16);
  u16(machine, 18);
  word(headerSize, wide ? 32 : 28);
  for (const [i, value] of [entrySize, 2, 0, 0].entries()) u16(value, (wide ? 54 : 42) + 2 * i);
  // Offset, address, size in the file and in memory.
  const at = wide ? [8, 16, 32, 40] : [4, 8, 16, 20];
  const segment = (index, type, [offset, size]) => {
    const base = headerSize + index * entrySize;
    u32(type, base);
    for (const [i, value] of [offset, offset, size, size].entries()) word(value, base + at[i]);
  };
  segment(0, 1, [0, bytes.length]);
  // A dynamic section of one DT_NULL entry, inside the loadable segment.
  segment(1, 2, [200, wide ? 16 : 8]);
  return bytes;
}

// A PE with one section over the file, and a 64-bit Mach-O with one segment over it.
function peFile(machine) {
  const bytes = Buffer.alloc(256);
  bytes.write('MZ', 0, 'latin1');
  bytes.writeUInt32LE(64, 60);
  bytes.write('PE\0\0', 64, 'latin1');
  bytes.writeUInt16LE(machine, 68);
  bytes.writeUInt16LE(1, 70);
  bytes.writeUInt16LE(0, 84);
  bytes.writeUInt32LE(bytes.length, 88 + 16);
  bytes.writeUInt32LE(0, 88 + 20);
  return bytes;
}

function machoFile(cpu, endian = 'little') {
  const bytes = Buffer.alloc(256);
  const u32 = (value, at) => (endian === 'big' ? bytes.writeUInt32BE(value, at) : bytes.writeUInt32LE(value, at));
  u32(0xfeedfacf, 0);
  u32(cpu, 4);
  u32(1, 16);
  u32(72, 20);
  u32(0x19, 32);
  u32(72, 36);
  u32(bytes.length, 32 + 48);
  return bytes;
}

// Each header on each host: loaded (the stand-in load gives a parse), or the
// reason it was passed over; nothing here reaches dlopen.
test('the header of a binary tells its machine in every byte order, and a cut-short one is passed over', async (t) => {
  const cut = (bytes, length) => bytes.subarray(0, length);
  const cases = [
    ['x64 ELF on linux-x64', elfFile({ machine: 62 }), 'linux', 'x64', null],
    ['arm64 ELF on linux-arm64', elfFile({ machine: 183 }), 'linux', 'arm64', null],
    ['32-bit arm ELF on linux-arm', elfFile({ machine: 40, bits: 32 }), 'linux', 'arm', null],
    ['32-bit arm ELF on android-arm', elfFile({ machine: 40, bits: 32 }), 'android', 'arm', null],
    ['ia32 ELF on linux-ia32', elfFile({ machine: 3, bits: 32 }), 'linux', 'ia32', null],
    ['big-endian s390x ELF on linux-s390x', elfFile({ machine: 22, endian: 'big' }), 'linux', 's390x', null],
    ['little-endian ppc64 ELF on linux-ppc64', elfFile({ machine: 21 }), 'linux', 'ppc64', null],
    ['big-endian ppc64 ELF on linux-ppc64', elfFile({ machine: 21, endian: 'big' }), 'linux', 'ppc64',
      'built for machine 21, 64-bit big-endian, this is ppc64'],
    ['riscv64 ELF on linux-riscv64', elfFile({ machine: 243 }), 'linux', 'riscv64', null],
    ['loong64 ELF on linux-loong64', elfFile({ machine: 258 }), 'linux', 'loong64', null],
    ['big-endian s390x ELF on linux-x64', elfFile({ machine: 22, endian: 'big' }), 'linux', 'x64', 'built for s390x, this is x64'],
    ['64-bit arm64 ELF on linux-arm', elfFile({ machine: 183 }), 'linux', 'arm', 'built for arm64, this is arm'],
    ['MIPS ELF on linux-x64', elfFile({ machine: 8, bits: 32, endian: 'big' }), 'linux', 'x64',
      'built for machine 8, 32-bit big-endian, this is x64'],
    ['32-bit PowerPC ELF on linux-ppc64', elfFile({ machine: 20, bits: 32, endian: 'big' }), 'linux', 'ppc64',
      'built for machine 20, 32-bit big-endian, this is ppc64'],
    ['x64 ELF cut short in its segment', cut(elfFile({ machine: 62 }), 200), 'linux', 'x64',
      'a loadable segment that does not fit in the file (cut short?), not tried'],
    ['x64 ELF cut short in its program headers', cut(elfFile({ machine: 62 }), 100), 'linux', 'x64',
      'program headers that do not fit in the file (cut short?), not tried'],
    ['ELF of no class', Object.assign(elfFile({ machine: 62 }), { 4: 7 }), 'linux', 'x64',
      'an ELF header that does not parse, not tried'],
    ['x64 ELF without its dynamic section', Object.assign(elfFile({ machine: 62 }), { 120: 6 }), 'linux', 'x64',
      'a dynamic section that does not parse, not tried'],
    ['x64 ELF whose string table lies outside its segments',
      (() => { const bytes = elfFile({ machine: 62 }); bytes.writeBigUInt64LE(5n, 200); bytes.writeBigUInt64LE(4096n, 208); return bytes; })(),
      'linux', 'x64', 'a dynamic section that does not parse, not tried'],
    ['x64 PE on win32-x64', peFile(0x8664), 'win32', 'x64', null],
    ['arm64 PE on win32-x64', peFile(0xaa64), 'win32', 'x64', 'built for arm64, this is x64'],
    ['x64 PE cut short', cut(peFile(0x8664), 150), 'win32', 'x64', 'a section that does not fit in the file (cut short?), not tried'],
    ['arm64 Mach-O on darwin-arm64', machoFile(0x0100000c), 'darwin', 'arm64', null],
    ['big-endian x64 Mach-O on darwin-arm64', machoFile(0x01000007, 'big'), 'darwin', 'arm64', 'built for x64, this is arm64'],
    ['arm64 Mach-O cut short', cut(machoFile(0x0100000c), 120), 'darwin', 'arm64',
      'a segment that does not fit in the file (cut short?), not tried'],
    ['x64 ELF on darwin-x64', elfFile({ machine: 62 }), 'darwin', 'x64', 'an ELF binary, this is darwin'],
  ];
  const binding = { parse() {} };
  for (const [name, bytes, platform, arch, reason] of cases) {
    await t.test(name, () => {
      const dir = makePackage({ 'build/Release/native_dsv.node': bytes });
      const saved = process.env.LIBC;
      process.env.LIBC = 'glibc';
      try {
        if (reason === null) {
          assert.strictEqual(loadAddon(dir, platform, arch, () => binding).binding, binding);
        } else {
          assert.throws(() => loadAddon(dir, platform, arch, () => binding),
            (error) => assert.deepStrictEqual(triedLines(error.message), { 'build/Release/native_dsv.node': reason }) ?? true);
        }
      } finally {
        if (saved === undefined) delete process.env.LIBC;
        else process.env.LIBC = saved;
      }
    });
  }
});

// A real binary cut short would kill the process (SIGBUS) if dlopen mapped
// it, so each runs in a child, with a good prebuild after it.
test('a cut-short copy of the add-on is passed over before it is opened', { skip: !posix && 'dlopen maps ELF here' }, async (t) => {
  const whole = fs.readFileSync(binaryPath());
  for (const length of [1000, 40000, Math.floor(whole.length / 2), whole.length - 1]) {
    await t.test(`${length} of ${whole.length} bytes`, () => {
      const dir = makePackage({
        'build/Release/native_dsv.node': whole.subarray(0, length),
        [`prebuilds/${target}/node.napi.node`]: { copy: binaryPath() },
      });
      assert.strictEqual(loadInChild(dir).stdout, `loaded ${path.join('prebuilds', target, 'node.napi.node')}\n`);
      fs.rmSync(path.join(dir, 'prebuilds'), { recursive: true });
      const reason = triedLines(loadInChild(dir).stdout)['build/Release/native_dsv.node'];
      assert.match(reason, /(does|do) not fit in the file \(cut short\?\), not tried$/);
    });
  }
});

test('what a candidate throws is reported whatever it is, and links are followed once', async (t) => {
  const dir = makePackage({ [`prebuilds/${target}/node.napi.node`]: { copy: binaryPath() } });
  for (const [name, thrown, reason] of [['a string', 'init failed', 'init failed'], ['undefined', undefined, 'undefined'],
    ['an Error of two lines', new Error('first\nsecond'), 'first']]) {
    await t.test(`a load that throws ${name}`, () => {
      assert.throws(() => loadAddon(dir, process.platform, process.arch, () => {
        throw thrown;
      }), (error) => {
        assert.deepStrictEqual(triedLines(error.message), { [`prebuilds/${target}/node.napi.node`]: reason });
        assert.match(error.message, /\nTo build it here, run: /);
        return true;
      });
    });
  }
  await t.test('a getter of parse that throws', () => {
    const binding = Object.defineProperty({}, 'parse', { get() { throw 'no parse'; } });
    assert.throws(() => loadAddon(dir, process.platform, process.arch, () => binding),
      (error) => assert.deepStrictEqual(triedLines(error.message), { [`prebuilds/${target}/node.napi.node`]: 'no parse' }) ?? true);
  });
  await t.test('a *.node link to a file of another extension', { skip: !posix && 'symbolic links need privileges on Windows' }, () => {
    const linked = makePackage({ 'build/Release/libnative_dsv.so': 'console.log("ran as JavaScript");\n' });
    fs.symlinkSync('libnative_dsv.so', path.join(linked, 'build', 'Release', 'native_dsv.node'));
    const child = loadInChild(linked);
    assert.doesNotMatch(child.stdout, /ran as JavaScript/);
    assert.deepStrictEqual(triedLines(child.stdout),
      { 'build/Release/native_dsv.node': 'a link to libnative_dsv.so, which is not a .node file' });
  });
  await t.test('a link that is checked and loaded as the file it leads to', { skip: !posix && 'symbolic links need privileges on Windows' }, () => {
    const linked = makePackage({ 'build/Release/real.node': { copy: binaryPath() } });
    fs.symlinkSync('real.node', path.join(linked, 'build', 'Release', 'native_dsv.node'));
    const seen = [];
    loadAddon(linked, process.platform, process.arch, (file) => seen.push(file) && require(file));
    // The link comes first by name, and what is loaded for it is the file it leads to.
    assert.deepStrictEqual(seen.map((file) => path.basename(file)), ['real.node']);
  });
});

test('binaries for the other C library are named as passed over; LIBC is glibc or musl', (t) => {
  const saved = process.env.LIBC;
  t.after(() => (saved === undefined ? delete process.env.LIBC : (process.env.LIBC = saved)));
  const dir = makePackage({ 'prebuilds/linux-x64/node.napi.glibc.node': elfFile({ machine: 62 }) });
  process.env.LIBC = 'musl';
  assert.throws(() => loadAddon(dir, 'linux', 'x64', () => ({ parse() {} })), (error) => {
    assert.deepStrictEqual(triedLines(error.message), { 'prebuilds/linux-x64/node.napi.glibc.node': 'built for glibc, this is musl (not tried)' });
    return true;
  });
});

// The report waits for every worker thread; the interpreter read does not.
// The worker is busy in a command, where no interrupt reaches it.
test('the C library is told while a worker is busy', { skip: noMaps }, async () => {
  const { Worker } = require('node:worker_threads');
  const flag = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(`const { workerData } = require('node:worker_threads');
    const flag = new Int32Array(workerData);
    Atomics.store(flag, 0, 1);
    require('node:child_process').execSync('sleep 2');
    Atomics.store(flag, 0, 2);`, { eval: true, workerData: flag.buffer });
  const ended = new Promise((resolve) => worker.once('exit', resolve));
  while (Atomics.load(flag, 0) === 0) await new Promise((resolve) => setTimeout(resolve, 5));
  const saved = process.env.LIBC;
  delete process.env.LIBC;
  try {
    assert.match(hostLibc(), /^(glibc|musl)$/);
  } finally {
    if (saved !== undefined) process.env.LIBC = saved;
  }
  assert.strictEqual(Atomics.load(flag, 0), 1, 'the C library was told only once the worker was done');
  await ended;
});
