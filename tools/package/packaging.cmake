# Debian packages, built with `cpack -G DEB` in the build folder:
#   liblinnox1     the shared library (component linnox_runtime)
#   liblinnox-dev  its header, the development link and linnox.pc (linnox_dev)
#   dunmere        the programs, man pages, desktop entry, icon, udev rule
#                  (everything installed without a component of its own)
# Dependencies come from dpkg-shlibdeps; liblinnox1 carries a shlibs file so
# that programs built against it depend on it in turn.

set(_doc_dir ${CMAKE_CURRENT_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${_doc_dir})
# Debian wants the changelog compressed the same way every time (-n: no
# name or time stamp in the gzip header).
add_custom_command(
  OUTPUT ${_doc_dir}/changelog.gz
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > ${_doc_dir}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(package_doc ALL DEPENDS ${_doc_dir}/changelog.gz)

set(_packages dunmere liblinnox1 liblinnox-dev)
set(_components dunmere linnox_runtime linnox_dev)
foreach(package component IN ZIP_LISTS _packages _components)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${_doc_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME dunmere)
set(CPACK_PACKAGE_VENDOR "Zolvani Ltd.")
set(CPACK_PACKAGE_CONTACT "Zolvani Ltd. <dunmere@zolvani.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_man_pages.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps looks at the programs before liblinnox1 exists as a
# package: it finds the library in the build tree, and the programs depend
# on liblinnox1 by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/linnox)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DUNMERE_MAKER_URL}")

set(CPACK_DEBIAN_DUNMERE_PACKAGE_NAME dunmere)
set(CPACK_DEBIAN_DUNMERE_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DUNMERE_PACKAGE_DEPENDS "liblinnox1 (= ${PROJECT_VERSION})")
string(CONCAT CPACK_COMPONENT_DUNMERE_DESCRIPTION
  "firmware upgrader for LBT L-band transceivers\n"
  "Dunmere programs the flash firmware of an LBT over a serial port, from a\n"
  "dialog or unattended (dunmere -a). The package also holds linnox-ports\n"
  "(serial devices, port map, cable loopback check), linnox-dlog (the\n"
  "device's debug log), the lbtsim simulator and a udev rule that keeps\n"
  "ModemManager away from the programming adapter.")

set(CPACK_DEBIAN_LINNOX_RUNTIME_PACKAGE_NAME liblinnox1)
set(CPACK_DEBIAN_LINNOX_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file lets programs built against the library depend on this
# package; the trigger runs ldconfig once after a dpkg run.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LINNOX_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/liblinnox1/triggers)
set(CPACK_DEBIAN_LINNOX_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
string(CONCAT CPACK_COMPONENT_LINNOX_RUNTIME_DESCRIPTION
  "serial port and DPL link library for LBT transceivers\n"
  "Linnox opens serial ports by number, speaks the DPL link of an LBT and\n"
  "records its debug log. This package holds the shared library.")

set(CPACK_DEBIAN_LINNOX_DEV_PACKAGE_NAME liblinnox-dev)
set(CPACK_DEBIAN_LINNOX_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LINNOX_DEV_PACKAGE_DEPENDS "liblinnox1 (= ${PROJECT_VERSION})")
string(CONCAT CPACK_COMPONENT_LINNOX_DEV_DESCRIPTION
  "serial port and DPL link library for LBT transceivers - development\n"
  "Linnox opens serial ports by number, speaks the DPL link of an LBT and\n"
  "records its debug log. This package holds the C header, the link to the\n"
  "library and its pkg-config file.")

include(CPack)
