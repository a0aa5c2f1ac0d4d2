#!/usr/bin/env bash
# Installs everything needed to build and test Marlevo on Debian 12.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
    # static checks: clazy; the option re-draw tool and its test
    clazy python3
    # Qt 6 and QCoro
    qt6-base-dev libqt6sql6-sqlite qcoro-qt6-dev qtkeychain-qt6-dev
    # the window: Chinese glyphs, and a virtual display where there is none
    fonts-wqy-microhei xvfb xauth
    # local backend for the backend tests: PostgreSQL server, its Qt driver, bcrypt, JWT
    postgresql libqt6sql6-psql libcrypt-dev libjwt-dev
    # media: Qt Multimedia with its GStreamer back end, the test clip voice and the
    # reference downloader of the media benchmark
    qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good espeak-ng curl
    # sample media generator (scripts/make-media.sh): sound editor, MP3 encoder, palette
    # PNG quantiser and the fonts it draws with
    sox lame pngquant fonts-dejavu-core fonts-noto-color-emoji
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
