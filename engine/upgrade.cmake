# Connection check and programming run.
target_sources(dunmere_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/upg_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upg_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upg_programming.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upg_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_diagnosis.cpp)
