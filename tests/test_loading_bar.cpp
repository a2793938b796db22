#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/gl.h"
#include "render/render.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

class LoadingBar : public GlTest {};

constexpr int barRow = 96;  // the picture's middle row in the test window

// White pixels along a row of the picture.
int whiteRun(int row) {
  int width, height;
  std::vector<unsigned char> pixels = readWindowPixels(&width, &height);
  int count = 0;
  for (int x = 0; x < width; x++) {
    if (pixels[((size_t)row * width + x) * 4] == 255) count++;
  }
  return count;
}

}  // namespace

// The step count lives for the process and starts at 0: this test needs a fresh one.
TEST_F(LoadingBar, CallKShowsKMinusOneTwentyEighthsOfTheWidthAndNothingOnceTheShowRuns) {
  showStarted = 0;
  renderTarget = nullptr;
  for (int call = 1; call <= 28; call++) {
    SCOPED_TRACE(call);
    progressStep();
    double expected = (call - 1) / 28.0 * 256.0;
    EXPECT_NEAR(whiteRun(barRow), expected, 1.0);
    // 0.1 of the picture's 144 rows: 7 rows, centred.
    if (call > 1) {
      EXPECT_EQ(whiteRun(barRow + 3), whiteRun(barRow));
      EXPECT_EQ(whiteRun(barRow + 5), 0);
      EXPECT_EQ(whiteRun(barRow - 5), 0);
    }
    if (call == 25) writeWindowPng("/tmp/brelloc_loading_bar.png");
    if (call == 10) {
      // Once the show runs the bar neither draws nor counts: the next call is still call 11.
      glDisable(GL_SCISSOR_TEST);
      glClearColor(1, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      showStarted = 1;
      progressStep();
      unsigned char pixel[4];
      readPixel(5, barRow, pixel);
      EXPECT_EQ(pixel[0], 255);
      EXPECT_EQ(pixel[1], 0);
      showStarted = 0;
    }
  }
}
