'use strict';
// A text that pins every row's kind, elements and named properties, so rows
// from another thread compare as plain strings.
function summarize(rows) {
  return JSON.stringify(rows.map((row) => [Array.isArray(row), row.length, Object.entries(row)]));
}

module.exports = { summarize };
