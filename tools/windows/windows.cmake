# The Windows build, cross-compiled with mingw-w64 (tools/build-windows.sh):
# Linnox, the programmer, the engine, dunmere.exe (the Win32 dialog, and
# automatic mode on the console where no window can be made) and their
# tests, run through wine; the simulator and the tools stay Linux programs.
# Windows looks for a program's DLLs beside it: linnox.dll and every program
# go into bin/.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
add_subdirectory(linnox)
add_subdirectory(programmer)
add_subdirectory(engine)
add_subdirectory(tools/mkfirmware)
add_subdirectory(app)

# ctest runs the test programs under wine, in a prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/windows/wine-run.sh
    ${PROJECT_BINARY_DIR}/wine)
if(BUILD_TESTING)
  enable_testing()
  add_subdirectory(tests/windows)
endif()

# The Windows archive (`cpack` in the build folder): the programs and
# linnox.dll in bin/, the import library in lib/, linnox.h in include/, the
# README and the licence at the top.
install(FILES README.md DESTINATION . COMPONENT dunmere)
install(FILES debian/copyright DESTINATION . RENAME LICENSE.txt COMPONENT dunmere)
set(CPACK_SYSTEM_NAME win64)
include(tools/package/packaging.cmake)
