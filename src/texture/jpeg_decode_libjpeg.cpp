// The desktop's JPEG decoder: libjpeg (the 6b interface of libjpeg-turbo), with its failures and
// warnings turned into the show's reports.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "base/base.h"
#include "texture/texture_internal.h"

namespace {

constexpr unsigned char opaqueWhite = 255;
constexpr int rowsPerRead = 16;  // scanlines asked of libjpeg at once (it may give fewer)

// libjpeg's default error exit ends the process after a console message nobody sees; this one
// jumps back so the failure is reported through the message box with the file named.
struct JpegErrorManager {
  jpeg_error_mgr base;
  jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
  char firstWarning[JMSG_LENGTH_MAX];  // a damaged scan is only a warning to libjpeg
};

void jpegErrorExit(j_common_ptr info) {
  JpegErrorManager* manager = (JpegErrorManager*)info->err;
  manager->base.format_message(info, manager->message);
  longjmp(manager->escape, 1);
}

// libjpeg fills a cut or corrupt scan with grey and only prints a warning on the console; the
// first warning is kept so that the viewer can be told which picture is damaged.
void jpegEmitMessage(j_common_ptr info, int level) {
  JpegErrorManager* manager = (JpegErrorManager*)info->err;
  if (level >= 0) return;  // trace messages
  if (manager->base.num_warnings == 0) manager->base.format_message(info, manager->firstWarning);
  manager->base.num_warnings++;
}

}  // namespace

bool decodeJpegLibjpeg(FILE* file, const char* path, int pixelBytes, const PlaceJpegRows& place) {
  jpeg_decompress_struct info;
  JpegErrorManager manager;
  info.err = jpeg_std_error(&manager.base);
  manager.base.error_exit = jpegErrorExit;
  manager.base.emit_message = jpegEmitMessage;
  manager.message[0] = '\0';
  manager.firstWarning[0] = '\0';

  if (setjmp(manager.escape)) {
    jpeg_destroy_decompress(&info);
    fatalErrorf("error decoding JPEG file: %s (%s)", path, manager.message);
    return false;
  }

  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (!acceptJpegSize(path, info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Greyscale files are expanded by the library, so every image arrives in colour.
  info.out_color_space = pixelBytes == 4 ? JCS_EXT_RGBA : JCS_RGB;
  jpeg_start_decompress(&info);
  JpegRows memory = place((int)info.output_width, (int)info.output_height);
  if (!memory.rows) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  JSAMPROW rows[rowsPerRead];
  while (info.output_scanline < info.output_height) {
    unsigned first = info.output_scanline;
    unsigned count = std::min<unsigned>(rowsPerRead, info.output_height - first);
    for (unsigned i = 0; i < count; i++) rows[i] = memory.rows + memory.rowBytes * (first + i);
    if (jpeg_read_scanlines(&info, rows, count) == 0) break;
  }
  // A data source that stops early leaves its rows black.
  for (unsigned y = info.output_scanline; y < info.output_height; y++) {
    unsigned char* row = memory.rows + memory.rowBytes * y;
    std::memset(row, 0, info.output_width * (size_t)pixelBytes);
    if (pixelBytes == 4)
      for (unsigned x = 0; x < info.output_width; x++) row[x * 4 + 3] = opaqueWhite;
  }

  jpeg_finish_decompress(&info);
  bool damaged = manager.base.num_warnings > 0;
  jpeg_destroy_decompress(&info);
  // The picture is still usable (libjpeg fills what is missing), so the show goes on.
  if (damaged) warningf("damaged JPEG file: %s (%s)", path, manager.firstWarning);
  return true;
}
