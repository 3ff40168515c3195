'use strict';
// After the parser has refused a file's text, finds where: the first line that
// is not UTF-8, or the first line with a NUL byte, with its line number and the
// file offset of the first offending byte, and what the bytes there look like.
// An encoding is named only on strong evidence at the file's start (a byte
// order mark, the gzip magic number, a NUL in every other or in three of every
// four bytes); otherwise the hint shows the bytes. It reads the file again, so
// it runs only after a failure; it reads it once, in chunks, and holds no line
// whole, however long. A chunk is checked whole first; only the chunk that
// holds the bad line is checked again, line by line.
const fs = require('node:fs');

const CHUNK_BYTES = 1 << 20;
const SAMPLE_BYTES = 4096;
const SHOWN_BYTES = 4;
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
function skipGoodLines(line, chunk, badAt) {
  const lastLf = chunk.lastIndexOf(LF);
  if (lastLf === -1 || badAt(chunk.subarray(0, lastLf)) !== -1) return 0;
  line.number += count(chunk.subarray(0, lastLf), LF) + 1;
  return lastLf + 1;
}

// The first line holding a byte at which `badAt(piece)` points (an offset into
// the piece, or -1): { number, at }, with `at` the file offset of that byte;
// or null. A piece never splits a character.
function firstBadLine(fd, badAt) {
  const data = Buffer.alloc(CHUNK_BYTES);
  const line = { number: 1 };
  // `kept`: the bytes of an unfinished character, carried to the chunk's start.
  for (let kept = 0, offset = 0; ; ) {
    const read = fs.readSync(fd, data, kept, CHUNK_BYTES - kept, offset);
    const [chunk, base] = [data.subarray(0, kept + read), offset - kept];
    offset += read;
    for (let from = skipGoodLines(line, chunk, badAt); ; ) {
      const lf = chunk.indexOf(LF, from);
      const stop = lf !== -1 ? lf : read === 0 ? chunk.length : cutPoint(chunk, from);
      const at = badAt(chunk.subarray(from, stop));
      if (at !== -1) return { number: line.number, at: base + from + at };
      if (lf === -1 && read === 0) return null;
      if (lf === -1) {
        kept = chunk.copy(data, 0, stop);
        break;
      }
      line.number++;
      from = lf + 1;
    }
  }
}

function bytesAt(fd, position, length) {
  const bytes = Buffer.alloc(length);
  return bytes.subarray(0, fs.readSync(fd, bytes, 0, length, position));
}

function hex(bytes) {
  return bytes.toString('hex').replace(/..(?!$)/g, '$& ');
}

// What the file's first bytes say it is, on strong evidence only. ASCII text
// in UTF-16 has a NUL in every other byte, in UTF-32 in three of every four;
// a stray NUL in UTF-8 text is not taken for either.
function looksLike(sample) {
  const starts = (...bytes) => bytes.every((byte, i) => sample[i] === byte);
  if (starts(0x1f, 0x8b)) return 'the file looks like gzip-compressed data; decompress it first';
  const utf32 = 'the file looks like UTF-32; convert it to UTF-8 first';
  const utf16 = 'the file looks like UTF-16; convert it to UTF-8 first';
  if (starts(0xff, 0xfe, 0, 0) || starts(0, 0, 0xfe, 0xff)) return utf32;
  if (starts(0xff, 0xfe) || starts(0xfe, 0xff)) return utf16;
  const nuls = count(sample, 0);
  if (nuls * 8 >= sample.length * 5) return utf32;
  if (nuls * 4 >= sample.length) return utf16;
  return null;
}

// The first bytes that are not UTF-8, at `at`: the start of a character that
// the end of the file cuts off, or bytes shown as they are.
function notUtf8(fd, at) {
  const bytes = bytesAt(fd, at, SHOWN_BYTES);
  const atEnd = bytes.length < SHOWN_BYTES;
  let cutOff = false;
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes, { stream: true });
    cutOff = atEnd;
  } catch {
    // invalid before the end
  }
  if (cutOff) return `the file ends inside a UTF-8 character (the bytes ${hex(bytes)})`;
  return `not UTF-8, from the bytes ${hex(bytes)}; convert it to UTF-8 first`;
}

// Where and why the parser's error `message` arose in `file`, as one line of
// text, or null when the message is not about the file's bytes or the place
// cannot be found (the file changed since).
function encodingHint(file, message) {
  const utf8Error = message === 'stream did not contain valid UTF-8';
  if (!utf8Error && !/^nul byte found in provided data at position: \d+$/.test(message)) return null;
  const fd = fs.openSync(file, 'r');
  try {
    const line = firstBadLine(fd, utf8Error ? firstInvalidByte : (bytes) => bytes.indexOf(0));
    if (!line) return null;
    const why = looksLike(bytesAt(fd, 0, SAMPLE_BYTES)) ?? (utf8Error ? notUtf8(fd, line.at) : 'a NUL byte in a header name');
    return `line ${line.number}, byte offset ${line.at}: ${why}`;
  } finally {
    fs.closeSync(fd);
  }
}

// A --no-header parse keeps NUL bytes; a first line that looks like UTF-16 or
// UTF-32 gets a warning, from the first bytes of its fields only.
function noHeaderHint(firstFields) {
  if (!firstFields.some((field) => field.includes('\0'))) return null;
  let text = '';
  for (let i = 0; i < firstFields.length && text.length < SAMPLE_BYTES; i++) text += `${i ? ',' : ''}${firstFields[i].slice(0, SAMPLE_BYTES)}`;
  const sample = Buffer.from(text.slice(0, SAMPLE_BYTES)).subarray(0, SAMPLE_BYTES);
  const why = looksLike(sample);
  return why && `line 1: ${why}`;
}

module.exports = { encodingHint, noHeaderHint };
