'use strict';
// The rows as the CLI prints them: a JSON array, one row per line. In header
// mode the CLI parses with `header: false` and names the fields itself: a
// header row is an array, on which `length`, `__proto__` and index names do
// not keep the field under the name, and object keys would put index names
// first instead of in header order.

const ROWS_PER_CHUNK = 1000;

// One column per distinct header name, in order of first appearance, with the
// later of two equal names holding the field, as in parse. `indices` run from
// the last column of that name back, for rows too short to reach it.
function columnsOf(names) {
  const byName = new Map();
  names.forEach((name, index) => {
    const trimmed = name.replace(/^\uFEFF+/, '');
    const column = byName.get(trimmed);
    if (column) column.indices.unshift(index);
    else byName.set(trimmed, { key: `${JSON.stringify(trimmed)}:`, indices: [index] });
  });
  return [...byName.values()];
}

function objectJson(columns, fields) {
  let text = '';
  for (const { key, indices } of columns) {
    let i = 0;
    while (i < indices.length && indices[i] >= fields.length) i++;
    if (i < indices.length) text += `${text ? ',' : '{'}${key}${JSON.stringify(fields[indices[i]])}`;
  }
  return text ? `${text}}` : '{}';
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

// The JSON text in pieces of ROWS_PER_CHUNK rows: one string for a whole large
// file could exceed the host's longest string. `lines` are the rows of a
// parse with `header: false`; in header mode the first of them names the columns.
function* jsonChunks(lines, headerMode) {
  const first = headerMode ? 1 : 0;
  if (lines.length <= first) {
    yield '[]\n';
    return;
  }
  const columns = headerMode ? columnsOf(lines[0]) : null;
  yield '[\n';
  for (let start = first; start < lines.length; start += ROWS_PER_CHUNK) {
    const end = Math.min(start + ROWS_PER_CHUNK, lines.length);
    let text = '';
    for (let n = start; n < end; n++) {
      const row = columns ? objectJson(columns, lines[n]) : JSON.stringify(lines[n]);
      text += `  ${row}${n + 1 < lines.length ? ',' : ''}\n`;
    }
    yield text;
  }
  yield ']\n';
}

module.exports = { headerNameError, jsonChunks };
