#!/usr/bin/env bash
# Runs COMMAND with qemu's handler for NAME's programs (qemu-s390x, ...)
# registered in a user namespace of its own, so the kernel hands every
# program the command starts, children too, to qemu; nothing is registered
# for the machine.
#   scripts/qemu-run.sh NAME COMMAND...
set -euo pipefail
name=${1:?usage: scripts/qemu-run.sh NAME COMMAND...}
shift
conf=/usr/lib/binfmt.d/$name.conf
[[ -f $conf ]] || { echo "qemu-run: no $conf (Debian: qemu-user-static)" >&2; exit 1; }
# shellcheck disable=SC2016 # (expanded by the inner shell)
exec unshare --user --map-root-user --mount bash -c '
  set -euo pipefail
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  grep -v "^[#;]" "$0" >/proc/sys/fs/binfmt_misc/register
  exec "$@"' "$conf" "$@"
