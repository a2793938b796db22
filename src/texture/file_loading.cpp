/*
 * Opens files in binary mode, and measures or reads them whole. Both path-based readers open
 * through one checked helper, which reports a failure and returns null, then size the stream by
 * seeking to its end and back. They close the file on each path out.
 */
#include <cstdlib>

#include "base/base.h"
#include "texture/texture.h"

namespace {

constexpr const char* openErrorFormat = "error opening file: %s";

long seekSize(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  return size;
}

}  // namespace

FILE* openFileChecked(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (!file) fatalErrorf(openErrorFormat, path);
  return file;
}

// An empty file and a failure both give 0.
int fileSize(const char* path) {
  FILE* file = openFileChecked(path);
  if (!file) return 0;
  long size = seekSize(file);
  std::fclose(file);
  return size < 0 ? 0 : (int)size;
}

void* readWholeFile(const char* path) {
  FILE* file = openFileChecked(path);
  if (!file) return nullptr;
  long size = seekSize(file);
  // A directory or unreadable file cannot be sized or read: same report as a missing one.
  void* buffer = size >= 0 ? std::malloc(size > 0 ? (size_t)size : 1) : nullptr;
  // An empty file succeeds with a one-byte buffer, so null means failure; the caller frees the
  // result.
  if (!buffer || (size > 0 && std::fread(buffer, 1, (size_t)size, file) != (size_t)size)) {
    std::free(buffer);
    std::fclose(file);
    fatalErrorf(openErrorFormat, path);
    return nullptr;
  }
  std::fclose(file);
  return buffer;
}
