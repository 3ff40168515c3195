# shellcheck shell=bash disable=SC2154 # (its variables are set by scripts/test-android-hosts.sh)
# Sourced by scripts/test-android-hosts.sh: the native-module build of the
# nodejs-mobile React Native plugin, replayed step by step in the order of its
# android/build.gradle, with the real plugin and nodejs-mobile-gyp from npm
# (pinned, kept in .cache/), for a clean package and for one that holds a
# configured host build, with a stand-in for the NDK's toolchain.

fetch_plugin() {
  [[ -f $plugin/package.json && -f $modules/nodejs-mobile-gyp/package.json ]] && return
  echo "== fetching nodejs-mobile-react-native@$plugin_version (about 100 MB) into ${cache#"$root"/}"
  rm -rf "$cache"
  mkdir -p "$cache"
  echo '{"private": true}' >"$cache/package.json"
  (cd "$cache" && npm install -q --no-audit --no-fund --no-package-lock --no-save \
    "nodejs-mobile-gyp@$gyp_version" "node-gyp-build-mobile@$mobile_build_version")
  # Only its Android half is used; installing it would pull in React Native.
  (cd "$cache" && npm pack -q "nodejs-mobile-react-native@$plugin_version" >/dev/null)
  mkdir -p "$plugin"
  tar -xzf "$cache/nodejs-mobile-react-native-$plugin_version.tgz" -C "$plugin" --strip-components=1
  rm "$cache/nodejs-mobile-react-native-$plugin_version.tgz"
}

# The NDK's aarch64-linux-android24-clang(++) and its sysroot's liblog, as the
# plugin's environment names them.
make_stand_in_toolchain() {
  local bin=$work/toolchain/bin lib=$work/toolchain/lib name
  mkdir -p "$bin" "$lib"
  for name in clang clang++; do
    cat >"$bin/aarch64-linux-android24-$name" <<EOF
#!/bin/sh
# Stand-in for the NDK's compiler: Debian's clang 14 for aarch64 Linux.
exec $name-14 --target=aarch64-linux-gnu -fuse-ld=lld -L"$lib" -Wno-unused-command-line-argument "\$@"
EOF
    chmod +x "$bin/aarch64-linux-android24-$name"
  done
  ln -sf "$(command -v llvm-ar-14)" "$bin/llvm-ar"
  ln -sf "$(command -v llvm-ranlib-14)" "$bin/llvm-ranlib"
  clang-14 --target=aarch64-linux-gnu -fuse-ld=lld -shared -nostdlib -x c /dev/null -o "$lib/liblog.so"
}

# An app's nodejs-assets/nodejs-project with the packed package installed.
make_app() {
  local app=$1
  mkdir -p "$app/nodejs-assets/nodejs-project"
  echo '{"name": "app-node", "version": "1.0.0", "private": true}' \
    >"$app/nodejs-assets/nodejs-project/package.json"
  (cd "$app/nodejs-assets/nodejs-project" &&
    npm install --no-audit --no-fund "$work/$packed" >"$app/install.log" 2>&1) ||
    fail "npm install in ${app#"$root"/} (log: ${app#"$root"/}/install.log)"
}

# android/build.gradle, for arm64-v8a. The plugin insists on Node.js 18 on the
# build machine; the replay runs with this machine's Node.js.
replay() {
  local app=$1 log=$1/build.log
  local project=$app/nodejs-assets/nodejs-project
  local temp=$app/build/nodejs-native-assets-temp-build/nodejs-native-assets-arm64-v8a
  local assets=$app/build/nodejs-native-assets/nodejs-native-assets-arm64-v8a
  local copy=$temp/nodejs-project

  # Native builds are on when a *.gyp file is found in the project.
  if [[ -z "$(find "$project" -name '*.gyp' -print -quit)" ]]; then
    fail "no .gyp file found: the plugin would build no native module"
  fi
  echo "detected: $(cd "$project" && find . -name '*.gyp' | head -n1)"

  # CopyNodeProjectAssets (symlinked .bin folders are left out), patch-package.js.
  rm -rf "$temp" "$assets"
  mkdir -p "$temp"
  cp -a "$project" "$copy"
  find "$copy" -name .bin -prune -exec rm -rf {} +
  node "$plugin/scripts/patch-package.js" "$copy/node_modules/"

  # DeleteIncorrectPrebuilds, DetectCorrectPrebuilds.
  find "$copy/node_modules" -name '*.node' ! -path '*/prebuilds/android-arm64/*' -delete
  local prebuild module
  while IFS= read -r prebuild; do
    # By name, as Gradle does: an earlier pass may have deleted the folder.
    module=${prebuild%/prebuilds/android-arm64/*}
    echo "Preparing to use the prebuild in $(basename "$module")"
    rm -rf "$module/build"
    mkdir -p "$module/build/Release"
    # Gradle's copy of a file that an earlier pass deleted copies nothing.
    if [[ -f $prebuild ]]; then cp "$prebuild" "$module/build/Release/"; fi
    sed -i.bak 's/"install"/"dontinstall"/g; s/"rebuild"/"dontrebuild"/g; s/"gypfile"/"dontgypfile"/g' \
      "$module/package.json"
    rm -rf "$module/binding.gyp" "$module/prebuilds"
  done < <(find "$copy/node_modules" -path '*/prebuilds/android-arm64/*.node')

  # BuildNpmModules, with the plugin's environment.
  local toolchain=$work/toolchain gyp=$modules/nodejs-mobile-gyp/bin/node-gyp.js
  (cd "$copy" && env \
    npm_config_node_engine=v8 npm_config_nodedir="$plugin/android/libnode/" \
    npm_config_node_gyp="$gyp" npm_config_arch=arm64 npm_config_platform=android \
    npm_config_format=make-android PROJECT_DIR="$app/android" NODEJS_MOBILE_GYP="$gyp" \
    PATH="$project/node_modules/.bin:$PATH" TOOLCHAIN="$toolchain" \
    AR="$toolchain/bin/llvm-ar" RANLIB="$toolchain/bin/llvm-ranlib" \
    CC="$toolchain/bin/aarch64-linux-android24-clang" \
    CXX="$toolchain/bin/aarch64-linux-android24-clang++" \
    LINK="$toolchain/bin/aarch64-linux-android24-clang++" V=1 \
    GYP_DEFINES="target_arch=arm64 v8_target_arch=arm64 android_target_arch=arm64 host_os=linux OS=android" \
    npm --verbose --foreground-scripts rebuild --build-from-source) >"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; fail "npm rebuild in ${app#"$root"/} (log: ${log#"$root"/})"; }

  # CopyBuiltNpmAssets: every .node file of the copy goes into the APK.
  (cd "$copy" && find . -name '*.node' -exec cp --parents {} "$(mkdir -p "$assets" && cd "$assets" && pwd)" \;)
  echo "native assets: $(cd "$assets" && find . -type f -printf '%P\n' | sort | tr '\n' ' ')"
}

check_addon() {
  local addon=$1 log=$2 libnode=$plugin/android/libnode/bin/arm64-v8a/libnode.so
  echo "== ${addon#"$root"/}"
  llvm-readelf-14 -hW "$addon" | grep -E '^ +Machine:'
  llvm-readelf-14 -dW "$addon" | grep -E 'NEEDED|RUNPATH|RPATH'
  llvm-readelf-14 -dW "$addon" | grep -q 'NEEDED.*\[libnode\.so\]' || fail "no NEEDED libnode.so"
  if llvm-readelf-14 -dW "$addon" | grep -qE 'RUNPATH|RPATH'; then fail "the add-on has a RUNPATH"; fi
  check_load_alignment llvm-readelf-14 "$addon"
  check_elf_only_export llvm-nm-14 "$addon"
  grep -E -- '-Wl,--no-undefined' "$log" | grep -qE -- 'android/libnode/+bin/arm64-v8a/libnode\.so' ||
    fail "the link line lacks -Wl,--no-undefined or the plugin's libnode.so"
  echo "linked with -Wl,--no-undefined against ${libnode#"$root"/}"
  local imports unresolved
  imports=$(llvm-nm-14 -D --undefined-only "$addon" | awk '$NF ~ /^napi_/ { print $NF }' | sort)
  unresolved=$(comm -23 <(echo "$imports") \
    <(llvm-nm-14 -D --defined-only "$libnode" | awk '{ print $NF }' | sort -u))
  [[ -z $unresolved ]] || fail "not in libnode.so: $unresolved"
  echo "$(wc -l <<<"$imports") napi_* imports, all defined by the plugin's libnode.so"
}

# The built add-on is the only binary in the APK's native assets.
check_assets() {
  local app=$1 expected=$2
  local assets=$app/build/nodejs-native-assets/nodejs-native-assets-arm64-v8a
  local found
  found=$(cd "$assets" && find . -name '*.node' -printf '%P\n' | sort | tr '\n' ' ')
  [[ $found == "$expected " ]] || fail "native assets hold '$found', expected only $expected"
}

# The replay for a clean package and for one with a configured host build.
check_plugin_builds() {
  echo "== replaying the nodejs-mobile plugin's native build (arm64-v8a)"
  rm -rf "$work"
  mkdir -p "$work"
  make_stand_in_toolchain
  packed=$(npm pack -q --pack-destination "$work" | tail -n1)

  echo "-- from a clean package"
  make_app "$work/clean"
  rm -rf "$work/clean/$addon_path/build"
  replay "$work/clean"
  check_addon "$libnode_linked" "$work/clean/build.log"
  check_assets "$work/clean" "$addon_asset"

  echo "-- from a package that holds a configured host build"
  make_app "$work/configured"
  local package=$work/configured/$addon_path
  # npm put node-api-headers in the app's node_modules, not in the package's where the preset looks.
  (cd "$package" && cmake --preset release -DNODE_API_HEADERS_DIR="$headers" >/dev/null &&
    cmake --build --preset release --parallel >/dev/null)
  [[ -f $package/build/CMakeCache.txt && -f $package/build/Release/native_dsv.node ]] ||
    fail "no configured host build to start from"
  replay "$work/configured"
  check_addon "$work/configured/build/nodejs-native-assets/nodejs-native-assets-arm64-v8a/$addon_asset" \
    "$work/configured/build.log"
  check_assets "$work/configured" "$addon_asset"
}
