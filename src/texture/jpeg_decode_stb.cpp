// The web build's JPEG decoder: stb_image (Debian's libstb-dev), with the desktop's reports. The
// desktop's libjpeg is not built for WebAssembly here; stb_image is compiled with the program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// What the decoder checks in a file's markers before stb_image decodes it.
struct JpegMarkers {
  bool endOfImage;    // the end-of-image marker is there: the scan was not cut short
  std::string fault;  // the first fault found that stb_image 2.27 does not catch itself, in
                      // libjpeg's words; empty when there is none
};

// The Huffman tables of a file as its markers define them, and the faults stb_image 2.27 would
// run into with them: it writes a table's code lengths into 257 places without counting them
// first, and decodes a scan with tables that were never defined.
struct HuffmanTables {
  bool defined[2][4];  // DC and AC tables by number

  // A table segment bytes[first .. end), read as stb_image reads it (a table's header may run
  // past the segment's end). False with the fault named when a table defines more than 256 codes.
  bool define(const std::vector<unsigned char>& bytes, size_t first, size_t end, std::string* fault) {
    constexpr int lengths = 16, maxCodes = 256;
    auto byteAt = [&](size_t i) { return i < bytes.size() ? bytes[i] : 0; };
    for (size_t at = first; at < end;) {
      int codes = 0;
      for (int i = 0; i < lengths; i++) codes += byteAt(at + 1 + i);
      if (codes > maxCodes) {
        *fault = "Bogus Huffman table definition";
        return false;
      }
      int tableClass = byteAt(at) >> 4, number = byteAt(at) & 15;
      if (tableClass <= 1 && number <= 3) defined[tableClass][number] = true;
      at += 1 + lengths + codes;
    }
    return true;
  }

  // A scan header at bytes[first .. end): false with the fault named when it decodes with a
  // table not yet defined. A progressive scan needs the DC tables only for the first pass over
  // the DC coefficients, and the AC tables only for AC coefficients.
  bool scan(const std::vector<unsigned char>& bytes, size_t first, size_t end, bool progressive,
            std::string* fault) const {
    int count = first < end ? bytes[first] : 0;
    size_t bands = first + 1 + 2 * (size_t)count;
    if (bands + 2 >= end) return true;  // too short: stb_image refuses it itself
    int spectralStart = bytes[bands], spectralEnd = bytes[bands + 1], approximationHigh = bytes[bands + 2] >> 4;
    bool needDc = !progressive || (spectralStart == 0 && approximationHigh == 0);
    bool needAc = !progressive || spectralEnd > 0;
    for (int k = 0; k < count; k++) {
      int dc = bytes[first + 2 + 2 * k] >> 4, ac = bytes[first + 2 + 2 * k] & 15;
      int missing = needDc && dc <= 3 && !defined[0][dc] ? dc : needAc && ac <= 3 && !defined[1][ac] ? ac : -1;
      if (missing >= 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Huffman table 0x%02x was not defined", missing);
        *fault = text;
        return false;
      }
    }
    return true;
  }
};

// Walks the file's markers. Entropy-coded data holds 0xFF only before a zero or a restart
// number, so every other 0xFF starts a marker, and every marker but a few stand-alone ones gives
// its segment's length.
JpegMarkers readMarkers(const std::vector<unsigned char>& bytes) {
  JpegMarkers found = {false, ""};
  HuffmanTables tables = {};
  bool progressive = false;
  size_t at = 2;  // after the start-of-image marker
  while (at + 1 < bytes.size()) {
    unsigned char marker = bytes[at + 1];
    if (bytes[at] != 0xFF || marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7) ||
        marker == 0x01 || marker == 0xD8) {
      at++;
      continue;
    }
    if (marker == 0xD9) {
      found.endOfImage = true;
      break;
    }
    if (at + 3 >= bytes.size()) break;
    size_t end = std::min(bytes.size(), at + 2 + ((size_t)bytes[at + 2] << 8 | bytes[at + 3]));
    if (marker == 0xC2) progressive = true;
    bool fine = marker == 0xC4   ? tables.define(bytes, at + 4, end, &found.fault)
                : marker == 0xDA ? tables.scan(bytes, at + 4, end, progressive, &found.fault)
                                 : true;
    if (!fine) break;
    at = end;
  }
  return found;
}

}  // namespace

bool decodeJpegStb(FILE* file, const char* path, int pixelBytes, const PlaceJpegRows& place) {
  std::vector<unsigned char> bytes;
  if (!readAll(file, &bytes)) {
    fatalErrorf("error decoding JPEG file: %s (%s)", path,
                std::ferror(file) ? "the file cannot be read" : "the file is larger than 128 MiB");
    return false;
  }
  if (bytes.empty()) {
    fatalErrorf("error decoding JPEG file: %s (%s)", path, "Empty input file");  // libjpeg's words
    return false;
  }
  // A scan cut short ends where the data ends, as libjpeg ends it: the decoder then fills the
  // rest of the picture from zeros.
  bool cut = !readMarkers(bytes).endOfImage;
  if (cut) bytes.insert(bytes.end(), {0xFF, 0xD9});
  std::string fault = readMarkers(bytes).fault;  // in the bytes as stb_image will read them
  if (!fault.empty()) {
    fatalErrorf("error decoding JPEG file: %s (%s)", path, fault.c_str());
    return false;
  }
  int width = 0, height = 0, components = 0;
  if (!stbi_info_from_memory(bytes.data(), (int)bytes.size(), &width, &height, &components)) {
    fatalErrorf("error decoding JPEG file: %s (%s)", path, stbi_failure_reason());
    return false;
  }
  if (!acceptJpegSize(path, (unsigned)width, (unsigned)height)) return false;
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
