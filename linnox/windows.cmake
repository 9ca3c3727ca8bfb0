# linnox.dll (no "lib" prefix, as Windows libraries are named) and its import
# library linnox.lib, for MinGW and Microsoft linkers alike.
set_target_properties(linnox PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
# Exactly the functions linnox.h declares, by a module-definition file written
# from the header: the static C++ runtime and threads library linked into the
# DLL carry export marks of their own that would otherwise leak.
file(STRINGS include/linnox.h _declarations REGEX "^LINNOX_API ")
set(_def "LIBRARY linnox.dll\nEXPORTS\n")
foreach(_line IN LISTS _declarations)
  string(REGEX MATCH "([A-Za-z_][A-Za-z_0-9]*)\\(" _ "${_line}")
  string(APPEND _def "    ${CMAKE_MATCH_1}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/linnox.def CONTENT "${_def}")
target_sources(linnox PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/linnox.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS include/linnox.h)
target_link_options(linnox PRIVATE -Wl,--no-undefined -Wl,--exclude-all-symbols)

install(TARGETS linnox RUNTIME DESTINATION bin COMPONENT linnox_runtime
        ARCHIVE DESTINATION lib COMPONENT linnox_dev)
install(FILES include/linnox.h DESTINATION include COMPONENT linnox_dev)
