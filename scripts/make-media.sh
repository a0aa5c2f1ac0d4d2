#!/usr/bin/env bash
# Regenerates the media of the sample content pack (assets/media) from the
# papers in assets/data with tools/media (marlevo-media): the listening clips
# spoken by espeak-ng, assembled by sox and encoded by lame, the pictures of
# the picture items and the reading documents drawn with Qt, reduced to
# palette PNGs by pngquant. The output is the same byte for byte on every run
# (ctest -R media_reproducible); ctest -R media_pack_current checks that
# assets/media is up to date.
#
#   scripts/make-media.sh                            everything (assets/media is rebuilt)
#   scripts/make-media.sh --only reading_test1/q05   one paper or question
#   scripts/make-media.sh --print-speech             what each clip says; makes nothing
#
# It stops before making anything when espeak-ng would read a word with
# English phonemes: respell the word in tools/media/pronunciation.txt.
# Needs the packages of scripts/setup-debian.sh (espeak-ng, sox, lame, pngquant,
# the fonts).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default --target marlevo-media

if [ "$#" -eq 0 ]; then
    # A full run makes a fresh tree, so nothing stale survives, and replaces
    # assets/media only when every medium was made.
    rm -rf assets/media.new
    time build/default/tools/media/marlevo-media . --output assets/media.new
    rm -rf assets/media
    mv assets/media.new assets/media
else
    time build/default/tools/media/marlevo-media . "$@"
fi
du -sh assets/media
