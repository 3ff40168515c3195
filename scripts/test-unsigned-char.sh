#!/usr/bin/env bash
# The developer build with char unsigned, as it is on 64-bit Arm, so that a
# byte test that only holds for signed char fails here on x86-64 too: the unit
# tests under ctest, then the JS suite against this build's add-on.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(node scripts/lib/process.js buildJobs)

cmake --preset unsigned-char >/dev/null
cmake --build --preset unsigned-char --parallel "$jobs"
ctest --preset unsigned-char -j "$jobs"
NATIVE_DSV_BINARY=$PWD/build-uchar/Release/native_dsv.node node scripts/node-test.js test/js
