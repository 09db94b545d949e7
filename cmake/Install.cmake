# Installation with the standard directories: the player runs the launcher in
# bin/, which gives him a working folder of his own and starts the client from
# libexec/; the resources live under the data directory. `cpack -G DEB` makes
# a Debian package of the same tree.
include(GNUInstallDirs)

set(QB_DATA_REL ${CMAKE_INSTALL_DATADIR}/quarrybound)
set(QB_CLIENT_REL ${CMAKE_INSTALL_LIBEXECDIR}/quarrybound/quarrybound)
configure_file(${PROJECT_SOURCE_DIR}/packaging/quarrybound.in ${PROJECT_BINARY_DIR}/packaging/quarrybound @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright COPYONLY)

install(TARGETS quarrybound DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quarrybound)
install(TARGETS quarrybound-server DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/quarrybound DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY ${QB_RUN_DIR}/fonts ${QB_RUN_DIR}/kv6 ${QB_RUN_DIR}/png ${QB_RUN_DIR}/wav ${QB_RUN_DIR}/maps
        DESTINATION ${QB_DATA_REL})
install(FILES ${QB_RUN_DIR}/config.ini DESTINATION ${QB_DATA_REL})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarrybound.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/quarrybound.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES /usr/share/doc/fonts-dejavu-core/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME fonts-dejavu-core.copyright)
install(FILES /usr/share/doc/fonts-freefont-ttf/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME fonts-freefont-ttf.copyright)

set(QB_PACKAGE_MAINTAINER "Quarrybound developers <quarrybound@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME quarrybound)
set(CPACK_PACKAGE_VENDOR "Quarrybound developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multiplayer first-person team shooter in a destructible voxel world")
set(CPACK_PACKAGE_DESCRIPTION
    "Dig with the spade, build with coloured blocks and fight with rifle, submachine gun, shotgun and grenades in capture-the-intel and territory rounds on a map of 512 x 512 x 64 blocks. Comes with its own local game server.")
set(CPACK_PACKAGE_CONTACT ${QB_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QB_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
