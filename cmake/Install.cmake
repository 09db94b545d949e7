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
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarrybound.6 ${PROJECT_SOURCE_DIR}/packaging/quarrybound-server.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The game server as a system service: the unit, and its settings in the
# system configuration folder (the commented example also goes with the
# documentation). With the prefix /usr (the package's, also when CPack
# installs it into its staging tree) the settings belong in /etc beside it;
# another prefix keeps them under itself.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/server.ini DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarrybound-server.service DESTINATION lib/systemd/system)
install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"^(.*)/usr/?$\")
        set(qb_etc \"\${CMAKE_MATCH_1}/etc/quarrybound\")
    else()
        set(qb_etc \"\${CMAKE_INSTALL_PREFIX}/etc/quarrybound\")
    endif()
    file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/server.ini\" DESTINATION \"\${qb_etc}\")
")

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
# dpkg keeps a host's edited server.ini on upgrades.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
include(CPack)
