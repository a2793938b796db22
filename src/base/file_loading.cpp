#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/base.h"

namespace {

constexpr const char* openErrorFormat = "error opening file: %s";

// Opens a regular file for reading. A FIFO or device in a file's place would block the show or
// never end, and a directory cannot be read: all of them are refused like a missing file. The
// open itself must not wait for a FIFO's writer, hence O_NONBLOCK until the type is known.
FILE* openRegularFile(const char* path, long long* size) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    close(fd);
    return nullptr;
  }
  if (size) *size = (long long)info.st_size;
  return file;
}

}  // namespace

FILE* openFileChecked(const char* path) {
  FILE* file = openRegularFile(path, nullptr);
  if (!file) fatalErrorf(openErrorFormat, path);
  return file;
}

int fileSize(const char* path) {
  long long size = 0;
  FILE* file = openRegularFile(path, &size);
  if (!file) {
    fatalErrorf(openErrorFormat, path);
    return 0;
  }
  std::fclose(file);
  return size > INT_MAX ? INT_MAX : (int)size;
}

namespace {

// Why a whole file could not be read.
enum class ReadFailure { none, open, tooLarge };

void* readRegularFile(const char* path, long long maxBytes, long long* size, ReadFailure* failure) {
  *size = 0;
  long long bytes = 0;
  FILE* file = openRegularFile(path, &bytes);
  *failure = ReadFailure::open;
  if (!file) return nullptr;
  if (bytes > maxBytes) {
    std::fclose(file);
    *size = bytes;  // the caller's message names it
    *failure = ReadFailure::tooLarge;
    return nullptr;
  }
  void* buffer = std::malloc(bytes > 0 ? (size_t)bytes : 1);
  if (!buffer || (bytes > 0 && std::fread(buffer, 1, (size_t)bytes, file) != (size_t)bytes)) {
    std::free(buffer);
    std::fclose(file);
    return nullptr;
  }
  std::fclose(file);
  *size = bytes;
  *failure = ReadFailure::none;
  return buffer;
}

}  // namespace

void* readWholeFileUpTo(const char* path, long long maxBytes, long long* size) {
  ReadFailure failure;
  void* buffer = readRegularFile(path, maxBytes, size, &failure);
  if (failure == ReadFailure::tooLarge) {
    fatalErrorf("file too large: %s is %lld bytes, at most %lld bytes are read", path, *size, maxBytes);
    *size = 0;
  } else if (failure == ReadFailure::open) {
    fatalErrorf(openErrorFormat, path);
  }
  return buffer;
}

void* readWholeFileQuietly(const char* path, long long maxBytes, long long* size) {
  ReadFailure failure;
  void* buffer = readRegularFile(path, maxBytes, size, &failure);
  if (!buffer) *size = 0;
  return buffer;
}

void* readWholeFile(const char* path) {
  long long size = 0;
  return readWholeFileUpTo(path, LLONG_MAX, &size);
}
