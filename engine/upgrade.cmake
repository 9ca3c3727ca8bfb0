# Connection check and programming run.
target_sources(dunmere_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/upg_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upg_stub.cpp)
