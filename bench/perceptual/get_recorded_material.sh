#!/usr/bin/env bash
# Installs the Debian packages whose recordings the perceptual measure reads (recorded_items.txt
# names the files; libvorbis-dev and libsoxr-dev from scripts/deps.sh read them). None of them
# brings an MP3 encoder: scripts/install-packages.sh refuses to install them if that ever changes.
#   drascula-music (35 MB): a game's orchestral score, Ogg/Vorbis 44.1 kHz stereo
#   tuxtype-data (10 MB): game music (stereo, piano, a 48 kHz chiptune) and a recorded voice
set -euo pipefail
packages=(drascula-music tuxtype-data)
exec "$(dirname "$0")/../../scripts/install-packages.sh" "${packages[@]}"
