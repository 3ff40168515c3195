'use strict';
// Finds and loads the add-on's binary. Every candidate is tried in turn, so
// one package can carry binaries for hosts that need different links (one
// that needs libnode.so for nodejs-mobile, a plain one for Termux's node).
// Only a regular file built for this machine is tried, and only one that
// exports parse is taken: anything else is reported and passed over.
const fs = require('node:fs');
const path = require('node:path');

// An environment variable, or undefined where the runtime refuses to read it
// (Deno without --allow-env): the loader needs none of them to work.
function envVar(name) {
  try {
    return process.env[name];
  } catch {
    return undefined;
  }
}

// The C library, told as Node.js tells it: its report names the glibc it runs
// on and leaves that out on musl. LIBC overrides, as node-gyp-build has it.
// Where the report cannot be had (Deno refuses it without --allow-sys), the
// host is taken for glibc: the runtimes that do so ship only glibc builds.
function hostLibc(report = process.report) {
  const override = envVar('LIBC');
  if (override) return override;
  if (typeof report?.getReport !== 'function') return 'glibc';
  // Without excludeNetwork the report may wait on DNS look-ups of its sockets.
  const network = report.excludeNetwork;
  try {
    if (typeof network === 'boolean') report.excludeNetwork = true;
    return report.getReport().header?.glibcVersionRuntime === undefined ? 'musl' : 'glibc';
  } catch {
    return 'glibc';
  } finally {
    if (typeof network === 'boolean') report.excludeNetwork = network;
  }
}

// The .node names in `dir`, as { files, failure }. A name tagged for another
// C library (node.napi.glibc.node on musl) is left out: it might load there
// and then misbehave, not fail. A folder that is there but cannot be read is
// a failure, so that its error is not taken for an empty folder.
function nodeFiles(dir, libc) {
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch (error) {
    if (error?.name === 'NotCapable') throw refusedByRuntime(error);
    return { files: [], failure: error.code === 'ENOENT' ? undefined : { file: dir, error } };
  }
  const other = libc === 'musl' ? 'glibc' : 'musl';
  const files = names.filter((name) => name.endsWith('.node') && !(libc && name.split('.').includes(other)))
    .sort().map((name) => path.join(dir, name));
  return { files };
}

// The prebuild folders of a host. On Android, prebuilds/android-arm64/ holds
// only the libnode-linked binary, since the nodejs-mobile plugin takes every
// file there for the app; Termux's plain one waits in a folder of its own,
// which the plugin deletes from apps.
function prebuildDirs(platform, arch) {
  const target = `${platform}-${arch}`;
  return platform === 'android' ? [target, `${target}-termux`] : [target];
}

// The files to try, in order, and the folders that could not be read. A local
// build wins, except on Android: there build/Release may hold the build of
// the machine that made the app, copied into it with the package. The C
// library matters on Linux only.
function candidates(root, platform, arch, libc = platform === 'linux' ? hostLibc() : null) {
  const local = ['Release', 'Debug'].map((kind) => path.join(root, 'build', kind));
  const prebuilt = prebuildDirs(platform, arch).map((dir) => path.join(root, 'prebuilds', dir));
  const found = (platform === 'android' ? [...prebuilt, ...local] : [...local, ...prebuilt])
    .map((dir) => nodeFiles(dir, libc));
  return { files: found.flatMap((dir) => dir.files), failures: found.flatMap((dir) => dir.failure ?? []) };
}

// A POSIX shell word, or a Windows one (cmd.exe knows no single quotes).
function shellQuote(text, platform) {
  return platform === 'win32' ? `"${text}"` : `'${text.replaceAll("'", "'\\''")}'`;
}

// The command that builds the add-on where it is. Installed as a dependency,
// that is the package's own build script run with node: no installer's
// script approval stands in its way, and it works from any folder.
function buildHint(root, platform = process.platform) {
  if (!root.split(path.sep).includes('node_modules')) return 'npm run build';
  const script = shellQuote(path.join(root, 'scripts', 'build.js'), platform);
  // Under Yarn's Plug'n'Play there is no node_modules folder: the build script
  // finds its dependency only through the project's .pnp.cjs.
  if (!process.versions.pnp) return `node ${script}`;
  return `node -r ${shellQuote(require.resolve('pnpapi'), platform)} ${script}`;
}

// What machine a binary was built for is read from its header (ELF, PE or
// Mach-O), since dlopen's own error for a binary of another machine says no
// such file, or nothing that names the machine. The machine fields (ELF's
// e_machine, PE's Machine, Mach-O's cputype) in process.arch's names: only
// those whose name is beyond doubt, as a wrong one would turn away a binary
// that loads.
const elfMachines = new Map([[3, 'ia32'], [21, 'ppc64'], [22, 's390x'], [40, 'arm'], [62, 'x64'],
  [183, 'arm64'], [243, 'riscv64'], [258, 'loong64']]);
const peMachines = new Map([[0x14c, 'ia32'], [0x1c0, 'arm'], [0x1c4, 'arm'], [0x8664, 'x64'], [0xaa64, 'arm64']]);
const machoCpus = new Map([[7, 'ia32'], [0x01000007, 'x64'], [12, 'arm'], [0x0100000c, 'arm64']]);

// The first bytes of `file`: enough for every header above, PE's included.
function head(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const buffer = Buffer.alloc(4096);
    return buffer.subarray(0, fs.readSync(fd, buffer, 0, buffer.length, 0));
  } finally {
    fs.closeSync(fd);
  }
}

function elf(bytes) {
  if (bytes.length < 20) return { format: 'ELF' };
  const machine = bytes[5] === 2 ? bytes.readUInt16BE(18) : bytes.readUInt16LE(18);
  return { format: 'ELF', arch: elfMachines.get(machine) };
}

function pe(bytes) {
  const offset = bytes.length >= 64 ? bytes.readUInt32LE(60) : bytes.length;
  if (offset + 6 > bytes.length || bytes.toString('latin1', offset, offset + 4) !== 'PE\0\0') return null;
  return { format: 'PE', arch: peMachines.get(bytes.readUInt16LE(offset + 4)) };
}

function macho(bytes, read) {
  return { format: 'Mach-O', arch: bytes.length >= 8 ? machoCpus.get(read.call(bytes, 4)) : undefined };
}

// { format, arch } (arch undefined when the machine is one not named above),
// or null when `file` is none of these formats.
function binaryTarget(file) {
  const bytes = head(file);
  if (bytes.length < 4) return null;
  if (bytes.toString('latin1', 0, 4) === '\x7fELF') return elf(bytes);
  if (bytes.toString('latin1', 0, 2) === 'MZ') return pe(bytes);
  const magic = bytes.readUInt32BE(0);
  if (magic === 0xfeedfacf || magic === 0xfeedface) return macho(bytes, Buffer.prototype.readUInt32BE);
  if (magic === 0xcffaedfe || magic === 0xcefaedfe) return macho(bytes, Buffer.prototype.readUInt32LE);
  return null;
}

// The binary format of each platform; ELF where none is named, none known on AIX.
const formats = { win32: 'PE', darwin: 'Mach-O', aix: null };

const kinds = [['isDirectory', 'a folder'], ['isFIFO', 'a FIFO'], ['isCharacterDevice', 'a character device'],
  ['isBlockDevice', 'a block device'], ['isSocket', 'a socket']];

// Why `file` is not worth handing to dlopen, or null. A FIFO would stop the
// load, a device would be read without end, a folder would load as a
// package, and a binary of another machine fails with a misleading error.
function unfit(file, platform, arch) {
  const stats = fs.statSync(file);
  if (!stats.isFile()) {
    const kind = kinds.find(([test]) => stats[test]())?.[1] ?? 'not a regular file';
    return `${kind}, not a binary`;
  }
  const target = binaryTarget(file);
  const format = platform in formats ? formats[platform] : 'ELF';
  if (target === null || format === null) return null;
  if (target.format !== format) {
    return `${target.format === 'ELF' ? 'an' : 'a'} ${target.format} binary, this is ${platform}`;
  }
  if (target.arch && target.arch !== arch) return `built for ${target.arch}, this is ${arch}`;
  return null;
}

// Deno refuses file and library access without --allow-read and --allow-ffi,
// whatever binary is there: no build would help.
function refusedByRuntime(error) {
  return new Error(`native-dsv: the runtime refused to load the add-on: ${error.message.split('\n')[0]}\n` +
    'Deno needs --allow-read and --allow-ffi to load native add-ons (deno run --allow-read --allow-ffi …).',
  { cause: error });
}

function loadError(root, platform, arch, failures) {
  const target = `${platform}-${arch}`;
  const folders = prebuildDirs(platform, arch).map((dir) => `prebuilds/${dir}/`).join(', ');
  const tried = failures.length === 0
    ? `There is no binary in build/Release or ${folders}.`
    : `Tried:\n${failures.map(({ file, error }) =>
      `  ${path.relative(root, file)}: ${error.message.split('\n')[0]}`).join('\n')}`;
  const message = `native-dsv: could not load a native add-on for ${target}. ${tried}\n` +
    'A source build needs CMake 3.21 or later, make and a C++20 compiler.\n' +
    `To build it here, run: ${buildHint(root)}`;
  return failures.length === 0
    ? new Error(message)
    : new Error(message, { cause: new AggregateError(failures.map((f) => f.error)) });
}

// One candidate's binding, or throws why it is not the add-on.
function loadOne(file, platform, arch, load) {
  const reason = unfit(file, platform, arch);
  if (reason) throw new Error(reason);
  const binding = load(file);
  if (typeof binding?.parse !== 'function') {
    throw new Error('loads, but exports no function parse: not native-dsv\'s add-on');
  }
  return binding;
}

// NATIVE_DSV_WASM: on (1, true, yes, on) loads only the WebAssembly binary,
// off (0, false, no, off) never loads it; unset, it comes after every native
// candidate. Another value is refused rather than guessed at.
function wasmMode() {
  const given = envVar('NATIVE_DSV_WASM') ?? '';
  const value = given.trim().toLowerCase();
  if (value === '') return 'last';
  if (['1', 'true', 'yes', 'on'].includes(value)) return 'only';
  if (['0', 'false', 'no', 'off'].includes(value)) return 'never';
  throw new Error(`native-dsv: NATIVE_DSV_WASM=${JSON.stringify(given)} is neither on (1, true, yes, on) ` +
    'nor off (0, false, no, off)');
}

// The WebAssembly binary, when it is to be tried: its { file, binding }, or
// undefined with its failure added. Absent, it is a failure only when asked for.
function tryWasm(root, mode, failures) {
  const file = path.join(root, 'prebuilds', 'wasm32', 'native_dsv.wasm');
  if (mode === 'never' || (mode === 'last' && !fs.existsSync(file))) return undefined;
  try {
    return require('./load-wasm.js').loadWasm(file);
  } catch (error) {
    failures.push({ file, error });
    return undefined;
  }
}

// The first candidate that is the add-on: { file, kind, binding }, kind
// 'native' or 'wasm'. `load` is the runtime's require, or a stand-in that
// fails as a runtime may.
function loadAddon(root, platform = process.platform, arch = process.arch, load = require, wasm = wasmMode()) {
  const { files, failures } = wasm === 'only' ? { files: [], failures: [] } : candidates(root, platform, arch);
  for (const file of files) {
    try {
      return { file, kind: 'native', binding: loadOne(file, platform, arch, load) };
    } catch (error) {
      if (error?.name === 'NotCapable') throw refusedByRuntime(error);
      failures.push({ file, error });
    }
  }
  const loaded = tryWasm(root, wasm, failures);
  if (loaded) return { ...loaded, kind: 'wasm' };
  throw loadError(root, platform, arch, failures);
}

module.exports = { buildHint, candidates, hostLibc, loadAddon, wasmMode };
