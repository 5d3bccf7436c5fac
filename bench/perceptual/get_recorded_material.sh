#!/usr/bin/env bash
# Installs the Debian packages whose recordings the perceptual measure reads (recorded_items.txt
# names the files; libvorbis-dev and libsoxr-dev from scripts/deps.sh read them). None of them
# brings an MP3 encoder: the check below refuses to install them if that ever changes.
#   drascula-music (35 MB): a game's orchestral score, Ogg/Vorbis 44.1 kHz stereo
#   tuxtype-data (10 MB): game music (stereo, piano, a 48 kHz chiptune) and a recorded voice
set -euo pipefail
packages=(drascula-music tuxtype-data)
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
if apt-get install -s --no-install-recommends "${packages[@]}" | grep '^Inst' |
    grep -qiE 'mp3lame|[^a-z]lame[^a-z]|libavcodec|ffmpeg|libsndfile|[^a-z]sox[^a-z]|[^-]mpg123 '; then
  echo "get_recorded_material.sh: the packages would bring an MP3 encoder; nothing installed" >&2
  exit 1
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}"
