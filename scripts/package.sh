#!/usr/bin/env bash
# Builds brisola's Debian package (build/brisola_<version>-1_<arch>.deb, or in $BUILD_DIR) and
# checks it with lintian, desktop-file-validate and appstreamcli, installing them if needed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
"$here/scripts/deps.sh" run
# The checkers are not needed to build or test, so they are not in deps.sh.
"$here/scripts/install-packages.sh" lintian desktop-file-utils appstream
"$here/scripts/build.sh"
cd "$build"
rm -f brisola_*.deb
cpack -G DEB
deb=$(ls brisola_*.deb)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg-deb -x "$deb" "$stage"
desktop-file-validate "$stage/usr/share/applications/brisola.desktop"
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml
# Errors fail the package; warnings are shown.
lintian --fail-on error "$deb"
echo "package.sh: $build/$deb"
