'use strict';
// The add-on reports the C library's description of an errno. The expected
// text is asked of the C library too (through python3 or perl), never typed in.
const os = require('node:os');
const { spawnSync } = require('node:child_process');

const askers = [
  ['python3', ['-c', 'import os, sys; print(os.strerror(int(sys.argv[1])))']],
  ['perl', ['-e', '$! = shift; print "$!\\n"']],
];

function describeErrno(number) {
  for (const [command, args] of askers) {
    const run = spawnSync(command, [...args, String(number)], { encoding: 'utf8' });
    if (run.status === 0 && run.stdout.trim() !== '') return run.stdout.replace(/\n$/, '');
  }
  return null;
}

// `expected.message` is the exact text when the C library could be asked,
// otherwise a pattern that still pins the error number.
function osError(name) {
  const number = os.constants.errno[name];
  const text = describeErrno(number);
  const suffix = ` (os error ${number})`;
  return {
    code: 'GenericFailure',
    message: text === null ? new RegExp(`^.+ \\(os error ${number}\\)$`) : text + suffix,
  };
}

module.exports = { osError };
