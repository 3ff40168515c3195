'use strict';
// Writes text to standard output at the reader's pace: after a write that
// fills the stream's buffer, the next waits for 'drain', so what is held
// beyond the rows is one piece and the stream's buffer, however slow the
// reader. A reader that goes away (| head) ends the process with status 0;
// any other failed write prints one line and ends it with status 1, whether
// the stream reports it as an 'error' event or throws it from write.

function fail(error) {
  if (error && error.code === 'EPIPE') process.exit(0);
  process.stderr.write(`native-dsv: (standard output): ${error && error.message}\n`);
  process.exit(1);
}

// Resolves true once the stream can take more, false once it cannot ever.
// A destroyed stream gets a turn of the event loop first, for its 'error'.
function writable(stream) {
  return new Promise((resolve) => {
    if (stream.destroyed) {
      setImmediate(resolve, false);
      return;
    }
    const settle = (more) => {
      stream.removeListener('drain', onDrain);
      stream.removeListener('close', onClose);
      resolve(more);
    };
    const onDrain = () => settle(true);
    const onClose = () => settle(false);
    stream.on('drain', onDrain);
    stream.on('close', onClose);
  });
}

// Every so many chunks, and first of all, the event loop gets a turn even
// when the stream takes everything at once (a file): a signal that came
// during the parse, or a failed write, is handled then and not at the end.
const CHUNKS_PER_TURN = 64;

const turn = () => new Promise((resolve) => setImmediate(resolve));

// Where the runtime has no stream for what descriptor 1 is (a block device,
// a folder, a datagram socket: Node.js hands over one that throws every
// write away), it is written as cat writes it, and a write that fails says so.
// Node.js's stand-in is a bare Writable; every real stream is of a class of its own.
function streamable(stream) {
  return stream !== process.stdout || stream.constructor !== require('node:stream').Writable;
}

function writeDirectly(chunks) {
  const fs = require('node:fs');
  for (const chunk of chunks) {
    const bytes = Buffer.from(chunk);
    try {
      for (let done = 0; done < bytes.length; ) done += fs.writeSync(1, bytes, done);
    } catch (error) {
      fail(error);
      return false;
    }
  }
  return true;
}

// False once the stream can take nothing more.
async function writeChunks(chunks, stream = process.stdout) {
  if (!streamable(stream)) return writeDirectly(chunks);
  let count = 0;
  for (const chunk of chunks) {
    if (count++ % CHUNKS_PER_TURN === 0) await turn();
    let more;
    try {
      more = stream.write(chunk);
    } catch (error) {
      fail(error);
      return false;
    }
    if (!more && !(await writable(stream))) return false;
  }
  return true;
}

function watchStandardOutput(stream = process.stdout) {
  stream.on('error', fail);
}

module.exports = { watchStandardOutput, writeChunks };
