'use strict';
const binding = require('./build/Release/native_dsv.node');

exports.parse = binding.parse;
