# CPack makes the Windows archive (`cpack` in build-windows/ makes a .zip of
# the installed tree, see tools/windows/windows.cmake). The Debian packages are
# made the Debian way, by debian/ and dpkg-buildpackage.
set(CPACK_PACKAGE_NAME dunmere)
set(CPACK_PACKAGE_VENDOR "Zolvani Ltd.")
set(CPACK_PACKAGE_CONTACT "Zolvani Ltd. <dunmere@zolvani.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
