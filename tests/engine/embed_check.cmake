# Builds a program with an 8 MiB file built in the way the firmware image is
# (engine/embed_file.cmake), checks its bytes, changes the file and checks
# that the build takes the change.
#   cmake -DSOURCE_DIR=... -DWORK=... -DGENERATOR=... -DCXX=... -DASM=... -P embed_check.cmake
set(image ${WORK}/image.bin)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})

# 8 MiB, the LBT's whole flash: a 16-byte pattern, then a distinct last byte.
string(REPEAT "0123456789abcdef" 524287 body)
file(WRITE ${image} "${body}0123456789abcdeX")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()

run("configuring" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/engine/embed_check -B ${build}
  -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_ASM_COMPILER=${ASM}
  -DDUNMERE_SOURCE_DIR=${SOURCE_DIR} -DIMAGE=${image})
run("building" ${CMAKE_COMMAND} --build ${build})
run("the 8 MiB image" ${build}/embed_check ${image})

# Another last byte and one more: the same build folder must build it again.
file(WRITE ${image} "${body}0123456789abcdeYZ")
run("rebuilding" ${CMAKE_COMMAND} --build ${build})
run("the changed image" ${build}/embed_check ${image})
