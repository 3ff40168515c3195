# shellcheck shell=bash disable=SC2154 # (its variables are set by scripts/test-android-hosts.sh)
# Sourced by scripts/test-android-hosts.sh: every add-on source compiles for
# each ABI the plugin builds (32-bit Arm, aarch64, x86-64) with clang 14 and
# libc++ 14, the toolchain generation of the NDK r24 and r25.

compile_check() {
  local warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)
  local target source count _abi _arch _v8 _compiler
  while read -r _abi _arch _v8 _compiler target; do
    [[ -n $_abi ]] || continue
    echo "== every add-on source for $target ($_abi) with clang 14 and libc++ 14, -Werror"
    count=0
    for source in src/*/*.cpp; do
      # Other platforms' file calls.
      [[ $source == */file_ops_*.cpp && $source != */file_ops_posix.cpp ]] && continue
      # The WebAssembly build's own files (imports from its loader) are not Android's.
      [[ $source == *_wasm.cpp ]] && continue
      clang++-14 --target="$target" -stdlib=libc++ -std=c++20 "${warnings[@]}" \
        -DNAPI_VERSION=8 -D_FILE_OFFSET_BITS=64 -I src -I "$headers" -fsyntax-only "$source"
      count=$((count + 1))
    done
    echo "$count sources compiled"
  done <<<"$android_abis"
}
