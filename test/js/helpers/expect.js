'use strict';
const assert = require('node:assert');

// A header-mode row: an array object whose fields are named properties.
function named(fields) {
  return Object.assign([], fields);
}

// The call throws an Error with exactly this code and message (a RegExp
// message is matched instead).
function assertCallError(fn, expected) {
  assert.throws(fn, (error) => {
    assert.ok(error instanceof Error, `not an Error: ${error}`);
    assertErrorFields(error, expected);
    return true;
  });
}

function assertErrorFields(error, { code, message }) {
  assert.strictEqual(error.code, code);
  if (message instanceof RegExp) assert.match(error.message, message);
  else assert.strictEqual(error.message, message);
}

module.exports = { named, assertCallError, assertErrorFields };
