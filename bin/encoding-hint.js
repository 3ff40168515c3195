'use strict';
// After the parser has refused a file's text, finds where: the first line that
// is not UTF-8, or the first line with a NUL byte, with its line number and the
// file offset of the first offending byte, and a guess at the file's encoding.
// It reads the file again, so it runs only after a failure.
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

// The offset of the first byte that starts no valid sequence. The text before
// the first replacement character is what the bytes before it decode to, so its
// UTF-8 length is that offset; a U+FFFD spelt out in the file is skipped.
function firstInvalidByte(line) {
  const text = lenient.decode(line);
  for (let i = text.indexOf('\uFFFD'); i !== -1; i = text.indexOf('\uFFFD', i + 1)) {
    const at = Buffer.byteLength(text.slice(0, i));
    if (!(line[at] === 0xef && line[at + 1] === 0xbf && line[at + 2] === 0xbd)) return at;
  }
  return -1;
}

function countLines(bytes) {
  let count = 0;
  for (let i = bytes.indexOf(LF); i !== -1; i = bytes.indexOf(LF, i + 1)) count++;
  return count;
}

// The first line of `region` (whole lines, the first one numbered `number` and
// starting at file offset `start`) for which isBad holds. A region that is
// good as a whole is good line by line, since a line feed never sits inside a
// character.
function firstBadLineIn(region, start, number, isBad) {
  if (!isBad(region)) return { next: number + countLines(region) };
  for (let from = 0; from < region.length; number++) {
    const lf = region.indexOf(LF, from);
    const to = lf === -1 ? region.length : lf;
    const bytes = region.subarray(from, to);
    if (isBad(bytes)) return { found: { number, start: start + from, bytes } };
    from = to + 1;
  }
  return { next: number };
}

function firstBadLine(file, isBad) {
  const fd = fs.openSync(file, 'r');
  try {
    const chunk = Buffer.alloc(CHUNK_BYTES);
    let pending = Buffer.alloc(0);
    let start = 0;
    let number = 1;
    for (;;) {
      const read = fs.readSync(fd, chunk, 0, CHUNK_BYTES, null);
      const data = Buffer.concat([pending, chunk.subarray(0, read)]);
      const end = read === 0 ? data.length : data.lastIndexOf(LF) + 1;
      const scan = firstBadLineIn(data.subarray(0, end), start, number, isBad);
      if (scan.found) return scan.found;
      if (read === 0) return null;
      ({ next: number } = scan);
      start += end;
      pending = data.subarray(end);
    }
  } finally {
    fs.closeSync(fd);
  }
}

// UTF-16 text has a byte order mark, or, when it is mostly ASCII, a NUL in
// every other byte; a stray NUL in UTF-8 text is not taken for it.
function looksLikeUtf16({ number, bytes }) {
  const bom = number === 1 && bytes.length >= 2 &&
    ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff));
  let nuls = 0;
  for (const byte of bytes) if (byte === 0) nuls++;
  return bom || (nuls > 0 && nuls * 4 >= bytes.length);
}

function describe(line, offset, otherwise) {
  const why = looksLikeUtf16(line) ? 'the file looks like UTF-16; convert it to UTF-8 first' : otherwise;
  return `line ${line.number}, byte offset ${line.start + offset}: ${why}`;
}

// Where and why the parser's error `message` arose in `file`, as one line of
// text, or null when the message is not about the file's bytes or the place
// cannot be found (the file changed since).
function encodingHint(file, message) {
  if (message === 'stream did not contain valid UTF-8') {
    const line = firstBadLine(file, (bytes) => !isUtf8(bytes));
    const offset = line && firstInvalidByte(line.bytes);
    return line && offset !== -1
      ? describe(line, offset, 'not UTF-8 (Latin-1 or Windows-1252 text looks like this); convert it to UTF-8 first')
      : null;
  }
  if (/^nul byte found in provided data at position: \d+$/.test(message)) {
    const line = firstBadLine(file, (bytes) => bytes.includes(0));
    return line && describe(line, line.bytes.indexOf(0), 'a NUL byte in a header name');
  }
  return null;
}

module.exports = { encodingHint };
