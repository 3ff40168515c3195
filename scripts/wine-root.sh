#!/usr/bin/env bash
# A Debian 13 (trixie) root with Debian's wine 10, in which official Node.js 22,
# 24 and 26 for Windows start (Debian 12's wine 8 starts only 22). It is made
# once per machine in the cache outside the clone, behind a marker written
# last, so that a make cut short is made again; it is mounted into only inside a
# private mount namespace, so that nothing stays mounted however a run ends.
#   scripts/wine-root.sh                    makes the root if it is not there; prints its folder
#   scripts/wine-root.sh namespace CMD...   runs CMD in a new private mount and PID namespace
#                                           (NATIVE_DSV_PRIVATE_MOUNTS=1 in it)
# and then, in that namespace:
#   scripts/wine-root.sh mount DIR...       mounts /proc, /dev, an empty /tmp and each DIR, at
#                                           its own path, into the root
#   scripts/wine-root.sh exec CMD...        runs CMD in the root, in this folder, with the
#                                           root's wine prefix (64-bit, Windows 10)
# A run that uses the prefix holds the lock ROOT.lock (flock), as a make does.
set -euo pipefail

cache=${NATIVE_DSV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/native-dsv}
root=$cache/trixie-wine
marker=$root/.native-dsv-complete

fail() {
  echo "wine-root: $*" >&2
  exit 1
}

# shellcheck source=scripts/lib/debian-mirror.sh
source "$(dirname "$0")/lib/debian-mirror.sh"

# Each mount is made in the namespace of this process only; a make or a run in
# the machine's own namespace would leave them behind when cut short.
require_private_namespace() {
  [[ ${NATIVE_DSV_PRIVATE_MOUNTS:-} == 1 ]] ||
    fail "mounting needs a private mount namespace (unshare -m --propagation private)"
}

mount_into_root() {
  require_private_namespace
  mount --bind /proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  local dir
  for dir in "$@"; do
    mkdir -p "$root$dir"
    mount --bind "$dir" "$root$dir"
  done
}

# A command in the root with its wine prefix, which is made with the root, as a
# new prefix takes seconds and 0.8 GB.
in_root() {
  chroot "$root" /usr/bin/env --chdir="$PWD" HOME=/root WINEPREFIX=/root/.wine WINEARCH=win64 \
    WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' "$@"
}

make_root() {
  require_private_namespace
  local mirror
  mirror=$(debian_mirror)
  echo "== Debian 13 root with wine (${root}) from $mirror" >&2
  rm -rf --one-file-system "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase trixie "$root" "$mirror" >"$cache/trixie-wine.log" 2>&1 ||
    { tail -n 20 "$cache/trixie-wine.log" >&2; fail "debootstrap failed (log: $cache/trixie-wine.log)"; }
  mount_into_root
  {
    chroot "$root" apt-get update -q &&
      DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q --no-install-recommends wine wine64 &&
      chroot "$root" apt-get clean &&
      # No Mono or Gecko installer prompt; Windows 10, as Node.js refuses Windows 7.
      (cd / && in_root wine wineboot --init && in_root wine winecfg /v win10 && in_root wineserver -w)
  } >>"$cache/trixie-wine.log" 2>&1 ||
    { tail -n 20 "$cache/trixie-wine.log" >&2; fail "installing wine in the root failed (log: $cache/trixie-wine.log)"; }
  chroot "$root" wine --version 2>/dev/null >"$marker"
}

# unshare ignores SIGINT and SIGTERM, so this process takes them and kills it; its
# child, the namespace's first process, then dies (--kill-child), and with it
# every process in the namespace, and the namespace's mounts.
in_namespace() {
  NATIVE_DSV_PRIVATE_MOUNTS=1 unshare --mount --propagation private --pid --fork --kill-child \
    --mount-proc "$@" &
  local namespace=$!
  trap 'kill -KILL "$namespace" 2>/dev/null' INT TERM
  wait "$namespace"
}

# One make at a time per machine; a second waits, then finds the marker.
ensure_root() {
  ((EUID == 0)) || fail "making and entering the root needs root (debootstrap, unshare, chroot)"
  [[ -f $marker ]] && return
  mkdir -p "$cache"
  exec {lock}>"$root.lock"
  flock "$lock"
  [[ -f $marker ]] || in_namespace bash "$0" make-in-namespace
  [[ -f $marker ]] || fail "the root was not made"
}

case ${1:-} in
  '') ensure_root; echo "$root" ;;
  namespace) shift; ((EUID == 0)) || fail "a mount namespace needs root"; in_namespace "$@" ;;
  make-in-namespace) make_root ;;
  mount) shift; mount_into_root "$@" ;;
  exec) shift; require_private_namespace; in_root "$@" ;;
  *) echo "usage: scripts/wine-root.sh [namespace COMMAND... | mount DIR... | exec COMMAND...]" >&2; exit 2 ;;
esac
