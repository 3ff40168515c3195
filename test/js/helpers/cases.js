'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const { parse } = require('./addon');
const { writeFixture } = require('./files');
const { assertCallError } = require('./expect');

// Each case: { name, bytes (Buffer or string), options (omitted: one-argument
// call), rows (the expected result) or error ({ code, message }) }.
function runCases(title, cases) {
  test(title, async (t) => {
    for (const c of cases) {
      await t.test(c.name, () => {
        const file = writeFixture(c.bytes);
        const call = () => (c.options === undefined ? parse(file) : parse(file, c.options));
        if (c.error) assertCallError(call, c.error);
        else assert.deepStrictEqual(call(), c.rows);
      });
    }
  });
}

module.exports = { runCases };
