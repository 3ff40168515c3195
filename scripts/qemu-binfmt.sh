#!/usr/bin/env bash
# Registers qemu's handler for arm64 programs with the kernel (binfmt_misc),
# unless it is there: the test runner starts every test file, and tests start
# their children, from process.execPath, the arm64 node binary itself, which
# the kernel must hand to qemu. Registering needs root; using it does not.
set -euo pipefail
entry=/proc/sys/fs/binfmt_misc/qemu-aarch64
if [[ ! -e $entry ]]; then
  if ((EUID != 0)); then
    echo "qemu's handler for arm64 programs is not registered; registering it needs root" >&2
    exit 1
  fi
  mountpoint -q /proc/sys/fs/binfmt_misc ||
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  grep -v '^[#;]' /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register
fi
[[ "$(head -n1 "$entry")" == enabled ]] || echo 1 >"$entry"
