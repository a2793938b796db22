// The web build's JPEG decoder: stb_image (Debian's libstb-dev), with the desktop's reports. The
// desktop's libjpeg is not built for WebAssembly here; stb_image is compiled with the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb_image.h>

#include "base/base.h"
#include "texture/texture_internal.h"

namespace {

// Larger files are refused before they are read: no picture the show takes comes near it.
constexpr long maxJpegFileBytes = 128l << 20;  // bytes
// libjpeg's own words for a scan cut short, which it then fills with grey, as this decoder does.
constexpr const char* cutScanWarning = "Premature end of JPEG file";

bool readAll(FILE* file, std::vector<unsigned char>* bytes) {
  unsigned char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    if ((long)(bytes->size() + got) > maxJpegFileBytes) return false;
    bytes->insert(bytes->end(), block, block + got);
  }
  return !std::ferror(file);
}

// True when the file's markers reach the end-of-image marker. Entropy-coded data holds 0xFF only
// before a zero or a restart number, so every other 0xFF starts a marker, and every marker but a
// few stand-alone ones gives its segment's length.
bool reachesEndOfImage(const std::vector<unsigned char>& bytes) {
  size_t at = 2;  // after the start-of-image marker
  while (at + 1 < bytes.size()) {
    unsigned char marker = bytes[at + 1];
    if (bytes[at] != 0xFF || marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7) ||
        marker == 0x01 || marker == 0xD8) {
      at++;
      continue;
    }
    if (marker == 0xD9) return true;
    if (at + 3 >= bytes.size()) return false;
    at += 2 + ((size_t)bytes[at + 2] << 8 | bytes[at + 3]);
  }
  return false;
}

}  // namespace

bool decodeJpegStb(FILE* file, const char* path, int pixelBytes, const PlaceJpegRows& place) {
  std::vector<unsigned char> bytes;
  if (!readAll(file, &bytes)) {
    fatalErrorf("error decoding JPEG file: %s (%s)", path,
                std::ferror(file) ? "the file cannot be read" : "the file is larger than 128 MiB");
    return false;
  }
  int width = 0, height = 0, components = 0;
  if (!stbi_info_from_memory(bytes.data(), (int)bytes.size(), &width, &height, &components)) {
    fatalErrorf("error decoding JPEG file: %s (%s)", path, stbi_failure_reason());
    return false;
  }
  if (!acceptJpegSize(path, (unsigned)width, (unsigned)height)) return false;
  // A scan cut short ends where the data ends, as libjpeg ends it: the decoder then fills the
  // rest of the picture from zeros.
  bool cut = !reachesEndOfImage(bytes);
  if (cut) bytes.insert(bytes.end(), {0xFF, 0xD9});
  unsigned char* pixels = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &width, &height, &components,
                                                pixelBytes);
  if (!pixels) {
    fatalErrorf("error decoding JPEG file: %s (%s)", path, stbi_failure_reason());
    return false;
  }
  JpegRows memory = place(width, height);
  if (memory.rows) {
    size_t rowBytes = (size_t)width * pixelBytes;
    for (int y = 0; y < height; y++) std::memcpy(memory.rows + memory.rowBytes * y, pixels + rowBytes * y, rowBytes);
  }
  stbi_image_free(pixels);
  if (!memory.rows) return false;
  if (cut) warningf("damaged JPEG file: %s (%s)", path, cutScanWarning);
  return true;
}
