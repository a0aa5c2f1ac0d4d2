#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the optimised application and starts it
# on the bundled sample pack (its first launch downloads the pack's media
# from this checkout into the application's media cache).
#
#   scripts/run.sh
#   xvfb-run -a scripts/run.sh      on a machine without a display
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release --target marlevo -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display here; start it under a virtual one: xvfb-run -a scripts/run.sh" >&2
    exit 1
fi
exec build/release/src/marlevo
