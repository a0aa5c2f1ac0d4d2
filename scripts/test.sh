#!/usr/bin/env bash
# Sets up a Debian 12 machine and runs the whole test suite: the build with
# warnings as errors and its tests, a short run of every fuzz target, and
# the tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/test.sh                 everything
#   FUZZ_SECONDS=60 scripts/test.sh longer fuzzing
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh
scripts/check-format.sh

jobs=$(nproc)

echo "== build (warnings as errors) and tests"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
echo "== clazy"
scripts/check-clazy.sh build/ci
ctest --preset ci -j "$jobs"

echo "== fuzz targets"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
fuzz/run.sh build/fuzz "${FUZZ_SECONDS:-15}"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
