# Installs what the programs need around them on a Linux desktop: the
# simulator, Dunmere's desktop entry and icon, the man pages, and the udev
# rule that keeps ModemManager off the programming adapter.
install(TARGETS lbtsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
include(man/man_pages.cmake)
# Not into lib/udev/rules.d, where it would act on every FT232R adapter of
# the machine: the user copies it to /etc/udev/rules.d for the adapter meant.
install(FILES udev/99-lbt-no-modemmanager.rules DESTINATION ${CMAKE_INSTALL_DATADIR}/linnox/udev)
if(DUNMERE_BUILD_APP)
  install(FILES desktop/dunmere.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES desktop/dunmere.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# Everything `cmake --install` takes from the build (the demo builds this,
# so that an install after it works).
add_custom_target(installed_programs)
add_dependencies(installed_programs lbtsim linnox-dlog linnox-ports linnox)
if(DUNMERE_BUILD_APP)
  add_dependencies(installed_programs dunmere)
endif()
