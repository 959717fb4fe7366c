# The installed program (cmake --install) and its Debian package (cpack -G DEB).
include(GNUInstallDirs)
# An install (and cpack) needs the program only, not every target of the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(QUIVANE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quivane)
install(TARGETS quivane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# What the program reads beside its program file, in its share folder (core/QVglobal).
install(FILES ${QUIVANE_STDREPORTS} DESTINATION ${QUIVANE_INSTALL_DATADIR}/stdreports)
install(FILES app/readmeQuivane.txt db/quivane.sql DESTINATION ${QUIVANE_INSTALL_DATADIR})
# The menu entry and its icon.
install(FILES app/desktop/quivane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/desktop/quivane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME quivane)
set(CPACK_PACKAGE_VENDOR "${QUIVANE_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QUIVANE_COMMENTS}")
set(CPACK_PACKAGE_CONTACT "${QUIVANE_COMPANY} <support@holmarune.nl>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the program links (dpkg-shlibdeps), and the programs and files it starts or loads:
# the embedded engine, gbak for a remote backup, xdg-email/xdg-open, Qt's Dutch translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, firebird3.0-utils, xdg-utils, qt6-translations-l10n")
include(CPack)
