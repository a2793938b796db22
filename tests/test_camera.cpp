/*
 * Checks camera matrices, viewports, scene clearing, colour fills and fog by reading GL state and
 * pixels back from the 256 x 192 test window. The camera tests set up a view with applyCamera,
 * then use project to find where world points land in the window. The clear and fill tests paint a
 * known background first and probe single pixels inside and outside the affected area.
 * renderTarget is a global that outlives a test, so a test that points it at a local texture must
 * have it back at null before returning.
 */
#include <gtest/gtest.h>

#include "platform/gl.h"
#include "render/render.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

class CameraTest : public GlTest {};

// Window coordinates of a world point under the current matrices and viewport.
void project(double x, double y, double z, double* wx, double* wy) {
  GLdouble modelview[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLdouble wz;
  gluProject(x, y, z, modelview, projection, viewport, wx, wy, &wz);
}

// glClear ignores the viewport but obeys the scissor box, so the scissor test is turned off to
// paint the bars as well.
void paintWindow(float r, float g, float b, float a) {
  glDisable(GL_SCISSOR_TEST);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace

TEST_F(CameraTest, DefaultCameraLooksAtTheOriginFromMinusZWithA16By9Projection) {
  Camera camera = makeCamera(5);
  EXPECT_EQ(camera.eye[2], -5.0f);
  EXPECT_EQ(camera.up[1], 1.0f);
  EXPECT_FLOAT_EQ(camera.near, 0.1f);
  EXPECT_EQ(camera.far, 1000.0f);
  EXPECT_EQ(camera.fov, 90.0f);
  EXPECT_EQ(camera.roll + camera.shiftX + camera.shiftY + camera.centre[0] + camera.eye[0], 0.0f);

  renderTarget = nullptr;
  // Leaves the texture matrix scaled and selected, so that the checks below show applyCamera
  // resetting it and returning to the modelview mode.
  glMatrixMode(GL_TEXTURE);
  glScalef(3, 3, 3);
  applyCamera(&camera);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // The picture takes 0.75 of the 192 rows, which is 144, and the remaining 48 are split into bars
  // of 24 below and above.
  EXPECT_EQ(viewport[1], 24);
  EXPECT_EQ(viewport[3], 144);
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_NEAR(m[5], 1.0f, 1e-6);          // cot(45 degrees)
  EXPECT_NEAR(m[0], 9.0f / 16.0f, 1e-6);  // 16:9 aspect
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_NEAR(m[14], -5.0f, 1e-6);  // the origin lies 5 units in front of the eye
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_EQ(m[0], 1.0f);
  GLint mode;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);

  double x, y;
  project(0, 0, 0, &x, &y);
  EXPECT_NEAR(x, 128, 1e-3);
  EXPECT_NEAR(y, 96, 1e-3);
  // Looking along +z with y up, world +x shows on the left.
  project(1, 0, 0, &x, &y);
  EXPECT_LT(x, 128);
}

TEST_F(CameraTest, RollTurnsThePictureAndShiftMovesIt) {
  Camera camera = makeCamera(5);
  double x0, y0, x, y;
  applyCamera(&camera);
  project(0, 1, 0, &x0, &y0);
  EXPECT_NEAR(x0, 128, 1e-3);
  EXPECT_GT(y0, 96);

  camera.roll = 90;
  applyCamera(&camera);
  project(0, 1, 0, &x, &y);
  // A quarter turn counter-clockwise: up goes left; the distance scales by the aspect only.
  EXPECT_NEAR(y, 96, 1e-3);
  EXPECT_LT(x, 128);
  // At distance 5 with a 90 degree view, one unit is 0.2 of the half height: 0.2 x 72 = 14.4
  // pixels. Rolled, it is 0.2 x 9/16 = 0.1125 of the half width, and 0.1125 x 128 is again 14.4
  // pixels.
  EXPECT_NEAR((128 - x) / 128.0, (y0 - 96) / 72.0 * 9.0 / 16.0, 1e-4);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_NEAR(m[14], -5.0f, 1e-6);  // the eye is unmoved

  // A fresh camera drops the roll, so only the shift acts.
  camera = makeCamera(5);
  camera.shiftX = 0.5f;
  applyCamera(&camera);
  project(0, 0, 0, &x, &y);
  EXPECT_NEAR(x, 128 + 64, 1e-3);  // a quarter of the picture width
  EXPECT_NEAR(y, 96, 1e-3);
}

TEST_F(CameraTest, CameraWithARenderTargetDrawsIntoThePictureBlockOfTheTarget) {
  // No GL texture is created; the size and scales alone give the block, 128 x 0.5 = 64 pixels each
  // way.
  Texture target = {};
  target.width = 128;
  target.height = 128;
  target.sScale = 0.5f;
  target.tScale = 0.5f;
  renderTarget = &target;
  Camera camera = makeCamera(5);
  applyCamera(&camera);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], 64);
  EXPECT_EQ(viewport[3], 64);
  // The target is a local variable, so the global must not keep pointing at it after the test.
  renderTarget = nullptr;
}

TEST_F(CameraTest, BeginSceneClearsTheTargetCurrentAtTheCallThenSelectsTheScreen) {
  resetGlState(nullptr);
  // Red marks the whole window, so a pixel that is still red was not cleared.
  paintWindow(1, 0, 0, 1);
  beginScene(nullptr);
  EXPECT_EQ(renderTarget, nullptr);
  unsigned char pixel[4];
  readPixel(128, 96, pixel);
  EXPECT_EQ(pixel[0], 255);  // nothing cleared

  Texture target = {};
  target.width = 64;
  target.height = 64;
  target.sScale = 1.0f;
  target.tScale = 0.5f;
  renderTarget = &target;
  const float blue[4] = {0, 0, 1, 1};
  beginScene(blue);
  EXPECT_EQ(renderTarget, nullptr);
  readPixel(10, 10, pixel);  // inside the 64 x 32 block
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[2], 255);
  readPixel(10, 40, pixel);  // above it: untouched
  EXPECT_EQ(pixel[0], 255);
  // To the right of the block: the clear must be bounded in x as well as in y.
  readPixel(100, 10, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(CameraTest, FillColourBlendsByItsFlagsAndLeavesDepthAlone) {
  resetGlState(nullptr);
  paintWindow(0, 0, 1, 1);
  // Marks the depth buffer with 0.25, a value the fill can be checked against, then restores the
  // clear value 1.0 for later clears.
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  const float halfRed[4] = {1, 0, 0, 0.5f};
  // With this flag the fill mixes by its alpha: half of 255 red gives about 128, and half of the
  // blue beneath stays, about 127.
  fillColour(halfRed, 0x2000);
  unsigned char pixel[4];
  readPixel(128, 96, pixel);
  EXPECT_NEAR(pixel[0], 128, 1);
  EXPECT_NEAR(pixel[2], 127, 1);
  readPixel(128, 10, pixel);  // the bar is outside the target rectangle
  EXPECT_EQ(pixel[0], 0);

  // Without flags the colour replaces what was there, alpha included: 0.5 x 255 = 127.5, stored as
  // 128.
  fillColour(halfRed, 0);
  readPixel(128, 96, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[2], 0);
  EXPECT_EQ(pixel[3], 128);
  float depth = 0;
  glReadPixels(128, 96, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  // Still the marked depth, so neither fill wrote any; the tolerance covers the limited precision
  // of the depth buffer.
  EXPECT_NEAR(depth, 0.25f, 1e-3);
  // State is restored: depth test and culling on again.
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(CameraTest, LinearFogSetsModeRangeColourAndHint) {
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  setLinearFog(grey, 10, 50);
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  GLint value;
  glGetIntegerv(GL_FOG_MODE, &value);
  EXPECT_EQ(value, GL_LINEAR);
  glGetIntegerv(GL_FOG_HINT, &value);
  EXPECT_EQ(value, GL_DONT_CARE);
  GLfloat f[4];
  glGetFloatv(GL_FOG_START, f);
  EXPECT_EQ(f[0], 10.0f);
  glGetFloatv(GL_FOG_END, f);
  EXPECT_EQ(f[0], 50.0f);
  // Density has no effect in linear mode; it is checked only as part of the state the call sets.
  glGetFloatv(GL_FOG_DENSITY, f);
  EXPECT_EQ(f[0], 1.0f);
  glGetFloatv(GL_FOG_COLOR, f);
  EXPECT_EQ(f[1], 0.5f);
  // beginScene switches fog off, so a scene that wants fog has to call setLinearFog after it.
  beginScene(nullptr);
  EXPECT_FALSE(glIsEnabled(GL_FOG));
}
