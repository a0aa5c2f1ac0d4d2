#!/usr/bin/env bash
# Regenerates the media of the sample content pack (assets/media) from the
# papers in assets/data with tools/media (marlevo-media): the listening
# transcripts spoken by espeak-ng and encoded by lame, the pictures of the
# first listening questions and the reading documents drawn with Qt.
# The output is the same byte for byte on every run (ctest -R media_reproducible).
#
#   scripts/make-media.sh                       everything (assets/media is rebuilt)
#   scripts/make-media.sh --only reading_test1/q05   one paper or question
#
# Needs the packages of scripts/setup-debian.sh (espeak-ng, lame, the fonts).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default --target marlevo-media

if [ "$#" -eq 0 ]; then
    # Nothing stale survives a full run.
    rm -rf assets/media
fi
time build/default/tools/media/marlevo-media . "$@"
du -sh assets/media
