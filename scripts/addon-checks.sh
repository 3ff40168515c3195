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

# check_needed_only READELF FILE LIBRARY...: the ELF file's NEEDED entries are
# the LIBRARY names, no more, so that it loads where only those are.
check_needed_only() {
  local readelf=$1 file=$2 needed
  shift 2
  needed=$("$readelf" -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | tr '\n' ' ')
  echo "needs: ${needed% }"
  [[ ${needed% } == "$(printf '%s\n' "$@" | sort | tr '\n' ' ' | sed 's/ $//')" ]] ||
    fail "the add-on must need $* and nothing else"
}

# check_undefined_from NM FILE LIBRARY [ABSENT_WEAK]: every symbol that the ELF
# file leaves undefined is a napi_* function (the host's) or one that the
# shared LIBRARY defines, so that no lookup fails there; a weak one may also
# match the regular expression ABSENT_WEAK, for those meant to stay empty.
check_undefined_from() {
  local nm=$1 file=$2 library=$3 absent_weak=${4:-'^$'} unresolved
  unresolved=$("$nm" -D --undefined-only "$file" | awk '$NF !~ /^napi_/ { print $1, $NF }' |
    grep -vE "^w ${absent_weak#^}" | awk '{ print $2 }' | sort -u |
    comm -23 - <("$nm" -D --defined-only "$library" | awk '{ print $NF }' | sort -u))
  [[ -z $unresolved ]] || fail "undefined and not in $library: ${unresolved//$'\n'/ }"
  echo "undefined: $("$nm" -D --undefined-only "$file" | grep -c ' napi_') napi_* functions;" \
    "$("$nm" -D --undefined-only "$file" | grep -vc ' napi_') others, each in $library or an absent weak one"
}
