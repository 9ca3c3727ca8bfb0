# Writes a C++ source that holds the firmware image file IN as constant data
# (the Firmware object of firmware.h) into OUT. Run with cmake -P.
if(NOT DEFINED IN OR NOT DEFINED OUT)
  message(FATAL_ERROR "embed_firmware.cmake needs -DIN=<image> -DOUT=<source>")
endif()
if(NOT EXISTS "${IN}")
  message(FATAL_ERROR "Firmware image not found: ${IN}")
endif()

file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")

# Sixteen bytes per line.
string(REPEAT "[0-9a-f]" 32 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
if(size EQUAL 0)
  set(body "0x00,")
endif()

file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.
#include \"firmware.h\"

namespace {
constexpr unsigned char kImageBytes[] = {
${body}
};
}  // namespace

const FirmwareImage Firmware{kImageBytes, ${size}};
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
