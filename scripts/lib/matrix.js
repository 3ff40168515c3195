'use strict';
// scripts/matrix.json for the scripts: the prebuild file of a target, found by
// its folder and C library (a folder may hold one per C library), the runs
// with their names, machines and test files resolved, and the Node.js lines
// that other scripts take from them.
//   node scripts/lib/matrix.js prebuild FOLDER [LIBC]   prints prebuilds/FOLDER/NAME
//   node scripts/lib/matrix.js lines TARGET             prints the Node.js lines of TARGET's JS runs
//   node scripts/lib/matrix.js role ROLE                prints the line(s) of lineRoles.ROLE
const matrix = require('../matrix.json');

function prebuild(folder, libc) {
  const target = matrix.targets.find((row) => row.folder === folder && (row.libc ?? null) === (libc ?? null));
  if (!target) throw new Error(`no target ${folder}${libc ? ` for ${libc}` : ''} in scripts/matrix.json`);
  return `prebuilds/${folder}/${target.name}`;
}

// cpp-TARGET, else RUNTIME[-LINE]-TARGET.
const nameOf = ({ tests, runtime, line, target }) =>
  (tests === 'cpp' ? `cpp-${target}` : [runtime, line, target].filter(Boolean).join('-'));

// The test files (names without .test.js) that a row's `files` leaves out of
// `all`, the names of every file of test/js, and what the table says of them.
function filesOf(files, all) {
  if (files === 'all') return { leaveOut: [], shown: 'all' };
  if (files === 'archFiles') return { leaveOut: all.filter((name) => !matrix.archFiles.files.includes(name)), shown: '`archFiles`' };
  if (files === 'wasmFiles') return { leaveOut: matrix.wasmFiles.leaveOut, shown: '`wasmFiles`' };
  if (Array.isArray(files?.leaveOut)) {
    return { leaveOut: files.leaveOut, shown: `without ${files.leaveOut.map((name) => `\`${name}\``).join(', ')}` };
  }
  throw new Error(`no test files ${JSON.stringify(files)} in scripts/matrix.json (all, archFiles, wasmFiles or { leaveOut })`);
}

// Every row of runs, with its name, its machine and whether .ci/run runs it.
function runs() {
  return matrix.runs.rows.map((row) => {
    const machine = matrix.machines[row.target];
    if (!machine || row.target === 'comment') throw new Error(`no machine ${row.target} in scripts/matrix.json`);
    return { ...row, name: nameOf(row), machine, ci: row.ci !== false };
  });
}

// The rows that the runner's arguments choose, and its flags: --docs, --ci
// (the rows that .ci/run runs), --FIELD VALUE (rows whose field is that) and
// row names, in any order; throws where an argument names nothing.
function select(args, rows) {
  const filters = [];
  const names = [];
  const flags = { docs: false, ci: false };
  for (let i = 0; i < args.length; i += 1) {
    const field = args[i].startsWith('--') ? args[i].slice(2) : null;
    if (field in flags) flags[field] = true;
    else if (['runtime', 'target', 'how', 'tests', 'line'].includes(field) && i + 1 < args.length) filters.push([field, args[(i += 1)]]);
    else if (field === null) names.push(args[i]);
    else throw new Error(`no option ${args[i]} (--ci, --docs, --runtime, --target, --how, --tests, --line, or row names)`);
  }
  const unknown = names.filter((name) => !rows.some((row) => row.name === name));
  if (unknown.length > 0) throw new Error(`no row ${unknown.join(', ')}; there are ${rows.map(({ name }) => name).join(', ')}`);
  const chosen = rows.filter((row) => (names.length === 0 || names.includes(row.name)) && (!flags.ci || row.ci)
    && filters.every(([field, value]) => row[field] === value));
  if (chosen.length === 0) throw new Error('no row matches');
  return { chosen, ...flags };
}

// The Node.js lines of the JS runs on `target`, in the order of the rows.
function lines(target) {
  const found = [...new Set(runs().filter((row) => row.runtime === 'node' && row.target === target && row.line)
    .map(({ line }) => line))];
  if (found.length === 0) throw new Error(`no Node.js lines for ${target} in scripts/matrix.json`);
  return found;
}

// The line that lineRoles names for `role` (floor, tools).
function role(name) {
  const found = name === 'comment' ? undefined : matrix.lineRoles[name];
  if (found === undefined) throw new Error(`no Node.js line for ${name} in scripts/matrix.json`);
  return found;
}

module.exports = { filesOf, lines, matrix, nameOf, prebuild, role, runs, select };

if (require.main === module) {
  const [what, ...args] = process.argv.slice(2);
  const commands = { prebuild, lines: (target) => lines(target).join(' '), role: (name) => [role(name)].flat().join(' ') };
  try {
    if (!commands[what]) throw new Error('usage: node scripts/lib/matrix.js prebuild FOLDER [LIBC] | lines TARGET | role ROLE');
    process.stdout.write(`${commands[what](...args)}\n`);
  } catch (error) {
    process.stderr.write(`matrix: ${error.message}\n`);
    process.exit(1);
  }
}
