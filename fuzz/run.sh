#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds, one after another, each on a
# scratch copy of its seed corpus, so the tree is left unchanged.
# Crash inputs are kept in BUILD_DIR/fuzz-artifacts/<target>/.
# Exit status: 0 when no target found a crash, 1 otherwise, 2 on bad usage.
#
#   fuzz/run.sh BUILD_DIR SECONDS
set -u

if [[ $# -ne 2 || ! "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build_dir=$(cd "$1" && pwd) || exit 2
seconds=$2
fuzz_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
targets=(fuzz_paper fuzz_catalogue fuzz_scoring fuzz_lenient_json fuzz_records fuzz_snapshot fuzz_backend_rows)

scratch=$(mktemp -d -t marlevo-fuzz.XXXXXX) || exit 2
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

failed=()
for target in "${targets[@]}"; do
    binary="$build_dir/fuzz/$target"
    if [[ ! -x "$binary" ]]; then
        echo "missing $binary (configure with -DMARLEVO_FUZZ=ON and build)" >&2
        failed+=("$target")
        continue
    fi
    corpus="$scratch/$target"
    artifacts="$build_dir/fuzz-artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    cp -R "$fuzz_dir/corpus/$target/." "$corpus/"

    echo "== $target: ${seconds}s"
    if ! "$binary" "$corpus" \
        -dict="$fuzz_dir/paper.dict" \
        -max_len=65536 \
        -max_total_time="$seconds" \
        -timeout=10 \
        -rss_limit_mb=2048 \
        -print_final_stats=1 \
        -artifact_prefix="$artifacts/"; then
        echo "== $target: FAILED, inputs in $artifacts" >&2
        failed+=("$target")
    fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzzing found problems in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing found no problem"
