# shellcheck shell=bash
# Sourced by the scripts that check a built add-on's binary. Each check prints
# what it looked at and ends the script at the first fault, in one line.

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# check_load_alignment READELF FILE: every LOAD segment of the ELF file aligned
# to 16 KB, so that it loads on Android devices with 16 KB pages.
check_load_alignment() {
  local readelf=$1 file=$2
  "$readelf" -lW "$file" | grep -E '^ +(Type|LOAD)'
  if "$readelf" -lW "$file" | awk '$1 == "LOAD" && $NF != "0x4000" { bad = 1 } END { exit !bad }'; then
    fail "a LOAD segment is not aligned to 16 KB"
  fi
}

# check_only_export NAMES: the names a binary exports, one a line, are
# napi_register_module_v1 alone.
check_only_export() {
  echo "exports: $1"
  [[ $1 == napi_register_module_v1 ]] || fail "the add-on must export napi_register_module_v1 and nothing else"
}

# check_elf_only_export NM FILE: the same for the dynamic symbols that the ELF file defines.
check_elf_only_export() {
  local nm=$1 file=$2 exports
  exports=$("$nm" -D --defined-only "$file" | awk '{ print $NF }')
  check_only_export "$exports"
}
