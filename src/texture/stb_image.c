// Debian's stb_image, compiled here once for the web build's JPEG decoder: JPEG only, from memory.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>
