#!/usr/bin/env bash
# The developer build with char unsigned, as it is on 64-bit Arm, so that a
# byte test that only holds for signed char fails here on x86-64 too: the unit
# tests under ctest, then the JS suite against this build's add-on.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Without GoogleTest the unit tests would be skipped with a warning; here that is a failure.
cmake --preset unsigned-char -DCMAKE_REQUIRE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build --preset unsigned-char --parallel "$jobs"
ctest --preset unsigned-char -j "$jobs"
NATIVE_DSV_BINARY=$PWD/build-uchar/Release/native_dsv.node node --test test/js
