#!/usr/bin/env bash
# The Windows x64 prebuild, made by scripts/prebuild.js in a packed copy of the
# package: its imports and exports checked, then in official Node.js for Windows
# of the lines given (scripts/test-matrix.js gives those of its wine rows, the
# runs of target win-x64 in scripts/matrix.json; without lines, all of them)
# under wine 10 from a Debian 13 root (scripts/wine-root.sh), the package's
# install step and CLI, and the whole JavaScript suite against the prebuild.
# Prints each line's passed, failed and skipped tests, and every skip with its
# reason.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export TEST_WINDOWS_STARTED=${TEST_WINDOWS_STARTED:-$EPOCHSECONDS}

# The run goes on in a private mount namespace: what it mounts into the root is
# gone when it ends, however it ends.
if [[ ${NATIVE_DSV_PRIVATE_MOUNTS:-} != 1 ]]; then
  bash scripts/provision.sh --check test:windows
  bash scripts/wine-root.sh >/dev/null
  exec bash scripts/wine-root.sh namespace bash "$0" "$@"
fi

lines=("$@")
((${#lines[@]} > 0)) || read -ra lines < <(node scripts/lib/matrix.js lines win-x64)
# One test file at a time (JOBS=2 runs two): under wine 8 a child now and then
# failed to start when several files started theirs at once. Under wine 10, 2
# and 4 at once started every child, but on 2 cores were not clearly faster.
jobs=${JOBS:-1}
out=$root/.cache/windows
package=$out/package
addon=$package/prebuilds/win32-x64/node.napi.node
# shellcheck source=scripts/addon-checks.sh
source scripts/addon-checks.sh

echo "== package and prebuild (${package#"$root"/})"
rm -rf "$package"
mkdir -p "$package"
# The release's other prebuilds are not needed: the Windows one is made in the copy.
tarball=$(NATIVE_DSV_SOURCE_ONLY=1 npm pack --silent --pack-destination "$out" | tail -n 1)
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

trixie=$(bash scripts/wine-root.sh)
# Runs share the root's wine prefix, so one at a time per machine.
exec {lock}>"$trixie.lock"
flock -n "$lock" || { echo "== waiting for another run in the root to end"; flock "$lock"; }
bash scripts/wine-root.sh mount "$root"
in_root() { bash "$root/scripts/wine-root.sh" exec "$@"; }
trap 'in_root wineserver -k 2>/dev/null || true' EXIT
# What the tests leave in Windows' temp folder (Windows deletes no binary that
# a process still has loaded) would pile up in the prefix that the runs share.
in_root sh -c 'rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp/*'

# Node.js under wine fails with "open EBADF" when its standard output is a
# pipe: every run writes to a file.
version_of() {
  local node=$1 log=$2
  in_root wine "$node" -p 'process.versions.node' >"$log" 2>&1 </dev/null && grep -m1 -xE '[0-9]+\.[0-9]+\.[0-9]+' "$log"
}

# What npm runs on install finds the prebuild and builds nothing; the
# README's first command then prints the example's rows, as on Linux. Called
# as `check_install ... || failed=1`, where set -e is off: every step returns.
check_install() {
  local node=$1 log=$out/$2
  (cd "$package" && in_root wine "$node" scripts/build.js --if-needed >"$log-install.log" 2>&1 </dev/null) ||
    { echo "the install step failed:" >&2; cat "$log-install.log" >&2; return 1; }
  if [[ -s $log-install.log ]]; then
    echo "the install step did more than find the prebuild:" >&2
    cat "$log-install.log" >&2
    return 1
  fi
  (cd "$package" && in_root wine "$node" bin/native-dsv.js examples/cities.csv >"$log-cli.json" 2>&1 </dev/null) ||
    { echo "the CLI failed:" >&2; cat "$log-cli.json" >&2; return 1; }
  node bin/native-dsv.js examples/cities.csv | cmp - "$log-cli.json" ||
    { echo "the CLI's rows differ from this machine's" >&2; return 1; }
  echo "install step: no build; the CLI prints the example's rows"
}

run_suite() {
  local node=$1 tap=$2
  # The files by name, as every line reads them alike (bash sorts the list).
  local files=(test/js/*.test.js)
  NATIVE_DSV_BINARY=$addon in_root wine "$node" --test --test-reporter=tap --test-concurrency="$jobs" \
    "${files[@]}" >"$tap" 2>&1 </dev/null
}

# The closing counts of a TAP file: passed, failed (cancelled too), skipped.
counts() {
  awk '/^# (pass|fail|cancelled|skipped) [0-9]+$/ { n[$2] = $3 }
    END { printf "%d %d %d\n", n["pass"], n["fail"] + n["cancelled"], n["skipped"] }' "$1"
}

# Each skipped test as "name<TAB>reason", and each failed one's name.
skips() { sed -nE 's/^ *ok [0-9]+ - (.*) # SKIP ?(.*)$/\1\t\2/p' "$1"; }
failures() { sed -nE 's/^ *not ok [0-9]+ - (.*)$/\1/p' "$1"; }

failed=0
versions=()
for line in "${lines[@]}"; do
  node=$(node scripts/official-node.js "$line" win-x64)
  log=node$line
  if ! version=$(version_of "$node" "$out/$log-start.log"); then
    echo "FAILED: Node.js $line for Windows does not start under wine: $(head -c 300 "$out/$log-start.log")" >&2
    failed=1
    continue
  fi
  echo "== Node.js $version for Windows (${out#"$root"/}/$log.tap)"
  line_started=$EPOCHSECONDS
  check_install "$node" "$log" || failed=1
  run_suite "$node" "$out/$log.tap" || failed=1
  read -r passed failures_n skipped < <(counts "$out/$log.tap")
  echo "passed $passed, failed $failures_n, skipped $skipped, in $((EPOCHSECONDS - line_started)) s"
  failures "$out/$log.tap" | sed 's/^/  failed: /'
  ((passed > 0)) || { echo "FAILED: no test passed on Node.js $version" >&2; failed=1; }
  versions+=("$version:$log")
done

# The table for docs/platforms.md: the counts per line, then each skip once
# with its reason and the lines that skipped it.
echo
echo "| Node.js for Windows | passed | failed | skipped |"
echo "|---|---|---|---|"
for entry in "${versions[@]}"; do
  read -r passed failures_n skipped < <(counts "$out/${entry#*:}.tap")
  echo "| ${entry%%:*} | $passed | $failures_n | $skipped |"
done
echo
echo "| Skipped test | Reason | Node.js for Windows |"
echo "|---|---|---|"
for entry in "${versions[@]}"; do
  skips "$out/${entry#*:}.tap" | sed "s/\$/\t${entry%%:*}/"
done | awk -F '\t' '{ key = $1 "\t" $2; if (key in on) on[key] = on[key] ", " $3; else { order[++n] = key; on[key] = $3 } }
  END { for (i = 1; i <= n; i++) { split(order[i], f, "\t"); printf "| %s | %s | %s |\n", f[1], f[2], on[order[i]] } }'
echo
echo "test:windows took $((EPOCHSECONDS - TEST_WINDOWS_STARTED)) s"
exit "$failed"
