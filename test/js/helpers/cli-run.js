'use strict';
// Runs bin/native-dsv.js in a child of the runtime that runs the tests
// (Node.js, Bun or Deno), with standard input and output redirected by a
// shell rather than handed over as descriptors (Deno passes none but pipes),
// and modules loaded first by a wrapper script rather than by -r (which
// reaches no child in Bun or Deno).
const assert = require('node:assert');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');
const cli = path.join(root, 'bin', 'native-dsv.js');

// What starts `script` in this runtime, before the script's own arguments.
function runtime(script) {
  return process.versions.deno ? [process.execPath, 'run', '-A', script] : [process.execPath, script];
}

// A script that loads `modules`, and the build that NATIVE_DSV_BINARY names,
// before the CLI; null when there is nothing to load.
function wrapper(folder, modules = []) {
  const override = process.env.NATIVE_DSV_BINARY ? [path.join(root, 'test', 'package', 'binary-override.js')] : [];
  const all = [...override, ...modules];
  if (all.length === 0) return null;
  const file = path.join(fs.mkdtempSync(path.join(folder, 'wrapper-')), 'run-cli.cjs');
  fs.writeFileSync(file, `${[...all, cli].map((module) => `require(${JSON.stringify(module)});`).join('\n')}\n`);
  return file;
}

// The child's argv and environment. `stdin` and `out` name files for a
// shell to redirect (`skip`: bytes read from stdin first); `printfArg` is a
// printf format whose output (any bytes) becomes the last argument; `shell`
// is a script run around the CLI, which it starts with `exec "$@"`.
function command(args, { stdin, skip, out, printfArg, shell, script = cli, env = {} } = {}) {
  const argv = [...runtime(script), ...args];
  const redirect = `${stdin === undefined ? '' : ' <"$CLI_IN"'}${out === undefined ? '' : ' >"$CLI_OUT"'}`;
  let body = shell ?? 'exec "$@"';
  if (printfArg !== undefined) body = body.replace('exec "$@"', 'exec "$@" "$(printf -- "$CLI_ARG")"');
  // Without the sanitizers' runtime that test:sanitize preloads for the add-on: it stops dd.
  if (skip) body = `LD_PRELOAD= dd bs=${skip} count=1 of=/dev/null 2>/dev/null; ${body}`;
  const plain = redirect === '' && printfArg === undefined && shell === undefined && !skip;
  const more = { CLI_IN: stdin, CLI_OUT: out, CLI_ARG: printfArg };
  const childEnv = { ...process.env, ...env };
  for (const [name, value] of Object.entries(more)) if (value !== undefined) childEnv[name] = value;
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete childEnv[name];
  if (plain) return { file: argv[0], argv: argv.slice(1), env: childEnv };
  return { file: '/bin/sh', argv: ['-c', `{ ${body}; }${redirect}`, 'sh', ...argv], env: childEnv };
}

// `input`: bytes for standard input, through a pipe (Node.js makes it a socket).
function runCli(args, options = {}) {
  const { file, argv, env } = command(args, options);
  const result = spawnSync(file, argv, { encoding: 'utf8', input: options.input ?? '', env, maxBuffer: 1 << 28, timeout: options.timeout });
  assert.strictEqual(result.error, undefined);
  return result;
}

function startCli(args, options = {}) {
  const { file, argv, env } = command(args, options);
  return spawn(file, argv, { env, stdio: options.stdio ?? ['ignore', 'pipe', 'pipe'] });
}

module.exports = { cli, root, runCli, runtime, startCli, wrapper };
