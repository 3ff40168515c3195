#!/usr/bin/env node
'use strict';
// native-dsv FILE: parses FILE and prints its rows as a JSON array, one row per line.

const USAGE = `Usage: native-dsv [options] FILE

Parses the delimited text file FILE and prints its rows as JSON.

Options:
  --seperator X   split fields on the character X (default ","); --separator is an alias
  --no-header     every line is a row of fields; by default the first line names the columns
  --help, -h      print this help and exit
`;

class UsageError extends Error {}

function readArgs(argv) {
  const options = {};
  const files = [];
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const [flag, inlineValue] = splitFlag(arg);
    if (flag === '--help' || flag === '-h') return { help: true };
    if (flag === '--no-header' && inlineValue === undefined) {
      options.header = false;
    } else if (flag === '--seperator' || flag === '--separator') {
      const value = inlineValue ?? argv[++i];
      if (value === undefined) throw new UsageError(`${flag} needs a value`);
      options.seperator = value;
    } else if (arg === '--') {
      files.push(...argv.slice(i + 1));
      break;
    } else if (arg.startsWith('-') && arg !== '-') {
      throw new UsageError(`unknown option ${arg}`);
    } else {
      files.push(arg);
    }
  }
  if (files.length !== 1) {
    throw new UsageError(files.length === 0 ? 'missing FILE' : 'expected one FILE');
  }
  return { file: files[0], options };
}

function splitFlag(arg) {
  const eq = arg.indexOf('=');
  return arg.startsWith('--') && eq > 2 ? [arg.slice(0, eq), arg.slice(eq + 1)] : [arg, undefined];
}

// Header-mode rows are arrays with named properties, which JSON.stringify
// would print as []; a plain object keeps the names.
function toJsonValue(row, headerMode) {
  return headerMode ? Object.fromEntries(Object.entries(row)) : row;
}

function printRows(rows, headerMode) {
  if (rows.length === 0) {
    process.stdout.write('[]\n');
    return;
  }
  process.stdout.write('[\n');
  // Written in chunks: one string for a whole large file could exceed the host's limit.
  for (let start = 0; start < rows.length; start += 1000) {
    const lines = [];
    for (let i = start; i < Math.min(start + 1000, rows.length); i++) {
      const tail = i + 1 < rows.length ? ',' : '';
      lines.push(`  ${JSON.stringify(toJsonValue(rows[i], headerMode))}${tail}\n`);
    }
    process.stdout.write(lines.join(''));
  }
  process.stdout.write(']\n');
}

function main(argv) {
  let args;
  try {
    args = readArgs(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`native-dsv: ${error.message}\n\n${USAGE}`);
    return 2;
  }
  if (args.help) {
    process.stdout.write(USAGE);
    return 0;
  }
  let rows;
  try {
    const { parse } = require('../index.js');
    rows = Object.keys(args.options).length ? parse(args.file, args.options) : parse(args.file);
  } catch (error) {
    const code = error && error.code ? `${error.code}: ` : '';
    process.stderr.write(`native-dsv: ${args.file}: ${code}${error && error.message}\n`);
    return 1;
  }
  printRows(rows, args.options.header !== false);
  return 0;
}

// A reader that stops early (| head) is not an error.
process.stdout.on('error', (error) => {
  if (error.code === 'EPIPE') process.exit(0);
  throw error;
});
process.exitCode = main(process.argv.slice(2));
