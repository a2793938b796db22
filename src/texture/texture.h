// Textures and images: file loading (more sections follow: texture records, binding, JPEG).
#pragma once

#include <cstdio>

// ---- Files ---------------------------------------------------------------------------------

// The whole file in a new heap buffer (free with std::free); fatal "error opening file: %s" when
// it cannot be opened or read. The size comes from fileSize.
void* readWholeFile(const char* path);
// The file opened for binary reading; fatal when it cannot be opened.
FILE* openFileChecked(const char* path);
// The file's size in bytes; fatal when it cannot be opened.
int fileSize(const char* path);
