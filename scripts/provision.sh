#!/usr/bin/env bash
# The system packages (Debian 12) that building and the test scripts need, in
# one place, and the arm64 package architecture that test:arm64 downloads from.
#   scripts/provision.sh                  installs what is missing (as root)
#   scripts/provision.sh --check SCRIPT   installs nothing: names in one line what the
#                                         npm script lacks and fails (the scripts call this)
set -euo pipefail

# npm script, Debian package, and the command that shows it is there (- : ask dpkg).
# A script has the rows of every script it runs: test:matrix builds Bun's
# musl row as test:musl does; test:windows runs scripts/prebuild.js, which
# checks the whole prebuilds list.
requirements='
install             cmake                  cmake
install             make                   make
install             g++                    g++
test                libgtest-dev           -
test                python3                python3
test                postgresql-15          -
test                libreoffice-calc-nogui  soffice
prebuilds           cmake                  cmake
prebuilds           make                   make
prebuilds           g++                    g++
prebuilds           g++-aarch64-linux-gnu  aarch64-linux-gnu-g++
prebuilds           g++-arm-linux-gnueabihf  arm-linux-gnueabihf-g++
prebuilds           g++-powerpc64le-linux-gnu  powerpc64le-linux-gnu-g++
prebuilds           g++-s390x-linux-gnu    s390x-linux-gnu-g++
prebuilds           binutils               readelf
prebuilds           g++-mingw-w64-x86-64   x86_64-w64-mingw32-g++
prebuilds           binutils-mingw-w64-x86-64  x86_64-w64-mingw32-dlltool
prebuilds           g++-12                 g++-12
prebuilds           musl-dev               -
prebuilds           xz-utils               xz
prebuilds           clang-14               clang++-14
prebuilds           lld-14                 wasm-ld-14
prebuilds           llvm-14                llvm-strip-14
prebuilds           wasi-libc              -
prebuilds           libc++-14-dev-wasm32   -
prebuilds           libc++abi-14-dev-wasm32  -
test:prebuilds      qemu-user-static       qemu-aarch64-static
test:prebuilds      g++-aarch64-linux-gnu  aarch64-linux-gnu-g++
test:installers     cmake                  cmake
test:installers     make                   make
test:installers     g++                    g++
bench:micro         libbenchmark-dev       -
test:sanitize       valgrind               valgrind
fuzz                clang-14               clang++-14
fuzz                libclang-rt-14-dev     -
test:arm64          g++-aarch64-linux-gnu  aarch64-linux-gnu-g++
test:arm64          qemu-user-static       qemu-aarch64-static
test:matrix         g++-arm-linux-gnueabihf  arm-linux-gnueabihf-g++
test:matrix         g++-powerpc64le-linux-gnu  powerpc64le-linux-gnu-g++
test:matrix         g++-s390x-linux-gnu    s390x-linux-gnu-g++
test:matrix         g++-i686-linux-gnu     i686-linux-gnu-g++
test:matrix         qemu-user-static       qemu-s390x-static
test:matrix         libgtest-dev           -
test:matrix         debootstrap            debootstrap
test:matrix         cmake                  cmake
test:matrix         make                   make
test:matrix         g++-aarch64-linux-gnu  aarch64-linux-gnu-g++
test:matrix         clang-14               clang++-14
test:matrix         lld-14                 wasm-ld-14
test:matrix         wasi-libc              -
test:matrix         libc++-14-dev-wasm32   -
test:matrix         libc++abi-14-dev-wasm32  -
test:matrix         musl                   -
test:matrix         musl-dev               -
test:matrix         patchelf               patchelf
test:matrix         g++-12                 g++-12
test:matrix         xz-utils               xz
test:android-hosts  g++-aarch64-linux-gnu  aarch64-linux-gnu-g++
test:android-hosts  g++-arm-linux-gnueabihf  arm-linux-gnueabihf-g++
test:android-hosts  qemu-user-static       qemu-aarch64-static
test:android-hosts  clang-14               clang++-14
test:android-hosts  lld-14                 ld.lld-14
test:android-hosts  llvm-14                llvm-readelf-14
test:android-hosts  libc++-14-dev          -
test:android-hosts  libc++abi-14-dev       -
test:android-hosts  python3                python3
test:android-hosts  make                   make
test:musl           musl                   -
test:musl           musl-dev               -
test:musl           binutils               readelf
test:musl           patchelf               patchelf
test:musl           g++-12                 g++-12
test:musl           xz-utils               xz
test:windows        g++-mingw-w64-x86-64   x86_64-w64-mingw32-g++
test:windows        binutils-mingw-w64-x86-64  x86_64-w64-mingw32-dlltool
test:windows        debootstrap            debootstrap
test:windows        debian-archive-keyring  -
test:windows        cmake                  cmake
test:windows        make                   make
test:windows        g++                    g++
test:windows        g++-aarch64-linux-gnu  aarch64-linux-gnu-g++
test:windows        binutils               readelf
test:windows        g++-12                 g++-12
test:windows        musl-dev               -
test:windows        xz-utils               xz
'
# Scripts that download Debian's arm64 packages (GoogleTest and its runtimes).
arm64_scripts=' test:arm64 '

present() {
  local package=$1 command=$2
  if [[ $command != - ]]; then
    command -v "$command" >/dev/null
  else
    # Without dpkg there is no asking; the build names what it cannot find.
    ! command -v dpkg-query >/dev/null ||
      [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" == 'install ok installed' ]]
  fi
}

# The packages that SCRIPT (every one when empty) lacks, once each.
missing_packages() {
  local script=$1 name package command
  while read -r name package command; do
    [[ -n $name && (-z $script || $name == "$script") ]] || continue
    present "$package" "$command" || echo "$package"
  done <<<"$requirements" | sort -u
}

needs_arm64_arch() {
  [[ -z $1 || $arm64_scripts == *" $1 "* ]] &&
    ! dpkg --print-foreign-architectures 2>/dev/null | grep -qx arm64
}

check() {
  local script=$1 missing
  if ! grep -qE "^$script " <<<"$requirements"; then
    echo "provision: no requirements for '$script'" >&2
    return 2
  fi
  mapfile -t missing < <(missing_packages "$script")
  needs_arm64_arch "$script" && missing+=("the arm64 package architecture")
  ((${#missing[@]} == 0)) && return 0
  local list
  list=$(printf '%s, ' "${missing[@]}")
  echo "$script: missing ${list%, }; run scripts/provision.sh as root (Debian 12)" >&2
  return 1
}

install_missing() {
  local missing add_arch=
  mapfile -t missing < <(missing_packages '')
  needs_arm64_arch '' && add_arch=1
  if ((${#missing[@]} == 0)) && [[ -z $add_arch ]]; then
    echo "provision: every system package is there"
    return 0
  fi
  if ((EUID != 0)) || ! command -v apt-get >/dev/null; then
    local what=${missing[*]}
    [[ -z $add_arch ]] || what+="${what:+ and }the arm64 package architecture"
    echo "provision: missing $what; installing needs root and apt-get (Debian 12)" >&2
    return 1
  fi
  [[ -z $add_arch ]] || dpkg --add-architecture arm64
  # Also after adding the architecture alone: the old package lists know none of its packages.
  apt-get update -q
  ((${#missing[@]} == 0)) ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

case ${1:-} in
  --check) check "${2:?--check needs an npm script}" ;;
  '') install_missing ;;
  *) echo "usage: scripts/provision.sh [--check SCRIPT]" >&2; exit 2 ;;
esac
