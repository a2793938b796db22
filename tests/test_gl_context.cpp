#include <gtest/gtest.h>

#include "platform/gl.h"
#include "shell/shell.h"
#include "support/gl_context.h"

// The shared fixture itself: a real Mesa context with what the show needs from a driver.
TEST_F(GlTest, OffscreenContextOffersWhatTheShowNeeds) {
  GLint alphaBits = 0, depthBits = 0, units = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  EXPECT_EQ(alphaBits, 8);
  EXPECT_GE(depthBits, 16);
  EXPECT_GE(units, 4);
  EXPECT_TRUE(hasExtension("GL_ARB_multitexture"));
  EXPECT_TRUE(hasExtension("GL_ARB_texture_env_combine"));
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4];
  readPixel(3, 3, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);
}
