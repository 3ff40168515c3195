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

// The C library: the one whose dynamic linker the running executable names
// (its ELF interpreter, /lib/ld-musl-x86_64.so.1 or /lib64/ld-linux-x86-64.so.2),
// as detect-libc tells it, which waits on nothing. Only an executable without
// one (a static build) asks the runtime's report, which names the glibc it
// runs on and leaves that out on musl; the report waits for every worker
// thread. LIBC overrides, as node-gyp-build has it, and must be glibc or musl.
// Where neither can be had (Deno refuses both without --allow-read and
// --allow-sys), the host is taken for glibc: the runtimes that do so ship
// only glibc builds.
function hostLibc(report = process.report, executable = process.execPath) {
  const override = envVar('LIBC');
  if (override === 'glibc' || override === 'musl') return override;
  if (override) {
    throw new Error(`native-dsv: LIBC is ${JSON.stringify(override)}; it must be glibc or musl, or not set`);
  }
  const interpreter = executable ? elfInterpreter(executable) : null;
  if (interpreter) return /musl/.test(path.basename(interpreter)) ? 'musl' : 'glibc';
  return reportedLibc(report);
}

function reportedLibc(report) {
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

// The ELF interpreter that `file` names, or null (not ELF, static, unreadable).
function elfInterpreter(file) {
  try {
    const fd = fs.openSync(file, 'r');
    try {
      const header = readElf(fd, fs.fstatSync(fd).size);
      const interp = header.problem ? undefined : header.segments.find(({ type }) => type === 3);
      if (!interp || interp.size > 4096) return null;
      return readAt(fd, interp.offset, interp.size).toString('latin1').replace(/\0.*$/s, '') || null;
    } finally {
      fs.closeSync(fd);
    }
  } catch {
    return null;
  }
}

// The .node names in `dir`, as { files, failures }. A name tagged for another
// C library (node.napi.glibc.node on musl) is not tried, and said so: it
// might load there and then misbehave, not fail. A folder that is there but
// cannot be read is a failure, so that its error is not taken for an empty
// folder.
function nodeFiles(dir, libc) {
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch (error) {
    if (error?.name === 'NotCapable') throw refusedByRuntime(error);
    return { files: [], failures: error.code === 'ENOENT' ? [] : [{ file: dir, error }] };
  }
  const other = libc === 'musl' ? 'glibc' : 'musl';
  const nodes = names.filter((name) => name.endsWith('.node')).sort();
  const tagged = (name) => libc && name.split('.').includes(other);
  return {
    files: nodes.filter((name) => !tagged(name)).map((name) => path.join(dir, name)),
    failures: nodes.filter(tagged).map((name) => ({
      file: path.join(dir, name), error: new Error(`built for ${other}, this is ${libc} (not tried)`),
    })),
  };
}

// The prebuild folders of a host. On Android, prebuilds/android-arm64/ holds
// only the libnode-linked binary, since the nodejs-mobile plugin takes every
// file there for the app; Termux's plain one waits in a folder of its own,
// which the plugin deletes from apps.
// The nodejs-mobile plugin keeps Android's folders under its ABI names
// (android-arm, android-arm64, android-x86_64).
function prebuildDirs(platform, arch) {
  if (platform !== 'android') return [`${platform}-${arch}`];
  const target = `android-${arch === 'x64' ? 'x86_64' : arch}`;
  return [target, `${target}-termux`];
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
  return { files: found.flatMap((dir) => dir.files), failures: found.flatMap((dir) => dir.failures) };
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
// such file, or nothing that names the machine. A binary whose header does
// not parse, or whose parts lie beyond its end (a cut-short copy), is passed
// over before dlopen maps it: touching a mapped page past the end of the
// file kills the process with SIGBUS.
//
// ELF's e_machine with the word size and byte order that process.arch's
// name stands for; every arch that Node.js ships is here, so a binary of any
// other machine (MIPS, 32-bit PowerPC, SPARC) is one of another machine.
const elfMachines = new Map([
  ['ia32', { machine: 3, bits: 32, endian: 'little' }], ['arm', { machine: 40, bits: 32, endian: 'little' }],
  ['x64', { machine: 62, bits: 64, endian: 'little' }], ['arm64', { machine: 183, bits: 64, endian: 'little' }],
  ['ppc64', { machine: 21, bits: 64, endian: 'little' }], ['s390x', { machine: 22, bits: 64, endian: 'big' }],
  ['riscv64', { machine: 243, bits: 64, endian: 'little' }], ['loong64', { machine: 258, bits: 64, endian: 'little' }],
]);
const peMachines = new Map([[0x14c, 'ia32'], [0x1c0, 'arm'], [0x1c4, 'arm'], [0x8664, 'x64'], [0xaa64, 'arm64']]);
const machoCpus = new Map([[7, 'ia32'], [0x01000007, 'x64'], [12, 'arm'], [0x0100000c, 'arm64']]);

function readAt(fd, position, length) {
  const buffer = Buffer.alloc(length);
  return buffer.subarray(0, fs.readSync(fd, buffer, 0, length, position));
}

// Fixed-size integers of `bytes` in one byte order; 64-bit ones as Numbers
// (past 2^53 they are far beyond any file's end anyway).
function reader(bytes, endian) {
  const big = endian === 'big';
  return {
    u16: (at) => (big ? bytes.readUInt16BE(at) : bytes.readUInt16LE(at)),
    u32: (at) => (big ? bytes.readUInt32BE(at) : bytes.readUInt32LE(at)),
    u64: (at) => Number(big ? bytes.readBigUInt64BE(at) : bytes.readBigUInt64LE(at)),
  };
}

const fits = (offset, length, size) => offset + length <= size;

// { format, bits, endian, machine, segments, problem } of an ELF file.
function readElf(fd, size) {
  const bytes = readAt(fd, 0, 64);
  const bits = { 1: 32, 2: 64 }[bytes[4]];
  const endian = { 1: 'little', 2: 'big' }[bytes[5]];
  const elf = { format: 'ELF', bits, endian, segments: [] };
  if (!bits || !endian || bytes.length < (bits === 64 ? 64 : 52)) return { ...elf, problem: 'an ELF header that does not parse' };
  const r = reader(bytes, endian);
  const wide = bits === 64;
  const word = wide ? r.u64 : r.u32;
  elf.machine = r.u16(18);
  const [phoff, shoff] = wide ? [word(32), word(40)] : [word(28), word(32)];
  const [phentsize, phnum, shentsize, shnum] = [0, 2, 4, 6].map((at) => r.u16((wide ? 54 : 42) + at));
  if (phentsize !== (wide ? 56 : 32) || !fits(phoff, phnum * phentsize, size)) {
    return { ...elf, problem: 'program headers that do not fit in the file (cut short?)' };
  }
  if (shnum > 0 && (shentsize !== (wide ? 64 : 40) || !fits(shoff, shnum * shentsize, size))) {
    return { ...elf, problem: 'section headers that do not fit in the file (cut short?)' };
  }
  const table = readAt(fd, phoff, phnum * phentsize);
  const t = reader(table, endian);
  // Offset, virtual address, size in the file and in memory, alignment.
  const fields = wide ? [[8, t.u64], [16, t.u64], [32, t.u64], [40, t.u64], [48, t.u64]]
    : [[4, t.u32], [8, t.u32], [16, t.u32], [20, t.u32], [28, t.u32]];
  for (let at = 0; at < table.length; at += phentsize) {
    const [offset, address, length, memory, align] = fields.map(([from, read]) => read(at + from));
    elf.segments.push({ type: t.u32(at), offset, address, size: length, memory, align });
    if (elf.segments.at(-1).type === 1 && !fits(offset, length, size)) {
      return { ...elf, problem: 'a loadable segment that does not fit in the file (cut short?)' };
    }
  }
  const problem = segmentProblem(elf.segments, phoff, phnum * phentsize) ?? dynamicProblem(fd, elf, reader);
  return problem ? { ...elf, problem } : elf;
}

// Dynamic entries that hold an address (the string and symbol tables, hash
// tables, relocations, init and fini code, versions, the GOT), which the
// dynamic linker follows unchecked: each must lie in a loadable segment.
const addressTags = new Set([3, 4, 5, 6, 7, 12, 13, 17, 23, 25, 26, 0x6ffffef5, 0x6ffffff0, 0x6ffffffe]);

function dynamicProblem(fd, { segments, bits, endian }) {
  const dynamic = segments.find(({ type }) => type === 2);
  const loads = segments.filter(({ type }) => type === 1);
  const entry = bits / 4;
  const bytes = readAt(fd, dynamic.offset, dynamic.size - (dynamic.size % entry));
  const r = reader(bytes, endian);
  const word = bits === 64 ? r.u64 : r.u32;
  for (let at = 0; at + entry <= bytes.length; at += entry) {
    const [tag, value] = [word(at), word(at + entry / 2)];
    if (tag === 0) return null;
    if (addressTags.has(tag) && !loads.some((load) => value >= load.address && value < load.address + load.memory)) {
      return 'a dynamic section that does not parse';
    }
  }
  return null;
}

// What every linker's output has and the dynamic linker takes on trust (it
// crashes on a file without it): loadable segments in address order, each
// aligned alike in the file and in memory and no bigger in the file, and the
// dynamic section inside one of them.
function segmentProblem(segments, tableOffset, tableSize) {
  const loads = segments.filter(({ type }) => type === 1);
  const misaligned = ({ offset, address, align }) => align > 1 && ((align & (align - 1)) !== 0 || offset % align !== address % align);
  const overlaps = (load, i) => i > 0 && load.address < loads[i - 1].address + loads[i - 1].memory;
  if (loads.length === 0 || loads.some((load, i) => load.memory < load.size || misaligned(load) || overlaps(load, i))
    || !loads.some((load) => tableOffset >= load.offset && tableOffset + tableSize <= load.offset + load.size)) {
    return 'loadable segments that do not parse';
  }
  const dynamic = segments.filter(({ type }) => type === 2);
  const inside = (part) => loads.some((load) => part.offset >= load.offset && part.offset + part.size <= load.offset + load.size
    && part.address - load.address === part.offset - load.offset);
  return dynamic.length === 1 && inside(dynamic[0]) ? null : 'a dynamic section that does not parse';
}

function elfMismatch(elf, arch) {
  const expected = elfMachines.get(arch);
  if (!expected) return null;
  const named = [...elfMachines].find(([, m]) => m.machine === elf.machine && m.bits === elf.bits);
  const what = named && named[1].endian === elf.endian ? named[0] : `machine ${elf.machine}, ${elf.bits}-bit ${elf.endian}-endian`;
  const same = elf.machine === expected.machine && elf.bits === expected.bits && elf.endian === expected.endian;
  return same ? null : `built for ${what}, this is ${arch}`;
}

// PE: the COFF header after the MZ stub, then the section table, whose raw
// data must lie in the file.
function readPe(fd, size) {
  const stub = readAt(fd, 0, 64);
  const offset = stub.length === 64 ? stub.readUInt32LE(60) : size;
  const coff = readAt(fd, offset, 24);
  if (coff.length < 24 || coff.toString('latin1', 0, 4) !== 'PE\0\0') return null;
  const pe = { format: 'PE', arch: peMachines.get(coff.readUInt16LE(4)) };
  const sections = coff.readUInt16LE(6);
  const table = readAt(fd, offset + 24 + coff.readUInt16LE(20), sections * 40);
  if (table.length < sections * 40) return { ...pe, problem: 'a section table that does not fit in the file (cut short?)' };
  for (let at = 0; at < table.length; at += 40) {
    if (!fits(table.readUInt32LE(at + 20), table.readUInt32LE(at + 16), size)) {
      return { ...pe, problem: 'a section that does not fit in the file (cut short?)' };
    }
  }
  return pe;
}

// Mach-O: the load commands, whose segments must lie in the file.
function readMacho(fd, size, endian, wide) {
  const head = readAt(fd, 0, wide ? 32 : 28);
  const macho = { format: 'Mach-O' };
  if (head.length < (wide ? 32 : 28)) return { ...macho, problem: 'a Mach-O header that does not parse' };
  const r = reader(head, endian);
  macho.arch = machoCpus.get(r.u32(4));
  const [count, length] = [r.u32(16), r.u32(20)];
  const commands = readAt(fd, head.length, length);
  if (commands.length < length) return { ...macho, problem: 'load commands that do not fit in the file (cut short?)' };
  const c = reader(commands, endian);
  for (let at = 0, i = 0; i < count; i++) {
    if (at + 8 > commands.length) return { ...macho, problem: 'a Mach-O header that does not parse' };
    const [cmd, cmdsize] = [c.u32(at), c.u32(at + 4)];
    const segment = cmd === 0x19 ? [c.u64(at + 40), c.u64(at + 48)] : cmd === 1 ? [c.u32(at + 32), c.u32(at + 36)] : null;
    if (segment && (at + (cmd === 0x19 ? 56 : 40) > commands.length || !fits(...segment, size))) {
      return { ...macho, problem: 'a segment that does not fit in the file (cut short?)' };
    }
    if (cmdsize < 8) return { ...macho, problem: 'a Mach-O header that does not parse' };
    at += cmdsize;
  }
  return macho;
}

// What the open file `fd` of `size` bytes is: { format, problem?, ... }, or
// null when it is none of these formats.
function binaryTarget(fd, size) {
  const magic = readAt(fd, 0, 4);
  if (magic.length < 4) return null;
  if (magic.toString('latin1') === '\x7fELF') return readElf(fd, size);
  if (magic.toString('latin1', 0, 2) === 'MZ') return readPe(fd, size);
  const word = magic.readUInt32BE(0);
  const macho = { 0xfeedfacf: ['big', true], 0xfeedface: ['big', false], 0xcffaedfe: ['little', true], 0xcefaedfe: ['little', false] }[word];
  return macho ? readMacho(fd, size, ...macho) : null;
}

// The binary format of each platform; ELF where none is named, none known on AIX.
const formats = { win32: 'PE', darwin: 'Mach-O', aix: null };

const kinds = [['isDirectory', 'a folder'], ['isFIFO', 'a FIFO'], ['isCharacterDevice', 'a character device'],
  ['isBlockDevice', 'a block device'], ['isSocket', 'a socket']];

// The file that loading `file` would open: a link is followed once, here,
// and what it leads to is checked and loaded, so a link that changes in the
// meantime changes nothing. A link to a file that is not *.node would load
// by that file's own extension (a text file as JavaScript).
function resolved(file) {
  const real = fs.realpathSync(file);
  if (real !== path.resolve(file) && fs.statSync(real).isFile() && !real.endsWith('.node')) {
    throw new Error(`a link to ${path.basename(real)}, which is not a .node file`);
  }
  return real;
}

// Why the file at `real` is not worth handing to dlopen, or null. It is
// opened once, without waiting (a FIFO would stop the load), and that open
// file is checked: a device would be read without end, a folder would load
// as a package, a binary of another machine fails with a misleading error,
// and a cut-short one kills the process.
function unfit(real, platform, arch) {
  const nonblocking = fs.constants.O_NONBLOCK ?? 0;
  const fd = fs.openSync(real, fs.constants.O_RDONLY | nonblocking);
  try {
    const stats = fs.fstatSync(fd);
    if (!stats.isFile()) {
      const kind = kinds.find(([test]) => stats[test]())?.[1] ?? 'not a regular file';
      return `${kind}, not a binary`;
    }
    const target = binaryTarget(fd, stats.size);
    const format = platform in formats ? formats[platform] : 'ELF';
    if (target === null || format === null) return null;
    if (target.format !== format) {
      return `${target.format === 'ELF' ? 'an' : 'a'} ${target.format} binary, this is ${platform}`;
    }
    const mismatch = target.format === 'ELF'
      ? target.machine !== undefined && elfMismatch(target, arch)
      : target.arch && target.arch !== arch && `built for ${target.arch}, this is ${arch}`;
    if (mismatch) return mismatch;
    return target.problem ? `${target.problem}, not tried` : null;
  } finally {
    fs.closeSync(fd);
  }
}

// An error's first line; a thrown value that is no Error (a string,
// undefined) as text.
function firstLine(error) {
  const text = error instanceof Error ? error.message : String(error);
  return String(text).split('\n')[0];
}

// Deno refuses file and library access without --allow-read and --allow-ffi,
// whatever binary is there: no build would help.
function refusedByRuntime(error) {
  return new Error(`native-dsv: the runtime refused to load the add-on: ${firstLine(error)}\n` +
    'Deno needs --allow-read and --allow-ffi to load native add-ons (deno run --allow-read --allow-ffi …).',
  { cause: error });
}

function loadError(root, platform, arch, failures) {
  const target = `${platform}-${arch}`;
  const folders = prebuildDirs(platform, arch).map((dir) => `prebuilds/${dir}/`).join(', ');
  const tried = failures.length === 0
    ? `There is no binary in build/Release, build/Debug or ${folders}.`
    : `Tried:\n${failures.map(({ file, error }) => `  ${path.relative(root, file)}: ${firstLine(error)}`).join('\n')}`;
  const message = `native-dsv: could not load a native add-on for ${target}. ${tried}\n` +
    'A source build needs CMake 3.21 or later, make and a C++20 compiler.\n' +
    `To build it here, run: ${buildHint(root)}`;
  return failures.length === 0
    ? new Error(message)
    : new Error(message, { cause: new AggregateError(failures.map((f) => f.error)) });
}

// One candidate's binding, or throws why it is not the add-on.
function loadOne(file, platform, arch, load) {
  const real = resolved(file);
  const reason = unfit(real, platform, arch);
  if (reason) throw new Error(reason);
  const binding = load(real);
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

module.exports = { buildHint, candidates, elfInterpreter, hostLibc, loadAddon, wasmMode };
