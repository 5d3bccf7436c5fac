#!/usr/bin/env bash
# Installs what building, running and testing brisola needs on Debian 12.
# No package that brings an existing MP3 encoder may come in (lame, libsndfile, ffmpeg, sox).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git python3
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-translations-l10n fonts-dejavu-core fonts-dejavu-extra
  libchm-dev fp-utils
  libsoxr-dev
  libmpg123-dev mp3val mediainfo
  libvorbis-dev
  libmad0-dev libjlayer-java default-jdk-headless
  libshine-dev
  libcli11-dev libtag1-dev python3-mutagen
  xvfb xdg-utils
  clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if dpkg -l 2>/dev/null | awk '$1 ~ /^ii/ {print $2}' | grep -qiE 'mp3lame|^lame$|libavcodec|^ffmpeg$|libsndfile'; then
  echo "deps.sh: a package with an MP3 encoder is installed; brisola must not use it" >&2
  exit 1
fi
