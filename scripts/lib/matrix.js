'use strict';
// scripts/matrix.json for the scripts, and the prebuild file of a target,
// found by its folder and C library (a folder may hold one per C library).
//   node scripts/lib/matrix.js prebuild FOLDER [LIBC]   prints prebuilds/FOLDER/NAME
//   node scripts/lib/matrix.js lines ARCH               prints the Node.js lines of ARCH's runs
//   node scripts/lib/matrix.js role ROLE                prints the line(s) of lineRoles.ROLE
const matrix = require('../matrix.json');

function prebuild(folder, libc) {
  const target = matrix.targets.find((row) => row.folder === folder && (row.libc ?? null) === (libc ?? null));
  if (!target) throw new Error(`no target ${folder}${libc ? ` for ${libc}` : ''} in scripts/matrix.json`);
  return `prebuilds/${folder}/${target.name}`;
}

function lines(arch) {
  const found = matrix.nodeLines[arch];
  if (!Array.isArray(found)) throw new Error(`no Node.js lines for ${arch} in scripts/matrix.json`);
  return found;
}

// The line, or lines, that lineRoles names for `role` (floor, tools, windows).
function role(name) {
  const found = name === 'comment' ? undefined : matrix.lineRoles[name];
  if (found === undefined) throw new Error(`no Node.js line for ${name} in scripts/matrix.json`);
  return found;
}

module.exports = { matrix, prebuild, lines, role };

if (require.main === module) {
  const [what, ...args] = process.argv.slice(2);
  const commands = { prebuild, lines: (arch) => lines(arch).join(' '), role: (name) => [role(name)].flat().join(' ') };
  try {
    if (!commands[what]) throw new Error('usage: node scripts/lib/matrix.js prebuild FOLDER [LIBC] | lines ARCH | role ROLE');
    process.stdout.write(`${commands[what](...args)}\n`);
  } catch (error) {
    process.stderr.write(`matrix: ${error.message}\n`);
    process.exit(1);
  }
}
