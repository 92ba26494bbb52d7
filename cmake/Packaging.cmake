# The Debian package (scripts/dev package): tavrix_<version>_amd64.deb with the programs, their
# modules, the desktop files, the models and the notices. The shared libraries the binaries link
# are found by dpkg-shlibdeps; what they open at run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrix developers")
set(CPACK_PACKAGE_CONTACT "Tavrix developers <dev@tavrix.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reminders with to-dos picked out of screenshots and chats")
# The extended description; CPack puts the summary before it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tavrix (塔维备忘) keeps reminders - smart lists, search, snooze, repeats
and desktop notifications with actions - and turns screenshots, pasted
chat text and the conversations of local AI assistants into reminders,
fully offline (on-device text recognition and a Chinese and English date
parser) or through a language-model service the user configures.

The package holds the desktop application (tavrix) and the command-line
tool (tavrix-cli).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVRIX_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, never linked: the SVG icon engine, the fonts and icon theme the windows
# are drawn with, Qt's Chinese texts, Tesseract's language data.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, fonts-noto-cjk, breeze-icon-theme, qt6-translations-l10n, tesseract-ocr-chi-sim, tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-desktop-portal, qt6-image-formats-plugins, gnome-keyring | kwalletmanager | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
include(CPack)
