#!/usr/bin/env bash
# Cross-builds the add-on and the unit tests for aarch64 Linux and runs the
# unit tests and the fuzz replayers under qemu-user; test:matrix runs the
# JS suite on arm64. Keeps the arm64 packages in .cache/, so a second run only
# rebuilds what changed and reruns the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=$root/.cache
sysroot=$cache/arm64-sysroot
build=$root/build-arm64
jobs=$(node scripts/lib/process.js buildJobs)

# GoogleTest built for arm64 (Debian's libgtest-dev here is x86-64 only) and
# what its programs load at run time (the names are Debian 12's).
packages=(libc6:arm64 libgcc-s1:arm64 libstdc++6:arm64 libgtest-dev:arm64 libgmock-dev:arm64)

# shellcheck source=scripts/unpack-debs.sh
source scripts/unpack-debs.sh
# shellcheck source=scripts/addon-checks.sh
source scripts/addon-checks.sh

check_addon() {
  local addon=$build/Release/native_dsv.node
  echo "== segments and exports of ${addon#"$root"/}"
  check_load_alignment readelf "$addon"
  check_elf_only_export aarch64-linux-gnu-nm "$addon"
}

# Both strerror_r variants: the GNU one (glibc's default in C++) and the POSIX
# one that musl and strict-POSIX builds get, compiled and run on arm64.
check_strerror_variants() {
  local dir=$build/strerror-check
  mkdir -p "$dir"
  local variant flags
  for variant in gnu posix; do
    flags=(-DEXPECT_POSIX_STRERROR_R=0)
    [[ $variant == posix ]] && flags=(-U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L -DEXPECT_POSIX_STRERROR_R=1)
    aarch64-linux-gnu-g++ -std=c++20 -O1 -Wall -Wextra -Wconversion -Werror -I src "${flags[@]}" \
      test/arm64/strerror_variants.cpp src/parsing/os_error.cpp src/parsing/file_ops_posix.cpp -o "$dir/check-$variant"
    qemu-aarch64-static -L "$sysroot" "$dir/check-$variant"
    echo "strerror_r $variant variant: ok"
  done
}

bash scripts/provision.sh --check test:arm64
unpack_debs "$sysroot" "${packages[@]}"

echo "== build (${build#"$root"/})"
cmake --preset arm64-linux >/dev/null
cmake --build --preset arm64-linux --parallel "$jobs"
check_addon
check_strerror_variants

echo "== C++ tests under qemu-aarch64"
ctest --preset arm64-linux -j "$jobs"
