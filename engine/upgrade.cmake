# Connection check and programming run.
target_sources(dunmere_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/upg_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upg_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upg_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upg_programming.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upg_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_diagnosis.cpp)
# The port diagnosis maps a port number to its device with Linnox's own
# header-only mapping.
target_include_directories(dunmere_engine PRIVATE ${PROJECT_SOURCE_DIR}/linnox)
