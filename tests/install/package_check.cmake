# Builds the Debian packages with CPack into a scratch folder, unpacks them
# with dpkg -x into a scratch root and checks what lands where, which
# package holds what, their dependencies, and that an unpacked program runs
# against the unpacked library.
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/root)
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${WORK}
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${out}")
endif()

# package -> files it must hold (and no other package may hold).
set(dunmere_files
  usr/bin/dunmere usr/bin/lbtsim usr/bin/linnox-dlog usr/bin/linnox-ports
  usr/share/man/man1/dunmere.1.gz usr/share/man/man1/lbtsim.1.gz
  usr/share/man/man1/linnox-dlog.1.gz usr/share/man/man1/linnox-ports.1.gz
  usr/share/applications/dunmere.desktop usr/share/icons/hicolor/scalable/apps/dunmere.svg
  usr/lib/udev/rules.d/99-lbt-no-modemmanager.rules
  usr/share/doc/dunmere/copyright usr/share/doc/dunmere/changelog.gz)
set(liblinnox1_files
  usr/lib/liblinnox.so.1 usr/lib/liblinnox.so.${VERSION}
  usr/share/doc/liblinnox1/copyright usr/share/doc/liblinnox1/changelog.gz)
set(liblinnox-dev_files
  usr/include/linnox.h usr/lib/liblinnox.so usr/lib/pkgconfig/linnox.pc
  usr/share/doc/liblinnox-dev/copyright usr/share/doc/liblinnox-dev/changelog.gz)

set(all_files)
foreach(package dunmere liblinnox1 liblinnox-dev)
  file(GLOB deb ${WORK}/${package}_${VERSION}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "no ${package} package built")
  endif()
  execute_process(COMMAND dpkg-deb --fsys-tarfile ${deb} COMMAND tar -t
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  list(FILTER listing EXCLUDE REGEX "/$")  # folders may be shared
  list(TRANSFORM listing REPLACE "^\\./" "")
  foreach(f IN LISTS listing)
    if(f IN_LIST all_files)
      message(FATAL_ERROR "${f} is in ${package} and in another package")
    endif()
  endforeach()
  list(APPEND all_files ${listing})
  foreach(f IN LISTS ${package}_files)
    if(NOT f IN_LIST listing)
      message(FATAL_ERROR "${package} lacks ${f}; it holds: ${listing}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg -x ${deb} ${WORK}/root RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg -x ${deb} failed")
  endif()
  execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends_${package})
endforeach()

# package -> what its Depends must name (the Qt and C libraries come from
# dpkg-shlibdeps, liblinnox1 from the packaging).
set(dunmere_needs "liblinnox1 \\(= ${VERSION}\\)" "libqt6widgets6 " "libc6 ")
set(liblinnox1_needs "libc6 " "libstdc\\+\\+6 ")
set(liblinnox-dev_needs "liblinnox1 \\(= ${VERSION}\\)")
foreach(package dunmere liblinnox1 liblinnox-dev)
  foreach(need IN LISTS ${package}_needs)
    if(NOT depends_${package} MATCHES "${need}")
      message(FATAL_ERROR "${package} does not depend on ${need}: ${depends_${package}}")
    endif()
  endforeach()
endforeach()

# Programs built against the library depend on liblinnox1 through its shlibs.
file(GLOB deb ${WORK}/liblinnox1_${VERSION}_*.deb)
execute_process(COMMAND dpkg-deb -I ${deb} shlibs OUTPUT_VARIABLE shlibs)
if(NOT shlibs MATCHES "^liblinnox 1 liblinnox1 \\(>= ${VERSION}\\)")
  message(FATAL_ERROR "liblinnox1's shlibs file is wrong: '${shlibs}'")
endif()

# Stripped programs that run from the unpacked tree against the unpacked
# library (no path of the build folder left in them).
set(ENV{LD_LIBRARY_PATH} ${WORK}/root/usr/lib)
execute_process(COMMAND ${WORK}/root/usr/bin/linnox-ports --help
                OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT help MATCHES "linnox-ports --loopback")
  message(FATAL_ERROR "the unpacked linnox-ports does not run: ${rc} ${help}")
endif()
execute_process(COMMAND ldd ${WORK}/root/usr/bin/linnox-ports OUTPUT_VARIABLE libs)
if(NOT libs MATCHES "liblinnox.so.1 => ${WORK}/root/usr/lib/liblinnox.so.1")
  message(FATAL_ERROR "linnox-ports does not take the packaged library: ${libs}")
endif()
file(REMOVE_RECURSE ${WORK})
