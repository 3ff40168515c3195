'use strict';
// The add-on as WebAssembly, for hosts where no native binary loads. Node-API
// comes from emnapi (@emnapi/core, @emnapi/runtime), required only here; the
// file calls and the three WASI calls that the C library makes (standard
// error) are ours, over node:fs, so that paths resolve from the working
// folder, descriptors are the process's and errors read as the native ones.
// Where emnapi differs from V8 (a leading U+FEFF, lone surrogates, a host
// exception inside a call), its functions are wrapped to behave as V8's.
const fs = require('node:fs');
const { Buffer } = require('node:buffer');

// The host's error codes as Linux numbers them, with glibc's texts: the
// native add-on's words on Linux, and what the wasm binary says everywhere.
const osErrors = {
  EPERM: [1, 'Operation not permitted'], ENOENT: [2, 'No such file or directory'],
  EINTR: [4, 'Interrupted system call'], EIO: [5, 'Input/output error'],
  ENXIO: [6, 'No such device or address'], EBADF: [9, 'Bad file descriptor'],
  EAGAIN: [11, 'Resource temporarily unavailable'], ENOMEM: [12, 'Cannot allocate memory'],
  EACCES: [13, 'Permission denied'], EFAULT: [14, 'Bad address'],
  EBUSY: [16, 'Device or resource busy'], EEXIST: [17, 'File exists'], ENODEV: [19, 'No such device'],
  ENOTDIR: [20, 'Not a directory'], EISDIR: [21, 'Is a directory'], EINVAL: [22, 'Invalid argument'],
  ENFILE: [23, 'Too many open files in system'], EMFILE: [24, 'Too many open files'],
  ETXTBSY: [26, 'Text file busy'], EFBIG: [27, 'File too large'], ENOSPC: [28, 'No space left on device'],
  EROFS: [30, 'Read-only file system'], ENAMETOOLONG: [36, 'File name too long'],
  ELOOP: [40, 'Too many levels of symbolic links'], EOVERFLOW: [75, 'Value too large for defined data type'],
  EOPNOTSUPP: [95, 'Operation not supported'], ETIMEDOUT: [110, 'Connection timed out'],
  ESTALE: [116, 'Stale file handle'], EDQUOT: [122, 'Disk quota exceeded'],
};
const osTexts = new Map(Object.values(osErrors));

// The negated error number of a failed fs call. Any throw counts: a host
// exception must not unwind through the wasm code, which would leak.
function errorNumber(error) {
  const known = osErrors[error?.code];
  if (known) return -known[0];
  return typeof error?.errno === 'number' && error.errno < 0 && process.platform !== 'win32' ? error.errno : -5;
}

const napiGenericFailure = 9;
const wasiEspipe = 70;

// Thrown by the out_of_memory import: it ends the call in the wasm code.
class OutOfMemory extends Error {}

function codedError(code, message) {
  return Object.assign(new Error(message), { code });
}

const wellFormed = typeof String.prototype.toWellFormed === 'function'
  ? (text) => text.toWellFormed()
  : (text) => text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');

// One instance of the module, with the descriptors that it holds open.
class Instance {
  constructor(wasmModule, emnapi) {
    this.descriptors = new Set();
    // A context stays reachable from the beforeExit listener that it adds, and
    // with it the instance's memory: discard() takes that listener away again.
    const listeners = () => (typeof process.listeners === 'function' ? process.listeners('beforeExit') : []);
    const before = listeners();
    this.context = emnapi.runtime.createContext();
    this.exitHooks = listeners().filter((listener) => !before.includes(listener));
    const { napiModule } = emnapi.core.instantiateNapiModuleSync(wasmModule, {
      context: this.context,
      overwriteImports: (imports) => this.imports(imports),
      beforeInit: ({ instance }) => {
        this.memory = instance.exports.memory;
        instance.exports._initialize();
      },
    });
    this.binding = napiModule.exports;
  }

  bytes(pointer, length) {
    return new Uint8Array(this.memory.buffer, pointer >>> 0, length >>> 0);
  }

  view() {
    return new DataView(this.memory.buffer);
  }

  imports(imports) {
    return {
      ...imports,
      napi: { ...this.guarded(imports.napi), ...this.strings(imports.napi) },
      native_dsv: this.files(),
      wasi_snapshot_preview1: this.wasi(),
    };
  }

  // Every Node-API call returns a status, as in V8: a host exception that
  // escapes one (a string over the host's length limit) is a generic failure.
  guarded(napi) {
    const wrapped = {};
    for (const [name, call] of Object.entries(napi)) {
      // Fixed arity: a rest parameter and a spread would cost more than the call itself.
      wrapped[name] = (env, a, b, c, d, e, f) => {
        try {
          return call(env, a, b, c, d, e, f);
        } catch (error) {
          if (error instanceof OutOfMemory) throw error;
          return this.context.envStore.get(env)?.setLastError(napiGenericFailure) ?? napiGenericFailure;
        }
      };
    }
    return wrapped;
  }

  // The memory as bytes and as 32-bit words, made again only when it grew.
  views() {
    const { buffer } = this.memory;
    if (this.viewed !== buffer) {
      this.viewed = buffer;
      this.heap = Buffer.from(buffer);
      this.words = new Uint32Array(buffer);
    }
    return this;
  }

  // V8's string conversions, and quicker than emnapi's for the many short
  // strings of a call: a leading U+FEFF is kept (emnapi's TextDecoder drops
  // it from strings over 16 bytes), and a lone surrogate becomes U+FFFD in
  // UTF-8 (emnapi encodes it as half of a pair).
  strings(napi) {
    const encoder = new TextEncoder();
    const done = (env) => this.context.envStore.get(env).clearLastError();
    const failed = (env) => this.context.envStore.get(env).setLastError(napiGenericFailure);
    return {
      napi_create_string_utf8: (env, pointer, length, result) => {
        // The add-on passes no NAPI_AUTO_LENGTH (-1 here) and no other odd argument: emnapi checks those.
        if (!env || !result || !pointer || length < 0 || (result & 3) !== 0) {
          return napi.napi_create_string_utf8(env, pointer, length, result);
        }
        // Addresses from 2 GB up arrive as negative numbers.
        const start = pointer >>> 0;
        const { heap, words } = this.views();
        let text;
        try {
          text = heap.toString('utf8', start, start + length);
        } catch {
          return failed(env);
        }
        words[(result >>> 0) / 4] = this.context.addToCurrentScope(text).id;
        return done(env);
      },
      // One a row: emnapi's makes a view of the memory each time.
      napi_create_array: (env, result) => {
        if (!env || !result || (result & 3) !== 0) return napi.napi_create_array(env, result);
        this.views().words[(result >>> 0) / 4] = this.context.addToCurrentScope([]).id;
        return done(env);
      },
      napi_get_value_string_utf8: (env, value, buffer, size, result) => {
        const handle = env && value ? this.context.handleStore.get(value) : undefined;
        if (typeof handle?.value !== 'string' || (!buffer && !result)) {
          return napi.napi_get_value_string_utf8(env, value, buffer, size, result);
        }
        const text = wellFormed(handle.value);
        let written = 0;
        if (!buffer) {
          written = Buffer.byteLength(text, 'utf8');
        } else if (size > 0) {
          written = encoder.encodeInto(text, this.bytes(buffer, size - 1)).written;
          this.bytes(buffer + written, 1)[0] = 0;
        }
        if (result) this.view().setUint32(result >>> 0, written, true);
        return done(env);
      },
    };
  }

  files() {
    // The path was checked to be UTF-8, so its text gives back its bytes;
    // Bun refuses an empty path as a Buffer, but not as a string.
    const paths = new TextDecoder('utf-8', { ignoreBOM: true });
    return {
      open: (pathPointer) => {
        try {
          const memory = this.bytes(0, this.memory.buffer.byteLength);
          const end = memory.indexOf(0, pathPointer >>> 0);
          const descriptor = fs.openSync(paths.decode(memory.subarray(pathPointer >>> 0, end)), 'r');
          this.descriptors.add(descriptor);
          return descriptor;
        } catch (error) {
          return errorNumber(error);
        }
      },
      read: (descriptor, buffer, count) => {
        try {
          return fs.readSync(descriptor, this.bytes(buffer, count), 0, count >>> 0, null);
        } catch (error) {
          return errorNumber(error);
        }
      },
      close: (descriptor) => {
        this.descriptors.delete(descriptor);
        try {
          fs.closeSync(descriptor);
        } catch {
          // A failed close is of no use to the reader, as in the native build.
        }
      },
      describe: (number, buffer, size) => {
        const text = osTexts.get(number) ?? `Unknown error ${number}`;
        return new TextEncoder().encodeInto(text, this.bytes(buffer, size)).written;
      },
      out_of_memory: () => {
        throw new OutOfMemory('out of memory');
      },
    };
  }

  // The C library's standard error (the report of an internal failure),
  // written at once as fprintf does natively; nothing else is reached.
  wasi() {
    return {
      fd_write: (descriptor, vectors, count, writtenPointer) => {
        const view = this.view();
        let written = 0;
        for (let i = 0; i < count; i++) {
          const base = view.getUint32(vectors + 8 * i, true);
          const length = view.getUint32(vectors + 8 * i + 4, true);
          try {
            written += fs.writeSync(descriptor, this.bytes(base, length));
          } catch {
            break;
          }
        }
        this.view().setUint32(writtenPointer, written, true);
        return 0;
      },
      fd_seek: () => wasiEspipe,
      fd_close: () => 0,
    };
  }

  // Closes what a call that was cut short left open, and lets the instance go.
  discard() {
    for (const hook of this.exitHooks) process.removeListener('beforeExit', hook);
    for (const descriptor of this.descriptors) {
      try {
        fs.closeSync(descriptor);
      } catch {
        // Already gone.
      }
    }
    this.descriptors.clear();
  }
}

// The binding: a parse and a row source that run in an instance of the
// module, and a new instance after a call that the wasm code could not finish
// (memory ran out, or a trap), since that one's memory and descriptors were
// left as they were. A source keeps the instance it was opened in; once that
// instance is let go, its calls fail as the one that broke it did.
function loadWasm(file) {
  const wasmModule = new WebAssembly.Module(fs.readFileSync(file));
  const emnapi = { core: require('@emnapi/core'), runtime: require('@emnapi/runtime') };
  let current = new Instance(wasmModule, emnapi);
  if (typeof current.binding?.parse !== 'function') throw new Error('loads, but exports no function parse');
  const broken = new WeakSet();
  function call(instance, method, receiver, args) {
    if (broken.has(instance)) throw codedError('GenericFailure', 'unexpected internal error');
    try {
      return Reflect.apply(method, receiver, args);
    } catch (error) {
      const outOfMemory = error instanceof OutOfMemory;
      if (!outOfMemory && !(error instanceof WebAssembly.RuntimeError)) throw error;
      instance.discard();
      broken.add(instance);
      if (current === instance) current = null;
      throw codedError('GenericFailure', outOfMemory ? 'out of memory' : 'unexpected internal error');
    }
  }
  function parse() {
    current ??= new Instance(wasmModule, emnapi);
    return call(current, current.binding.parse, this, arguments);
  }
  function openRows() {
    current ??= new Instance(wasmModule, emnapi);
    const instance = current;
    const source = call(instance, instance.binding.openRows, this, arguments);
    return {
      next: (...args) => call(instance, source.next, source, args),
      columns: () => call(instance, source.columns, source, []),
      close: () => (broken.has(instance) ? undefined : call(instance, source.close, source, [])),
    };
  }
  return { file, binding: { parse, openRows } };
}

module.exports = { loadWasm };
