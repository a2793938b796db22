/*
 * Compresses a picture whose pixels come from a callback into a JPEG file, one scanline at a time
 * through a single row buffer.
 */
#include "support/jpeg_fixture.h"

#include <cstdio>
#include <vector>

#include <jpeglib.h>

std::string writeJpeg(const std::string& name, int width, int height, int components, const PixelFunction& pixel) {
  std::string path = "/tmp/brelloc_test_" + name + ".jpg";
  FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so it must be set first; they also reset the quality,
  // so that is set afterwards.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row((size_t)width * components);
  // jpeg_write_scanlines advances next_scanline, which serves as both row number and loop counter.
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; x++) pixel(x, info.next_scanline, &row[(size_t)x * components]);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
  return path;
}
