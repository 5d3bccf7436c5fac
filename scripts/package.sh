#!/usr/bin/env bash
# Builds brisola's Debian package (build/brisola_<version>-1_<arch>.deb, or in $BUILD_DIR) and
# checks it with lintian, desktop-file-validate and appstreamcli, installing them if needed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
"$here/scripts/deps.sh" run
# The checkers are not needed to build or test, so they are not in deps.sh.
"$here/scripts/install-packages.sh" lintian desktop-file-utils appstream
# The distribution's hardening, as a Debian package build gets it: fortified functions, the
# stack protector, full RELRO with BIND_NOW (the build folder keeps these flags afterwards).
flags() { (cd "$here" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
"$here/scripts/build.sh" \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)"
cd "$build"
rm -f brisola_*.deb
cpack -G DEB
deb=$(ls brisola_*.deb)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg-deb -x "$deb" "$stage"
desktop-file-validate "$stage/usr/share/applications/brisola.desktop"
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml
# Errors fail the package; warnings are shown, and so is any hardening tag (an informational one).
lintian --fail-on error "$deb"
hardening=$(lintian -I "$deb" | grep hardening- || true)
[ -z "$hardening" ] || { echo "$hardening" >&2; echo "package.sh: the programs miss hardening" >&2; exit 1; }
echo "package.sh: $build/$deb"
