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
  # The menu's icon is written from the design the dialog paints
  # (app/icon_design.h), so the menu and the window show one icon. A cross
  # build writes it only when it can run what it builds (an emulator).
  if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
    add_executable(icon_svg desktop/icon_svg.cpp)
    target_include_directories(icon_svg PRIVATE ${PROJECT_SOURCE_DIR}/app)
    set(_icon ${CMAKE_CURRENT_BINARY_DIR}/desktop/dunmere.svg)
    add_custom_command(OUTPUT ${_icon} COMMAND icon_svg ${_icon} DEPENDS icon_svg
      COMMENT "Writing the desktop icon" VERBATIM)
    add_custom_target(desktop_icon ALL DEPENDS ${_icon})
    install(FILES ${_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endif()
# Everything `cmake --install` takes from the build (the demo builds this,
# so that an install after it works).
add_custom_target(installed_programs)
add_dependencies(installed_programs lbtsim linnox-dlog linnox-ports linnox)
if(DUNMERE_BUILD_APP)
  add_dependencies(installed_programs dunmere)
endif()
if(TARGET desktop_icon)
  add_dependencies(installed_programs desktop_icon)
endif()
