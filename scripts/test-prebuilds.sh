#!/usr/bin/env bash
# The packed package with its prebuilds (npm run prebuilds first), as a user
# without build tools gets it: installed into a fresh project whose PATH holds
# no cmake, make or compiler, it must build nothing and load its prebuild, on
# x64 under official Node.js of each line of x64's runs in scripts/matrix.json,
# and on arm64 under qemu with the newest line of arm64's. Then the cases where no prebuild loads or a build is asked for:
# the install step runs the source build, which names the missing tools.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build-prebuilds-test
arm64_libs=/usr/aarch64-linux-gnu
read -ra x64_lines <<<"$(node scripts/lib/matrix.js lines linux-x64)"
read -ra arm64_lines <<<"$(node scripts/lib/matrix.js lines linux-arm64)"
arm64_line=${arm64_lines[-1]}
declare -A prebuild
for folder in linux-x64 linux-arm64; do prebuild[$folder]=$(node scripts/lib/matrix.js prebuild "$folder" glibc); done

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A bin folder with `node` (the line under test), npm and the two programs
# that npm's scripts need (sh, and env for npm's #! line), and nothing else.
make_bin() {
  local bin=$1 node=$2 tool
  mkdir -p "$bin"
  if [[ $(od -An -j18 -N2 -tu2 "$node" | tr -d ' ') == 183 ]]; then # e_machine: EM_AARCH64
    printf '#!/bin/sh\nexec %s -L %s %s "$@"\n' "$(command -v qemu-aarch64-static)" "$arm64_libs" "$node" \
      >"$bin/node"
    chmod +x "$bin/node"
  else
    ln -s "$node" "$bin/node"
  fi
  ln -s "$(readlink -f "$(command -v npm)")" "$bin/npm"
  for tool in sh env; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  for tool in cmake make c++ g++ cc gcc clang++; do
    if PATH=$bin command -v "$tool" >/dev/null; then fail "$tool is on the test's PATH"; fi
  done
}

# A fresh project at $1, with the tools-free bin folder for node $2.
make_app() {
  local app=$1
  mkdir -p "$app"
  echo '{"name": "app", "version": "1.0.0", "private": true}' >"$app/package.json"
  make_bin "$app/bin" "$2"
}

# npm in project $1 with only its bin folder on PATH; output in $1/npm.log.
app_npm() {
  local app=$1
  shift
  (cd "$app" && PATH=$app/bin npm --no-audit --no-fund --prefer-offline --foreground-scripts "$@" \
    >npm.log 2>&1)
}

# What the installed package loads and parses, in one line.
probe='
const path = require("node:path");
const dir = path.dirname(require.resolve("native-dsv/package.json"));
const rows = require("native-dsv").parse(path.join(dir, "examples", "cities.csv"));
const { file } = require(path.join(dir, "load-addon.js")).loadAddon(dir);
const picked = require(process.argv[1]).path(dir);
console.log(`${path.relative(dir, file)} (node-gyp-build: ${path.relative(dir, picked)}): ` +
  `${rows.length} rows, ${rows[1].city}`);
'

install_without_tools() {
  local label=$1 node=$2 folder=$3 app=$work/$1
  make_app "$app" "$node"
  app_npm "$app" install "$work/$packed" || { cat "$app/npm.log"; fail "npm install on $label"; }
  echo "-- $label, node $(PATH=$app/bin node --version): npm install $packed"
  sed 's/^/   | /' "$app/npm.log"
  grep -q '^> node scripts/build.js --if-needed$' "$app/npm.log" || fail "the install step did not run"
  if grep -q 'building it from source' "$app/npm.log"; then fail "the install step built on $label"; fi
  [[ ! -e $app/node_modules/native-dsv/build ]] || fail "the install step left a build/ on $label"
  local loaded expected="${prebuild[$folder]} (node-gyp-build: ${prebuild[$folder]}): 12 rows, São Paulo"
  loaded=$(cd "$app" && PATH=$app/bin node -e "$probe" "$root/node_modules/node-gyp-build") ||
    fail "the package does not load on $label"
  echo "   loads $loaded"
  [[ $loaded == "$expected" ]] || fail "expected $expected"
}

# A source build that the install step must run in project $1 (no tools: it
# stops with its one line), and what require says after it.
expect_source_build() {
  local app=$1 why=$2
  shift 2
  if app_npm "$app" "$@"; then fail "$why: npm $* succeeded without build tools"; fi
  grep -q "^native-dsv: $why; building it from source$" "$app/npm.log" ||
    { cat "$app/npm.log"; fail "$why: the install step did not turn to a source build"; }
  grep -qx "native-dsv: building from source needs cmake, make, a C++20 compiler; install with: .*" \
    "$app/npm.log" || { cat "$app/npm.log"; fail "$why: no one-line message naming the tools"; }
  if grep -qE '^\s+at ' "$app/npm.log"; then fail "$why: a stack trace"; fi
  echo "-- npm $*: $why"
  grep '^native-dsv: ' "$app/npm.log" | sed 's/^/   | /'
}

bash scripts/provision.sh --check test:prebuilds
for folder in linux-x64 linux-arm64; do
  [[ -f ${prebuild[$folder]} ]] || fail "no ${prebuild[$folder]}; run npm run prebuilds first"
done
rm -rf "$work"
mkdir -p "$work"
packed=$(npm pack -q --pack-destination "$work" | tail -n1)
echo "== $packed: $(stat -c %s "$work/$packed") bytes; its prebuilds:"
tar -tvzf "$work/$packed" | awk '$NF ~ /\/prebuilds\// { print "   " $3, $NF }'

echo "== installed without build tools"
for line in "${x64_lines[@]}"; do
  install_without_tools "x64-$line" "$(node scripts/official-node.js "$line" linux-x64)" linux-x64
done
install_without_tools "arm64-$arm64_line" "$(node scripts/official-node.js "$arm64_line" linux-arm64)" linux-arm64

echo "== where no prebuild loads, or a source build is asked for"
app=$work/x64-${x64_lines[-1]}
NATIVE_DSV_BUILD_FROM_SOURCE=1 expect_source_build "$app" 'a source build was asked for' rebuild native-dsv
# Another machine's binary in this machine's folder: passed over, not fatal;
# without tools the install step ends well on the WebAssembly binary, which
# the package then loads.
cp "${prebuild[linux-arm64]}" "$app/node_modules/native-dsv/${prebuild[linux-x64]}"
why='no binary here loads on linux-x64'
app_npm "$app" rebuild native-dsv || { cat "$app/npm.log"; fail "$why: npm rebuild failed though the wasm binary serves"; }
grep -q "^native-dsv: $why; building it from source$" "$app/npm.log" ||
  { cat "$app/npm.log"; fail "$why: the install step did not look for a build"; }
grep -qx "native-dsv: no native binary loads and building one needs cmake, make, a C++20 compiler; the WebAssembly binary (prebuilds/wasm32/) serves instead, slower (see the README)" \
  "$app/npm.log" || { cat "$app/npm.log"; fail "$why: no line saying the wasm binary serves"; }
echo "-- npm rebuild native-dsv: $why"
grep '^native-dsv: ' "$app/npm.log" | sed 's/^/   | /'
kind=$(cd "$app" && PATH=$app/bin node -e 'const { binary, parse } = require("native-dsv"); console.log(binary.kind, parse("node_modules/native-dsv/examples/cities.csv").length)') ||
  fail "the package does not load its wasm binary"
[[ $kind == "wasm 12" ]] || fail "expected the wasm binary and 12 rows, got: $kind"
echo "   loads the wasm binary: 12 rows"
# Without it, require names the passed-over prebuild and the build command.
message=$(cd "$app" && PATH=$app/bin NATIVE_DSV_WASM=0 node -e 'require("native-dsv")' 2>&1 | sed -n '/^Error: /,/^ *at /p') &&
  fail "require loaded a binary of another machine"
echo "$message" | sed 's/^/   | /'
grep -qx "  ${prebuild[linux-x64]}: built for arm64, this is x64" <<<"$message" ||
  fail "the error does not name the prebuild and its machine"
grep -qx "To build it here, run: node '$app/node_modules/native-dsv/scripts/build.js'" <<<"$message" ||
  fail "the error does not end with the command that builds here"
echo "test:prebuilds: ok"
