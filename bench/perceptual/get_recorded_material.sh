#!/usr/bin/env bash
# Installs the Debian packages whose recordings the perceptual measures read (recorded_items.txt
# names the files; libvorbis-dev, libflac-dev and libsoxr-dev from scripts/deps.sh read them),
# about 545 MB.
# None of them brings an MP3 encoder: scripts/install-packages.sh refuses to install them if that
# ever changes.
#   drascula-music (36 MB): a game's orchestral score, Ogg/Vorbis 44.1 kHz stereo
#   tuxtype-data (10 MB): game music (stereo, piano, a 48 kHz chiptune) and a recorded voice
#   wesnoth-1.16-music (153 MB): a symphonic game score, Ogg/Vorbis 44.1 kHz stereo
#   frozen-bubble-data (22 MB): produced game pop music, Ogg/Vorbis
#   neverball-common (17 MB): produced rock-like game music, Ogg/Vorbis
#   lincity-ng-data (45 MB): recorded ambience (crowd, fire, traffic), 44.1 kHz WAVE
#   alsa-utils (1 MB): spoken words, 48 kHz WAVE
#   hydrogen-drumkits (143 MB): recorded drum and hand-percussion hits (claps, clave, woodblock,
#     djembe; a studio kit at 24-bit 48 kHz, full band), WAVE
#   bucklespring-data (2 MB): recorded keyboard key clicks, 44.1 kHz WAVE
#   sonic-pi-samples (23 MB): instrument samples and loops (guitar, tabla, bells, drum breaks),
#     44.1 kHz FLAC; with hydrogen-drumkits' 48 kHz kits the full-band 48 kHz items
set -euo pipefail
packages=(drascula-music tuxtype-data wesnoth-1.16-music frozen-bubble-data neverball-common lincity-ng-data alsa-utils
          hydrogen-drumkits bucklespring-data sonic-pi-samples)
exec "$(dirname "$0")/../../scripts/install-packages.sh" "${packages[@]}"
