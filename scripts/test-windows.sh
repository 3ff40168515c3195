#!/usr/bin/env bash
# The Windows x64 prebuild, made by scripts/prebuild.js in a packed
# copy of the package: its imports and exports checked, the package's install
# step and CLI run, then the whole JavaScript suite run against it, all in
# official Node.js for Windows under wine. Node 22 is the line tested; 24 is tried and
# reported, as it may not start under the wine that Debian 12 has.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# One test file at a time: under load, wine now and then fails to start a
# child (spawnSync ... UNKNOWN) while several files start theirs at once.
jobs=${JOBS:-1}
out=$root/.cache/windows
package=$out/package
addon=$package/prebuilds/win32-x64/node.napi.node
export WINEPREFIX=$root/.cache/wine WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompt in a new prefix.
export WINEDLLOVERRIDES='mscoree,mshtml='
started=$SECONDS
# shellcheck source=scripts/addon-checks.sh
source scripts/addon-checks.sh

bash scripts/provision.sh --check test:windows

echo "== package and prebuild (${package#"$root"/})"
rm -rf "$package"
mkdir -p "$package"
tarball=$(npm pack --silent --pack-destination "$out" | tail -n 1)
tar -xzf "$out/$tarball" -C "$package" --strip-components=1
rm "$out/$tarball"
node scripts/prebuild.js win32-x64 "$package"

# node.exe's Node-API and Windows' own DLLs, nothing else (a C++ runtime DLL
# would fail to load with "Module not found."); one export.
check_addon() {
  local dump imports exports
  dump=$(x86_64-w64-mingw32-objdump -p "$addon")
  imports=$(awk '/DLL Name:/ { print $3 }' <<<"$dump")
  echo "imports: $(tr '\n' ' ' <<<"$imports")"
  if grep -viqE '^(NODE\.EXE|KERNEL32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-[a-z0-9-]+\.dll)$' <<<"$imports"; then
    fail "the add-on must import only NODE.EXE and system DLLs"
  fi
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/^\t\[/ { print $NF }')
  check_only_export "$exports"
}
check_addon

# A 64-bit prefix inside .cache/ that reports Windows 10 (Node.js refuses
# the Windows 7 of a new prefix); made once.
if [[ ! -f $WINEPREFIX/.native-dsv-win10 ]]; then
  echo "== wine prefix (${WINEPREFIX#"$root"/})"
  rm -rf "$WINEPREFIX"
  wine wineboot --init >/dev/null 2>&1
  wine winecfg /v win10 >/dev/null 2>&1
  touch "$WINEPREFIX/.native-dsv-win10"
fi

# Node.js under wine fails with "open EBADF" when its standard output is a
# pipe: every run writes to a file.
starts() {
  local node=$1 log=$2
  wine "$node" -p 'process.version' >"$log" 2>&1 </dev/null && grep -q '^v' "$log"
}

run_suite() {
  local line=$1 node=$2 tap=$out/node$1.tap status=0
  echo "== JavaScript suite, Node.js $line for Windows (${tap#"$root"/})"
  # The files by name, as every line reads them alike (bash sorts the list).
  local files=(test/js/*.test.js)
  NATIVE_DSV_BINARY=$addon wine "$node" --test --test-concurrency="$jobs" "${files[@]}" \
    >"$tap" 2>&1 </dev/null || status=$?
  grep -E '^# (tests|pass|fail|skipped|cancelled) ' "$tap" | tr '\n' ' '
  echo
  grep -E '# SKIP' "$tap" | sed -E 's/^ *ok [0-9]+ - /  skipped: /' || true
  grep -E '^ *not ok ' "$tap" | sed -E 's/^ *not ok [0-9]+ - /  failed: /' || true
  return "$status"
}

# What npm runs on install finds the prebuild and builds nothing; the
# README's first command then prints the example's rows, as on Linux.
check_install() {
  local node=$1
  echo "== install step and CLI in the package"
  (cd "$package" && wine "$node" scripts/build.js --if-needed >"$out/install.log" 2>&1 </dev/null)
  if [[ -s $out/install.log ]]; then
    echo "the install step did more than find the prebuild:" >&2
    cat "$out/install.log" >&2
    return 1
  fi
  (cd "$package" && wine "$node" bin/native-dsv.js examples/cities.csv >"$out/cli.json" 2>&1 </dev/null)
  node bin/native-dsv.js examples/cities.csv | cmp - "$out/cli.json"
  echo "no build; the CLI prints the example's rows"
}

failed=0
for line in 22 24; do
  node=$(node scripts/official-node.js "$line" win-x64)
  if ! starts "$node" "$out/node$line-start.log"; then
    reason=$(grep -m1 -E 'Fatal|Error' "$out/node$line-start.log" || true)
    # Only 22 must run; a later line that does not start under this wine is reported.
    if [[ $line == 22 ]]; then
      echo "Node.js $line for Windows does not start under wine: $reason" >&2
      exit 1
    fi
    echo "== Node.js $line for Windows does not start under $(wine --version): ${reason:-see ${out#"$root"/}/node$line-start.log}"
    continue
  fi
  [[ $line != 22 ]] || check_install "$node" || failed=1
  run_suite "$line" "$node" || failed=1
done
wineserver -k 2>/dev/null || true
echo "test:windows took $((SECONDS - started)) s"
exit "$failed"
