#!/usr/bin/env bash
# Runs clazy (levels 0 and 1) over the sources of the libraries and tools with
# the compile commands of a configured build directory; any finding fails.
#
#   scripts/check-clazy.sh [BUILD_DIR]      default: build/ci
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-clazy: no $build/compile_commands.json (configure and build first)" >&2
    exit 2
fi
mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
log=$(mktemp -t marlevo-clazy.XXXXXX)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${files[@]}" |
    xargs -P "$(nproc)" -n 4 clazy-standalone -p "$build" -checks=level0,level1,no-qstring-ref \
        -ignore-dirs='(/usr/|_autogen|/generated/)' >"$log" 2>&1 || true
if grep -E 'warning:|error:' "$log"; then
    echo "check-clazy: fix the findings above" >&2
    exit 1
fi
echo "clazy: ${#files[@]} files, no findings"
