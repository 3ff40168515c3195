# shellcheck shell=bash disable=SC2154 # (its variables are set by scripts/test-android-hosts.sh)
# Sourced by scripts/test-android-hosts.sh: the plugin's native build with the
# Android binaries already in the package's prebuilds/, in the documented layout
# and in one that the plugin empties, and the prebuild names that the loaders
# pick.

# A package whose prebuilds/ holds the Android binaries at the given places
# (besides any prebuilds for other platforms that npm pack took along).
make_prebuilt_app() {
  local app=$1 place binary
  shift
  make_app "$app"
  for place in "$@"; do
    mkdir -p "$(dirname "$app/$addon_path/prebuilds/$place")"
    if [[ $place == *libnode* ]]; then binary=$libnode_linked; else binary=$plain; fi
    cp "$binary" "$app/$addon_path/prebuilds/$place"
  done
  echo "package's binaries: $(cd "$app/$addon_path" && find . -name '*.node' -printf '%P\n' | sort | tr '\n' ' ')"
}

check_prebuild_layouts() {
  local prebuilt_asset=node_modules/native-dsv/build/Release/node.napi.libnode.node found
  echo "-- the documented layout: the libnode-linked binary in prebuilds/android-arm64/, Termux's beside it"
  make_prebuilt_app "$work/prebuilt" android-arm64/node.napi.libnode.node android-arm64-termux/node.napi.node
  replay "$work/prebuilt"
  check_assets "$work/prebuilt" "$prebuilt_asset"
  cmp "$libnode_linked" "$work/prebuilt/build/nodejs-native-assets/nodejs-native-assets-arm64-v8a/$prebuilt_asset" ||
    fail "the prebuild changed on the way"
  if grep -q 'nodejs-mobile-gyp\|gyp info' "$work/prebuilt/build.log"; then
    fail "a prebuild was there, yet the package was built"
  fi
  echo "the libnode-linked prebuild survives the plugin's steps and is the one binary in the APK"

  echo "-- two binaries in prebuilds/android-arm64/: the plugin leaves the app none"
  make_prebuilt_app "$work/two-in-one" android-arm64/node.napi.libnode.node android-arm64/node.napi.node
  replay "$work/two-in-one"
  found=$(find "$work/two-in-one/build/nodejs-native-assets" -name '*.node' | wc -l)
  [[ $found == 0 ]] || fail "the replay kept $found binaries of two prebuilds in one folder; the plugin keeps none"
  echo "no binary in the APK, as the plugin does it"
}

check_prebuild_names() {
  echo "== prebuild names that node-gyp-build and node-gyp-build-mobile pick"
  local name=node.napi.libnode.node dir=$work/names loader picked
  mkdir -p "$dir/prebuilds/android-arm64"
  echo '{"name": "native-dsv"}' >"$dir/package.json"
  : >"$dir/prebuilds/android-arm64/$name"
  for loader in "$root/node_modules/node-gyp-build" "$modules/node-gyp-build-mobile"; do
    picked=$(PREBUILDS_ONLY=1 npm_config_platform=android npm_config_arch=arm64 \
      node -p "require('$loader').path('$dir')") || fail "$(basename "$loader") rejects $name"
    [[ $picked == "$dir/prebuilds/android-arm64/$name" ]] || fail "$(basename "$loader") picked $picked"
    echo "$(basename "$loader"): $name"
  done
}
