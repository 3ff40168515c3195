#!/usr/bin/env node
'use strict';
// native-dsv FILE: parses FILE and prints its rows as a JSON array, one row per line.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { headerNameError, jsonChunks } = require('./json-rows.js');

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
      const fromNextArg = inlineValue === undefined;
      if (fromNextArg) i++;
      const value = fromNextArg ? argv[i] : inlineValue;
      if (value === undefined) throw new UsageError(`${flag} needs a value`);
      const [at, skip] = [i, fromNextArg ? 0 : flag.length + 1];
      separator = { flag, value, fromNextArg, bytes: () => rawArg(argv.length, at)?.subarray(skip) };
    } else if (arg === '--') {
      files.push(...argv.slice(i + 1));
      break;
    } else if (arg.startsWith('-') && arg !== '-') {
      throw new UsageError(`unknown option ${printable(arg)}`);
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

// Argument `index` of the last `count` of this process, as the bytes it was
// given: Node.js has turned bytes that are not UTF-8 into U+FFFD. Null where
// the system does not show them (only Linux and Android do, in /proc).
function rawArg(count, index) {
  let all;
  try {
    all = fs.readFileSync('/proc/self/cmdline');
  } catch {
    return null;
  }
  // Each argument ends in a NUL; Latin-1 keeps every byte as it is.
  const args = all.toString('latin1').split('\0');
  args.pop();
  return args.length >= count ? Buffer.from(args[args.length - count + index], 'latin1') : null;
}

// The parser would take the first character of a longer value and drop the
// rest, which hides the usual mistakes: a forgotten value, or '\t' typed for a tab.
function separatorChar({ flag, value, fromNextArg, bytes }, noFile) {
  const raw = value.includes('\uFFFD') ? bytes() : null;
  // Bytes that are not UTF-8 do not survive decoding and encoding again.
  if (raw && !Buffer.from(raw.toString('utf8')).equals(raw)) {
    throw new UsageError(`${flag} must be one character, or tab, not the bytes ${raw.toString('hex').replace(/..(?!$)/g, '$& ')}, which are not UTF-8`, true);
  }
  if (value === 'tab' || value === '\\t') return '\t';
  if ([...value].length === 1) return value;
  const forgotten = fromNextArg && noFile ? ' (its value is missing, so FILE was taken for it)' : '';
  throw new UsageError(`${flag} must be one character, or tab, not ${JSON.stringify(value)}${forgotten}`, true);
}

// A name as messages show it: control characters (a file name may hold ESC or
// a line feed) escaped as in JSON, \n, \t, \u001b, and DEL and U+0080 to U+009F too.
function printable(text) {
  return text.replace(/[\u0000-\u001f\u007f-\u009f]/g, (c) => {
    const json = JSON.stringify(c).slice(1, -1);
    return json.length > 1 ? json : `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`;
  });
}

function printRows(lines, headerMode) {
  for (const chunk of jsonChunks(lines, headerMode)) {
    process.stdout.write(chunk);
    // A failed write is reported by the stream's error handler; stop writing.
    if (process.stdout.errored) return;
  }
}

// The parser opens a path. /dev/stdin opens a pipe or a terminal where it
// stands but a regular file from its start, and a socket (as Node.js gives a
// child's standard input) not at all: a socket, and a file already read in
// part, are copied to a temporary file from the current position, as is
// everything on Windows, which has no /dev/stdin.
function openStdin() {
  let stat;
  try {
    stat = fs.fstatSync(0);
  } catch {
    stat = null; // a closed descriptor: the parser reports it
  }
  const direct = process.platform !== 'win32' &&
    (!stat || (stat.isFile() ? stdinPosition() === 0 : !stat.isSocket()));
  if (direct) return { source: '/dev/stdin', done() {} };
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

// Where standard input's file position stands, or null where the system does
// not tell (only Linux and Android do, in /proc).
function stdinPosition() {
  try {
    const pos = /^pos:\s*(\d+)$/m.exec(fs.readFileSync('/proc/self/fdinfo/0', 'latin1'));
    return pos ? Number(pos[1]) : null;
  } catch {
    return null;
  }
}

// A second line that says what the likely cause is. Where a file's bytes went
// wrong needs them again, from a regular file.
function hintFor(source, error) {
  if (!error || error.code !== 'GenericFailure') return null;
  if (error.message === '') {
    const longest = require('node:buffer').constants.MAX_STRING_LENGTH;
    return `the host refused a value without saying why; most likely a field is longer than its longest string (${longest} UTF-16 code units)`;
  }
  if (!fs.statSync(source).isFile()) return null;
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

function loadParse() {
  try {
    return require('../index.js').parse;
  } catch (error) {
    // The loader's message says all, for whichever file; it names the tool already.
    const text = String(error && error.message);
    process.stderr.write(`${text.startsWith('native-dsv: ') ? '' : 'native-dsv: '}${text}\n`);
    return null;
  }
}

function run({ file, options }) {
  const parse = loadParse();
  if (!parse) return 1;
  const headerMode = options.header !== false;
  const stdin = file === '-' ? openStdin() : { source: file, done() {} };
  const name = file === '-' ? '(standard input)' : printable(file);
  try {
    let lines;
    try {
      lines = parse(stdin.source, { ...options, header: false });
      const failure = headerMode ? headerNameError(lines) : null;
      if (failure) throw failure;
    } catch (error) {
      report(name, stdin.source, error);
      return 1;
    }
    printRows(lines, headerMode);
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

// A reader that stops early (| head) is not an error; any other failed write is.
process.stdout.on('error', (error) => {
  if (error.code === 'EPIPE') process.exit(0);
  process.stderr.write(`native-dsv: (standard output): ${error.message}\n`);
  process.exit(1);
});
process.exitCode = main(process.argv.slice(2));
