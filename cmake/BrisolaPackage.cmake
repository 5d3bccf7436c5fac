# The Debian package: `cpack -G DEB` in the build folder makes brisola_<version>-1_<arch>.deb
# from the install rules, under /usr. Depends come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME brisola)
set(CPACK_PACKAGE_VENDOR "the brisola team")
set(CPACK_PACKAGE_CONTACT "brisola team <brisola@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert WAVE, FLAC, Ogg and other audio files to MP3")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "brisola converts a batch of audio files into MP3 files with an encoder
library of its own, in a Russian language window: WAVE files (8 to 32-bit
PCM, 32 and 64-bit float, A-law and mu-law, also big-endian RIFX), AIFF and
AIFF-C, FLAC, Ogg Vorbis and Opus files, mono or stereo at 8 to 192 kHz,
and raw 16-bit PCM. The command-line converter brisola-cli does the same
without a display.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the icon's SVG reader (a Qt plug-in), Qt's Russian texts of
# the standard buttons, the MIME database's Russian type names for the file dialog, and the
# fonts the window is laid out for. Double-click opens through
# xdg-open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-translations-l10n, shared-mime-info, fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The Debian documents (copyright, changelog) and compressed manual pages, added to the
# staged tree before it is packed.
set(CPACK_BRISOLA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian-tree.cmake)
include(CPack)
