'use strict';
// The rows as the CLI prints them, batch by batch as the row source hands
// them out: a JSON array, one row per line, or NDJSON, one row a line and
// nothing else. In header mode the rows are the row source's object rows,
// on which every header name is an own property; their keys are printed in
// header order, which for names that are array indices ("0") is not the
// order of Object.keys. test/js/cli.test.js pins these rules to what parse
// gives for the same files.

// Text is handed on once this long; a field or a name longer than PIECE code
// units is escaped in pieces, since its JSON (up to six times as long) could
// pass the host's longest string.
const FLUSH = 1 << 16;
const PIECE = 1 << 20;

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

// Names that are array indices come first in Object.keys, whatever the
// header's order.
const INDEX_NAME = /^(?:0|[1-9][0-9]{0,9})$/;
const isIndexName = (name) => INDEX_NAME.test(name) && Number(name) < 0xffffffff;

// Each distinct name's `"name":` (null when too long to make at once) and,
// when some name is an array index, its place in the header.
class HeaderOrder {
  constructor(columns) {
    this.keys = new Map();
    this.rank = null;
    const names = (columns ?? []).filter((name) => typeof name === 'string');
    if (names.some(isIndexName)) {
      this.rank = new Map();
      for (const name of names) if (!this.rank.has(name)) this.rank.set(name, this.rank.size);
    }
  }

  keysOf(row) {
    const keys = Object.keys(row);
    if (this.rank) keys.sort((a, b) => this.rank.get(a) - this.rank.get(b));
    return keys;
  }

  keyText(name) {
    let text = this.keys.get(name);
    if (text === undefined) {
      text = name.length > PIECE ? null : `${JSON.stringify(name)}:`;
      this.keys.set(name, text);
    }
    return text;
  }
}

// A row's text is built here and handed to `out` at its end, or before a
// long string and whenever it reaches FLUSH code units. It costs the row's
// own fields, whatever the header's width.
function objectRow(out, order, row) {
  let text = '{';
  let first = true;
  for (const name of order.keysOf(row)) {
    const value = row[name];
    const key = order.keyText(name);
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
  // Only a row with fields gets here.
  for (let c = 0; c < fields.length; c++) {
    out.add(c ? ',' : '[');
    out.string(fields[c]);
  }
  out.add(']');
}

// The JSON text of the rows in pieces of at most about FLUSH code units (a
// long string's pieces are at most six times PIECE): `rows(batch)` for
// each batch in order, then `end()`. `columns`: the header's names, in
// header mode.
class JsonRows {
  constructor({ headerMode, ndjson, columns }) {
    this.order = headerMode ? new HeaderOrder(columns) : null;
    this.ndjson = ndjson;
    this.count = 0;
    this.out = new Pieces();
  }

  *rows(batch) {
    const { out, order } = this;
    for (let n = 0; n < batch.length; n++) {
      if (!this.ndjson) out.add(this.count++ === 0 ? '[\n  ' : ',\n  ');
      if (order) objectRow(out, order, batch[n]);
      else arrayRow(out, batch[n]);
      if (this.ndjson) out.add('\n');
      if (out.ready.length) yield* out.take();
    }
    out.handOn();
    yield* out.take();
  }

  *end() {
    if (!this.ndjson) this.out.add(this.count === 0 ? '[]\n' : '\n]\n');
    this.out.handOn();
    yield* this.out.take();
  }
}

module.exports = { JsonRows };
