'use strict';
// Standard input as a file that parse can open. parse takes a path, and every
// path to what descriptor 0 holds (/dev/stdin, /proc/self/fd/0) is a new open:
// it reads a regular file from its start, not from where it stands, checks
// the permissions again (after a privilege drop it is refused), opens a
// write-only descriptor for reading, waits on a FIFO whose writer has gone,
// and fails on a socket. So descriptor 0 is read as it is, from where it
// stands, into a private copy, whatever it is.
//
// Where the system shows a process its own descriptors (Linux and Android,
// in /proc), the copy has no name from the start: it is unlinked as soon as
// it is open and parse opens this process's own descriptor of it, so nothing
// is left behind whichever way the process ends. Elsewhere the copy has a
// name until it is removed on exit, or on SIGINT, SIGTERM or SIGHUP, after
// which the process ends by that signal. The handlers come before the folder,
// so no signal falls between the two.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// The line to print says what failed; no stack trace.
class InputError extends Error {}

const SIGNALS = ['SIGINT', 'SIGTERM', 'SIGHUP'];

function makeFolder() {
  try {
    return fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-stdin-'));
  } catch (error) {
    throw new InputError(`cannot make a folder for a copy of it: ${error.message}`);
  }
}

// This process's path to its descriptor `fd`, when the system has one that
// leads to the same file; then the folder and the name are gone.
function unnamed(fd, file, folder) {
  if (process.platform !== 'linux' && process.platform !== 'android') return null;
  const own = `/proc/self/fd/${fd}`;
  try {
    const [held, seen] = [fs.fstatSync(fd), fs.statSync(own)];
    if (held.ino !== seen.ino || held.dev !== seen.dev) return null;
    fs.unlinkSync(file);
  } catch {
    return null;
  }
  try {
    fs.rmdirSync(folder);
  } catch {
    // An empty folder of this process's own; the removal on exit tries again.
    return { own, keepFolder: true };
  }
  return { own, keepFolder: false };
}

// Set once a signal has removed the copy: Deno ends the process some time
// after it raises the signal again, and until then nothing may go on to
// parse the copy that is gone.
let signalled = false;

// The exit status a signal stands for in a shell (128 + its number).
function signalStatus(signal) {
  return 128 + (os.constants.signals[signal] ?? 0);
}

// Removes the copy's folder, once there is one, on exit and on the signals
// above, after `close` has let go of the copy (Windows removes no open file).
// A signal then ends the process as it would have without the handler; where
// the platform cannot raise it (Windows has no SIGHUP), the process exits
// with the status a shell gives for it. The handlers are in place before the
// folder is made, so no signal falls between the two.
function removeOnExit() {
  let folder = null;
  let close = () => {};
  const remove = () => {
    close();
    if (folder !== null) fs.rmSync(folder, { recursive: true, force: true });
  };
  const listen = (on) => {
    for (const name of SIGNALS) {
      try {
        process[on ? 'on' : 'removeListener'](name, onSignal);
      } catch {
        // A runtime that has no such signal here never sends it.
      }
    }
  };
  function onSignal(signal) {
    signalled = true;
    remove();
    listen(false);
    try {
      process.kill(process.pid, signal);
    } catch {
      process.exit(signalStatus(signal));
    }
    // Should the raised signal not end the process, nothing else would.
    setTimeout(() => process.exit(signalStatus(signal)), 1000);
  }
  process.on('exit', remove);
  listen(true);
  const done = () => {
    remove();
    process.removeListener('exit', remove);
    listen(false);
  };
  return {
    hold(made, closeCopy) {
      folder = made;
      close = closeCopy;
    },
    done,
  };
}

function writeAll(fd, chunk) {
  for (let done = 0; done < chunk.length; ) done += fs.writeSync(fd, chunk, done);
}

// A folder cannot be read; the runtime's stream for it would be empty. A
// listening socket is refused too.
function refuseUnreadable() {
  let stat;
  try {
    stat = fs.fstatSync(0);
  } catch (error) {
    throw new InputError(error.message);
  }
  if (listening(stat)) throw new InputError('it is a listening socket, which has nothing to read');
  if (!stat.isDirectory()) return;
  try {
    fs.readSync(0, Buffer.alloc(1));
  } catch (error) {
    throw new InputError(error.message);
  }
}

// A listening socket has nothing to read: its stream would wait forever.
// Only Linux's tables in /proc/net tell one; where they are hidden (or the
// socket is of another network namespace) it is read as before.
function listening(stat) {
  if (!stat.isSocket() || (process.platform !== 'linux' && process.platform !== 'android')) return false;
  const inode = String(stat.ino);
  const rows = (name) => {
    try {
      return fs.readFileSync(`/proc/net/${name}`, 'latin1').split('\n').slice(1).map((line) => line.trim().split(/\s+/));
    } catch {
      return [];
    }
  };
  // unix: Num RefCount Protocol Flags Type St Inode, Flags 0x10000 accepting;
  // tcp: sl local remote st ... inode (the tenth), st 0A listening.
  return rows('unix').some((f) => f[6] === inode && (parseInt(f[3], 16) & 0x10000) !== 0)
    || ['tcp', 'tcp6'].some((name) => rows(name).some((f) => f[9] === inode && f[3] === '0A'));
}

// Reads descriptor 0 to its end through the runtime's own stream for it,
// which waits for a pipe, a socket or a terminal to be readable (a
// non-blocking descriptor included) while signals are still handled. Where
// the runtime has no stream for what descriptor 0 is (a block device, a
// datagram or seqpacket socket: Node.js hands over an empty stream), it is
// read as cat reads it.
function copyTo(write) {
  if (!streamable()) return readDirectly(write);
  const input = process.stdin;
  return new Promise((resolve, reject) => {
    const fail = (error) => {
      input.removeListener('data', onData);
      input.destroy();
      reject(error);
    };
    const onData = (chunk) => {
      if (signalled) return;
      try {
        write(chunk);
      } catch (error) {
        fail(error);
      }
    };
    input.on('data', onData);
    input.once('end', () => signalled || resolve());
    input.once('error', (error) => fail(new InputError(error.message)));
  });
}

// Node.js's stand-in for what it has no stream for is a bare Readable; every
// real stream of standard input (a socket, a terminal, a file, Bun's and
// Deno's own) is of a class of its own.
function streamable() {
  return process.stdin.constructor !== require('node:stream').Readable;
}

async function readDirectly(write) {
  const buffer = Buffer.alloc(1 << 20);
  for (;;) {
    let count;
    try {
      count = fs.readSync(0, buffer, 0, buffer.length, null);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw new InputError(error.message);
      await new Promise((resolve) => setTimeout(resolve, 10));
      continue;
    }
    if (count === 0) return signalled ? new Promise(() => {}) : undefined;
    write(buffer.subarray(0, count));
  }
}

// How much of standard input the copy takes, at most: NATIVE_DSV_STDIN_LIMIT
// in bytes (a suffix K, M, G or T counts in 1024s), or 4 GiB, more than the
// host can hold as rows. Endless input (/dev/zero) stops there rather than
// filling the disk.
const DEFAULT_LIMIT = 4 * 2 ** 30;

function copyLimit(text = process.env.NATIVE_DSV_STDIN_LIMIT) {
  if (text === undefined || text === '') return DEFAULT_LIMIT;
  const match = /^(\d+)([KMGT]?)$/i.exec(text);
  if (!match) throw new InputError(`NATIVE_DSV_STDIN_LIMIT must be a count of bytes (a suffix K, M, G or T allowed), not ${JSON.stringify(text)}`);
  return Number(match[1]) * 1024 ** ' KMGT'.indexOf(match[2].toUpperCase() || ' ');
}

function sizeText(bytes) {
  const [unit, power] = [['GiB', 3], ['MiB', 2], ['KiB', 1]].find(([, p]) => bytes >= 1024 ** p && bytes % 1024 ** p === 0) ?? ['bytes', 0];
  return `${bytes / 1024 ** power} ${unit}`;
}

// Writes what reaches `fd`, up to `limit` bytes in all.
function limitedWriter(fd, limit) {
  let total = 0;
  return (chunk) => {
    total += chunk.length;
    if (total > limit) {
      throw new InputError(`it is longer than the copy may be (${sizeText(limit)}); NATIVE_DSV_STDIN_LIMIT raises the limit`);
    }
    try {
      writeAll(fd, chunk);
    } catch (error) {
      throw new InputError(`cannot copy it to a temporary file: ${error.message}`);
    }
  };
}

// { source, done }: the path for parse, and what ends the copy's life. Throws
// InputError.
async function copyStandardInput() {
  refuseUnreadable();
  const limit = copyLimit();
  const cleanup = removeOnExit();
  let folder;
  try {
    folder = makeFolder();
  } catch (error) {
    cleanup.done();
    throw error;
  }
  const file = path.join(folder, 'stdin');
  let fd = null;
  const close = () => {
    if (fd !== null) fs.closeSync(fd);
    fd = null;
  };
  cleanup.hold(folder, close);
  try {
    fd = fs.openSync(file, 'wx+', 0o600);
  } catch (error) {
    cleanup.done();
    throw new InputError(`cannot make a temporary file for a copy of it: ${error.message}`);
  }
  const named = unnamed(fd, file, folder);
  // Nothing has a name any more: only the descriptor is left to close. The
  // handlers stay until the end, since removing them would swallow a signal
  // that came in the meantime.
  if (named && !named.keepFolder) cleanup.hold(null, close);
  const { done } = cleanup;
  try {
    await copyTo(limitedWriter(fd, limit));
  } catch (error) {
    done();
    throw error;
  }
  return { source: named ? named.own : file, done };
}

module.exports = { InputError, copyLimit, copyStandardInput };
