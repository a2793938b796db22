/*
 * Exercises the texture layer on a live GL context, mostly by reading GL state back after a call
 * and, for combiners and solid colours, by drawing a quad and checking one pixel. Expectations sit
 * in tables that pair flag bits with GL enums or pixel values, so a change in how a bit is decoded
 * shows up as a failing row. Creation functions take their sizes from the globals displaySettings,
 * targetWidth and targetHeight. Tests that alter these, renderTarget or the clear entry point save
 * or reset them, because the process shares them. The GL queries act on the active unit and its
 * bound texture, so the order of binds and unit switches matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "geometry/geometry.h"
#include "platform/gl.h"
#include "render/render.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

class Textures : public GlTest {};

// Reads from the texture bound to the active unit, so the caller binds first. A query that GL
// rejects leaves the initial 0.
GLint texParameter(GLenum name) {
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

// The texture environment belongs to a unit: the pair test switches the active unit between calls
// to compare unit 0 with unit 1.
GLint texEnv(GLenum name) {
  GLint value = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
  return value;
}

GLint texGenMode(GLenum coord) {
  GLint value = 0;
  glGetTexGeniv(coord, GL_TEXTURE_GEN_MODE, &value);
  return value;
}

// Draws the unit quad over the picture with the current binding and colour; returns the centre.
void drawAndRead(unsigned char rgba[4]) {
  // An enabled scissor would restrict the clear as well as the quad. The other tests turned off
  // here could discard the quad or mix it with the cleared colour, so the pixel would no longer be
  // the plain combiner result.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  begin2D();
  drawFullScreenQuad();
  readPixel(128, 96, rgba);
}

// One bind and the GL state expected after it. Both wrap directions share one value, and S and T
// share one generation mode.
struct SamplerCase {
  RenderFlags flags;
  GLint mag, min, wrap;
  GLint texGen;  // 0: generation off on S and T
};

// Rows with several bits pin down precedence. 0x20 removes mipmaps from the min filter even beside
// 0x4000000. For coordinate generation 0x4 beats 0x10, 0x10 beats 0x8, and 0x8 beats 0x8000000,
// which gives a sphere map when it stands alone.
const SamplerCase samplerCases[] = {
    {0, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, 0},
    {0x4000000, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT, 0},
    {0x20 | 0x4000000, GL_LINEAR, GL_LINEAR, GL_REPEAT, 0},
    {0x20 | 0x2, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 0},
    {0x1, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_REPEAT, 0},
    {0x1 | 0x20, GL_NEAREST, GL_NEAREST, GL_REPEAT, 0},
    {0x4, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_SPHERE_MAP},
    {0x4 | 0x10, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_SPHERE_MAP},
    {0x10 | 0x8, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_OBJECT_LINEAR},
    {0x8 | 0x8000000, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_EYE_LINEAR},
    {0x8000000, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_SPHERE_MAP},
    // Bits outside the sampler mask change nothing.
    {0x400 | 0x2000 | 0x40, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, 0},
};

}  // namespace

TEST_F(Textures, TargetColourFormatFollowsTheFramebufferBits) {
  // The test window has 8 bits of alpha: 32 bits in all.
  EXPECT_EQ(targetColourFormat(), TexelFormat::rgba8);
}

TEST_F(Textures, ScreenTextureCoversThePictureWithTargetScales) {
  Texture* t = createScreenTexture();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 256);
  EXPECT_EQ(t->height, 256);
  // 0x20 (single level) together with 0x2 (clamp to edge).
  EXPECT_EQ(t->flags, 0x22u);
  EXPECT_FLOAT_EQ(t->sScale, 1.0f);
  // The picture is 144 rows high inside a texture of 256, so only 0.5625 of the T range holds it.
  EXPECT_FLOAT_EQ(t->tScale, 144.0f / 256.0f);
  EXPECT_FLOAT_EQ(t->rScale, 1.0f);
  glBindTexture(GL_TEXTURE_2D, t->name);
  GLint format = 0, width = 0, level1 = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  // GL reports width 0 for a level that was never defined, which is how the missing second level
  // is detected.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
  EXPECT_EQ(format, GL_RGBA8);
  EXPECT_EQ(width, 256);
  EXPECT_EQ(level1, 0);  // a single level
}

TEST_F(Textures, ScreenTextureScalesFor1024By768) {
  // These globals are what createScreenTexture reads its sizes from; they are put back at the end
  // so later tests see the window's real size.
  DisplaySettings saved = displaySettings;
  int savedW = targetWidth, savedH = targetHeight;
  displaySettings.screenWidth = 1024;
  displaySettings.screenHeight = 768;
  targetWidth = 1024;
  targetHeight = 1024;
  Texture* t = createScreenTexture();
  EXPECT_FLOAT_EQ(t->sScale, 1.0f);
  EXPECT_FLOAT_EQ(t->tScale, 0.5625f);
  // targetRect takes no argument and finds its target through this global. The rectangle is the
  // used part of the texture: 1024 * 1.0 wide and 1024 * 0.5625 = 576 high.
  renderTarget = t;
  TargetRect rect = targetRect();
  EXPECT_EQ(rect.width, 1024);
  EXPECT_EQ(rect.height, 576);
  renderTarget = nullptr;
  displaySettings = saved;
  targetWidth = savedW;
  targetHeight = savedH;
}

// Render targets hold zeros from the start, cleared by the driver where it offers that and
// uploaded from a buffer of zeros where it does not.
TEST_F(Textures, RenderTargetsStartAsZerosWithAndWithoutTheDriversClear) {
  EXPECT_EQ(glEntryClearTexImage != nullptr, hasExtension("GL_ARB_clear_texture"));
  PFNGLCLEARTEXIMAGEPROC resolved = glEntryClearTexImage;
  // The entry pointer selects the path, so setting it to null forces the upload even where the
  // driver can clear. Where the extension is absent, both passes upload.
  for (PFNGLCLEARTEXIMAGEPROC clear : {resolved, (PFNGLCLEARTEXIMAGEPROC) nullptr}) {
    SCOPED_TRACE(clear ? "driver clear" : "upload");
    glEntryClearTexImage = clear;
    std::vector<const Texture*> targets = {createScreenTexture()};
    TargetChain* chain = createTargetChain();
    for (int i = 0; i < chain->count; i++) targets.push_back(&chain->levels[i]);
    for (const Texture* t : targets) {
      // Filled with a nonzero byte so that a readback that writes nothing fails the count of zeros
      // instead of passing by accident.
      std::vector<unsigned char> texels((size_t)t->width * t->height * 4, 0x5A);
      glBindTexture(GL_TEXTURE_2D, t->name);
      // The buffer holds exactly width * height * 4 bytes, so rows must arrive without padding.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      EXPECT_EQ(std::count(texels.begin(), texels.end(), 0), (long)texels.size()) << t->width << " x " << t->height;
    }
  }
  glEntryClearTexImage = resolved;
}

TEST_F(Textures, TargetChainHalvesDownToTheLastLevelAboveFiveTexels) {
  struct ChainCase {
    int width, height;
    int count;
    int lastWidth, lastHeight;
  };
  // The chain runs until the width reaches 4: 1024 >> 8 = 4 gives 9 levels and 256 >> 6 = 4 gives
  // 7. The 1024 x 512 case shows that the height does not stop it earlier, as its last level is
  // only 2 high.
  const ChainCase cases[] = {{1024, 1024, 9, 4, 4}, {1024, 512, 9, 4, 2}, {256, 256, 7, 4, 4}};
  int savedW = targetWidth, savedH = targetHeight;
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    targetWidth = c.width;
    targetHeight = c.height;
    TargetChain* chain = createTargetChain();
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->count, c.count);
    for (int i = 0; i < chain->count; i++) {
      const Texture& level = chain->levels[i];
      EXPECT_EQ(level.width, c.width >> i);
      EXPECT_EQ(level.height, c.height >> i);
      EXPECT_EQ(level.flags, 0x20u);
      // Scales come from the full target size, not the level's. The picture shrinks together with
      // the level, so its share stays the same: for 1024 x 512 it is 0.25 by 0.28125 at each
      // level.
      EXPECT_FLOAT_EQ(level.sScale, 256.0f / c.width);
      EXPECT_FLOAT_EQ(level.tScale, 144.0f / c.height);
      // Compares GL's own storage with the size kept in the Texture record, which could otherwise
      // drift apart.
      GLint width = 0;
      glBindTexture(GL_TEXTURE_2D, level.name);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
      EXPECT_EQ(width, level.width);
    }
    EXPECT_EQ(chain->levels[c.count - 1].width, c.lastWidth);
    EXPECT_EQ(chain->levels[c.count - 1].height, c.lastHeight);
  }
  targetWidth = savedW;
  targetHeight = savedH;
}

TEST_F(Textures, SamplerStateFollowsTheFlagsOfEachBind) {
  Texture* t = createSolidTexture(4, 4, 255, 255, 255, 255, 0x20);
  // A bind merges the texture's own flags with those passed in. A remaining 0x20 would switch off
  // mipmap filtering in every row of the table.
  t->flags = 0;  // as a JPEG texture made with flags 0
  for (const SamplerCase& c : samplerCases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    // The same texture is bound again for each row, so state that a bind fails to reset carries
    // over and is caught. The last row, for instance, needs the generation enabled by the row
    // before it to be off again.
    bindTexture(t, c.flags);
    EXPECT_EQ(texParameter(GL_TEXTURE_MAG_FILTER), c.mag);
    EXPECT_EQ(texParameter(GL_TEXTURE_MIN_FILTER), c.min);
    EXPECT_EQ(texParameter(GL_TEXTURE_WRAP_S), c.wrap);
    EXPECT_EQ(texParameter(GL_TEXTURE_WRAP_T), c.wrap);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_S), c.texGen != 0);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_T), c.texGen != 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_R));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_Q));
    if (c.texGen) {
      EXPECT_EQ(texGenMode(GL_S), c.texGen);
      EXPECT_EQ(texGenMode(GL_T), c.texGen);
    }
  }
  // With 0x10, T is generated from the object's z, where GL's default plane for T would use y.
  bindTexture(t, 0x10);
  GLfloat plane[4];
  glGetTexGenfv(GL_T, GL_OBJECT_PLANE, plane);
  EXPECT_EQ(plane[0], 0.0f);
  EXPECT_EQ(plane[2], 1.0f);
  // A render-target level (its own flags 0x20) bound with 0x2: linear both ways, clamped.
  t->flags = 0x20;
  bindTexture(t, 0x2);
  EXPECT_EQ(texParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(texParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
}

TEST_F(Textures, BindTextureUsesUnitZeroWithModulateAndTheTextureScales) {
  Texture* t = createSolidTexture(8, 8, 10, 20, 30, 40, 0x20);
  t->sScale = 0.5f;
  t->tScale = 0.25f;
  // Puts GL in a state that bindTexture has to undo: four units texturing, unit 3 active and the
  // projection matrix selected.
  for (int unit = 0; unit < 4; unit++) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glEnable(GL_TEXTURE_2D);
  }
  glEnable(GL_TEXTURE_1D);
  glMatrixMode(GL_PROJECTION);
  bindTexture(t, 0);
  GLint value;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &value);
  EXPECT_EQ(value, GL_TEXTURE0_ARB);
  glGetIntegerv(GL_MATRIX_MODE, &value);
  EXPECT_EQ(value, GL_MODELVIEW);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_1D));
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ((unsigned)value, t->name);
  EXPECT_EQ(texEnv(GL_TEXTURE_ENV_MODE), GL_MODULATE);
  GLfloat m[16];
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  // The matrix is column-major, so 0, 5 and 10 are the diagonal: the S, T and R scales.
  EXPECT_EQ(m[0], 0.5f);
  EXPECT_EQ(m[5], 0.25f);
  EXPECT_EQ(m[10], 1.0f);
  for (int unit = 1; unit < 4; unit++) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit " << unit;
  }
  // The loop ends on unit 3; code that follows expects unit 0 to be active.
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

TEST_F(Textures, PairCombinersFollowTheFirstCombineBit) {
  Texture* t0 = createSolidTexture(4, 4, 100, 0, 0, 255, 0x20);
  Texture* t1 = createSolidTexture(4, 4, 0, 60, 0, 255, 0x20);
  struct PairCase {
    RenderFlags combine;
    GLint unit0, unit1;
    int red, green;  // drawn with vertex colour (0.5, 0.5, 0.5, 0.25)
  };
  // The combine bits choose unit 1's function, and 0x2000 also makes unit 0 replace instead of
  // modulate. Modulating by 0.5 turns red 100 into 50. Signed add subtracts half the range, so 100
  // and 60 both clamp to 0. With no bits, unit 1 replaces with its first source, which is the
  // previous unit's result, so texture 1 is ignored and 50, 0 remains.
  const PairCase cases[] = {
      // Unit 0 replaces (0x2000) and unit 1 adds (0x400 first): the vertex colour has no effect.
      {0x400 | 0x2000, GL_REPLACE, GL_ADD, 100, 60},
      {0x400, GL_MODULATE, GL_ADD, 50, 60},
      {0x1000, GL_MODULATE, GL_MODULATE, 0, 0},
      {0x400000 | 0x2000, GL_REPLACE, GL_ADD_SIGNED_ARB, 0, 0},
      // Interpolate by the vertex alpha: 0.25 of texture 0, 0.75 of texture 1.
      {0x2000, GL_REPLACE, GL_INTERPOLATE_ARB, 25, 45},
      {0, GL_MODULATE, GL_REPLACE, 50, 0},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "combine 0x" << std::hex << c.combine);
    bindTexturePair(t0, 0, t1, 0, c.combine);
    GLint active;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE0_ARB);
    EXPECT_EQ(texEnv(GL_TEXTURE_ENV_MODE), GL_COMBINE_ARB);
    EXPECT_EQ(texEnv(GL_COMBINE_RGB_ARB), c.unit0);
    EXPECT_EQ(texEnv(GL_COMBINE_ALPHA_ARB), c.unit0);
    EXPECT_EQ(texEnv(GL_SOURCE0_RGB_ARB), GL_TEXTURE);
    glActiveTextureARB(GL_TEXTURE1_ARB);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(texEnv(GL_COMBINE_RGB_ARB), c.unit1);
    EXPECT_EQ(texEnv(GL_COMBINE_ALPHA_ARB), c.unit1);
    EXPECT_EQ(texEnv(GL_SOURCE0_RGB_ARB), GL_PREVIOUS_ARB);
    EXPECT_EQ(texEnv(GL_SOURCE1_RGB_ARB), GL_TEXTURE);
    // Interpolation is the one function here with a third source, the weight. It is taken from the
    // vertex alpha for colour and alpha alike.
    if (c.unit1 == GL_INTERPOLATE_ARB) {
      EXPECT_EQ(texEnv(GL_SOURCE2_RGB_ARB), GL_PRIMARY_COLOR_ARB);
      EXPECT_EQ(texEnv(GL_OPERAND2_RGB_ARB), GL_SRC_ALPHA);
      EXPECT_EQ(texEnv(GL_OPERAND2_ALPHA_ARB), GL_SRC_ALPHA);
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);

    glColor4f(0.5f, 0.5f, 0.5f, 0.25f);
    unsigned char pixel[4];
    drawAndRead(pixel);
    // The tolerance absorbs rounding of the 0.5 and 0.25 factors to 8-bit results.
    EXPECT_NEAR(pixel[0], c.red, 2);
    EXPECT_NEAR(pixel[1], c.green, 2);
  }
  disableTextureUnits();
}

TEST_F(Textures, SolidAndBlankTexturesSampleTheirColourEverywhere) {
  Texture* white = createSolidTexture(1, 1, 255, 255, 255, 255, 0x20);
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(white->sScale, 1.0f);
  EXPECT_EQ(white->flags, 0x20u);
  Texture* blank = createBlankTexture(256, 256, 0x20 | 0x2 | 0x400);
  EXPECT_EQ(blank->flags, 0x20u);  // only the creation bits are kept
  unsigned char pixel[4];
  // Wrap 0 repeats and 0x2 clamps to the edge; a texture of one colour must look the same under
  // both.
  for (RenderFlags wrap : {0u, 0x2u}) {
    bindTexture(white, wrap);
    // Scaling has to follow the bind, because the bind loads the texture matrix with the texture's
    // own scales. The later bind of blank discards this scaling for the same reason.
    glMatrixMode(GL_TEXTURE);
    glScalef(7.3f, 5.1f, 1);  // coordinates far outside 0..1
    glMatrixMode(GL_MODELVIEW);
    glColor4f(1, 1, 1, 1);
    drawAndRead(pixel);
    // The sum reaches 4 * 255 only if each channel is 255, and 0 only if each is 0, so one
    // comparison covers all four.
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2] + pixel[3], 4 * 255) << "wrap " << wrap;
    bindTexture(blank, wrap);
    drawAndRead(pixel);
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2] + pixel[3], 0);
  }
  // Without the single-level bit a full mipmap chain is built, so the texture is complete.
  Texture* mipmapped = createSolidTexture(8, 8, 0, 255, 0, 255, 0);
  bindTexture(mipmapped, 0);
  drawAndRead(pixel);
  EXPECT_EQ(pixel[1], 255);
  disableTextureUnits();
}

TEST_F(Textures, NullTexturesAndSizesOutOfRangeAreReported) {
  CapturedMessages messages;
  bindTexture(nullptr, 0);
  Texture* t = createSolidTexture(4, 4, 1, 2, 3, 4, 0x20);
  // A valid first texture does not rescue the pair: the null second one gives a single report, and
  // texturing ends up off.
  bindTexturePair(t, 0, nullptr, 0, 0x400);
  ASSERT_EQ(messages.texts().size(), 2u);
  EXPECT_EQ(messages.texts()[0], "error: NULL texture");
  EXPECT_EQ(messages.texts()[1], "error: NULL texture");
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

  messages.clear();
  EXPECT_EQ(createSolidTexture(0, 16, 1, 1, 1, 1, 0x20), nullptr);
  EXPECT_EQ(createBlankTexture(16, -4, 0x20), nullptr);
  ASSERT_EQ(messages.texts().size(), 2u);
  EXPECT_EQ(messages.texts()[0], "texture size out of range: 0 x 16 texels");

  // A screen wider than the largest power of two leaves no render-target size.
  messages.clear();
  DisplaySettings saved = displaySettings;
  int savedW = targetWidth;
  displaySettings.screenWidth = 70000;
  targetWidth = nextPow2(70000);
  EXPECT_EQ(createScreenTexture(), nullptr);
  EXPECT_EQ(createTargetChain(), nullptr);
  ASSERT_EQ(messages.texts().size(), 2u);
  // Only the width was changed, so the height in the message is still 144. The search accepts
  // further text around this part.
  EXPECT_NE(messages.texts()[0].find("render-target size out of range: 70000 x 144"), std::string::npos);
  displaySettings = saved;
  targetWidth = savedW;
}
