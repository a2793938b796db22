// Compares pictures of the same frames from two renderers: for each pair of PNG files (two files,
// or the files of the same name in two directories) the PSNR over red, green and blue, the mean
// absolute difference of each of those channels (of 255) and the largest difference.
//
//   compare_frames A B [--min-psnr DB] [--max-mad M] [--list NAMES]
//
// With the limits, the exit code is 1 when any pair falls outside them (2 on bad input).
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

bool readPng(const std::string& path, Picture* picture) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  picture->width = (int)image.width;
  picture->height = (int)image.height;
  picture->rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture->rgba.data(), 0, nullptr) != 0;
}

struct Difference {
  double psnr;    // dB over red, green and blue; 99 for identical pictures
  double mad[3];  // mean absolute difference of red, green, blue, of 255
  int largest;    // largest difference of a channel
};

Difference compare(const Picture& a, const Picture& b) {
  double squares = 0, sums[3] = {0, 0, 0};
  int largest = 0;
  size_t pixels = (size_t)a.width * a.height;
  for (size_t i = 0; i < pixels; i++)
    for (int c = 0; c < 3; c++) {
      int d = std::abs((int)a.rgba[i * 4 + c] - (int)b.rgba[i * 4 + c]);
      squares += (double)d * d;
      sums[c] += d;
      largest = std::max(largest, d);
    }
  Difference r;
  double mse = squares / (pixels * 3.0);
  r.psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
  for (int c = 0; c < 3; c++) r.mad[c] = sums[c] / pixels;
  r.largest = largest;
  return r;
}

bool isDirectory(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

std::vector<std::string> pngsIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  double minPsnr = -1, maxMad = -1;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--min-psnr") && i + 1 < argc)
      minPsnr = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--max-mad") && i + 1 < argc)
      maxMad = std::atof(argv[++i]);
    else
      paths.push_back(argv[i]);
  }
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: compare_frames A B [--min-psnr DB] [--max-mad M]\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  if (isDirectory(paths[0])) {
    for (const std::string& name : pngsIn(paths[0])) pairs.push_back({paths[0] + "/" + name, paths[1] + "/" + name});
  } else {
    pairs.push_back({paths[0], paths[1]});
  }
  if (pairs.empty()) {
    std::fprintf(stderr, "compare_frames: no PNG files in %s\n", paths[0].c_str());
    return 2;
  }
  int failures = 0;
  double worstPsnr = 99, worstMad = 0;
  std::printf("%-28s %7s %6s %6s %6s %4s\n", "frame", "PSNR", "MAD r", "MAD g", "MAD b", "max");
  for (const auto& [first, second] : pairs) {
    Picture a, b;
    if (!readPng(first, &a) || !readPng(second, &b)) {
      std::fprintf(stderr, "compare_frames: cannot read %s or %s\n", first.c_str(), second.c_str());
      return 2;
    }
    if (a.width != b.width || a.height != b.height) {
      std::fprintf(stderr, "compare_frames: %s is %dx%d, %s is %dx%d\n", first.c_str(), a.width, a.height,
                   second.c_str(), b.width, b.height);
      return 2;
    }
    Difference d = compare(a, b);
    double mad = std::max(d.mad[0], std::max(d.mad[1], d.mad[2]));
    bool bad = (minPsnr >= 0 && d.psnr < minPsnr) || (maxMad >= 0 && mad > maxMad);
    failures += bad;
    worstPsnr = std::min(worstPsnr, d.psnr);
    worstMad = std::max(worstMad, mad);
    std::string name = first.substr(first.find_last_of('/') + 1);
    std::printf("%-28s %7.2f %6.3f %6.3f %6.3f %4d%s\n", name.c_str(), d.psnr, d.mad[0], d.mad[1], d.mad[2],
                d.largest, bad ? "  outside the limits" : "");
  }
  std::printf("%zu pairs, lowest PSNR %.2f dB, highest MAD %.3f, %d outside the limits\n", pairs.size(), worstPsnr,
              worstMad, failures);
  return failures ? 1 : 0;
}
