# Whether the tests are built (BUILD_TESTING). Unless the cache already says,
# they are when their tools are installed: GoogleTest with GoogleMock, and the
# X11 headers for the window tests when the application is built. A build
# without them (a user's plain `cmake`) builds the programs alone; an
# explicit -DBUILD_TESTING=ON insists, and stops at what is missing.
if(WIN32)
  # The Windows build compiles GoogleTest from Debian's source package
  # (tests/windows) with the cross compiler.
  option(BUILD_TESTING "Build the tests" ON)
elseif(NOT DEFINED CACHE{BUILD_TESTING})
  set(_missing "")
  find_package(GTest QUIET)
  if(NOT TARGET GTest::gmock)
    list(APPEND _missing "GoogleTest/GoogleMock (libgtest-dev, libgmock-dev)")
  endif()
  if(DUNMERE_BUILD_APP)
    find_package(X11 QUIET)
    if(NOT X11_FOUND)
      list(APPEND _missing "the X11 headers (libx11-dev)")
    endif()
  endif()
  if(_missing)
    list(JOIN _missing " and " _missing)
    message(STATUS "Tests not built: ${_missing} not found (-DBUILD_TESTING=ON insists)")
    set(_default OFF)
  else()
    set(_default ON)
  endif()
  option(BUILD_TESTING "Build the tests" ${_default})
endif()

# The benchmarks are built only when asked (tools/run-tests.sh asks); they use
# the tests' helpers (tests/support).
option(DUNMERE_BUILD_BENCH "Build the benchmarks (needs BUILD_TESTING)" OFF)
if(DUNMERE_BUILD_BENCH AND NOT BUILD_TESTING)
  message(FATAL_ERROR "DUNMERE_BUILD_BENCH needs BUILD_TESTING=ON: the benchmarks use the tests' helpers")
endif()
