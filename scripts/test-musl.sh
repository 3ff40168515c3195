#!/usr/bin/env bash
# The musl prebuild (npm run prebuilds first) in the musl runtime there is on
# the registry, Bun's official musl build: the binary needs musl's libc.so
# alone and leaves undefined only napi_* and what that libc.so defines; Bun
# refuses the glibc prebuild. The JavaScript suite runs against the musl one
# in npm run test:matrix (row bun-linux-x64-musl).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/addon-checks.sh
source scripts/addon-checks.sh
addon=$PWD/$(node scripts/lib/matrix.js prebuild linux-x64 musl)
glibc_addon=$PWD/$(node scripts/lib/matrix.js prebuild linux-x64 glibc)
musl_libc=/usr/lib/x86_64-linux-musl/libc.so
# Weak references that musl leaves empty, as they are meant to be where their
# provider is absent: GCC's transactional-memory hooks (libitm), and the glibc
# name that GCC's unwinder probes for threads (it then takes no lock, which
# it needs only for unwind tables registered at run time, and none are, and
# fills its table of register sizes without pthread_once, each time with the
# same bytes). libstdc++'s own locks (the exception pool) test no such name:
# its gthreads for musl take threads as always there; checked below.
absent_weak='^(_ITM_[A-Za-z0-9_]+|_ZGTt[A-Za-z0-9_]+|__pthread_key_create)$'

bash scripts/provision.sh --check test:musl
[[ -f $addon ]] || fail "no $addon; run npm run prebuilds first"

echo "== $addon"
check_load_alignment readelf "$addon"
check_elf_only_export nm "$addon"
check_needed_only readelf "$addon" libc.so
check_undefined_from nm "$addon" "$musl_libc" "$absent_weak"

toolchain=$(bash scripts/musl-toolchain.sh)
if nm -A "$toolchain/lib/libstdc++.a" "$toolchain/lib/libsupc++.a" 2>/dev/null | grep -w __pthread_key_create; then
  fail "the musl libstdc++ tests __pthread_key_create for threads, which musl leaves empty: its locks would be no-ops"
fi

bun=$(node scripts/bun-musl.js)
echo "== Bun $("$bun" --version) for musl"
if [[ -f $glibc_addon ]]; then
  refusal=$("$bun" -e 'require(process.argv[1])' "$glibc_addon" 2>&1) && fail "Bun for musl loaded $glibc_addon"
  grep -m1 -i 'glibc' <<<"$refusal" || fail "Bun for musl refused $glibc_addon without naming glibc: $refusal"
fi
