// Shared test fixture: a real Mesa GL context on SDL's offscreen driver (no X server needed),
// with the extension entry points resolved and the program's screen settings filled in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gl.h"

struct PlatformWindow;

// Opens (once per test program) an offscreen window of width x height pixels with alpha 8,
// depth 16, no stencil, and makes its context current. Sets screenWidth/Height,
// pictureFraction 0.75, monitorAspect 4/3 and the render-target size. Returns the window.
PlatformWindow* openTestContext(int width = 256, int height = 192);

// A plain 3-D view over the whole test window: perspective of `fovY` degrees between
// `nearZ` and `farZ`, looking from (eyeX, eyeY, eyeZ) at the origin with y up.
void setTestView(double fovY, double nearZ, double farZ, double eyeX, double eyeY, double eyeZ);

// Reads the whole window back as RGBA rows, bottom row first (GL order).
std::vector<unsigned char> readWindowPixels(int* width, int* height);
// One pixel of the current framebuffer, window coordinates (0, 0 = lower left).
void readPixel(int x, int y, unsigned char rgba[4]);
// Writes what the GL context shows to a PNG (top row first) for a person to look at.
bool writeWindowPng(const std::string& path);
// Writes RGBA rows (bottom row first when bottomUp) to a PNG.
bool writeRgbaPng(const std::string& path, const unsigned char* rgba, int width, int height, bool bottomUp);

// Fixture for GL tests: the context is open and current for every test.
class GlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { openTestContext(); }
};

// Records every message box instead of showing it, and makes fatal errors return (the
// developer variable), for the life of the object.
class CapturedMessages {
 public:
  CapturedMessages();
  ~CapturedMessages();
  const std::vector<std::string>& texts() const;
  const std::vector<int>& icons() const;
  void clear();
};
