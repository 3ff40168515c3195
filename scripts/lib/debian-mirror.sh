# shellcheck shell=bash
# Sourced by the scripts that bootstrap Debian roots: debian_mirror prints the
# mirror this machine's apt takes its own release from (the URI of the first
# deb source whose suite is the release's codename), in either format of
# sources; `fail` is the sourcing script's.
debian_mirror() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || fail "/etc/os-release names no release codename"
  shopt -s nullglob
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list) sources=(/etc/apt/sources.list.d/*.sources)
  {
    for list in "${lists[@]}"; do
      [[ -f $list ]] || continue
      sed -E 's/\[[^]]*\]//' "$list" | awk -v suite="$codename" '$1 == "deb" && $3 == suite { print $2 }'
    done
    for list in "${sources[@]}"; do
      awk -v suite="$codename" -v RS= '
        {
          types = uris = suites = ""; enabled = 1
          n = split($0, fields, "\n")
          for (i = 1; i <= n; i++) {
            if (fields[i] ~ /^Types:/) types = " " substr(fields[i], 7) " "
            if (fields[i] ~ /^URIs:/) { split(substr(fields[i], 6), u, " "); uris = u[1] }
            if (fields[i] ~ /^Suites:/) suites = " " substr(fields[i], 8) " "
            if (fields[i] ~ /^Enabled: *no/) enabled = 0
          }
          gsub(/[ \t]+/, " ", types); gsub(/[ \t]+/, " ", suites)
          if (enabled && types ~ / deb / && suites ~ (" " suite " ")) print uris
        }' "$list"
    done
  } | head -n 1 | grep . || fail "no deb source for $codename in the apt configuration"
}
