# Turns a file into a C++ source holding its bytes:
#   cmake -DIN=<file> -DOUT=<source.cpp> -DNAME=<symbol> -P embed.cmake
# A byte array rather than a string literal: no length limit on any
# compiler, and the UTF-8 of the pages passes through untouched.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" body "${body}")
get_filename_component(from "${IN}" NAME)
file(WRITE "${OUT}.tmp"
"// Generated from ${from} by embed.cmake; edit the source file instead.
#include \"cmd/admin/pages_text.h\"

namespace pagetext {

extern const unsigned char ${NAME}[] = {
${body}0x00};
extern const std::size_t ${NAME}Size = ${size};

}  // namespace pagetext
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
