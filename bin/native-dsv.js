#!/usr/bin/env node
'use strict';
// native-dsv FILE: parses FILE and prints its rows as a JSON array, one row
// per line (or NDJSON), as they are read: in bounded memory, and only as
// fast as standard output takes them.
const fs = require('node:fs');
const { JsonRows } = require('./json-rows.js');
const { noHeaderHint } = require('./encoding-hint.js');
const { InputError, copyStandardInput } = require('./standard-input.js');
const { watchStandardOutput, writeChunks } = require('./standard-output.js');

const USAGE = `Usage: native-dsv [options] FILE

Parses the delimited text file FILE and prints its rows as JSON; a FILE of -
reads standard input.

Options:
  --seperator X   split fields on the character X (default ","); tab or '\\t'
                  (a backslash and t) mean the tab character; --separator is an alias
  --no-header     every line is a row of fields; by default the first line names the columns
  --quote X       fields that begin with the ASCII character X are quoted: separators
                  and line breaks inside them are data, and XX is one X
  --csv           RFC 4180 CSV: the same as --quote '"'
  --ndjson        print one JSON value per line (NDJSON), with no enclosing array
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
  let quote;
  let ndjson = false;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const [flag, inlineValue] = splitFlag(arg);
    if (['--help', '--version', '--no-header', '--ndjson', '--csv'].includes(flag) && inlineValue !== undefined) {
      throw new UsageError(`${flag} takes no value`);
    }
    if (flag === '--help' || flag === '-h') return { help: true };
    if (flag === '--version') return { version: true };
    if (flag === '--no-header') {
      options.header = false;
    } else if (flag === '--ndjson') {
      ndjson = true;
    } else if (flag === '--csv') {
      quote = '"';
    } else if (flag === '--quote') {
      const fromNextArg = inlineValue === undefined;
      if (fromNextArg) i++;
      quote = fromNextArg ? argv[i] : inlineValue;
      if (quote === undefined) throw new UsageError(`${flag} needs a value`);
      if (!/^[\x01-\x09\x0b\x0c\x0e-\x7f]$/.test(quote)) {
        throw new UsageError(`${flag} must be one ASCII character other than NUL, CR and LF, not ${JSON.stringify(quote)}`, true);
      }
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
  if (quote !== undefined) {
    if (quote === (options.seperator ?? ',')) throw new UsageError(`--quote must differ from the separator ${JSON.stringify(quote)}`, true);
    options.quote = quote;
  }
  if (files.length !== 1) {
    throw new UsageError(files.length === 0 ? 'missing FILE' : 'expected one FILE');
  }
  if (files[0] === '') throw new UsageError('FILE is an empty string', true);
  return { file: files[0], options, ndjson };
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

// A second line that says what the likely cause is. Where a file's bytes went
// wrong needs them again, from a regular file (standard input is a copy).
// The host's limit: V8 makes no string from more than this many bytes of
// UTF-8, whatever their count of UTF-16 code units.
function hintFor(source, error) {
  if (!error || error.code !== 'GenericFailure') return null;
  if (error.message === '') {
    const longest = require('node:buffer').constants.MAX_STRING_LENGTH;
    return `the host refused a value without saying why; most likely a field or a header name is longer than the longest string it makes (${longest} bytes of UTF-8)`;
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

let rows = null;

function loadRows() {
  try {
    return require('../index.js').rows;
  } catch (error) {
    // The loader's message says all, for whichever file; it names the tool already.
    const text = String(error && error.message);
    process.stderr.write(`${text.startsWith('native-dsv: ') ? '' : 'native-dsv: '}${text}\n`);
    return null;
  }
}

// The rows one batch ahead of what is printed, so that a file whose fault
// lies in its first batch prints nothing, as a whole parse would, while a
// big one is printed as it is read. Header rows are objects, which keep
// every name. Ends with the error, if any, that parse would have thrown.
async function printRows(source, options, ndjson, name) {
  const headerMode = options.header !== false;
  let open = null;
  try {
    open = rows(source, { ...options, ...(headerMode ? { objects: true } : {}) });
    let batch = open.nextBatch();
    if (!headerMode && batch.length) {
      const warning = noHeaderHint(batch[0]);
      if (warning) process.stderr.write(`native-dsv: ${name}: ${warning}\n`);
    }
    const writer = new JsonRows({ headerMode, ndjson, columns: open.columns });
    while (batch.length) {
      const next = open.nextBatch();
      if (!(await writeChunks(writer.rows(batch)))) return null;
      batch = next;
    }
    await writeChunks(writer.end());
    return null;
  } catch (error) {
    return error;
  } finally {
    if (open) open.close();
  }
}

async function openInput(file) {
  if (file !== '-') return { source: file, done() {} };
  try {
    return await copyStandardInput();
  } catch (error) {
    if (!(error instanceof InputError)) throw error;
    process.stderr.write(`native-dsv: (standard input): ${printable(error.message)}\n`);
    return null;
  }
}

async function run({ file, options, ndjson }) {
  rows = loadRows();
  if (!rows) return 1;
  const input = await openInput(file);
  if (!input) return 1;
  const name = file === '-' ? '(standard input)' : printable(file);
  try {
    const error = await printRows(input.source, options, ndjson, name);
    if (error) {
      report(name, input.source, error);
      return 1;
    }
    return 0;
  } finally {
    input.done();
  }
}

async function main(argv) {
  let args;
  try {
    args = readArgs(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`native-dsv: ${error.message}\n${error.brief ? '' : `\n${USAGE}`}`);
    return 2;
  }
  if (args.help) {
    await writeChunks([USAGE]);
    return 0;
  }
  if (args.version) {
    await writeChunks([`native-dsv ${require('../package.json').version}\n`]);
    return 0;
  }
  return run(args);
}

watchStandardOutput();
main(process.argv.slice(2)).then((status) => {
  process.exitCode = status;
});
