# Installs what the programs need around them on a Linux desktop: the
# simulator, Dunmere's desktop entry and icon, and the man pages.
install(TARGETS lbtsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/lbtsim.1 man/linnox-dlog.1 man/linnox-ports.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# udev reads rules from lib/udev/rules.d under /usr and /usr/local alike.
install(FILES udev/99-lbt-no-modemmanager.rules DESTINATION lib/udev/rules.d)
if(DUNMERE_BUILD_APP)
  install(FILES man/dunmere.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES desktop/dunmere.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES desktop/dunmere.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# The library's manual page goes with its header.
install(FILES man/linnox.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT linnox_dev)
