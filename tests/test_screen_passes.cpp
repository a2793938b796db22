/*
 * Drives the full-window drawing passes with known pictures and checks the pixels they leave. A
 * test typically puts a picture at the window's lower left corner, lets a pass capture or blur it,
 * then draws the result and reads it back. The global renderTarget steers the placement: while it
 * is null the picture lands above a bar of barHeight rows, and while it is set the picture starts
 * at row 0. The tests therefore set it around a capture and null it before they look at the
 * window.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>


#include "platform/gl.h"
#include "render/render.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "support/jpeg_fixture.h"
#include "texture/texture.h"

namespace {

class ScreenPasses : public GlTest {};

constexpr int pictureWidth = 256;   // the test window's picture area, pixels
constexpr int pictureHeight = 144;  // pixels
constexpr int barHeight = 24;       // pixels below the picture area

// A fixed pseudo-random picture: any shift or blur of it shows.
std::vector<unsigned char> noisePicture(int width, int height) {
  std::vector<unsigned char> pixels((size_t)width * height * 4);
  unsigned state = 12345;
  for (size_t i = 0; i < pixels.size(); i++) {
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after a few steps.
    // The unsigned arithmetic wraps, so the fixed seed gives the same picture on each run.
    pixels[i] = (unsigned char)(state >> 16);
  }
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return pixels;
}

// Puts RGBA rows (bottom row first) at window position (x, y) without any fragment processing.
void putPixels(int x, int y, int width, int height, const unsigned char* rgba) {
  // Pixels from glDrawPixels still pass through texturing, the alpha test and the depth test, so
  // these are switched off before the bytes go out.
  resetGlState(nullptr);
  disableTextureUnits();
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_DEPTH_TEST);
  glViewport(x, y, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // With both matrices at identity, (-1, -1) is the lower left corner of the viewport, which puts
  // the first pixel at (x, y). The raster position is transformed at this call, so the viewport
  // and matrices have to be set before it.
  glRasterPos2f(-1, -1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// Rows come back bottom first, the same order putPixels takes, so a block can be compared with its
// source picture byte for byte.
std::vector<unsigned char> readBlock(int x, int y, int width, int height) {
  std::vector<unsigned char> pixels((size_t)width * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// The largest difference of one colour byte; alpha, at index 3 of a pixel, is left out. The size
// of a bounds the loop, so b must be at least as long.
int maxRgbDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); i++) {
    if (i % 4 == 3) continue;
    worst = std::max(worst, std::abs((int)a[i] - (int)b[i]));
  }
  return worst;
}

void clearWindow() {
  // glClear respects the scissor box, so a box left on by an earlier pass would keep part of the
  // old picture.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A JPEG whose top half is red and bottom half blue.
std::string writeUprightJpeg() {
  // Row 0 is the top of a JPEG, so y < 16 is the upper half of the 32 rows. The compression is
  // lossy, which is why the colours are later checked against limits and not for equality.
  return writeJpeg("upright", 64, 32, 3, [](int, int y, unsigned char* out) {
    bool top = y < 16;
    out[0] = top ? 255 : 0;
    out[1] = 0;
    out[2] = top ? 0 : 255;
  });
}

// Fills every level of the chain with one grey value per level.
void fillChain(TargetChain* chain, const int* values) {
  // values needs at least chain->count entries. The last level stays bound afterwards.
  for (int i = 0; i < chain->count; i++) {
    Texture& level = chain->levels[i];
    std::vector<unsigned char> texels((size_t)level.width * level.height * 4, (unsigned char)values[i]);
    glBindTexture(GL_TEXTURE_2D, level.name);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, level.width, level.height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
}

}  // namespace

TEST_F(ScreenPasses, CaptureThenTargetQuadReproducesThePicturePixelForPixel) {
  Texture* target = createScreenTexture();
  std::vector<unsigned char> noise = noisePicture(pictureWidth, pictureHeight);
  clearWindow();
  putPixels(0, 0, pictureWidth, pictureHeight, noise.data());
  renderTarget = target;
  copyToTexture(target);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ((unsigned)bound, target->name);

  // Exactly the picture-sized block was copied: the rows above it are still zero.
  std::vector<unsigned char> texels((size_t)target->width * target->height * 4);
  // Reads whichever texture is bound, which the check above has just shown to be the target. Index
  // 143 * 256 + 255 is the last texel of the top picture row, and 144 * 256 is the first one above
  // the picture.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(texels[((size_t)143 * 256 + 255) * 4], noise[((size_t)143 * 256 + 255) * 4]);
  EXPECT_EQ(texels[(size_t)144 * 256 * 4], 0);

  renderTarget = nullptr;
  // The noise still stands in rows 0 to 143, which overlap the rows read below, so it has to go
  // before the quad is drawn.
  clearWindow();
  drawTargetQuad(target, 1.0f, 1, 1, 1, 0);
  std::vector<unsigned char> shown = readBlock(0, barHeight, pictureWidth, pictureHeight);
  EXPECT_EQ(maxRgbDifference(shown, noise), 0);
  writeWindowPng("/tmp/brelloc_target_quad.png");
}

TEST_F(ScreenPasses, ImageQuadShowsAJpegUprightAndTargetQuadTurnsItOver) {
  Texture* image = createTextureFromJpeg(writeUprightJpeg().c_str(), nullptr, 0);
  ASSERT_NE(image, nullptr);
  unsigned char top[4], bottom[4];
  renderTarget = nullptr;
  clearWindow();
  drawImageQuad(image, 1.0f, 0);
  // Rows 130 and 14 of the 144 picture rows lie equally far from the middle, one in each half of
  // the image.
  readPixel(128, barHeight + 130, top);
  readPixel(128, barHeight + 14, bottom);
  writeWindowPng("/tmp/brelloc_image_quad.png");
  EXPECT_GT(top[0], 240);
  EXPECT_LT(top[2], 15);
  EXPECT_GT(bottom[2], 240);
  EXPECT_LT(bottom[0], 15);

  clearWindow();
  // The same texture now has to appear with blue on top: this quad takes the first stored row as
  // the bottom one, as captured pictures have it, while a JPEG has its top row first.
  drawTargetQuad(image, 1.0f, 1, 1, 1, 0);
  readPixel(128, barHeight + 130, top);
  readPixel(128, barHeight + 14, bottom);
  EXPECT_GT(top[2], 240);
  EXPECT_GT(bottom[0], 240);

  // Half intensity scales the picture.
  clearWindow();
  drawImageQuad(image, 0.5f, 0);
  readPixel(128, barHeight + 130, top);
  EXPECT_NEAR(top[0], 128, 2);
}

TEST_F(ScreenPasses, ColourQuadAlphaFillAndTextureQuad) {
  renderTarget = nullptr;
  clearWindow();
  drawColourQuad(0, 1, 0, 1, 0x40);
  unsigned char pixel[4];
  readPixel(10, barHeight, pixel);
  EXPECT_EQ(pixel[1], 255);
  // One row below the picture is the bar, which the quad must leave black.
  readPixel(10, barHeight - 1, pixel);
  EXPECT_EQ(pixel[1], 0);

  fillAlpha(0.5f, 0);
  readPixel(10, barHeight, pixel);
  EXPECT_EQ(pixel[1], 255);  // colour untouched
  EXPECT_NEAR(pixel[3], 128, 1);
  // A colour mask left at alpha only would make later passes draw no colour, so all four channels
  // must be writable again.
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);

  Texture* white = createSolidTexture(4, 4, 255, 255, 255, 255, 0x20);
  clearWindow();
  // The quad sets no colour of its own: the white texture is multiplied by this red, which is what
  // the check of the upper right quarter relies on.
  glColor4f(1, 0, 0, 1);
  drawTextureQuad(white, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0, 0x40);
  readPixel(200, barHeight + 110, pixel);  // upper right quarter
  EXPECT_EQ(pixel[0], 255);
  readPixel(60, barHeight + 30, pixel);
  EXPECT_EQ(pixel[0], 0);
}

TEST_F(ScreenPasses, SingleQuadsRestoreTheCallersStateAndMatrices) {
  Texture* picture = createScreenTexture();
  const std::function<void()> quads[] = {
      [] { drawColourQuad(0, 1, 0, 1, 0x400); },
      [picture] { drawImageQuad(picture, 1.0f, 0x400); },
      [picture] { drawTargetQuad(picture, 1.0f, 2, 2, 1, 0x400); },
      [picture] { drawTextureQuad(picture, 0.5f, 0.5f, 1, 0.25f, 0, 0, 0x600); },
  };
  for (size_t i = 0; i < sizeof quads / sizeof quads[0]; i++) {
    SCOPED_TRACE(i);
    // The values set from here on differ from the usual defaults. A quad that resets the state to
    // defaults instead of restoring what it found would fail the checks below.
    resetGlState(nullptr);
    renderTarget = nullptr;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(2, 2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(3, 0, 0);
    glViewport(1, 2, 3, 4);
    glEnable(GL_LIGHTING);
    glColor4f(0.2f, 0.3f, 0.4f, 0.5f);

    quads[i]();

    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[3], 4);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[0], 1.0f);
    // OpenGL matrices are stored by columns, so element 12 is the x translation set above, and
    // elements 0 and 5 are the x and y scales.
    EXPECT_EQ(m[12], 3.0f);
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_EQ(m[0], 2.0f);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_EQ(m[5], 1.0f);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 0.3f);
  }
  // Clears away the scaled projection and the shifted model view so that they do not outlast the
  // test.
  resetGlState(nullptr);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

TEST_F(ScreenPasses, CompositeStartsAtTheLevelOfItsPositionWithItsWeight) {
  // The chain takes its level count from the target size at creation: 1024 gives nine levels here,
  // while the glow test gets seven with the usual size. The size is put back before the ASSERT,
  // because a failing ASSERT leaves the function at once.
  int savedW = targetWidth, savedH = targetHeight;
  targetWidth = 1024;
  targetHeight = 1024;
  TargetChain* chain = createTargetChain();
  targetWidth = savedW;
  targetHeight = savedH;
  ASSERT_EQ(chain->count, 9);
  // The nine values add up to 255, so even the sum of all levels fits in a byte and no expected
  // result is cut off.
  const int values[9] = {1, 2, 4, 8, 16, 32, 48, 64, 80};
  fillChain(chain, values);
  struct CompositeCase {
    float position;
    int first;
    float weight;
  };
  // The position is spread over levels 0 to 8. For 0.55 that is 0.55 x 8 = 4.4: start at level 4
  // with weight 1 - 0.4 = 0.6, giving 0.6 x 16 + 32 + 48 + 64 + 80 = 233.6. Positions above 1 stay
  // at level 8.
  const CompositeCase cases[] = {{0.5f, 4, 1.0f}, {0.55f, 4, 0.6f}, {0.0f, 0, 1.0f}, {1.0f, 8, 1.0f},
                                 {0.2f, 1, 0.4f}, {1.5f, 8, 1.0f}};
  renderTarget = nullptr;
  for (const CompositeCase& c : cases) {
    SCOPED_TRACE(c.position);
    double expected = c.weight * values[c.first];
    for (int i = c.first + 1; i < 9; i++) expected += values[i];
    glDisable(GL_SCISSOR_TEST);
    // Starting from white shows whether the composite clears the picture itself; adding onto white
    // would read 255 in every case.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    chainComposite(chain, 1.0f, c.position, 0);
    unsigned char pixel[4];
    readPixel(128, 96, pixel);
    EXPECT_NEAR(pixel[0], expected, 2.0);
  }
  // With 0x400 it adds onto the picture instead of clearing it.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.2f, 0.2f, 0.2f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Position 1 leaves just the last level: 0.5 x 80 = 40 on top of 0.2 x 255 = 51.
  chainComposite(chain, 0.5f, 1.0f, 0x400);
  unsigned char pixel[4];
  readPixel(128, 96, pixel);
  EXPECT_NEAR(pixel[0], 51 + 40, 2);
}

TEST_F(ScreenPasses, GlowBlurKeepsAFlatPictureFlatAndTintsTheFirstPassOnly) {
  TargetChain* chain = createTargetChain();
  ASSERT_EQ(chain->count, 7);
  std::vector<unsigned char> flat((size_t)pictureWidth * pictureHeight * 4, 200);
  putPixels(0, 0, pictureWidth, pictureHeight, flat.data());
  const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  chainBlur(chain, 2.0f, 5, tint);
  // The blur leaves renderTarget at the last of the seven levels, so a caller has to set it again
  // before drawing to the window.
  EXPECT_EQ(renderTarget, &chain->levels[6]);
  renderTarget = nullptr;
  // Averaging displaced copies of a flat picture keeps its middle flat; the tint applies once.
  // (Near the picture's top edge the taps reach the unused rows above it, which are dark.)
  for (int level = 1; level <= 2; level++) {
    SCOPED_TRACE(level);
    const Texture& t = chain->levels[level];
    std::vector<unsigned char> texels((size_t)t.width * t.height * 4);
    glBindTexture(GL_TEXTURE_2D, t.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The picture fills 144 of 256 rows, or 9/16 of a level's height, so 9/32 is its vertical
    // middle. A tint applied in each pass would bring green down to 50 at level 2 instead of 100.
    const unsigned char* middle = &texels[((size_t)(t.height * 9 / 32) * t.width + t.width / 2) * 4];
    EXPECT_NEAR(middle[0], 200, 3);
    EXPECT_NEAR(middle[1], 100, 3);
    EXPECT_NEAR(middle[2], 50, 3);
  }
}

TEST_F(ScreenPasses, GlowOfATestPictureSpreadsLight) {
  TargetChain* chain = createTargetChain();
  std::vector<unsigned char> dots((size_t)pictureWidth * pictureHeight * 4, 0);
  for (int y = 60; y < 84; y++) {
    for (int x = 40; x < 64; x++) {
      unsigned char* p = &dots[((size_t)y * pictureWidth + x) * 4];
      p[0] = p[1] = p[2] = p[3] = 255;
    }
  }
  putPixels(0, 0, pictureWidth, pictureHeight, dots.data());
  const float tint[4] = {1.0f, 0.6f, 0.3f, 1.0f};
  chainBlur(chain, 2.0f, 5, tint);
  renderTarget = nullptr;
  // Position 0 adds up all levels, from the sharpest to the most blurred, so the square and its
  // halo both show.
  chainComposite(chain, 0.6f, 0.0f, 0);
  writeWindowPng("/tmp/brelloc_glow.png");
  unsigned char centre[4], near[4], far[4];
  readPixel(52, barHeight + 72, centre);
  // Column 82 is 19 pixels to the right of the square's last column, 63, so light found there can
  // come from the blur alone.
  readPixel(52 + 30, barHeight + 72, near);
  readPixel(230, barHeight + 130, far);
  EXPECT_GT(centre[0], 200);
  EXPECT_GT(near[0], 5);  // light reaches beyond the square
  EXPECT_LT(near[0], centre[0]);
  EXPECT_LT(far[0], near[0]);
}

TEST_F(ScreenPasses, ZoomBlurWithOneCopyRedrawsThePicture) {
  Texture* scratch = createScreenTexture();
  std::vector<unsigned char> noise = noisePicture(pictureWidth, pictureHeight);
  clearWindow();
  putPixels(0, 0, pictureWidth, pictureHeight, noise.data());
  renderTarget = scratch;
  // A single copy is the unscaled picture, hence the demand for an exact match. As renderTarget is
  // set, the result is read from row 0 and not from above the bar.
  zoomBlur(scratch, 0, 0, 1, 1.02f);
  std::vector<unsigned char> shown = readBlock(0, 0, pictureWidth, pictureHeight);
  EXPECT_EQ(maxRgbDifference(shown, noise), 0);

  // 32 copies stream a bright square outwards from the centre.
  std::vector<unsigned char> square((size_t)pictureWidth * pictureHeight * 4, 0);
  for (int y = 62; y < 82; y++) {
    for (int x = 150; x < 170; x++) {
      unsigned char* p = &square[((size_t)y * pictureWidth + x) * 4];
      p[0] = p[1] = p[2] = 255;
    }
  }
  clearWindow();
  putPixels(0, 0, pictureWidth, pictureHeight, square.data());
  renderTarget = scratch;
  zoomBlur(scratch, 0, 0, 32, 1.02f);
  writeWindowPng("/tmp/brelloc_zoom_blur.png");
  unsigned char inside[4], outward[4], inward[4];
  // The square covers 22 to 41 pixels right of the centre column 128. Column 185 is 57 pixels out
  // and is reached by enlarged copies; column 135 is 7 pixels out and stays black, because the
  // copies grow and never shrink.
  readPixel(160, 72, inside);
  readPixel(185, 72, outward);  // further from the centre than the square
  readPixel(135, 72, inward);
  EXPECT_EQ(inside[0], 255);
  EXPECT_GT(outward[0], 20);
  EXPECT_EQ(inward[0], 0);
  renderTarget = nullptr;
}
