# shellcheck shell=bash disable=SC2154 # (its variables are set by scripts/test-android-hosts.sh)
# Sourced by scripts/test-android-hosts.sh: the native-module build of the
# nodejs-mobile React Native plugin, replayed step by step in the order of its
# android/build.gradle, with the real plugin and nodejs-mobile-gyp from npm
# (pinned, kept in .cache/), for a clean package and for one that holds a
# configured host build, with a stand-in for the NDK's toolchain; in official
# Node.js 18 with npm 10 first on PATH, as the plugin asks and as
# docs/android.md says to build an app where the machine's npm is 12; then
# under npm 11 and npm 12 (which refuses the plugin's command).

# The ABIs the plugin builds native modules for unless the app names others
# (android/build.gradle's abiFilters), each with the plugin's names for it:
# ABI, npm and gyp arch, V8's arch, the NDK compiler's prefix, and the
# target of Debian's clang 14 that stands in for the NDK's, on Linux.
android_abis='
armeabi-v7a  arm     arm    armv7a-linux-androideabi24  arm-linux-gnueabihf
arm64-v8a    arm64   arm64  aarch64-linux-android24     aarch64-linux-gnu
x86_64       x86_64  x64    x86_64-linux-android24      x86_64-linux-gnu
'

# use_abi ABI: the ABI that the steps below build for. Also sets where the
# plugin builds the ABI's copy of the project, and where it collects the
# binaries for the APK, in an app.
use_abi() {
  local row
  row=$(awk -v abi="$1" '$1 == abi' <<<"$android_abis")
  [[ -n $row ]] || fail "no Android ABI $1"
  read -r abi abi_arch abi_v8_arch abi_compiler _ <<<"$row"
  abi_temp=build/nodejs-native-assets-temp-build/nodejs-native-assets-$abi
  abi_assets=build/nodejs-native-assets/nodejs-native-assets-$abi
}
use_abi arm64-v8a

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

# The NDK's <prefix>-clang(++) of each ABI and its sysroot's liblog, as the
# plugin's environment names them.
make_stand_in_toolchain() {
  local bin=$work/toolchain/bin name lib _abi _arch _v8 compiler target
  mkdir -p "$bin"
  while read -r _abi _arch _v8 compiler target; do
    [[ -n $_abi ]] || continue
    lib=$work/toolchain/lib/$_abi
    mkdir -p "$lib"
    for name in clang clang++; do
      cat >"$bin/$compiler-$name" <<EOF
#!/bin/sh
# Stand-in for the NDK's compiler: Debian's clang 14 for $target.
exec $name-14 --target=$target -fuse-ld=lld -L"$lib" -Wno-unused-command-line-argument "\$@"
EOF
      chmod +x "$bin/$compiler-$name"
    done
    clang-14 --target="$target" -fuse-ld=lld -shared -nostdlib -x c /dev/null -o "$lib/liblog.so"
  done <<<"$android_abis"
  ln -sf "$(command -v llvm-ar-14)" "$bin/llvm-ar"
  ln -sf "$(command -v llvm-ranlib-14)" "$bin/llvm-ranlib"
}

# docs/android.md's way to build an app where the machine's npm is 12: npm 10
# (the one Node.js 18 ships, pinned in scripts/matrix.json) installed into
# a folder of its own with the machine's npm, and that folder first on PATH,
# with official Node.js 18 after it. Prints the folders to put on PATH.
npm10_path() {
  local version dir=$cache/npm-10
  version=$(node -p "require('./scripts/matrix.json').pins.installers['npm-10'].version")
  if [[ ! -f $dir/.complete-$version ]]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    npm install -q --no-audit --no-fund --prefix "$dir" "npm@$version" >/dev/null
    : >"$dir/.complete-$version"
  fi
  echo "$dir/node_modules/.bin:$(dirname "$(node scripts/official-node.js 18)")"
}

# A folder with official Node.js $2 as node and the pinned npm $1 as npm, as a
# machine that has that npm first on PATH; prints it.
npm_line_bin() {
  local line=$1 node_line=$2 bin=$work/npm-$1-node-$2 dir
  dir=$(node -p "const { version } = require('./scripts/matrix.json').pins.installers['npm-$line'];
    require('./scripts/lib/registry-package').registryPackage('npm', version,
      require('node:path').resolve('.cache', 'installers', 'npm-$line-' + version))")
  mkdir -p "$bin"
  ln -sf "$(node scripts/official-node.js "$node_line")" "$bin/node"
  ln -sf "$dir/bin/npm-cli.js" "$bin/npm"
  echo "$bin"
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

# android/build.gradle, for the ABI of use_abi, with $2 first on PATH (the build
# machine's node and npm; by default Node.js 18 and npm 10).
replay() {
  local app=$1 path=${2:-$app_build_path}
  prepare_copy "$app" "$path"
  plugin_rebuild "$app" "$path" ||
    { tail -n 40 "$app/build.log" >&2; fail "npm rebuild in ${app#"$root"/} (log: ${app#"$root"/}/build.log)"; }
  copy_built_assets "$app"
}

# CopyNodeProjectAssets up to DetectCorrectPrebuilds, with $2 first on PATH.
prepare_copy() {
  local app=$1 path=$2
  local project=$app/nodejs-assets/nodejs-project temp=$app/$abi_temp
  local copy=$temp/nodejs-project

  # Native builds are on when a *.gyp file is found in the project.
  if [[ -z "$(find "$project" -name '*.gyp' -print -quit)" ]]; then
    fail "no .gyp file found: the plugin would build no native module"
  fi
  echo "detected: $(cd "$project" && find . -name '*.gyp' | head -n1)"

  # CopyNodeProjectAssets (symlinked .bin folders are left out), patch-package.js.
  rm -rf "$temp" "${app:?}/$abi_assets"
  mkdir -p "$temp"
  cp -a "$project" "$copy"
  find "$copy" -name .bin -prune -exec rm -rf {} +
  PATH="$path:$PATH" node "$plugin/scripts/patch-package.js" "$copy/node_modules/"

  # DeleteIncorrectPrebuilds, DetectCorrectPrebuilds.
  find "$copy/node_modules" -name '*.node' ! -path "*/prebuilds/android-$abi_arch/*" -delete
  local prebuild module
  while IFS= read -r prebuild; do
    # By name, as Gradle does: an earlier pass may have deleted the folder.
    module=${prebuild%/prebuilds/android-"$abi_arch"/*}
    echo "Preparing to use the prebuild in $(basename "$module")"
    rm -rf "$module/build"
    mkdir -p "$module/build/Release"
    # Gradle's copy of a file that an earlier pass deleted copies nothing.
    if [[ -f $prebuild ]]; then cp "$prebuild" "$module/build/Release/"; fi
    sed -i.bak 's/"install"/"dontinstall"/g; s/"rebuild"/"dontrebuild"/g; s/"gypfile"/"dontgypfile"/g' \
      "$module/package.json"
    rm -rf "$module/binding.gyp" "$module/prebuilds"
  done < <(find "$copy/node_modules" -path "*/prebuilds/android-$abi_arch/*.node")
}

# BuildNpmModules, with the plugin's environment and $2 first on PATH; the
# npm and node it ran first in its log.
plugin_rebuild() {
  local app=$1 path=$2 log=$1/build.log
  local project=$app/nodejs-assets/nodejs-project copy=$app/$abi_temp/nodejs-project
  local toolchain=$work/toolchain gyp=$modules/nodejs-mobile-gyp/bin/node-gyp.js
  PATH="$path:$PATH" sh -c 'echo "npm $(npm --version 2>/dev/null), node $(node --version)"' >"$log"
  (cd "$copy" && env \
    npm_config_node_engine=v8 npm_config_nodedir="$plugin/android/libnode/" \
    npm_config_node_gyp="$gyp" npm_config_arch="$abi_arch" npm_config_platform=android \
    npm_config_format=make-android PROJECT_DIR="$app/android" NODEJS_MOBILE_GYP="$gyp" \
    PATH="$project/node_modules/.bin:$path:$PATH" TOOLCHAIN="$toolchain" \
    AR="$toolchain/bin/llvm-ar" RANLIB="$toolchain/bin/llvm-ranlib" \
    CC="$toolchain/bin/$abi_compiler-clang" \
    CXX="$toolchain/bin/$abi_compiler-clang++" \
    LINK="$toolchain/bin/$abi_compiler-clang++" V=1 \
    GYP_DEFINES="target_arch=$abi_arch v8_target_arch=$abi_v8_arch android_target_arch=$abi_arch host_os=linux OS=android" \
    npm --verbose --foreground-scripts rebuild --build-from-source) >>"$log" 2>&1
}

# CopyBuiltNpmAssets: every .node file of the copy goes into the APK.
copy_built_assets() {
  local app=$1
  local copy=$app/$abi_temp/nodejs-project assets=$app/$abi_assets
  (cd "$copy" && find . -name '*.node' -exec cp --parents {} "$(mkdir -p "$assets" && cd "$assets" && pwd)" \;)
  echo "native assets: $(cd "$assets" && find . -type f -printf '%P\n' | sort | tr '\n' ' ')"
}

check_addon() {
  local addon=$1 log=$2 libnode=$plugin/android/libnode/bin/$abi/libnode.so machine
  echo "== ${addon#"$root"/}"
  machine=$(llvm-readelf-14 -hW "$addon" | grep -E '^ +Machine:')
  echo "$machine"
  [[ $machine == "$(llvm-readelf-14 -hW "$libnode" | grep -E '^ +Machine:')" ]] ||
    fail "not the machine of the plugin's $abi libnode.so"
  llvm-readelf-14 -dW "$addon" | grep -E 'NEEDED|RUNPATH|RPATH'
  llvm-readelf-14 -dW "$addon" | grep -q 'NEEDED.*\[libnode\.so\]' || fail "no NEEDED libnode.so"
  if llvm-readelf-14 -dW "$addon" | grep -qE 'RUNPATH|RPATH'; then fail "the add-on has a RUNPATH"; fi
  check_load_alignment llvm-readelf-14 "$addon"
  check_elf_only_export llvm-nm-14 "$addon"
  grep -E -- '-Wl,--no-undefined' "$log" | grep -qE -- "android/libnode/+bin/$abi/libnode\\.so" ||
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
  local assets=$app/$abi_assets
  local found
  found=$(cd "$assets" && find . -name '*.node' -printf '%P\n' | sort | tr '\n' ' ')
  [[ $found == "$expected " ]] || fail "native assets hold '$found', expected only $expected"
}

# The replay for a clean package and for one with a configured host build.
check_plugin_builds() {
  echo "== replaying the nodejs-mobile plugin's native build"
  rm -rf "$work"
  mkdir -p "$work"
  make_stand_in_toolchain
  packed=$(npm pack -q --pack-destination "$work" | tail -n1)

  local each
  make_app "$work/clean"
  rm -rf "$work/clean/$addon_path/build"
  for each in $(awk 'NF { print $1 }' <<<"$android_abis"); do
    use_abi "$each"
    echo "-- from a clean package, $abi"
    replay "$work/clean"
    check_addon "$work/clean/$abi_assets/$addon_asset" "$work/clean/build.log"
    check_assets "$work/clean" "$addon_asset"
  done
  use_abi arm64-v8a

  echo "-- from a package that holds a configured host build, $abi"
  make_app "$work/configured"
  local package=$work/configured/$addon_path
  # npm put node-api-headers in the app's node_modules, not in the package's where the preset looks.
  (cd "$package" && cmake --preset release -DNODE_API_HEADERS_DIR="$headers" >/dev/null &&
    cmake --build --preset release --parallel "$(node "$root/scripts/lib/process.js" buildJobs)" >/dev/null)
  [[ -f $package/build/CMakeCache.txt && -f $package/build/Release/native_dsv.node ]] ||
    fail "no configured host build to start from"
  replay "$work/configured"
  check_addon "$work/configured/$abi_assets/$addon_asset" \
    "$work/configured/build.log"
  check_assets "$work/configured" "$addon_asset"
}

# The plugin's command under npm 11 and npm 12, in Node.js 24: neither supports
# Node.js 18, which the plugin asks for, though npm 12 runs there too, with a
# warning, and refuses the command the same way.
check_npm_lines() {
  echo "== the plugin's native build under npm 11 and npm 12"
  local app=$work/npm-11 log node_line path
  echo "-- npm 11, Node.js 24"
  make_app "$app"
  replay "$app" "$(npm_line_bin 11 24)"
  check_assets "$app" "$addon_asset"
  head -n1 "$app/build.log"
  echo "unknown env configs it warns of:" \
    "$(grep -oE 'Unknown env config "[^"]*"' "$app/build.log" | cut -d'"' -f2 | sort -u | tr '\n' ' ')"
  grep -m1 'Unknown env config' "$app/build.log"
  for node_line in 24 18; do
    app=$work/npm-12-node-$node_line log=$app/build.log
    echo "-- npm 12, Node.js $node_line: the plugin's command is refused"
    make_app "$app"
    path=$(npm_line_bin 12 "$node_line")
    prepare_copy "$app" "$path"
    if plugin_rebuild "$app" "$path"; then fail "npm 12 ran the plugin's command"; fi
    head -n1 "$log"
    if ! grep -q '^npm error code EUNKNOWNCONFIG$' "$log" || ! grep -q '^npm error *- --build-from-source$' "$log"; then
      tail -n 20 "$log" >&2
      fail "npm 12 failed otherwise (log: ${log#"$root"/})"
    fi
    grep -m3 '^npm error' "$log"
    [[ -z "$(find "$app/$abi_temp" -name '*.node')" ]] || fail "npm 12 built something"
  done
}
