// Bitmap fonts: glyph widths measured from the grid image, the fatal message for a cell without
// ink, and where drawGlyphs puts each glyph (read back through GL feedback).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "support/jpeg_fixture.h"
#include "text/text.h"
#include "texture/texture.h"

namespace {

constexpr int gridImageSize = 64;  // pixels; cells of 8 x 8

// Cell c (row-major) is inked in columns start(c) .. end(c) with red 200, on a background whose
// red stays at 8 (not ink) and whose green is bright (ignored).
int inkStart(int c) { return 1 + c % 3; }
int inkEnd(int c) { return inkStart(c) + 1 + c % 4; }

std::vector<unsigned char> syntheticGrid(int emptyCell = -1, int oneColumnCell = -1) {
  std::vector<unsigned char> rgb(gridImageSize * gridImageSize * 3);
  for (int y = 0; y < gridImageSize; y++)
    for (int x = 0; x < gridImageSize; x++) {
      unsigned char* p = &rgb[(y * gridImageSize + x) * 3];
      int c = (y / 8) * 8 + x / 8, cx = x % 8;
      p[0] = 8;
      p[1] = 255;
      p[2] = 0;
      bool inked = cx >= inkStart(c) && cx <= inkEnd(c) && y % 8 == 4;  // one inked row suffices
      if (c == oneColumnCell) inked = cx == 3 && y % 8 == 2;
      if (c == emptyCell) inked = false;
      if (inked) p[0] = 200;
    }
  return rgb;
}

}  // namespace

TEST(FontMeasure, WidthsAndCellsComeFromTheGridImage) {
  std::vector<unsigned char> rgb = syntheticGrid();
  Font font;
  ASSERT_TRUE(measureFontGlyphs(&font, rgb.data(), gridImageSize, gridImageSize, fontAlphabet));
  for (int c = 0; c < fontGlyphCount; c++) {
    unsigned char k = fontAlphabet[c];
    EXPECT_FLOAT_EQ(font.widths[k], (inkEnd(c) - inkStart(c)) / 8.0f) << "glyph " << c;
    EXPECT_EQ(font.cells[k][0], (c % 8) * 0.125f) << "glyph " << c;
    EXPECT_EQ(font.cells[k][1], (c / 8) * 0.125f) << "glyph " << c;
  }
  EXPECT_EQ(font.cells[0xF6][0], 0.5f);  // o-umlaut: row 3, column 4
  EXPECT_EQ(font.cells[0xF6][1], 0.375f);
  for (unsigned char outside : {'A', 'Z', ' ', '%', '<'}) {
    EXPECT_EQ(font.widths[outside], 0.0f) << outside;
    EXPECT_EQ(font.cells[outside][0], 0.0f);
    EXPECT_EQ(font.cells[outside][1], 0.0f);
  }
}

TEST(FontMeasure, CellWithoutMeasurableInkIsFatal) {
  struct Case {
    int emptyCell, oneColumnCell;
    const char* message;
  } cases[] = {
      {5, -1, "les erreurs du not finding le start/end of font no 102, start=-1, end=-1"},   // 'f'
      {-1, 63, "les erreurs du not finding le start/end of font no 45, start=3, end=3"},     // '-'
      {26, -1, "les erreurs du not finding le start/end of font no 229, start=-1, end=-1"},  // a-ring
  };
  for (const Case& c : cases) {
    CapturedMessages messages;
    std::vector<unsigned char> rgb = syntheticGrid(c.emptyCell, c.oneColumnCell);
    Font font;
    EXPECT_FALSE(measureFontGlyphs(&font, rgb.data(), gridImageSize, gridImageSize, fontAlphabet));
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(messages.texts()[0], c.message);
    EXPECT_EQ(font.widths[(unsigned char)fontAlphabet[c.emptyCell >= 0 ? c.emptyCell : c.oneColumnCell]], 0.0f);
  }
}

// The same grid measured as packed RGB and as the image part of a wider, taller RGBA texel grid.
TEST(FontMeasure, TexelsMeasureAsTheRgbImage) {
  std::vector<unsigned char> rgb = syntheticGrid();
  const int texSide = 2 * gridImageSize;
  std::vector<unsigned char> rgba((size_t)texSide * texSide * 4, 255);  // padding would be ink
  for (int y = 0; y < gridImageSize; y++)
    for (int x = 0; x < gridImageSize; x++)
      std::copy_n(&rgb[(y * gridImageSize + x) * 3], 3, &rgba[(y * texSide + x) * 4]);
  TexelImage texels = {rgba.data(), gridImageSize, gridImageSize, texSide, texSide};
  Font fromRgb, fromTexels;
  ASSERT_TRUE(measureFontGlyphs(&fromRgb, rgb.data(), gridImageSize, gridImageSize, fontAlphabet));
  ASSERT_TRUE(measureFontTexels(&fromTexels, &texels, fontAlphabet));
  for (int k = 0; k < 256; k++) {
    EXPECT_EQ(fromTexels.widths[k], fromRgb.widths[k]) << k;
    EXPECT_EQ(fromTexels.cells[k][0], fromRgb.cells[k][0]) << k;
    EXPECT_EQ(fromTexels.cells[k][1], fromRgb.cells[k][1]) << k;
  }
}

namespace {

struct GlyphQuad {
  float left, right;  // object x of the quad's edges
  float top;          // object y of the top edge
  float u, v;         // texture corner at the top left
  float colour[4];
};

constexpr int feedbackFloats = 11;  // x, y, z, rgba, strq
const float feedbackHalfWidth = 128.0f, feedbackHalfHeight = 96.0f;

// The quads drawGlyphs emits, in object units (one object unit = one window pixel here).
std::vector<GlyphQuad> feedbackGlyphs(const Font* font, float spacing, int alignment, const float* colours,
                                      const float* offsets, const char* text) {
  static std::vector<GLfloat> buffer(1 << 20);
  glViewport(0, 0, 256, 192);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-feedbackHalfWidth, feedbackHalfWidth, -feedbackHalfHeight, feedbackHalfHeight, -1, 1);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR_TEXTURE, buffer.data());
  glRenderMode(GL_FEEDBACK);
  drawGlyphs(font, spacing, alignment, colours, offsets, text);
  int count = glRenderMode(GL_RENDER);
  std::vector<GlyphQuad> quads;
  // Quads may come back split into triangles: gather each primitive's extent, then merge the
  // primitives that share a glyph's top left texture corner and left edge.
  for (int i = 0; i < count;) {
    GLfloat token = buffer[i++];
    if (token != GL_POLYGON_TOKEN) {
      ADD_FAILURE() << "unexpected feedback token " << token;
      break;
    }
    int n = (int)buffer[i++];
    GlyphQuad q = {1e9f, -1e9f, -1e9f, 1e9f, 1e9f, {0, 0, 0, 0}};
    for (int k = 0; k < n; k++) {
      const GLfloat* vtx = &buffer[i + k * feedbackFloats];
      float x = vtx[0] - feedbackHalfWidth, y = vtx[1] - feedbackHalfHeight;
      q.left = std::min(q.left, x);
      q.right = std::max(q.right, x);
      q.top = std::max(q.top, y);
      q.u = std::min(q.u, vtx[7]);
      q.v = std::min(q.v, vtx[8]);
      std::copy(vtx + 3, vtx + 7, q.colour);
    }
    i += n * feedbackFloats;
    bool merged = false;
    for (GlyphQuad& other : quads)
      if (std::fabs(other.left - q.left) < 1e-3f && std::fabs(other.right - q.right) < 1e-3f && other.u == q.u &&
          other.v == q.v) {
        other.top = std::max(other.top, q.top);
        merged = true;
      }
    if (!merged) quads.push_back(q);
  }
  return quads;
}

float centre(const GlyphQuad& q) { return 0.5f * (q.left + q.right); }

Font testFont() {
  Font font = {};
  std::vector<unsigned char> rgb = syntheticGrid();
  measureFontGlyphs(&font, rgb.data(), gridImageSize, gridImageSize, fontAlphabet);
  return font;
}

}  // namespace

TEST_F(GlTest, CentredGlyphsShiftByTheHalfAdvanceSum) {
  Font font = testFont();
  float ga = font.widths['a'] + 0.05f, gb = font.widths['b'] + 0.05f;
  std::vector<GlyphQuad> left = feedbackGlyphs(&font, 1.0f, 0, nullptr, nullptr, "ab");
  std::vector<GlyphQuad> centred = feedbackGlyphs(&font, 1.0f, 1, nullptr, nullptr, "ab");
  ASSERT_EQ(left.size(), 2u);
  ASSERT_EQ(centred.size(), 2u);
  EXPECT_NEAR(centre(left[0]), ga, 1e-4f);
  EXPECT_NEAR(centre(left[1]), 2 * ga + gb, 1e-4f);
  EXPECT_NEAR(left[0].right - left[0].left, 2.0f, 1e-4f);  // a glyph cell is the square -1..1
  EXPECT_NEAR(centre(centred[0]) - centre(left[0]), -(ga + gb), 1e-4f);
  EXPECT_NEAR(centre(centred[1]) - centre(left[1]), -(ga + gb), 1e-4f);
  EXPECT_NEAR(left[1].u, 0.125f, 1e-6f);  // b's cell
  std::vector<GlyphQuad> right = feedbackGlyphs(&font, 1.0f, 2, nullptr, nullptr, "ab");
  EXPECT_NEAR(centre(right[0]) - centre(left[0]), -2 * (ga + gb), 1e-4f);
}

TEST_F(GlTest, CapitalDrawsTheFirstCellButAdvancesOnlyTheGap) {
  Font font = testFont();
  const float spacing = 1.5f;
  std::vector<GlyphQuad> quads = feedbackGlyphs(&font, spacing, 0, nullptr, nullptr, "cQc");
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(quads[1].u, 0.0f);  // the cell that holds 'a'
  EXPECT_EQ(quads[1].v, 0.0f);
  float gc = font.widths['c'] + 0.05f;
  // Between the two c's: c's advance plus the capital's 2 x 0.05 x spacing.
  EXPECT_NEAR(centre(quads[2]) - centre(quads[0]), 2 * spacing * gc + 0.1f * spacing, 1e-4f);
}

TEST_F(GlTest, SpacesMoveByOneAndTrailingSpaceShiftsACentredLine) {
  Font font = testFont();
  EXPECT_TRUE(feedbackGlyphs(&font, 1.0f, 1, nullptr, nullptr, "   ").empty());
  std::vector<GlyphQuad> plain = feedbackGlyphs(&font, 1.05f, 1, nullptr, nullptr, "ab c");
  std::vector<GlyphQuad> trailing = feedbackGlyphs(&font, 1.05f, 1, nullptr, nullptr, "ab c ");
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(trailing.size(), 3u);
  EXPECT_NEAR(centre(trailing[0]) - centre(plain[0]), -0.5f, 1e-4f);
  float gb = font.widths['b'] + 0.05f, gc = font.widths['c'] + 0.05f;
  EXPECT_NEAR(centre(plain[2]) - centre(plain[1]), 2 * 1.05f * gb + 1.0f + gc - gb, 1e-4f);
}

TEST_F(GlTest, ColoursAndOffsetsFollowTheCharacterPositionsSpacesIncluded) {
  Font font = testFont();
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}};
  const float offsets[3][3] = {{0, 0, 0}, {9, 9, 9}, {3, -2, 7}};
  std::vector<GlyphQuad> plain = feedbackGlyphs(&font, 1.0f, 0, nullptr, nullptr, "a b");
  std::vector<GlyphQuad> moved = feedbackGlyphs(&font, 1.0f, 0, &colours[0][0], &offsets[0][0], "a b");
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_NEAR(moved[0].left, plain[0].left, 1e-4f);
  EXPECT_NEAR(moved[1].left - plain[1].left, 3.0f, 1e-4f);  // entry 2: the space took entry 1
  EXPECT_NEAR(moved[1].top - plain[1].top, -2.0f, 1e-4f);
  EXPECT_NEAR(moved[0].colour[0], 1.0f, 1e-3f);
  EXPECT_NEAR(moved[1].colour[2], 1.0f, 1e-3f);
  EXPECT_NEAR(moved[1].colour[3], 0.5f, 1e-3f);
  GLfloat current[4];
  glGetFloatv(GL_CURRENT_COLOR, current);
  EXPECT_EQ(current[1], 1.0f);  // white again afterwards
  EXPECT_EQ(current[3], 1.0f);
}

namespace {

// The show's font from its image files (loading steps are skipped once the show runs).
const Font* showFont() {
  static Font* font = nullptr;
  if (!font) {
    showStarted = 1;
    font = createFont("data/quorvel80_color.jpg", "data/quorvel80_alpha.jpg", fontAlphabet);
  }
  return font;
}

int glyphsDrawnByDrawText(const Font* font, const char* format, const char* argument) {
  static std::vector<GLfloat> buffer(1 << 22);
  glFeedbackBuffer((GLsizei)buffer.size(), GL_2D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  drawText(font, -0.9f, 0, 0, 0, 1e-5f, 1.0f, 0, nullptr, nullptr, 0x2000, format, argument);  // tiny: nothing is clipped
  int count = glRenderMode(GL_RENDER);
  int vertices = 0;
  for (int i = 0; i < count;) {
    int n = (int)buffer[i + 1];
    vertices += n;
    i += 2 + n * 2;
  }
  return vertices;
}

}  // namespace

TEST_F(GlTest, ShowFontMeasuresEveryGlyphAndDrawsText) {
  const Font* font = showFont();
  ASSERT_NE(font, nullptr);
  for (unsigned char k : fontAlphabet) {
    EXPECT_GT(font->widths[k], 0.0f) << "glyph " << (int)k;
    EXPECT_LE(font->widths[k], 1.0f) << "glyph " << (int)k;
  }
  EXPECT_LT(font->widths['i'], font->widths['m']);

  renderTarget = nullptr;
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor4f(1, 1, 1, 1);
  drawText(font, 0, 0, 0, 0, 0.12f, 1.05f, 1, nullptr, nullptr, 0x2000, "brelloc %d", 2007);
  writeWindowPng("/tmp/brelloc_font_text.png");
  int w, h;
  std::vector<unsigned char> pixels = readWindowPixels(&w, &h);
  int lit = 0, litOutsideBand = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      bool on = pixels[(y * w + x) * 4] > 64 || pixels[(y * w + x) * 4 + 1] > 64;
      lit += on;
      if (on && std::abs(y - h / 2) > 30) litOutsideBand++;
    }
  EXPECT_GT(lit, 300);             // the words are there
  EXPECT_EQ(litOutsideBand, 0);    // on one line through the middle
}

TEST_F(GlTest, DrawTextFormatsIntoABoundedBuffer) {
  const Font* font = showFont();
  std::string longText(9000, 'a');
  int vertices = glyphsDrawnByDrawText(font, "%s", longText.c_str());
  int perGlyph = glyphsDrawnByDrawText(font, "%s", "a");
  ASSERT_GT(perGlyph, 0);
  EXPECT_EQ(vertices / perGlyph, textFormatBufferSize - 1);
  EXPECT_EQ(glyphsDrawnByDrawText(font, "%s%%", "ab"), 3 * perGlyph);  // "ab%": % is a glyph-less 'a' cell
}

// A font whose texture cannot be made still measures its colour image, decoded on its own, and
// reports each failure as often as each decode meets it.
TEST_F(GlTest, FontFilesThatFailAreReportedAndTheColourImageStillMeasured) {
  const std::string smallAlpha =
      writeJpeg("font_alpha_small", 16, 8, 3, [](int, int, unsigned char* out) { out[0] = out[1] = out[2] = 200; });
  struct Case {
    const char* colour;
    std::string alpha;
    std::vector<std::string> messages;
    bool measured;
  } cases[] = {
      {"data/quorvel80_color.jpg",
       "/tmp/brelloc_no_alpha.jpg",
       {"error opening file: /tmp/brelloc_no_alpha.jpg"},
       true},
      {"/tmp/brelloc_no_colour.jpg",
       "data/quorvel80_alpha.jpg",
       {"error opening file: /tmp/brelloc_no_colour.jpg", "error opening file: /tmp/brelloc_no_colour.jpg"},
       false},
      {"data/quorvel80_color.jpg",
       smallAlpha,
       {"image sizes differ: colour data/quorvel80_color.jpg is 1024 x 1024, alpha " + smallAlpha + " is 16 x 8"},
       true},
  };
  int savedStarted = showStarted;
  showStarted = 1;  // no loading bar
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.colour) + " / " + c.alpha);
    CapturedMessages messages;
    Font* font = createFont(c.colour, c.alpha.c_str(), fontAlphabet);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->texture, nullptr);
    EXPECT_EQ(messages.texts(), c.messages);
    EXPECT_EQ(font->widths['m'] > 0.0f, c.measured);
  }
  showStarted = savedStarted;
}
