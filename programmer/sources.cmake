# The command code compiles once as objects: the library uses them with
# Linnox, and the programmer's unit tests link them against fake Com_/Dpl_
# functions.
add_library(dunmere_programmer_core OBJECT
  prg_codec.cpp prg_commands.cpp prg_direct.cpp prg_dpl.cpp)
target_include_directories(dunmere_programmer_core PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/linnox/include)
target_sources(dunmere_programmer PRIVATE $<TARGET_OBJECTS:dunmere_programmer_core>)
