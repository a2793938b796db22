// The invitation text scenes: flight and rest of the letters, colour ripple, the lines chosen
// by the clock, the fonts, and one drawn frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/gl_context.h"
#include "text/text.h"

namespace {

float radius(const InviteLines& lines, int L, int j) {
  const float* o = lines.offsets[L][j];
  return std::sqrt(o[0] * o[0] + o[1] * o[1]);
}

bool lineRests(const InviteLines& lines, int L) {
  for (int j = 0; j < inviteLineBytes; j++)
    if (lines.offsets[L][j][0] != 0.0f || lines.offsets[L][j][1] != 0.0f) return false;
  return true;
}

}  // namespace

TEST(InviteText, LettersFlyInRestAndFlyOut) {
  InviteLines lines = {};
  // p = -1: line 0 has v = 10, its first letter at radius 9^2, its last at (10 - 1/len)^2.
  updateInviteLines(1, 4.0f, 1.0f, 1.0f, &lines);
  int len = (int)std::strlen(lines.text[0]);
  EXPECT_NEAR(radius(lines, 0, 0), 81.0f, 1e-3f);
  EXPECT_NEAR(radius(lines, 0, len - 1), std::pow(10.0f - 1.0f / len, 2.0f), 1e-3f);
  EXPECT_NEAR(radius(lines, 1, 0), 11.5f * 11.5f, 1e-2f);  // v = 12.5 a quarter behind

  // p = 0.5: both lines of a two-line scene rest; the fourth line of a four-line scene flies in.
  updateInviteLines(2, 4.5f, 1.0f, 1.0f, &lines);
  EXPECT_TRUE(lineRests(lines, 0));
  EXPECT_TRUE(lineRests(lines, 1));
  updateInviteLines(3, 0.5f, 1.0f, 1.0f, &lines);
  EXPECT_TRUE(lineRests(lines, 0));
  EXPECT_TRUE(lineRests(lines, 1));
  EXPECT_TRUE(lineRests(lines, 2));
  EXPECT_FALSE(lineRests(lines, 3));
  int len3 = (int)std::strlen(lines.text[3]);
  EXPECT_NEAR(radius(lines, 3, len3 - 1), std::pow(2.5f - 1.0f / len3, 2.0f), 1e-3f);  // v = 2.5
  EXPECT_NEAR(radius(lines, 3, 0), 2.25f, 1e-4f);  // (2.5 - 1)^2: the first letter is nearest home

  // p = 1: all four lines rest. p = 1.5: line 0 is flying out again (v = 5), line 3 still rests.
  updateInviteLines(4, 2.0f / 3.0f, 1.0f, 1.0f, &lines);
  for (int L = 0; L < 4; L++) EXPECT_TRUE(lineRests(lines, L)) << "line " << L;
  updateInviteLines(4, 0.5f + 1.0f / 6.0f + 1.0f / 6.0f, 1.0f, 1.0f, &lines);
  EXPECT_FALSE(lineRests(lines, 0));
  EXPECT_TRUE(lineRests(lines, 3));
}

TEST(InviteText, ColoursRippleAndDimToGrey) {
  InviteLines lines = {};
  updateInviteLines(3, 0.37f, 0.0f, 1.0f, &lines);
  for (int L = 0; L < 4; L++)
    for (int i = 0; i < inviteLineBytes; i++) {
      const float* c = lines.colours[L][i];
      ASSERT_EQ(c[0], 0.5f);
      ASSERT_EQ(c[1], 0.5f);
      ASSERT_EQ(c[2], 0.5f);
      ASSERT_EQ(c[3], 1.0f);
    }
  updateInviteLines(1, 0.37f, 1.0f, 1.0f, &lines);
  const float* first = lines.colours[0][0];
  EXPECT_NEAR(first[0], 0.5f * std::sin(12 * 0.37 * 3.141582653589793) + 0.5f, 1e-5f);
  // Neighbouring lines ripple in opposite directions: line 0 at +i matches line 1 at -i.
  EXPECT_NEAR(lines.colours[0][5][1], 0.5f * std::sin(14 * 0.37 * 3.141582653589793 - 0.5) + 0.5f, 1e-5f);
  EXPECT_NEAR(lines.colours[1][5][1], 0.5f * std::sin(14 * 0.37 * 3.141582653589793 + 0.5) + 0.5f, 1e-5f);
  updateInviteLines(5, 0.37f, 2.0f, 0.25f, &lines);
  for (int i = 0; i < inviteLineBytes; i++) {
    EXPECT_EQ(lines.colours[2][i][3], 0.25f);
    EXPECT_GE(lines.colours[2][i][0], 0.2f - 1e-6f);  // (0.45x + 0.55) x 2 lies in 0.2 .. 2
  }
}

TEST(InviteText, ClockSelectsTheLines) {
  InviteLines lines = {};
  struct Case {
    int scene;
    float t;
    const char* line0;
  } cases[] = {
      {1, 0.5f, "welcome to"}, {1, 4.2f, "welcome to"}, {1, -0.5f, "welcome to"},
      {2, 1.5f, "come and celebrate"}, {3, 0.2f, "you know we're easy to please."},
      {3, 3.9f, "so get working on your"}, {4, 0.1f, "you know we like to party! "},
      {5, 0.675625f, "honey,"},
  };
  for (const Case& c : cases) {
    updateInviteLines(c.scene, c.t, 1.0f, 1.0f, &lines);
    EXPECT_STREQ(lines.text[0], c.line0) << "scene " << c.scene << " t " << c.t;
  }
  updateInviteLines(2, 0.5f, 1.0f, 1.0f, &lines);
  EXPECT_STREQ(lines.text[1], "is coming!");
  updateInviteLines(2, 3.5f, 1.0f, 1.0f, &lines);
  std::string hail = lines.text[0];
  EXPECT_EQ(hail.back(), ',');
  EXPECT_STREQ(lines.text[1], "the joy you bring!");
  updateInviteLines(1, 3.5f, 1.0f, 1.0f, &lines);
  EXPECT_EQ(hail, lines.text[0]);  // the same two lines as the first scene's fourth set
  // A negative clock with a non-zero remainder selects nothing: the lines stay.
  updateInviteLines(1, -1.5f, 1.0f, 1.0f, &lines);
  EXPECT_EQ(hail, lines.text[0]);
  updateInviteLines(3, 0.5f, 1.0f, 1.0f, &lines);
  updateInviteLines(3, -1.5f, 1.0f, 1.0f, &lines);
  EXPECT_STREQ(lines.text[0], "you know we're easy to please.");
}

TEST(InviteText, EveryLineIsShortLowercaseAndInTheFont) {
  InviteLines lines = {};
  for (int scene = 1; scene <= 5; scene++)
    for (int n = 0; n < 4; n++) {
      updateInviteLines(scene, n + 0.5f, 1.0f, 1.0f, &lines);
      for (int L = 0; L < lines.count; L++) {
        std::string text = lines.text[L];
        EXPECT_FALSE(text.empty());
        EXPECT_LT(text.size(), 40u) << text;
        for (unsigned char ch : text) {
          bool inFont = ch == ' ' || std::find(fontAlphabet, fontAlphabet + fontGlyphCount, ch) !=
                                         fontAlphabet + fontGlyphCount;
          EXPECT_TRUE(inFont) << "'" << ch << "' in \"" << text << "\"";
          EXPECT_NE(ch, '%') << text;  // the lines are format strings
        }
      }
    }
}

TEST(InviteText, FontAndStyleFollowTheFlags) {
  Font plain = {}, colour = {}, colour2 = {};
  plainFont = &plain;
  colourFont = &colour;
  colourFont2 = &colour2;
  struct Case {
    int scene;
    RenderFlags flags;
    const Font* font;
    float spacing, size;
  } cases[] = {
      {1, 0x400, &plain, 1.0f, 0.1f},   {1, 0x2000, &colour, 1.05f, 0.1f}, {1, 0x800, &colour, 1.05f, 0.1f},
      {3, 0x400, &plain, 1.0f, 0.08f},  {4, 0x2000, &colour, 1.05f, 0.08f},
      {5, 0x800, &plain, 1.0f, 0.08f},  {5, 0x400, &plain, 1.0f, 0.08f},   {5, 0x2000, &colour2, 1.05f, 0.08f},
  };
  for (const Case& c : cases) {
    InviteStyle style = inviteStyle(c.scene, c.flags);
    EXPECT_EQ(style.font, c.font) << "scene " << c.scene << " flags " << c.flags;
    EXPECT_EQ(style.spacing, c.spacing);
    EXPECT_EQ(style.size, c.size);
  }
  EXPECT_EQ(inviteStyle(2, 0).lineY[1], -0.2f);
  EXPECT_EQ(inviteStyle(4, 0).lineY[0], 0.6f);
  EXPECT_EQ(inviteStyle(4, 0).lineY[3], -0.6f);
  plainFont = colourFont = colourFont2 = nullptr;
}

TEST_F(GlTest, RestingInvitationLinesAreDrawnInTheMiddle) {
  showStarted = 1;  // no loading bar
  colourFont = createFont("data/quorvel80_color.jpg", "data/quorvel80_alpha.jpg", fontAlphabet);
  plainFont = createFont("data/quorvel80_alpha.jpg", "data/quorvel80_alpha.jpg", fontAlphabet);
  colourFont2 = createFont("data/quorvel80_color2.jpg", "data/quorvel80_alpha.jpg", fontAlphabet);
  renderTarget = nullptr;
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  inviteText3(2.0f / 3.0f, 1.0f, 0x400);
  inviteText3(2.0f / 3.0f, 1.0f, 0x2000);
  writeWindowPng("/tmp/brelloc_invite_text3.png");
  int w, h;
  std::vector<unsigned char> pixels = readWindowPixels(&w, &h);
  int litRows = 0;
  for (int y = 0; y < h; y++) {
    bool lit = false;
    for (int x = 0; x < w; x++) lit |= pixels[(y * w + x) * 4 + 1] > 100;
    litRows += lit;
  }
  EXPECT_GT(litRows, 20);  // four lines of text
  unsigned char corner[4];
  readPixel(2, 2, corner);
  EXPECT_EQ(corner[1], 0);
}
