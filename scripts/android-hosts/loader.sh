# shellcheck shell=bash disable=SC2154 # (its variables are set by scripts/test-android-hosts.sh)
# Sourced by scripts/test-android-hosts.sh: the loader's choice on Android, in
# official arm64 Node.js under qemu: a libnode-linked binary fails cleanly and
# the plain one loads (Termux), in the folders where docs/android.md puts them.

check_loader_choice() {
  echo "== the loader's choice on Android, in official arm64 Node.js under qemu"
  bash scripts/qemu-binfmt.sh
  local node_arm64 fixture=$work/android-package
  node_arm64=$(node scripts/official-node.js 24 linux-arm64)
  mkdir -p "$fixture/prebuilds/android-arm64" "$fixture/prebuilds/android-arm64-termux"
  cp "$libnode_linked" "$fixture/prebuilds/android-arm64/node.napi.libnode.node"
  cp "$plain" "$fixture/prebuilds/android-arm64-termux/node.napi.node"
  # Android has liblog.so, so the stand-in one is on the path: what is missing
  # is libnode.so alone, as in Termux.
  NATIVE_DSV_ANDROID_PACKAGE=$fixture NATIVE_DSV_BINARY=$plain \
    LD_LIBRARY_PATH=$work/toolchain/lib/arm64-v8a QEMU_LD_PREFIX=/usr/aarch64-linux-gnu \
    "$node_arm64" --test test/js/loader.test.js
}
