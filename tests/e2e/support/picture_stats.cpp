// Facts about a screenshot for the end-to-end tests, one a line:
//   size W H
//   content X0 Y0 X1 Y1   bounding box (inclusive, from the top-left) of pixels brighter than
//                         near-black, or "content none"
//   colour F              share of pixels of exactly the colour given with --colour R,G,B
#include <png.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int nearBlack = 24;  // brightest channel at or below this counts as black

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top
};

bool readPng(const char* path, Picture* picture) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  picture->width = (int)image.width;
  picture->height = (int)image.height;
  picture->rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: picture_stats FILE.png [--colour R,G,B]\n");
    return 2;
  }
  int colour[3] = {-1, -1, -1};
  if (argc == 4) std::sscanf(argv[3], "%d,%d,%d", &colour[0], &colour[1], &colour[2]);
  Picture picture;
  if (!readPng(argv[1], &picture)) {
    std::fprintf(stderr, "picture_stats: cannot read %s\n", argv[1]);
    return 1;
  }
  int w = picture.width, h = picture.height;
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  long coloured = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const unsigned char* p = &picture.rgb[((size_t)y * w + x) * 3];
      int brightest = p[0] > p[1] ? (p[0] > p[2] ? p[0] : p[2]) : (p[1] > p[2] ? p[1] : p[2]);
      if (brightest > nearBlack) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
      if (p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2]) coloured++;

    }
  }
  std::printf("size %d %d\n", w, h);
  if (x1 < 0)
    std::printf("content none\n");
  else
    std::printf("content %d %d %d %d\n", x0, y0, x1, y1);
  std::printf("colour %.6f\n", (double)coloured / ((double)w * h));

  return 0;
}
