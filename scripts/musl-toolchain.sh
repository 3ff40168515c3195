#!/usr/bin/env bash
# The C++ runtime for musl that Debian lacks, made once per machine: GCC's
# libstdc++ (libsupc++ in it) from Debian's gcc-12 source package, compiled by
# Debian's g++-12 against Debian's musl. Prints the folder that holds it:
#   ROOT/musl-g++.specs  g++-12 -specs=ROOT/musl-g++.specs compiles and links for musl
#   ROOT/lib/            libstdc++.a and libsupc++.a (PIC, for linking into an add-on),
#                        libdl_find_object.a (the unwinder's lookup, over musl's)
#   ROOT/runtime/        libstdc++.so.6, for a musl runtime that needs one (Bun's)
#   scripts/musl-toolchain.sh    makes it unless made (the log in ROOT.log); prints ROOT
# ROOT is keyed by the gcc-12 and musl versions and this recipe, under
# ${NATIVE_DSV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/native-dsv}/musl-libstdcxx/,
# complete only once its marker is written, last.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
musl_include=/usr/include/x86_64-linux-musl
musl_lib=/usr/lib/x86_64-linux-musl
jobs=$(node "$here/lib/process.js" buildJobs)

log() { echo "musl-toolchain: $*" >&2; }
fail() {
  log "$*"
  exit 1
}

# The version of the source package that the installed package $1 was built from.
version_of() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || fail "$1 is not installed; run scripts/provision.sh as root"
}

# The gcc-12 source that matches the installed compiler, the musl it is built
# against, and this recipe: a change to any of them makes a new ROOT.
key() {
  local gcc musl recipe
  gcc=$(version_of g++-12)
  musl=$(version_of musl-dev)
  recipe=$(cat "$0" "$here"/musl-toolchain/* | sha256sum | cut -c1-12)
  echo "gcc-$gcc-musl-$musl-$recipe"
}

# A specs file for g++-12 that puts musl in place of glibc: the C++ headers
# built here, then musl's, then GCC's own; musl's start files and libc; the
# static unwinder with the lookup it needs. Written from musl-gcc's specs, with
# what those leave out of GCC's link: --eh-frame-hdr above all, since the
# unwinder finds a binary's unwind tables only through PT_GNU_EH_FRAME.
write_specs() {
  local root=$1 includes
  local cxx=$root/include/c++/$2
  includes="-nostdinc -isystem $cxx -isystem $cxx/x86_64-linux-musl -isystem $cxx/backward"
  includes+=" -isystem $musl_include -isystem include%s"
  cat >"$root/musl-g++.specs" <<EOF
%rename cpp_options old_cpp_options

*cpp_options:
$includes %(old_cpp_options)

*cc1:
%(cc1_cpu) $includes

*link_libgcc:
-L$root/lib -L$musl_lib -L .%s

*libgcc:
libgcc.a%s libgcc_eh.a%s $root/lib/libdl_find_object.a

*startfile:
%{!shared: $musl_lib/Scrt1.o} $musl_lib/crti.o crtbeginS.o%s

*endfile:
crtendS.o%s $musl_lib/crtn.o

*link:
%{!r:--build-id} %{!static:--eh-frame-hdr} --hash-style=gnu -dynamic-linker /lib/ld-musl-x86_64.so.1 -nostdlib %{shared:-shared} %{static:-static} %{rdynamic:-export-dynamic}

EOF
}

# The apt source of the machine's Debian release, as its apt configuration
# names it, for source packages: a list of our own, the machine's left as is.
source_list() {
  local codename mirror
  # shellcheck source=/dev/null
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # shellcheck disable=SC2016 # $(REPO_URI) is apt's field, not the shell's
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 'Origin: Debian' \
    "Codename: $codename" 'Component: main' | sort -u | head -n1)
  [[ -n $mirror ]] || fail "the apt configuration names no Debian $codename main source"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$mirror" "$codename"
}

# Debian's gcc-12 source package at the installed version, into $1; the
# upstream tarball inside it unpacked to $1/gcc, only what libstdc++ builds from.
fetch_source() {
  local dir=$1 version apt
  version=$(version_of g++-12)
  mkdir -p "$dir/apt/parts" "$dir/apt/lists/partial" "$dir/apt/archives/partial" "$dir/download"
  source_list >"$dir/apt/parts/debian-src.sources"
  apt=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$dir/apt/parts"
    -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache::archives=$dir/apt/archives"
    -o "APT::Get::List-Cleanup=0" -o "APT::Sandbox::User=$(id -un)" -q)
  log "apt-get source gcc-12=$version"
  apt-get "${apt[@]}" update
  (cd "$dir/download" && apt-get "${apt[@]}" source --download-only "gcc-12=$version")
  local orig upstream
  orig=$(echo "$dir"/download/gcc-12_*.orig.tar.*)
  upstream=$(tar -tf "$orig" | grep -E '/gcc-[0-9.]+-dfsg\.tar\.xz$') ||
    fail "no upstream tarball in $(basename "$orig")"
  local top=${upstream##*/}
  top=${top%-dfsg.tar.xz}
  mkdir -p "$dir/gcc"
  tar -xOf "$orig" "$upstream" | tar -xJf - -C "$dir/gcc" --strip-components=1 \
    "$top"/{libstdc++-v3,libgcc,config,include} "$top"/gcc/{BASE-VER,DATESTAMP,DEV-PHASE} "$top"/libiberty/cp-demangle.{c,h} \
    "$top"/{config.guess,config.sub,config-ml.in,install-sh,ltmain.sh,missing,mkinstalldirs,move-if-change}
  # What libgcc's configure makes for the posix thread model; without it
  # libstdc++ is built with no threads (no std::condition_variable, no call_once).
  cp "$dir/gcc/libgcc/gthr-posix.h" "$dir/gcc/libgcc/gthr-default.h"
  rm -rf "$dir/download" "$dir/apt"
}

# libstdc++ alone, static and PIC (libtool's --with-pic leaves static objects
# as they are): what an add-on links and the shared runtime is made from. The
# filesystem TS library is left out; neither needs it (std::filesystem is in). The generic C locale model is the one that musl supports.
build_libstdcxx() {
  local root=$1 work=$2
  mkdir -p "$work/build"
  (
    cd "$work/build"
    CC="gcc-12 -specs=$root/musl-g++.specs" CXX="g++-12 -specs=$root/musl-g++.specs" \
      AR=ar RANLIB=ranlib NM=nm CFLAGS='-O2 -fPIC' CXXFLAGS='-O2 -fPIC' \
      "$work/gcc/libstdc++-v3/configure" --build=x86_64-linux-gnu --host=x86_64-linux-musl \
      --prefix="$root" --enable-clocale=generic --disable-libstdcxx-pch --disable-multilib \
      --disable-nls --disable-shared --disable-libstdcxx-filesystem-ts
    make -j"$jobs"
    make install
  )
}

# libstdc++.so.6 from the static library, with the unwinder linked in (no
# libgcc_s). Without GCC's version script it exports every public symbol,
# std::__glibcxx_assert_fail too, which Bun's musl build (linked against
# GCC 13, where that script lists it) needs; musl's loader ignores versions.
build_runtime() {
  local root=$1
  gcc-12 -specs="$root/musl-g++.specs" -shared -Wl,-soname,libstdc++.so.6 -o "$root/runtime/libstdc++.so.6" \
    -Wl,--whole-archive "$root/lib/libstdc++.a" -Wl,--no-whole-archive -lc
}

build() {
  local root=$1 work=$1/work
  rm -rf "$root"
  mkdir -p "$root/lib" "$root/runtime" "$work"
  gcc-12 -specs="$musl_lib/musl-gcc.specs" -O2 -fPIC -c "$here/musl-toolchain/dl_find_object.c" \
    -o "$work/dl_find_object.o"
  ar rcs "$root/lib/libdl_find_object.a" "$work/dl_find_object.o"
  fetch_source "$work"
  write_specs "$root" "$(cat "$work/gcc/gcc/BASE-VER")"
  build_libstdcxx "$root" "$work"
  build_runtime "$root"
  rm -rf "$work" "$root/share"
  date -u +%FT%TZ >"$root/.complete"
}

main() {
  local cache=${NATIVE_DSV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/native-dsv}/musl-libstdcxx root
  root=$cache/$(key)
  mkdir -p "$cache"
  # One maker at a time per machine; a second waits and then finds it made.
  exec 9>"$cache/.lock"
  flock 9
  if [[ ! -f $root/.complete ]]; then
    log "making $root (-j$jobs; log in $root.log)"
    local start=$SECONDS
    # A process of its own, so that set -e holds in it while its status is tested.
    bash "$0" --make "$root" >"$root.log" 2>&1 || { tail -n 40 "$root.log" >&2; fail "making $root failed"; }
    log "made in $((SECONDS - start)) s"
  fi
  echo "$root"
}

case ${1:-} in
  --make) build "${2:?--make needs a folder}" ;;
  '') main ;;
  *) fail "usage: scripts/musl-toolchain.sh" ;;
esac
