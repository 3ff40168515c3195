#!/usr/bin/env bash
# Runs the whole JS suite in Debian 12's own Node.js 18, the oldest that the
# package supports, on this machine's architecture. The packages are unpacked
# into .cache/node18/ once, not installed, so the system's Node.js stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
prefix=$root/.cache/node18

# Node.js, its library and the libraries that loads (the names are Debian 12's).
packages=(libnode108 libicu72 libuv1 libssl3 libc-ares2 libnghttp2-14 libbrotli1 zlib1g
  node-acorn node-cjs-module-lexer node-undici)

if ((EUID != 0)); then
  echo "test:node18 needs root (a private mount of /usr/share); run it as root" >&2
  exit 1
fi

# The newest 18.x that the package lists offer; the installed nodejs may be newer.
node_version() { apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }'; }

version=$(node_version)
if [[ -z $version ]]; then
  apt-get update -q
  version=$(node_version)
fi
if [[ -z $version ]]; then
  echo "the package lists offer no Node.js 18 (Debian 12 does)" >&2
  exit 1
fi
# shellcheck source=scripts/unpack-debs.sh
source scripts/unpack-debs.sh
unpack_debs "$prefix" "nodejs=$version" "${packages[@]}"

libnode=("$prefix"/usr/lib/*/libnode.so.108)
export LD_LIBRARY_PATH=${libnode[0]%/*}
node18=$prefix/usr/bin/node

echo "== build (npm run build)"
npm run --silent build
# Debian builds some of Node.js's own modules as separate packages that it
# reads from /usr/share/nodejs at start-up; a private mount namespace lays the
# unpacked ones over /usr/share for this run only.
# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare --mount --propagation private bash -c '
  set -euo pipefail
  mount -t overlay overlay -o "lowerdir=$1/usr/share:/usr/share" /usr/share
  echo "== JS tests on Node.js $("$2" --version)"
  "$2" --test test/js' _ "$prefix" "$node18"
