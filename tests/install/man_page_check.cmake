# linnox(3): its example program compiles as C against the header and links
# against the library, its catalogue section is what the catalogue generator
# makes of catalogue.txt, and it formats cleanly.
include(${CMAKE_CURRENT_LIST_DIR}/../python_needed.cmake)
file(READ ${PAGE} page)

string(FIND "${page}" "\n.EX\n" from)
string(FIND "${page}" "\n.EE\n" to)
if(from EQUAL -1 OR to EQUAL -1)
  message(FATAL_ERROR "no example in ${PAGE}")
endif()
math(EXPR from "${from} + 5")
math(EXPR length "${to} + 1 - ${from}")
string(SUBSTRING "${page}" ${from} ${length} example)
string(REPLACE "\\e" "\\" example "${example}")
file(WRITE ${WORK}/example.c "${example}")
execute_process(
  COMMAND ${CC} -std=c99 -Wall -Wextra -Wpedantic -Werror -I${INCLUDE} ${WORK}/example.c
          ${LIB} -o ${WORK}/example
  RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example does not build:\n${errors}")
endif()

set(begin ".\\\" catalogue begins: made by tools/linnox-dlog/gen_catalogue.py --man\n")
string(FIND "${page}" "${begin}" from)
string(FIND "${page}" ".\\\" catalogue ends" to)
if(from EQUAL -1 OR to EQUAL -1)
  message(FATAL_ERROR "no catalogue marks in ${PAGE}")
endif()
string(LENGTH "${begin}" skip)
math(EXPR from "${from} + ${skip}")
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${page}" ${from} ${length} section)
execute_process(COMMAND ${PYTHON} ${GENERATOR} --man OUTPUT_VARIABLE generated RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT section STREQUAL generated)
  message(FATAL_ERROR "the catalogue in ${PAGE} differs from gen_catalogue.py --man")
endif()

find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE} ERROR_VARIABLE warnings RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR warnings)
    message(FATAL_ERROR "linnox.3 does not format cleanly: ${warnings}")
  endif()
endif()
