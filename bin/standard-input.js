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
// which the process ends by that signal.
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

// Removes `folder` on exit and on the signals above, once `close` has let go
// of the copy (Windows removes no open file); a signal then ends the process
// as it would have without the handler.
function removeOnExit(folder, close) {
  const remove = () => {
    close();
    fs.rmSync(folder, { recursive: true, force: true });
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
    remove();
    listen(false);
    process.kill(process.pid, signal);
  }
  process.on('exit', remove);
  listen(true);
  return () => {
    remove();
    process.removeListener('exit', remove);
    listen(false);
  };
}

function writeAll(fd, chunk) {
  for (let done = 0; done < chunk.length; ) done += fs.writeSync(fd, chunk, done);
}

// A folder cannot be read; the runtime's stream for it would be empty.
function refuseFolder() {
  let stat;
  try {
    stat = fs.fstatSync(0);
  } catch (error) {
    throw new InputError(error.message);
  }
  if (!stat.isDirectory()) return;
  try {
    fs.readSync(0, Buffer.alloc(1));
  } catch (error) {
    throw new InputError(error.message);
  }
}

// Reads descriptor 0 to its end through the runtime's own stream for it,
// which waits for a pipe, a socket or a terminal to be readable (a
// non-blocking descriptor included) while signals are still handled.
// `fdOf()` is null once a signal has closed the copy: Deno still hands on
// data while the process ends by that signal, and it is dropped.
function copyTo(fdOf) {
  const input = process.stdin;
  return new Promise((resolve, reject) => {
    const fail = (error) => {
      input.removeListener('data', onData);
      input.destroy();
      reject(error);
    };
    const onData = (chunk) => {
      const fd = fdOf();
      if (fd === null) return;
      try {
        writeAll(fd, chunk);
      } catch (error) {
        fail(new InputError(`cannot copy it to a temporary file: ${error.message}`));
      }
    };
    input.on('data', onData);
    input.once('end', resolve);
    input.once('error', (error) => fail(new InputError(error.message)));
  });
}

// { source, done }: the path for parse, and what ends the copy's life. Throws
// InputError.
async function copyStandardInput() {
  refuseFolder();
  const folder = makeFolder();
  const file = path.join(folder, 'stdin');
  let fd = null;
  const close = () => {
    if (fd !== null) fs.closeSync(fd);
    fd = null;
  };
  try {
    fd = fs.openSync(file, 'wx+', 0o600);
  } catch (error) {
    fs.rmSync(folder, { recursive: true, force: true });
    throw new InputError(`cannot make a temporary file for a copy of it: ${error.message}`);
  }
  // No handlers while the name is still there: removing one at once would
  // swallow a signal that came in the meantime.
  const named = unnamed(fd, file, folder);
  const done = named && !named.keepFolder ? close : removeOnExit(folder, close);
  try {
    await copyTo(() => fd);
  } catch (error) {
    done();
    throw error;
  }
  return { source: named ? named.own : file, done };
}

module.exports = { InputError, copyStandardInput };
