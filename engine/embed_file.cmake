# dunmere_embed_file(TARGET FILE SYMBOL): builds the bytes of FILE into
# TARGET as read-only data with the assembler's .incbin, between the symbols
# SYMBOL_begin and SYMBOL_end. The cost is that of copying the file, whatever
# its size. C++ names them exactly, whatever the platform's symbol prefix:
#   extern "C" const unsigned char begin[] __asm__("SYMBOL_begin");
# A change of the file rebuilds the object. Needs the ASM language enabled.
set(_dunmere_embed_template ${CMAKE_CURRENT_LIST_DIR}/embed_file.S.in)

function(dunmere_embed_file target file symbol)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "dunmere_embed_file: no file ${file}")
  endif()
  if(file MATCHES "[\"\\\n]")
    message(FATAL_ERROR "dunmere_embed_file: the assembler cannot name ${file}")
  endif()
  set(EMBED_FILE "${file}")
  set(EMBED_SYMBOL "${symbol}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.S)
  configure_file(${_dunmere_embed_template} ${source} @ONLY)
  target_sources(${target} PRIVATE ${source})
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${file}")
endfunction()
