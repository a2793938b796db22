// Fuzz target: the JPEG loader on any bytes, with the desktop's decoder (libjpeg) and the web
// build's (stb_image). A bad file must end in a reported message (fatal errors return here, as
// with the developer variable), never in a crash, leak or hang.
#include <cstdio>
#include <cstdlib>

#include "shell/shell.h"
#include "texture/texture.h"
#include "texture/texture_internal.h"

namespace {
void swallowMessage(const char*, int) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("FUCK_NOLT", "1", 1);
  setMessageSink(swallowMessage);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  for (JpegDecoder decoder : {decodeJpegLibjpeg, decodeJpegStb}) {
    FILE* file = fmemopen(const_cast<unsigned char*>(data), size, "rb");
    if (!file) return 0;
    setJpegDecoder(decoder);
    int width = 0, height = 0;
    unsigned char* image = loadJpegFromStream(file, "fuzz.jpg", &width, &height);
    if (image) {
      // Touch the whole picture: its size must be what was reported.
      volatile unsigned sum = 0;
      for (size_t i = 0; i < (size_t)width * height * 3; i += 997) sum += image[i];
      std::free(image);
    }
    std::fclose(file);
  }
  return 0;
}
