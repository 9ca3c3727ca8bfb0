# The release's version and date have one home: the newest entry of
# debian/changelog (`dch -v 1.1.0` starts the next release). The project
# version, the library's file name, linnox.pc, the man pages and the Debian
# packages all take them from there.
#
# Two other numbers are not the release's and never change with it: the
# programmer version 4.2 that Dunmere writes into the device's info block and
# shows in its About box (kProgVersionMajor/Minor), and the DPL link
# interface version 2.2 that Linnox_GetVer reports.
#
# Sets DUNMERE_RELEASE_VERSION (1.0.0) and DUNMERE_RELEASE_DATE (2026-12-16).
set(_changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog})
file(STRINGS ${_changelog} _lines)
list(GET _lines 0 _head)
# "dunmere (1.0.0) unstable; ..." or, for a Debian revision, "(1.0.0-2)".
if(NOT _head MATCHES "^[a-z0-9.+-]+ \\(([0-9]+:)?([0-9]+(\\.[0-9]+)*)[^)]*\\)")
  message(FATAL_ERROR "debian/changelog: no version in its first line '${_head}'")
endif()
set(DUNMERE_RELEASE_VERSION ${CMAKE_MATCH_2})
# The first trailer line closes the newest entry:
# " -- Name <mail>  Wed, 16 Dec 2026 12:00:00 +0000".
list(FILTER _lines INCLUDE REGEX "^ -- ")
list(GET _lines 0 _trailer)
if(NOT _trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "debian/changelog: no date in '${_trailer}'")
endif()
set(_day ${CMAKE_MATCH_1})
set(_year ${CMAKE_MATCH_3})
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _months ${CMAKE_MATCH_2} _month)
math(EXPR _month "${_month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${_month}" _n)
if(_n EQUAL 1)
  set(_month 0${_month})
endif()
string(LENGTH "${_day}" _n)
if(_n EQUAL 1)
  set(_day 0${_day})
endif()
set(DUNMERE_RELEASE_DATE ${_year}-${_month}-${_day})
