'use strict';
// The rows as the CLI prints them: a JSON array, one row per line. In header
// mode the CLI parses with `header: false` and names the fields itself: a
// header row is an array, on which `length`, `__proto__` and index names do
// not keep the field under the name, and object keys would put index names
// first instead of in header order. test/js/cli.test.js pins these rules to
// what parse gives for the same files.

// Text is handed on once this long; a field or a name longer than PIECE code
// units is escaped in pieces, since its JSON (up to six times as long) could
// pass the host's longest string.
const FLUSH = 1 << 16;
const PIECE = 1 << 20;

// One column per distinct header name, in order of first appearance, with the
// later of two equal names holding the field, as in parse. `indices` run from
// the last column of that name back, for rows too short to reach it.
function columnsOf(names) {
  const byName = new Map();
  names.forEach((name, index) => {
    const trimmed = name.replace(/^\uFEFF+/, '');
    const column = byName.get(trimmed);
    if (column) column.indices.unshift(index);
    else byName.set(trimmed, { name: trimmed, key: trimmed.length > PIECE ? null : `${JSON.stringify(trimmed)}:`, indices: [index] });
  });
  return [...byName.values()];
}

// Header mode refuses a header name holding U+0000 once a data line has a
// field in its column; the CLI keeps that error, which is what catches text
// in UTF-16.
function headerNameError(lines) {
  if (lines.length < 2) return null;
  const names = lines[0].map((name) => name.replace(/^\uFEFF+/, ''));
  const column = names.findIndex((name) => name.includes('\0'));
  if (column === -1 || !lines.some((fields, n) => n > 0 && fields.length > column)) return null;
  const at = Buffer.byteLength(names[column].slice(0, names[column].indexOf('\0')));
  return Object.assign(new Error(`nul byte found in provided data at position: ${at}`), { code: 'GenericFailure' });
}

// The JSON of a long string, quotes included, in pieces that keep each
// surrogate pair whole (JSON.stringify escapes a lone half).
function* longString(text) {
  yield '"';
  for (let at = 0; at < text.length; ) {
    let end = Math.min(at + PIECE, text.length);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
    yield JSON.stringify(text.slice(at, end)).slice(1, -1);
    at = end;
  }
  yield '"';
}

// Rows are appended to `text` by plain functions (a generator per field costs
// too much); what must be handed on before the row ends, the text so far at
// FLUSH code units and each long string, waits in `ready`.
class Pieces {
  constructor() {
    this.text = '';
    this.ready = [];
  }

  add(text) {
    this.text += text;
    if (this.text.length >= FLUSH) this.handOn();
  }

  string(value) {
    if (value.length <= PIECE) {
      this.add(JSON.stringify(value));
      return;
    }
    this.handOn();
    this.ready.push({ long: value });
  }

  handOn() {
    if (this.text !== '') this.ready.push(this.text);
    this.text = '';
  }

  *take() {
    for (const piece of this.ready) {
      if (typeof piece === 'string') yield piece;
      else yield* longString(piece.long);
    }
    this.ready = [];
  }
}

// A row's text is built here and handed to `out` at its end, or before a
// long string and whenever it reaches FLUSH code units.
function objectRow(out, columns, fields) {
  let text = '{';
  let first = true;
  for (const { name, key, indices } of columns) {
    let i = 0;
    while (i < indices.length && indices[i] >= fields.length) i++;
    if (i === indices.length) continue;
    const value = fields[indices[i]];
    if (!first) text += ',';
    first = false;
    if (key && value.length <= PIECE) {
      text += key + JSON.stringify(value);
      if (text.length >= FLUSH) {
        out.add(text);
        text = '';
      }
      continue;
    }
    out.add(text);
    text = '';
    if (key) {
      out.add(key);
    } else {
      out.string(name);
      out.add(':');
    }
    out.string(value);
  }
  out.add(`${text}}`);
}

// A row of short fields at once, which is what most rows are.
function arrayRow(out, fields) {
  let size = 0;
  for (let c = 0; c < fields.length && size <= FLUSH; c++) size += fields[c].length;
  if (size <= FLUSH) {
    out.add(JSON.stringify(fields));
    return;
  }
  for (let c = 0; c < fields.length; c++) {
    out.add(c ? ',' : '[');
    out.string(fields[c]);
  }
  out.add(fields.length ? ']' : '[]');
}

// The JSON text in pieces of at most about FLUSH code units (a long string's
// pieces are at most six times PIECE). `lines` are the rows of a parse with
// `header: false`; in header mode the first of them names the columns.
function* jsonChunks(lines, headerMode) {
  const first = headerMode ? 1 : 0;
  if (lines.length <= first) {
    yield '[]\n';
    return;
  }
  const columns = headerMode ? columnsOf(lines[0]) : null;
  const out = new Pieces();
  out.add('[\n');
  for (let n = first; n < lines.length; n++) {
    out.add('  ');
    if (columns) objectRow(out, columns, lines[n]);
    else arrayRow(out, lines[n]);
    out.add(n + 1 < lines.length ? ',\n' : '\n');
    if (out.ready.length) yield* out.take();
  }
  out.add(']\n');
  out.handOn();
  yield* out.take();
}

module.exports = { headerNameError, jsonChunks };
