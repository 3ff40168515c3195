'use strict';
// After the parser has refused a file's text, finds where: the first line that
// is not UTF-8, or the first line with a NUL byte, with its line number and the
// file offset of the first offending byte, and a guess at the file's encoding.
// It reads the file again, so it runs only after a failure; it reads it once,
// in chunks, and holds no line whole, however long.
const fs = require('node:fs');

const CHUNK_BYTES = 1 << 20;
const LF = 0x0a;
const utf8 = new TextDecoder('utf-8', { fatal: true });
// Keeps a leading U+FEFF, so that the decoded text re-encodes to the same bytes.
const lenient = new TextDecoder('utf-8', { ignoreBOM: true });

function isUtf8(bytes) {
  try {
    utf8.decode(bytes);
    return true;
  } catch {
    return false;
  }
}

// The offset of the first byte of `bytes` that starts no valid sequence, or
// -1. The text before a replacement character is what the bytes before it
// decode to, so its UTF-8 length is that offset; a U+FFFD spelt out in the
// bytes is skipped.
function firstInvalidByte(bytes) {
  if (isUtf8(bytes)) return -1;
  const text = lenient.decode(bytes);
  let at = 0;
  let last = 0;
  for (let i = text.indexOf('\uFFFD'); i !== -1; i = text.indexOf('\uFFFD', i + 1)) {
    at += Buffer.byteLength(text.slice(last, i));
    last = i;
    if (!(bytes[at] === 0xef && bytes[at + 1] === 0xbf && bytes[at + 2] === 0xbd)) return at;
  }
  return -1;
}

function count(bytes, byte) {
  let found = 0;
  for (let i = bytes.indexOf(byte); i !== -1; i = bytes.indexOf(byte, i + 1)) found++;
  return found;
}

// Where an unfinished line's bytes in `data` (from `from`) may be cut so that
// no character is split: before a lead byte among the last three.
function cutPoint(data, from) {
  for (let i = data.length - 1; i >= Math.max(from, data.length - 3); i--) if (data[i] >= 0xc0) return i;
  return data.length;
}

// Moves `line` past the whole lines of `chunk` when none of them is bad, which
// is the common case, checked at once; gives where the rest begins.
function skipGoodLines(line, chunk, base, badAt) {
  const lastLf = chunk.lastIndexOf(LF);
  if (line.at !== -1 || lastLf === -1 || badAt(chunk.subarray(0, lastLf)) !== -1) return 0;
  Object.assign(line, { number: line.number + count(chunk.subarray(0, lastLf), LF) + 1, start: base + lastLf + 1, nuls: 0, bom: false });
  return lastLf + 1;
}

// The first line holding a byte at which `badAt(piece)` points (an offset into
// the piece, or -1): { number, start, at, length, nuls, bom }, with `at` the
// file offset of that byte and `nuls` the line's NUL bytes; or null. A piece
// never splits a character.
function firstBadLine(file, badAt) {
  const fd = fs.openSync(file, 'r');
  try {
    const data = Buffer.alloc(CHUNK_BYTES);
    const line = { number: 1, start: 0, at: -1, nuls: 0, bom: false };
    // `kept`: the bytes of an unfinished character, carried to the chunk's start.
    for (let kept = 0, offset = 0; ; ) {
      const read = fs.readSync(fd, data, kept, CHUNK_BYTES - kept, null);
      const [chunk, base] = [data.subarray(0, kept + read), offset - kept];
      if (offset === 0) line.bom = read >= 2 && ((data[0] === 0xff && data[1] === 0xfe) || (data[0] === 0xfe && data[1] === 0xff));
      offset += read;
      for (let from = skipGoodLines(line, chunk, base, badAt); ; ) {
        const lf = chunk.indexOf(LF, from);
        const stop = lf !== -1 ? lf : read === 0 ? chunk.length : cutPoint(chunk, from);
        const piece = chunk.subarray(from, stop);
        const at = line.at === -1 ? badAt(piece) : -1;
        if (at !== -1) line.at = base + from + at;
        line.nuls += count(piece, 0);
        if (lf === -1 && read === 0) return line.at === -1 ? null : { ...line, length: base + stop - line.start };
        if (lf === -1) {
          kept = chunk.copy(data, 0, stop);
          break;
        }
        if (line.at !== -1) return { ...line, length: base + lf - line.start };
        Object.assign(line, { number: line.number + 1, start: base + lf + 1, nuls: 0, bom: false });
        from = lf + 1;
      }
    }
  } finally {
    fs.closeSync(fd);
  }
}

// UTF-16 text has a byte order mark, or, when it is mostly ASCII, a NUL in
// every other byte; a stray NUL in UTF-8 text is not taken for it.
function looksLikeUtf16({ bom, nuls, length }) {
  return bom || (nuls > 0 && nuls * 4 >= length);
}

function describe(line, otherwise) {
  const why = looksLikeUtf16(line) ? 'the file looks like UTF-16; convert it to UTF-8 first' : otherwise;
  return `line ${line.number}, byte offset ${line.at}: ${why}`;
}

// Where and why the parser's error `message` arose in `file`, as one line of
// text, or null when the message is not about the file's bytes or the place
// cannot be found (the file changed since).
function encodingHint(file, message) {
  if (message === 'stream did not contain valid UTF-8') {
    const line = firstBadLine(file, firstInvalidByte);
    return line && describe(line, 'not UTF-8 (Latin-1 or Windows-1252 text looks like this); convert it to UTF-8 first');
  }
  if (/^nul byte found in provided data at position: \d+$/.test(message)) {
    const line = firstBadLine(file, (bytes) => bytes.indexOf(0));
    return line && describe(line, 'a NUL byte in a header name');
  }
  return null;
}

module.exports = { encodingHint };
