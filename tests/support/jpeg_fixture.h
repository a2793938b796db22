// JPEG fixtures written with libjpeg for the image-loading tests.
#pragma once

#include <functional>
#include <string>

// Fills one pixel: 1 or 3 bytes at `out` for column x, row y (row 0 at the top).
using PixelFunction = std::function<void(int x, int y, unsigned char* out)>;

// Writes /tmp/brelloc_test_<name>.jpg at quality 100 with 1 or 3 components; returns its path.
std::string writeJpeg(const std::string& name, int width, int height, int components, const PixelFunction& pixel);
