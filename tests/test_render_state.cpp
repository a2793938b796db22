/*
 * Checks the fixed-function GL state that the renderer sets, by calling its state functions and
 * then reading the state back from the driver or reading pixels from the window. A table drives
 * the flag word tests: a row holds the flags and the state they must give. The pixel tests first
 * paint the whole window in a known colour, so that what a clear or a quad touched can be told
 * from what it left. They rely on a 256 x 192 window whose picture fills rows 24 to 167, with a
 * bar of 24 rows below and above. GL state, renderTarget, displaySettings and showStarted are
 * shared by the tests, so a test sets up what it needs and puts back the globals it changes.
 */
#include <gtest/gtest.h>

#include "platform/gl.h"
#include "render/render.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

// Only for names that return a single value: a query such as GL_VIEWPORT writes four and would run
// past this one integer. A query that GL rejects writes nothing and gives 0.
GLint getInt(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// For GL_TEXTURE_2D and the texture generation switches the answer is that of the active texture
// unit, so select the unit first.
bool enabled(GLenum capability) { return glIsEnabled(capability) == GL_TRUE; }

// Fills the whole window, bars included, with one colour.
void paintWindow(float r, float g, float b, float a) {
  // glClear obeys the scissor box and the colour mask, so both are opened first or part of the
  // window would keep its old pixels. They stay open afterwards, and the clear colour stays
  // changed too.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

// One flag word and the state expected after setRenderState. The blend factors are compared only
// when blend is true and cullFace only when cull is true, so rows that don't use them hold 0.
struct StateCase {
  RenderFlags flags;
  bool blend;
  GLenum source, destination;  // when blending
  bool alphaTest;
  bool depthTest;
  bool depthWrites;
  GLenum depthFunc;
  bool cull;
  GLenum cullFace;  // when culling
  GLenum shade;
};

// Rows that blend expect GL_LEQUAL and rows that don't expect GL_LESS. Two more precedences show
// here: 0x400 with 0x2000 gives the additive pair and no alpha test, so 0x400 wins, and 0x40 with
// 0x80 turns culling off rather than choosing the front face. 0x200 stops depth writes alone,
// while 0x100 stops the depth test as well.
const StateCase stateCases[] = {
    {0, false, 0, 0, false, true, true, GL_LESS, true, GL_BACK, GL_SMOOTH},
    {0x4000, false, 0, 0, false, true, true, GL_LESS, true, GL_BACK, GL_SMOOTH},
    {0x400 | 0x2000, true, GL_ONE, GL_ONE, false, true, true, GL_LEQUAL, true, GL_BACK, GL_SMOOTH},
    {0x400, true, GL_ONE, GL_ONE, false, true, true, GL_LEQUAL, true, GL_BACK, GL_SMOOTH},
    {0x800, true, GL_ZERO, GL_ONE_MINUS_SRC_COLOR, false, true, true, GL_LEQUAL, true, GL_BACK, GL_SMOOTH},
    {0x80000, true, GL_ONE_MINUS_DST_COLOR, GL_ZERO, false, true, true, GL_LEQUAL, true, GL_BACK, GL_SMOOTH},
    {0x1000, true, GL_ZERO, GL_SRC_COLOR, false, true, true, GL_LEQUAL, true, GL_BACK, GL_SMOOTH},
    {0x2000, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true, true, true, GL_LEQUAL, true, GL_BACK, GL_SMOOTH},
    {0x40000000, true, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, false, true, true, GL_LEQUAL, true, GL_BACK,
     GL_SMOOTH},
    {0x20000000, true, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, false, true, true, GL_LEQUAL, true, GL_BACK,
     GL_SMOOTH},
    {0x40000, true, GL_ONE, GL_ONE_MINUS_SRC_COLOR, false, true, true, GL_LEQUAL, true, GL_BACK, GL_SMOOTH},
    // Precedence: 0x800 before 0x1000, 0x80000 before 0x1000, 0x20000000 before 0x40000.
    {0x800 | 0x1000, true, GL_ZERO, GL_ONE_MINUS_SRC_COLOR, false, true, true, GL_LEQUAL, true, GL_BACK, GL_SMOOTH},
    {0x1000 | 0x80000, true, GL_ONE_MINUS_DST_COLOR, GL_ZERO, false, true, true, GL_LEQUAL, true, GL_BACK,
     GL_SMOOTH},
    {0x20000000 | 0x40000, true, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, false, true, true, GL_LEQUAL, true, GL_BACK,
     GL_SMOOTH},
    {0x100, false, 0, 0, false, false, false, GL_LESS, true, GL_BACK, GL_SMOOTH},
    {0x100 | 0x200, false, 0, 0, false, false, false, GL_LESS, true, GL_BACK, GL_SMOOTH},
    {0x200, false, 0, 0, false, true, false, GL_LESS, true, GL_BACK, GL_SMOOTH},
    {0x40, false, 0, 0, false, true, true, GL_LESS, false, 0, GL_SMOOTH},
    {0x40 | 0x80, false, 0, 0, false, true, true, GL_LESS, false, 0, GL_SMOOTH},
    {0x80, false, 0, 0, false, true, true, GL_LESS, true, GL_FRONT, GL_SMOOTH},
    {0x8000, false, 0, 0, false, true, true, GL_LESS, true, GL_BACK, GL_FLAT},
    // Sampler bits and the metaball bits are outside the mask.
    {0x3F | 0x10000 | 0x20000 | 0x400000 | 0xC000000, false, 0, 0, false, true, true, GL_LESS, true, GL_BACK,
     GL_SMOOTH},
};

class RenderState : public GlTest {};

}  // namespace

TEST_F(RenderState, EachFlagWordGivesItsCullDepthBlendAndShadeState) {
  for (const StateCase& c : stateCases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    // Start from the opposite of every expectation, so each one is really set by the call.
    glEnable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    // GL_ALWAYS here and GL_FRONT_AND_BACK below appear in no row, so a value left over from this
    // set-up can't pass for an expected one.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    // There are only two shade models, so the starting one has to be picked per row as the one not
    // expected.
    glShadeModel(c.shade == GL_FLAT ? GL_SMOOTH : GL_FLAT);
    glBlendFunc(GL_SRC_ALPHA_SATURATE, GL_SRC_ALPHA);  // a pair no flag selects
    if (c.blend) {
      glDisable(GL_BLEND);
    } else {
      glEnable(GL_BLEND);
    }

    setRenderState(c.flags);

    EXPECT_EQ(enabled(GL_BLEND), c.blend);
    if (c.blend) {
      // getInt returns a signed integer and the table holds unsigned enums; the cast keeps the
      // comparison between equal types.
      EXPECT_EQ((GLenum)getInt(GL_BLEND_SRC), c.source);
      EXPECT_EQ((GLenum)getInt(GL_BLEND_DST), c.destination);
    }
    EXPECT_EQ(enabled(GL_ALPHA_TEST), c.alphaTest);
    if (c.alphaTest) {
      // GL_GREATER with a reference of 0 drops the fragments whose alpha is 0 and keeps the rest.
      EXPECT_EQ(getInt(GL_ALPHA_TEST_FUNC), GL_GREATER);
      // Starts at a value other than the expected 0, so a query that wrote nothing would fail the
      // check.
      GLfloat reference = -1;
      glGetFloatv(GL_ALPHA_TEST_REF, &reference);
      EXPECT_EQ(reference, 0.0f);
    }
    EXPECT_EQ(enabled(GL_DEPTH_TEST), c.depthTest);
    EXPECT_EQ(getInt(GL_DEPTH_WRITEMASK) == GL_TRUE, c.depthWrites);
    EXPECT_EQ((GLenum)getInt(GL_DEPTH_FUNC), c.depthFunc);
    EXPECT_EQ(enabled(GL_CULL_FACE), c.cull);
    if (c.cull) {
      EXPECT_EQ((GLenum)getInt(GL_CULL_FACE_MODE), c.cullFace);
    }
    EXPECT_EQ((GLenum)getInt(GL_SHADE_MODEL), c.shade);
  }
}

TEST_F(RenderState, StencilBitDecrementsWhereDepthPassesAndIsLeftAloneWithoutIt) {
  glDisable(GL_STENCIL_TEST);
  setRenderState(0x200000);
  EXPECT_TRUE(enabled(GL_STENCIL_TEST));
  EXPECT_EQ(getInt(GL_STENCIL_FUNC), GL_ALWAYS);
  // The reference reads back clamped to the stencil buffer's range, and the test window has none.
  if (getInt(GL_STENCIL_BITS) > 0) {
    EXPECT_EQ(getInt(GL_STENCIL_REF), 1);
  }
  GLfloat valueMask = 0;  // as a float: the integer query clamps to INT_MAX
  glGetFloatv(GL_STENCIL_VALUE_MASK, &valueMask);
  // This is 2 to the power 32 minus 1, all 32 mask bits set. A float can't hold it exactly and
  // rounds it to 4294967296, on both sides of the comparison.
  EXPECT_FLOAT_EQ(valueMask, 4294967295.0f);
  EXPECT_EQ(getInt(GL_STENCIL_FAIL), GL_KEEP);
  EXPECT_EQ(getInt(GL_STENCIL_PASS_DEPTH_FAIL), GL_KEEP);
  // GL_DECR takes one off the stored value and stops at 0 instead of wrapping round.
  EXPECT_EQ(getInt(GL_STENCIL_PASS_DEPTH_PASS), GL_DECR);
  // Without the bit the stencil state stays as it was; the reset turns it off.
  setRenderState(0);
  EXPECT_TRUE(enabled(GL_STENCIL_TEST));
  resetGlState(nullptr);
  EXPECT_FALSE(enabled(GL_STENCIL_TEST));
}

TEST_F(RenderState, TargetRectangleIsTheLetterboxedPictureOrTheTargetsPictureBlock) {
  // The settings are global, so a copy is kept and put back before the last checks, which need the
  // real window's size. EXPECT failures don't end the test, so the restoring lines are still
  // reached.
  DisplaySettings saved = displaySettings;
  displaySettings.screenWidth = 1024;
  displaySettings.screenHeight = 768;
  displaySettings.pictureFraction = 0.75f;
  renderTarget = nullptr;
  TargetRect picture = targetRect();
  EXPECT_EQ(picture.x, 0);
  // The picture takes 0.75 x 768 = 576 rows; the 192 left over are split into two bars of 96.
  EXPECT_EQ(picture.y, 96);
  EXPECT_EQ(picture.width, 1024);
  EXPECT_EQ(picture.height, 576);

  Texture target = {};
  target.width = 1024;
  target.height = 1024;
  target.sScale = 1.0f;
  // The picture block is the scaled part of the texture: 0.5625 x 1024 = 576 rows, starting at the
  // origin with no bars.
  target.tScale = 0.5625f;
  target.rScale = 1.0f;
  // Points at a local variable, so it must be cleared before the test returns.
  renderTarget = &target;
  TargetRect block = targetRect();
  EXPECT_EQ(block.x, 0);
  EXPECT_EQ(block.y, 0);
  EXPECT_EQ(block.width, 1024);
  EXPECT_EQ(block.height, 576);
  renderTarget = nullptr;
  displaySettings = saved;

  // The test window: 256 x 192 at 0.75 leaves bars of 24 rows.
  TargetRect small = targetRect();
  EXPECT_EQ(small.y, 24);
  EXPECT_EQ(small.height, 144);
}

// The count of full-window clears lives for the process: this is the only test here that clears
// with the show started.
TEST_F(RenderState, FirstEightClearsAfterTheStartBlankTheBarsTheNinthDoesNot) {
  resetGlState(nullptr);
  showStarted = 0;
  // Before the show starts no clear counts and the bars stay.
  paintWindow(1, 0, 0, 1);
  clearFrame(opaqueBlack);
  unsigned char bar[4], picture[4];
  // Row 5 lies in the lower bar (rows 0 to 23) and row 96 in the picture (rows 24 to 167).
  readPixel(10, 5, bar);
  readPixel(10, 96, picture);
  EXPECT_EQ(bar[0], 255);
  EXPECT_EQ(picture[0], 0);

  showStarted = 1;
  // Ten rounds cover both sides of the limit: calls 1 to 8 must blank the bars, calls 9 and 10
  // must leave them red.
  for (int call = 1; call <= 10; call++) {
    SCOPED_TRACE(call);
    // Repainted each round, since the bars blanked by one call would otherwise still be black at
    // the next.
    paintWindow(1, 0, 0, 1);
    clearFrame(opaqueBlack);
    unsigned char low[4], high[4];
    readPixel(10, 5, low);
    // Row 185 lies in the upper bar, which begins at row 168.
    readPixel(200, 185, high);
    readPixel(10, 96, picture);
    int expectedBar = call <= 8 ? 0 : 255;
    EXPECT_EQ(low[0], expectedBar);
    EXPECT_EQ(high[0], expectedBar);
    EXPECT_EQ(picture[0], 0);
    EXPECT_EQ(picture[3], 0);
  }
  showStarted = 0;
}

// The colour passed is told apart by its address, not its values: opaqueBlack itself leaves alpha
// at 0, while another array with the same four numbers gets the quad.
TEST_F(RenderState, ClearWithOpaqueBlackItselfDrawsNoQuadButAnEqualRecordDoes) {
  resetGlState(nullptr);
  paintWindow(1, 1, 1, 1);
  clearFrame(opaqueBlack);
  unsigned char pixel[4];
  readPixel(128, 96, pixel);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[3], 0);  // cleared to (0, 0, 0, 0) and nothing added

  const float sameBlack[4] = {0, 0, 0, 1};
  clearFrame(sameBlack);
  readPixel(128, 96, pixel);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[3], 255);  // the additive quad wrote its alpha

  const float warm[4] = {0.5f, 0.25f, 0.0f, 1.0f};
  clearFrame(warm);
  readPixel(128, 96, pixel);
  // 0.5 x 255 = 127.5 and 0.25 x 255 = 63.75, so the stored bytes depend on rounding; hence the
  // tolerance of 1.
  EXPECT_NEAR(pixel[0], 128, 1);
  EXPECT_NEAR(pixel[1], 64, 1);
  EXPECT_EQ(pixel[2], 0);
  // The quad stays inside the picture area.
  readPixel(128, 10, pixel);
  // Row 10 is in the lower bar and keeps the white painted at the start through all three clears.
  // That holds only while showStarted is 0, as the first clears after the start blank the bars.
  EXPECT_EQ(pixel[0], 255);
  // The colour quad leaves the caller's state as it was.
  EXPECT_TRUE(enabled(GL_DEPTH_TEST));
  EXPECT_FALSE(enabled(GL_BLEND));
}

TEST_F(RenderState, ResetPutsTheDefaultsBackAndClearsWithAColour) {
  glFrontFace(GL_CW);
  glEnable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glEnable(GL_FOG);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_GEN_S);
  glShadeModel(GL_FLAT);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_CLIP_PLANE3);
  glEnable(GL_COLOR_LOGIC_OP);
  glDepthMask(GL_FALSE);
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
  glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
  Texture target = {};
  renderTarget = &target;

  paintWindow(0, 0, 1, 1);
  const float red[4] = {1, 0, 0, 1};
  renderTarget = nullptr;
  resetGlState(red);

  EXPECT_EQ(getInt(GL_FRONT_FACE), GL_CCW);
  EXPECT_TRUE(enabled(GL_CULL_FACE));
  EXPECT_EQ(getInt(GL_CULL_FACE_MODE), GL_BACK);
  EXPECT_FALSE(enabled(GL_LIGHTING));
  EXPECT_FALSE(enabled(GL_BLEND));
  EXPECT_FALSE(enabled(GL_FOG));
  EXPECT_TRUE(enabled(GL_DEPTH_TEST));
  // The reset leaves GL_LEQUAL, unlike setRenderState(0), which sets GL_LESS.
  EXPECT_EQ(getInt(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_FALSE(enabled(GL_TEXTURE_2D));
  EXPECT_FALSE(enabled(GL_TEXTURE_GEN_S));
  EXPECT_EQ(getInt(GL_SHADE_MODEL), GL_SMOOTH);
  EXPECT_TRUE(enabled(GL_NORMALIZE));
  EXPECT_TRUE(enabled(GL_ALPHA_TEST));
  // The alpha test stays on but lets every fragment through.
  EXPECT_EQ(getInt(GL_ALPHA_TEST_FUNC), GL_ALWAYS);
  EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(enabled(GL_CLIP_PLANE3));
  EXPECT_FALSE(enabled(GL_COLOR_LOGIC_OP));
  EXPECT_FALSE(enabled(GL_DITHER));
  EXPECT_EQ(getInt(GL_PERSPECTIVE_CORRECTION_HINT), GL_NICEST);
  EXPECT_EQ(getInt(GL_DEPTH_WRITEMASK), GL_TRUE);
  GLint mask[4];
  glGetIntegerv(GL_COLOR_WRITEMASK, mask);
  // GL_TRUE is 1, so a sum of 4 means that all four channels are writable.
  EXPECT_EQ(mask[0] + mask[1] + mask[2] + mask[3], 4);
  GLfloat colour[4], diffuse[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
  glGetMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
  // 0.8 is GL's own initial diffuse value for red.
  EXPECT_FLOAT_EQ(diffuse[0], 0.8f);
  EXPECT_EQ(renderTarget, nullptr);

  unsigned char pixel[4];
  readPixel(128, 96, pixel);
  // The window was blue before the reset, so red without blue shows that the given colour was used
  // for a clear.
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[2], 0);
}

TEST_F(RenderState, PushAndPopRestoreAttributesAndAllThreeMatrices) {
  resetGlState(nullptr);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // A marker in the saved matrix: GL stores matrices by column, so this x offset comes back as
  // m[12] and the y offset added after the push would show in m[13].
  glTranslatef(3, 0, 0);

  pushGlState();
  EXPECT_EQ(getInt(GL_MATRIX_MODE), GL_MODELVIEW);
  // Replaces the projection, and 0x400 is a blending flag, so the pop has both a matrix and an
  // attribute to undo.
  begin2DOverlay(0x400);
  glMatrixMode(GL_TEXTURE);
  glScalef(2, 2, 2);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0, 5, 0);
  glEnable(GL_LIGHTING);
  glViewport(1, 2, 3, 4);
  popGlState();

  EXPECT_EQ(getInt(GL_MATRIX_MODE), GL_MODELVIEW);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_EQ(m[12], 3.0f);
  EXPECT_EQ(m[13], 0.0f);
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[10], 1.0f);  // begin2D's glOrtho(near 1, far -1) flipped z: undone
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_FALSE(enabled(GL_LIGHTING));
  EXPECT_FALSE(enabled(GL_BLEND));
  EXPECT_TRUE(enabled(GL_CULL_FACE));
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_NE(viewport[0], 1);
}

TEST_F(RenderState, Begin2DMapsTheCornersOfTheTargetRectangle) {
  resetGlState(nullptr);
  paintWindow(0, 0, 0, 0);
  begin2DOverlay(0);
  disableTextureUnits();
  glColor4f(0, 1, 0, 1);
  // A quad over the upper right quarter only.
  glBegin(GL_QUADS);
  // Overlay coordinates run from -1 to 1 across the picture, so 0 to 1 covers columns 128 to 255
  // and rows 96 to 167.
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  glVertex2f(1, 1);
  glVertex2f(0, 1);
  glEnd();
  unsigned char pixel[4];
  readPixel(255, 167, pixel);  // upper right corner of the picture
  EXPECT_EQ(pixel[1], 255);
  readPixel(255, 168, pixel);  // first bar row above it
  EXPECT_EQ(pixel[1], 0);
  readPixel(127, 167, pixel);  // left of the centre
  EXPECT_EQ(pixel[1], 0);
  readPixel(129, 97, pixel);   // just right of and above the centre
  EXPECT_EQ(pixel[1], 255);
  // The overlay state: no culling, no depth test, smooth, no fog or lighting.
  EXPECT_FALSE(enabled(GL_CULL_FACE));
  EXPECT_FALSE(enabled(GL_DEPTH_TEST));
  EXPECT_FALSE(enabled(GL_FOG));
  EXPECT_EQ(getInt(GL_SHADE_MODEL), GL_SMOOTH);
}

TEST_F(RenderState, DisableTextureUnitsTurnsOffFourUnitsAndLeavesUnitZeroSelected) {
  for (int unit = 0; unit < 4; unit++) {
    // Texturing is switched on or off per unit, for the active one, so each unit has to be
    // selected before it is enabled or queried.
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glEnable(GL_TEXTURE_2D);
  }
  disableTextureUnits();
  EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
  for (int unit = 0; unit < 4; unit++) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    EXPECT_FALSE(enabled(GL_TEXTURE_2D)) << "unit " << unit;
  }
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

TEST_F(RenderState, FullScreenQuadGivesBothUnitsTheUnitSquare) {
  resetGlState(nullptr);
  paintWindow(0, 0, 0, 0);
  begin2DOverlay(0);
  disableTextureUnits();
  glColor4f(1, 1, 1, 1);
  drawFullScreenQuad();
  unsigned char pixel[4];
  readPixel(0, 24, pixel);
  EXPECT_EQ(pixel[0], 255);
  readPixel(255, 167, pixel);
  EXPECT_EQ(pixel[0], 255);
  readPixel(0, 23, pixel);
  EXPECT_EQ(pixel[0], 0);
  // Each unit gets the unit square: a 2 x 2 texture on either unit alone shows its lower left
  // texel at the picture's lower left corner and its upper right one at the upper right.
  Texture* grid = createBlankTexture(2, 2, 0x23);
  // Rows run from the bottom up: red and black, then black and blue. Only opposite corners are
  // coloured, so a unit that got no coordinates of its own would show one colour at both.
  const unsigned char texels[16] = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255};
  deviceUploadLevel(grid->name, 0, TexelFormat::rgba8, 2, 2, texels);
  for (int unit = 0; unit < 2; unit++) {
    SCOPED_TRACE(testing::Message() << "unit " << unit);
    resetGlState(nullptr);
    paintWindow(0, 0, 0, 0);
    begin2DOverlay(0);
    // Turns off the unit used in the round before, so that the picture comes from one unit alone.
    disableTextureUnits();
    // Modulating with the white set below leaves the texel's own colour.
    deviceSetUnit(unit, TextureUnit{grid->name, TexCombine::modulate, TexGen::none, samplingOf(0x23), {1, 1, 1}});
    deviceColour(1, 1, 1, 1);
    drawFullScreenQuad();
    readPixel(0, 24, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[2], 0);
    readPixel(255, 167, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[2], 255);
  }
  // The last round left unit 1 textured, which would colour whatever is drawn next.
  disableTextureUnits();
}
