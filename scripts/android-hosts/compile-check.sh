# shellcheck shell=bash disable=SC2154 # (its variables are set by scripts/test-android-hosts.sh)
# Sourced by scripts/test-android-hosts.sh: every add-on source compiles for
# aarch64 with clang 14 and libc++ 14, the toolchain generation of the NDK r24
# and r25.

compile_check() {
  local warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)
  echo "== every add-on source for aarch64 with clang 14 and libc++ 14, -Werror"
  local source count=0
  for source in src/*/*.cpp; do
    # Other platforms' file calls.
    [[ $source == */file_ops_*.cpp && $source != */file_ops_posix.cpp ]] && continue
    clang++-14 --target=aarch64-linux-gnu -stdlib=libc++ -std=c++20 "${warnings[@]}" \
      -DNAPI_VERSION=8 -I src -I "$headers" -fsyntax-only "$source"
    count=$((count + 1))
  done
  echo "$count sources compiled"
}
