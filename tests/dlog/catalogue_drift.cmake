# The committed catalogue data must be what the generator makes of its source
# list today: run it and compare byte for byte.
#   cmake -DPYTHON=... -DGENERATOR=... -DCOMMITTED=... -DOUT=... -P catalogue_drift.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../python_needed.cmake)
execute_process(COMMAND "${PYTHON}" "${GENERATOR}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${status})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}" "${COMMITTED}"
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what ${GENERATOR} makes of catalogue.txt "
    "(see ${OUT}); run the generator and commit its output")
endif()
