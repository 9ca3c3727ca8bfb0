# Builds the Debian packages from a copy of the source tree with
# dpkg-buildpackage, then checks which package holds which file, their
# dependencies (the command-line tools and the simulator never pull in Qt),
# liblinnox1's symbols and shlibs, the multiarch library and linnox.pc, and
# that an unpacked program runs against the unpacked library; lintian checks
# them all.
#   SOURCE_DIR  the checkout       WORK  a scratch folder (emptied)
#   VERSION     the release version
# Runs only when the environment variable DUNMERE_PACKAGE_TEST is set; set to
# "reproduce", it builds a second time in another folder, and the .debs must
# be the same bytes.
cmake_policy(VERSION 3.25)
if("$ENV{DUNMERE_PACKAGE_TEST}" STREQUAL "")
  message("skipped: DUNMERE_PACKAGE_TEST is not set (a whole package build takes minutes)")
  return()
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/root)

# Copies the checkout into DEST without build trees, git's data, the demo's
# folder or anything an earlier package build left.
function(copy_source dest)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
  list(FILTER entries EXCLUDE REGEX "^(build.*|obj-.*|demo|\\.git)$")
  file(MAKE_DIRECTORY ${dest})
  foreach(entry IN LISTS entries)
    file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${dest}
         PATTERN "debian/tmp" EXCLUDE PATTERN "debian/.debhelper" EXCLUDE)
  endforeach()
endfunction()

# Builds the binary packages in WORK/NAME/src; they land in WORK/NAME. Without
# a job count debhelper builds with one job.
function(build_packages name)
  copy_source(${WORK}/${name}/src)
  execute_process(COMMAND dpkg-buildpackage -us -uc -b --jobs-try=auto
                  WORKING_DIRECTORY ${WORK}/${name}/src
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildpackage failed:\n${out}")
  endif()
endfunction()

build_packages(first)
# lintian on everything built: any warning fails (overrides, each with its
# reason, are in debian/*.lintian-overrides); info tags are shown.
file(GLOB changes ${WORK}/first/*.changes)
execute_process(COMMAND lintian --pedantic --display-info --fail-on warning ${changes}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message(STATUS "lintian:\n${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian found faults")
endif()
execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(libdir usr/lib/${multiarch})

# package -> the files it must hold (and no other package may hold).
set(packages dunmere linnox-tools lbtsim liblinnox1 liblinnox-dev)
set(dunmere_files
  usr/bin/dunmere usr/share/man/man1/dunmere.1.gz
  usr/share/applications/dunmere.desktop usr/share/icons/hicolor/scalable/apps/dunmere.svg)
set(linnox-tools_files
  usr/bin/linnox-dlog usr/bin/linnox-ports
  usr/share/man/man1/linnox-dlog.1.gz usr/share/man/man1/linnox-ports.1.gz
  usr/share/linnox/udev/99-lbt-no-modemmanager.rules)
set(lbtsim_files usr/bin/lbtsim usr/share/man/man1/lbtsim.1.gz)
set(liblinnox1_files ${libdir}/liblinnox.so.1 ${libdir}/liblinnox.so.${VERSION})
set(liblinnox-dev_files usr/include/linnox.h ${libdir}/liblinnox.so ${libdir}/pkgconfig/linnox.pc)
# package -> what its Depends must match, and what it must not.
set(dunmere_needs "liblinnox1 \\(>= ${VERSION}\\)" "libqt6widgets6 " "libc6 ")
set(linnox-tools_needs "liblinnox1 \\(>= ${VERSION}\\)" "libc6 ")
set(lbtsim_needs "libc6 ")
set(liblinnox1_needs "libc6 " "libstdc\\+\\+6 ")
set(liblinnox-dev_needs "liblinnox1 \\(= ${VERSION}\\)")
set(qt_free linnox-tools lbtsim liblinnox1 liblinnox-dev)

set(all_files)
foreach(package IN LISTS packages)
  set(deb ${WORK}/first/${package}_${VERSION}_${arch}.deb)
  if(NOT EXISTS ${deb})
    message(FATAL_ERROR "no ${package} package built")
  endif()
  execute_process(COMMAND dpkg-deb --fsys-tarfile ${deb} COMMAND tar -tv
                  OUTPUT_VARIABLE owners OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" owners "${owners}")
  list(FILTER owners EXCLUDE REGEX " root/root ")
  if(owners)
    message(FATAL_ERROR "${package}: files not owned by root: ${owners}")
  endif()
  execute_process(COMMAND dpkg-deb --fsys-tarfile ${deb} COMMAND tar -t OUTPUT_VARIABLE listing)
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
  foreach(f IN LISTS ${package}_files ITEMS usr/share/doc/${package}/copyright
                                            usr/share/doc/${package}/changelog.gz)
    if(NOT f IN_LIST listing)
      message(FATAL_ERROR "${package} lacks ${f}; it holds: ${listing}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg -x ${deb} ${WORK}/root RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg -x ${deb} failed")
  endif()
  execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends)
  foreach(need IN LISTS ${package}_needs)
    if(NOT "${depends} " MATCHES "${need}")
      message(FATAL_ERROR "${package} does not depend on ${need}: ${depends}")
    endif()
  endforeach()
  if(package IN_LIST qt_free AND depends MATCHES "qt")
    message(FATAL_ERROR "${package} pulls in Qt: ${depends}")
  endif()
endforeach()

# The library packages can be installed for several architectures at once.
foreach(package liblinnox1 liblinnox-dev)
  execute_process(COMMAND dpkg-deb -f ${WORK}/first/${package}_${VERSION}_${arch}.deb Multi-Arch
                  OUTPUT_VARIABLE multi OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT multi STREQUAL "same")
    message(FATAL_ERROR "${package} is not Multi-Arch: same ('${multi}')")
  endif()
endforeach()

# liblinnox1: every export listed in its symbols file (checked against the
# library at each build), shlibs for the SONAME, and no maintainer script:
# ldconfig runs from the trigger.
set(lib_deb ${WORK}/first/liblinnox1_${VERSION}_${arch}.deb)
execute_process(COMMAND dpkg-deb -I ${lib_deb} symbols OUTPUT_VARIABLE symbols)
file(STRINGS ${SOURCE_DIR}/linnox/include/linnox.h decls REGEX "^LINNOX_API ")
list(LENGTH decls declared)
string(REGEX MATCHALL "\n [A-Za-z_0-9]+@Base " listed "${symbols}")
list(LENGTH listed listed)
if(NOT symbols MATCHES "^liblinnox.so.1 liblinnox1 " OR NOT listed EQUAL declared)
  message(FATAL_ERROR "liblinnox1's symbols list ${listed} of ${declared} functions:\n${symbols}")
endif()
execute_process(COMMAND dpkg-deb -I ${lib_deb} shlibs OUTPUT_VARIABLE shlibs)
if(NOT shlibs MATCHES "^liblinnox 1 liblinnox1 \\(>= ${VERSION}\\)")
  message(FATAL_ERROR "liblinnox1's shlibs file is wrong: '${shlibs}'")
endif()
execute_process(COMMAND dpkg-deb -I ${lib_deb} OUTPUT_VARIABLE info)
if(info MATCHES "(postinst|postrm|preinst|prerm)")
  message(FATAL_ERROR "liblinnox1 has a maintainer script:\n${info}")
endif()

# linnox.pc names its prefix, and its version is the release's.
file(READ ${WORK}/root/${libdir}/pkgconfig/linnox.pc pc)
if(NOT pc MATCHES "(^|\n)prefix=/usr\n" OR NOT pc MATCHES "\nVersion: ${VERSION}\n"
   OR NOT pc MATCHES "\nlibdir=\\\${prefix}/lib/${multiarch}\n")
  message(FATAL_ERROR "linnox.pc:\n${pc}")
endif()

# Stripped programs that run from the unpacked tree against the unpacked
# library (no path of the build folder left in them).
set(ENV{LD_LIBRARY_PATH} ${WORK}/root/${libdir})
execute_process(COMMAND ${WORK}/root/usr/bin/linnox-ports --help
                OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT help MATCHES "linnox-ports --loopback")
  message(FATAL_ERROR "the unpacked linnox-ports does not run: ${rc} ${help}")
endif()
execute_process(COMMAND ldd ${WORK}/root/usr/bin/linnox-ports OUTPUT_VARIABLE libs)
if(NOT libs MATCHES "liblinnox.so.1 => ${WORK}/root/${libdir}/liblinnox.so.1")
  message(FATAL_ERROR "linnox-ports does not take the packaged library: ${libs}")
endif()

if("$ENV{DUNMERE_PACKAGE_TEST}" STREQUAL "reproduce")
  build_packages(second)
  foreach(package IN LISTS packages)
    set(name ${package}_${VERSION}_${arch}.deb)
    execute_process(COMMAND cmp ${WORK}/first/${name} ${WORK}/second/${name} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name} differs between two builds of the same source")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${WORK})
