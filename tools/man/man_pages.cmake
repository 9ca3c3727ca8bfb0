# Every page tools/man/NAME.SECTION is installed into man/manSECTION with the
# release's version and date written into its .TH line (@PROJECT_VERSION@,
# @DUNMERE_RELEASE_DATE@), so a new page needs nothing but its file. Pages of
# programs this build leaves out are skipped.
file(GLOB _pages CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.[1-9])
if(NOT DUNMERE_BUILD_APP)
  list(REMOVE_ITEM _pages ${CMAKE_CURRENT_LIST_DIR}/dunmere.1)
endif()
foreach(_page IN LISTS _pages)
  get_filename_component(_name ${_page} NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" _section ${_name})
  configure_file(${_page} ${CMAKE_CURRENT_BINARY_DIR}/man/${_name} @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${_name}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
endforeach()
