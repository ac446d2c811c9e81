# What a desktop and a service manager need beside the executables, and the Debian packages (cpack -G DEB):
# `fraybox` (the client and its content) and `fraybox-server` (the room server and its systemd unit, with no
# client libraries).
set(FRAY_PACKAGING "${CMAKE_SOURCE_DIR}/packaging")

# The server's component.
configure_file("${FRAY_PACKAGING}/fraybox-server.service.in" "${CMAKE_BINARY_DIR}/fraybox-server.service" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/fraybox-server.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system"
        COMPONENT server)
install(FILES "${FRAY_PACKAGING}/fraybox-server.6" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6" COMPONENT server)
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/fraybox-server" RENAME copyright COMPONENT server)

# The client's component: the menu entry, its icon, the software centre's description, the manual.
if(FRAY_CLIENT)
  install(FILES "${FRAY_PACKAGING}/org.fraybox.Fraybox.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
          COMPONENT client)
  install(FILES "${FRAY_PACKAGING}/org.fraybox.Fraybox.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
          COMPONENT client)
  install(FILES "${FRAY_PACKAGING}/org.fraybox.Fraybox.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo"
          COMPONENT client)
  install(FILES "${FRAY_PACKAGING}/fraybox.6" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6" COMPONENT client)
  install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/fraybox" RENAME copyright COMPONENT client)
  set(FRAY_PACKAGE_COMPONENTS client server)
else()
  set(FRAY_PACKAGE_COMPONENTS server)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fraybox)
set(CPACK_PACKAGE_VENDOR "The Fraybox developers")
set(CPACK_PACKAGE_CONTACT "The Fraybox developers <fraybox@example.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
# The prefix the unit and the compiled-in content path were configured for (-DCMAKE_INSTALL_PREFIX=/usr).
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_COMPONENTS_ALL ${FRAY_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Each package depends on the shared libraries its own executables link, so the server's has no SDL,
# OpenGL or OpenAL.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME fraybox)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "multiplayer third-person sandbox shooter
Players pick a character, weapons and camos, meet in rooms of a room server, and run, shoot, drive cars,
fly helicopters and planes in a shared world. A quick match hosts its own room server.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME fraybox-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "room server of the Fraybox shooter
Keeps the lobbies and rooms of Fraybox players and relays their messages over UDP, alone or in a cluster
sharing one lobby through Redis. Runs as the systemd service fraybox-server.")
# Enable and start the service on install, stop it on removal: only where systemd runs.
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA "${FRAY_PACKAGING}/debian-server/postinst;${FRAY_PACKAGING}/debian-server/prerm;${FRAY_PACKAGING}/debian-server/postrm")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
cpack_add_component(client DISPLAY_NAME "Fraybox" DESCRIPTION "The game")
cpack_add_component(server DISPLAY_NAME "Fraybox room server" DESCRIPTION "The room server and its service")
