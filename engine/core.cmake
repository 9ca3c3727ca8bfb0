# Hardware table, info block, firmware image reader and the built-in image.
set(DUNMERE_FIRMWARE_IMAGE "${PROJECT_SOURCE_DIR}/firmware/demo.fw"
    CACHE FILEPATH "Firmware image file built into Dunmere")

if(NOT EXISTS "${DUNMERE_FIRMWARE_IMAGE}")
  message(FATAL_ERROR "DUNMERE_FIRMWARE_IMAGE names no file: ${DUNMERE_FIRMWARE_IMAGE}")
endif()

set(_firmware_source ${CMAKE_CURRENT_BINARY_DIR}/firmware_data.cpp)
add_custom_command(
  OUTPUT ${_firmware_source}
  COMMAND ${CMAKE_COMMAND} -DIN=${DUNMERE_FIRMWARE_IMAGE} -DOUT=${_firmware_source}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_firmware.cmake
  DEPENDS ${DUNMERE_FIRMWARE_IMAGE} ${CMAKE_CURRENT_SOURCE_DIR}/embed_firmware.cmake
  COMMENT "Embedding firmware image ${DUNMERE_FIRMWARE_IMAGE}"
  VERBATIM)

target_sources(dunmere_engine PRIVATE
  hw_table.cpp info_block.cpp image.cpp firmware.cpp ${_firmware_source})
