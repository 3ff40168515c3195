#!/usr/bin/env bash
# The package in the two Android hosts, as far as this machine can show it,
# one part a file in scripts/android-hosts/:
#  1. every add-on source compiles for each ABI the plugin builds by default
#     (armeabi-v7a, arm64-v8a, x86_64) with clang 14 and libc++ 14, the
#     toolchain generation of the NDK r24 and r25 (compile-check.sh);
#  2. the native-module build of the nodejs-mobile React Native plugin for
#     each of those ABIs, linked against the plugin's libnode.so of that ABI,
#     replayed step by step in the order of its android/build.gradle, with the
#     real plugin and nodejs-mobile-gyp from npm (pinned, kept in .cache/)
#     (plugin-build.sh), in official Node.js 18 with npm 10 first on PATH
#     whatever npm the machine has, then under npm 11 and npm 12; then with
#     the Android binaries as prebuilds, in the documented layout and in
#     others (prebuild-layout.sh);
#  3. the loader's choice on Android, in official arm64 Node.js under qemu:
#     a libnode-linked binary fails cleanly and the plain one loads (Termux),
#     in the folders where docs/android.md puts them (loader.sh).
# There is no NDK here: where the plugin calls the NDK's clang, Debian's
# clang 14 for aarch64 Linux (lld, the cross libstdc++ and glibc) stands in,
# and an empty aarch64 liblog.so stands in for the NDK's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
plugin_version=18.20.4
gyp_version=0.4.0
mobile_build_version=4.6.0-2
cache=$root/.cache/nodejs-mobile-$plugin_version
modules=$cache/node_modules
plugin=$modules/nodejs-mobile-react-native
work=$root/build-android-hosts
headers=$(node -p "require('node-api-headers').include_dir")
# The package in an app, and its add-on in the app's native assets.
addon_path=nodejs-assets/nodejs-project/node_modules/native-dsv
addon_asset=node_modules/native-dsv/build/Release/native_dsv.node
# The plugin's build of a clean package, and Termux's plain binary: an aarch64
# Linux build stands in for the NDK's.
libnode_linked=$work/clean/build/nodejs-native-assets/nodejs-native-assets-arm64-v8a/$addon_asset
plain=$root/build-prebuilds/linux-arm64/Release/native_dsv.node

# shellcheck source=scripts/addon-checks.sh
source scripts/addon-checks.sh
# shellcheck source=scripts/android-hosts/compile-check.sh
source scripts/android-hosts/compile-check.sh
# shellcheck source=scripts/android-hosts/plugin-build.sh
source scripts/android-hosts/plugin-build.sh
# shellcheck source=scripts/android-hosts/prebuild-layout.sh
source scripts/android-hosts/prebuild-layout.sh
# shellcheck source=scripts/android-hosts/loader.sh
source scripts/android-hosts/loader.sh

bash scripts/provision.sh --check test:android-hosts
fetch_plugin
app_build_path=$(npm10_path)
echo "== the app builds with $(PATH="$app_build_path:$PATH" sh -c 'echo "npm $(npm --version), Node.js $(node --version)"')" \
  "first on PATH (the machine's npm: $(npm --version))"
compile_check
check_plugin_builds
check_npm_lines
cmake --preset arm64-linux-addon >/dev/null
cmake --build --preset arm64-linux-addon --parallel "$(node scripts/lib/process.js buildJobs)" >/dev/null
check_prebuild_layouts
check_prebuild_names
check_loader_choice
echo "test:android-hosts: ok"
