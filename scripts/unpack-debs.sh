# shellcheck shell=bash
# Sourced by the scripts that use Debian's arm64 packages without installing them.
# unpack_debs DIR PACKAGE...: downloads the packages, without installing them,
# and unpacks them into DIR; once, as long as the list stays the same.
unpack_debs() {
  local dir=$1
  shift
  local stamp=$dir/.packages debs=$dir.debs
  [[ -f $stamp && "$(cat "$stamp")" == "$*" ]] && return
  echo "== unpacking $# packages into ${dir#"$PWD"/}"
  rm -rf "$dir" "$debs"
  mkdir -p "$debs"
  # A package list older than an architecture just added knows none of its packages.
  (cd "$debs" && { download_debs "$@" || { apt-get update -q && download_debs "$@"; }; })
  local deb
  for deb in "$debs"/*.deb; do dpkg -x "$deb" "$dir"; done
  rm -rf "$debs"
  printf '%s' "$*" >"$stamp"
}

download_debs() { apt-get download -q -o APT::Sandbox::User=root "$@"; }
