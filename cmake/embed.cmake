# Turns a binary file into a C++ source holding its bytes: embedBanner / embedBannerSize.
file(READ ${IN} content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUT} "// Generated from resources/banner.bmp at build time.\n"
  "extern const unsigned char embedBanner[] = {${bytes}};\n"
  "extern const unsigned embedBannerSize = ${size};\n")
