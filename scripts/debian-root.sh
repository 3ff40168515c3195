#!/usr/bin/env bash
# Debian roots of other architectures that this machine runs natively (i386),
# for a runtime of Debian's own where Node.js ships no official build. Each is
# made once per machine in the cache outside the clone, behind a marker
# written last, and is mounted into only inside a private mount namespace.
#   scripts/debian-root.sh NAME              makes the root if it is not there; prints its folder
#   scripts/debian-root.sh run NAME CMD...   runs CMD in the root, in this folder (bound at its
#                                            own path), with /proc, /dev and an empty /tmp
set -euo pipefail

cache=${NATIVE_DSV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/native-dsv}

fail() {
  echo "debian-root: $*" >&2
  exit 1
}

# shellcheck source=scripts/lib/debian-mirror.sh
source "$(dirname "$0")/lib/debian-mirror.sh"

# A root's row of pins.debianRoots in scripts/matrix.json: its Debian architecture, release, packages.
read_row() {
  local row
  # shellcheck disable=SC2016 # (JavaScript, not the shell)
  row=$(node -e '
    const [matrix, name] = process.argv.slice(1);
    const roots = require(require("node:path").resolve(matrix)).pins.debianRoots;
    const row = roots[name];
    if (!row) { console.error(`debian-root: no root ${name} (there are ${Object.keys(roots).join(", ")})`); process.exit(1); }
    console.log(row.arch, row.release, row.packages.join(" "));' "$(dirname "$0")/matrix.json" "$1") || exit 1
  name=$1
  read -r arch release packages <<<"$row"
  root=$cache/$name
  marker=$root/.native-dsv-complete
}

make_root() {
  local mirror log=$cache/$name.log
  mirror=$(debian_mirror)
  echo "== Debian $release root for $arch with $packages (${root}) from $mirror" >&2
  rm -rf --one-file-system "$root"
  mkdir -p "$root"
  debootstrap --arch="$arch" --variant=minbase --include="${packages// /,}" "$release" "$root" "$mirror" \
    >"$log" 2>&1 || { tail -n 20 "$log" >&2; fail "debootstrap failed (log: $log)"; }
  chroot "$root" apt-get clean
  date -u +%FT%TZ >"$marker"
}

# One make at a time per machine; a second waits, then finds the marker.
ensure_root() {
  ((EUID == 0)) || fail "making and entering a root needs root (debootstrap, unshare, chroot)"
  [[ -f $marker ]] && return
  mkdir -p "$cache"
  exec {lock}>"$root.lock"
  flock "$lock"
  [[ -f $marker ]] || make_root
}

# In a mount namespace of its own, so nothing stays mounted however it ends.
run_in_root() {
  ensure_root
  # shellcheck disable=SC2016 # (expanded by the inner shell)
  exec unshare --mount --propagation private bash -c '
    set -euo pipefail
    root=$1 dir=$2
    shift 2
    mount --bind /proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mkdir -p "$root$dir"
    mount --bind "$dir" "$root$dir"
    exec chroot "$root" /usr/bin/env --chdir="$dir" -u NODE_EXTRA_CA_CERTS HOME=/root \
      PATH=/usr/local/bin:/usr/bin:/bin "$@"' \
    bash "$root" "$PWD" "$@"
}

case ${1:-} in
  run) shift; read_row "${1:?run needs a root name}"; shift; run_in_root "$@" ;;
  '') echo "usage: scripts/debian-root.sh NAME | run NAME COMMAND..." >&2; exit 2 ;;
  *) read_row "$1"; ensure_root; echo "$root" ;;
esac
