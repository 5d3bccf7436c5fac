#!/usr/bin/env bash
# Checks the Debian package in a fresh Debian 12 root, as a user would meet it: debootstrap a
# minimal bookworm into a folder, install build/brisola_*.deb there with apt-get, run the
# converter from /usr/bin, start the window the way the menu entry does (as a normal user,
# on a virtual display), close it with its "Выход" button and find the settings in
# ~/.config/brisola/config.ini, then remove the package and find nothing of it left.
# Slow (a few minutes) and needs root and the network; not part of the tests.
# usage: scripts/check-deb12.sh [ROOT_FOLDER]     (default: a new temporary folder)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
deb=$(ls "${BUILD_DIR:-$here/build}"/brisola_*.deb | head -1)
say() { echo "check-deb12.sh: $*"; }
# shellcheck source=deb12-root.sh
. "$here/scripts/deb12-root.sh" "${1:-$(mktemp -d)/bookworm}"

cp "$deb" "$root/tmp/"
in_root "apt-get update -qq && apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb") >/dev/null"
say "installed $(basename "$deb")"
in_root "/usr/bin/brisola-cli --version"
in_root "id tester >/dev/null 2>&1 || useradd -m tester"
# Half a second of noise as a 16-bit stereo WAVE file, written with the shell alone.
in_root "cd /home/tester && rm -f tone.wav tone.mp3 && printf 'RIFF\\044\\130\\001\\000WAVEfmt \\020\\000\\000\\000\\001\\000\\002\\000\\104\\254\\000\\000\\020\\261\\002\\000\\004\\000\\020\\000data\\000\\130\\001\\000' > tone.wav &&
  head -c 88064 /dev/urandom >> tone.wav && chown tester tone.wav"
in_root "su tester -c 'cd /home/tester && /usr/bin/brisola-cli tone.wav && test -s tone.mp3'"
say "brisola-cli converted tone.wav as tester"

# The window, started by the menu entry's Exec line on a virtual display; "Выход" sits at
# (469, 229) of a window at the top left corner, as it opens without a window manager.
in_root "apt-get install -y -qq --no-install-recommends xvfb xauth xdotool >/dev/null"
in_root "rm -rf /home/tester/.config"
in_root "su tester -c 'cd /home/tester && exec=\$(sed -n \"s/^Exec=//p\" /usr/share/applications/brisola.desktop) &&
  xvfb-run -a -s \"-screen 0 1280x800x24\" sh -c \"\$exec & sleep 4; xdotool mousemove 469 229 click 1; wait\"'"
in_root "test -s /home/tester/.config/brisola/config.ini && ! test -e /usr/bin/config.ini"
say "the window saved ~tester/.config/brisola/config.ini"

in_root "apt-get purge -y -qq brisola >/dev/null && ! dpkg -l brisola >/dev/null 2>&1"
in_root "! ls /usr/bin/brisola /usr/lib/brisola /usr/share/brisola /usr/share/applications/brisola.desktop 2>/dev/null"
say "removed cleanly; root left in $root"
