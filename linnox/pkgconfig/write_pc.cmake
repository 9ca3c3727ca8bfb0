# Run by `cmake --install`: writes linnox.pc for the prefix being installed
# into (under DESTDIR when one is set).
set(prefix ${CMAKE_INSTALL_PREFIX})
set(_pc $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${LINNOX_LIBDIR}/pkgconfig/linnox.pc)
message(STATUS "Installing: ${_pc}")
configure_file(${LINNOX_PC_TEMPLATE} ${_pc} @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${_pc})
