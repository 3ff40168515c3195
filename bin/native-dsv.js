#!/usr/bin/env node
'use strict';
// native-dsv FILE: parses FILE and prints its rows as a JSON array, one row per line.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const USAGE = `Usage: native-dsv [options] FILE

Parses the delimited text file FILE and prints its rows as JSON; a FILE of -
reads standard input.

Options:
  --seperator X   split fields on the character X (default ","); tab or '\\t'
                  (a backslash and t) mean the tab character; --separator is an alias
  --no-header     every line is a row of fields; by default the first line names the columns
  --version       print the version and exit
  --help, -h      print this help and exit
`;

// `brief`: a bad value, said in one line; otherwise the usage follows the reason.
class UsageError extends Error {
  constructor(message, brief = false) {
    super(message);
    this.brief = brief;
  }
}

function readArgs(argv) {
  const options = {};
  const files = [];
  let separator;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const [flag, inlineValue] = splitFlag(arg);
    if (flag === '--help' || flag === '-h') return { help: true };
    if (flag === '--version' && inlineValue === undefined) return { version: true };
    if (flag === '--no-header' && inlineValue === undefined) {
      options.header = false;
    } else if (flag === '--seperator' || flag === '--separator') {
      const value = inlineValue ?? argv[++i];
      if (value === undefined) throw new UsageError(`${flag} needs a value`);
      separator = { flag, value, fromNextArg: inlineValue === undefined };
    } else if (arg === '--') {
      files.push(...argv.slice(i + 1));
      break;
    } else if (arg.startsWith('-') && arg !== '-') {
      throw new UsageError(`unknown option ${arg}`);
    } else {
      files.push(arg);
    }
  }
  if (separator) options.seperator = separatorChar(separator, files.length === 0);
  if (files.length !== 1) {
    throw new UsageError(files.length === 0 ? 'missing FILE' : 'expected one FILE');
  }
  if (files[0] === '') throw new UsageError('FILE is an empty string', true);
  return { file: files[0], options };
}

function splitFlag(arg) {
  const eq = arg.indexOf('=');
  return arg.startsWith('--') && eq > 2 ? [arg.slice(0, eq), arg.slice(eq + 1)] : [arg, undefined];
}

// The parser would take the first character of a longer value and drop the
// rest, which hides the usual mistakes: a forgotten value, or '\t' typed for a tab.
function separatorChar({ flag, value, fromNextArg }, noFile) {
  if (value === 'tab' || value === '\\t') return '\t';
  if ([...value].length === 1) return value;
  const forgotten = fromNextArg && noFile ? ' (its value is missing, so FILE was taken for it)' : '';
  throw new UsageError(`${flag} must be one character, or tab, not ${JSON.stringify(value)}${forgotten}`, true);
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

function isSocket(fd) {
  try {
    return fs.fstatSync(fd).isSocket();
  } catch {
    return false; // a closed descriptor: the parser reports it
  }
}

// The parser opens a path. /dev/stdin serves a terminal, a pipe or a file, but
// not a socket (as Node.js gives a child's standard input), which is copied
// to a temporary file first, as is everything on Windows, which has no /dev/stdin.
function openStdin() {
  if (process.platform !== 'win32' && !isSocket(0)) return { source: '/dev/stdin', done() {} };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-stdin-'));
  const source = path.join(dir, 'stdin');
  const out = fs.openSync(source, 'w');
  try {
    const buffer = Buffer.alloc(1 << 16);
    for (let read; (read = fs.readSync(0, buffer)) > 0; ) fs.writeSync(out, buffer, 0, read);
  } finally {
    fs.closeSync(out);
  }
  return { source, done: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// A second line that says where the file's bytes went wrong; only a regular
// file can be read again from its start.
function hintFor(source, error) {
  if (!error || error.code !== 'GenericFailure' || !fs.statSync(source).isFile()) return null;
  return require('./encoding-hint.js').encodingHint(source, error.message);
}

function report(name, source, error) {
  const code = error && error.code ? `${error.code}: ` : '';
  process.stderr.write(`native-dsv: ${name}: ${code}${error && error.message}\n`);
  let hint = null;
  try {
    hint = hintFor(source, error);
  } catch {
    // Without the hint the parser's own message still stands.
  }
  if (hint) process.stderr.write(`native-dsv: ${name}: ${hint}\n`);
}

function run({ file, options }) {
  const stdin = file === '-' ? openStdin() : { source: file, done() {} };
  const name = file === '-' ? '(standard input)' : file;
  try {
    let rows;
    try {
      const { parse } = require('../index.js');
      rows = Object.keys(options).length ? parse(stdin.source, options) : parse(stdin.source);
    } catch (error) {
      report(name, stdin.source, error);
      return 1;
    }
    printRows(rows, options.header !== false);
    return 0;
  } finally {
    stdin.done();
  }
}

function main(argv) {
  let args;
  try {
    args = readArgs(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`native-dsv: ${error.message}\n${error.brief ? '' : `\n${USAGE}`}`);
    return 2;
  }
  if (args.help) {
    process.stdout.write(USAGE);
    return 0;
  }
  if (args.version) {
    process.stdout.write(`native-dsv ${require('../package.json').version}\n`);
    return 0;
  }
  return run(args);
}

// A reader that stops early (| head) is not an error.
process.stdout.on('error', (error) => {
  if (error.code === 'EPIPE') process.exit(0);
  throw error;
});
process.exitCode = main(process.argv.slice(2));
