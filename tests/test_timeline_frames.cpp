// Whole frames of the timeline on the real render core with the show's assets, at chosen song
// positions (no music needed). Scenes that have not landed draw nothing, so what shows is the
// light, the glow, the poster and the text. Every frame is written to /tmp for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/render.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "show/show.h"
#include "support/gl_context.h"
#include "texture/texture.h"
#include "timeline/timeline.h"

namespace {

constexpr int frameWidth = 512, frameHeight = 384;  // pixels; the picture is 512 x 288
constexpr float framePatterns = 1.0f / 512.0f;       // one frame at about 70 frames per second
const float bands[4] = {1.0f, 0.5f, 0.3f, 0.2f};

class TimelineFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    openTestContext(frameWidth, frameHeight);
    showStarted = 1;  // no loading bar
    loadAssets();
  }

  // Draws the frame before s (so the echo has a last picture) and the frame at s.
  void drawFrame(float s) {
    for (float at : {s - framePatterns, s}) {
      resetGlState(opaqueBlack);
      renderTimelineAt(at, bands);
    }
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/brelloc_frame_%05.2f.png", s);
    writeWindowPng(path);
    int w, h;
    pixels = readWindowPixels(&w, &h);
  }

  // Mean of red, green, blue over a block of rows of the window (0 = bottom).
  float meanLevel(int rowFrom, int rowTo) const {
    double sum = 0;
    for (int y = rowFrom; y < rowTo; y++)
      for (int x = 0; x < frameWidth; x++)
        for (int c = 0; c < 3; c++) sum += pixels[(y * frameWidth + x) * 4 + c];
    return (float)(sum / ((rowTo - rowFrom) * frameWidth * 3.0));
  }
  float pictureLevel() const { return meanLevel(pictureBottom, pictureTop); }
  // Share of the picture's pixels whose luma (Rec. 601) is below 16 of 255.
  double nearBlackShare() const {
    long dark = 0;
    for (int y = pictureBottom; y < pictureTop; y++)
      for (int x = 0; x < frameWidth; x++) {
        const unsigned char* p = &pixels[(y * frameWidth + x) * 4];
        dark += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] < 16.0;
      }
    return (double)dark / ((pictureTop - pictureBottom) * frameWidth);
  }
  float barLevel() const { return meanLevel(0, pictureBottom) + meanLevel(pictureTop, frameHeight); }

  std::vector<unsigned char> pixels;
  const int pictureBottom = 48, pictureTop = 336;  // rows of the letterboxed picture
};

}  // namespace

TEST_F(TimelineFrames, LightGlowPosterAndTextStayInThePicture) {
  // Scenes only add to what the light layers, poster and text give, so each frame is at least as
  // bright as its light alone.
  struct Case {
    float s;
    float minLevel;  // mean picture level, 0 .. 255
  } cases[] = {
      {2.0f, 0.0f},    // flow field
      {4.25f, 0.5f},   // strobe of the gradient through the glow
      {5.0f, 0.5f},    // ring tunnel, first text flying in, glow
      {9.0f, 100.0f},  // flash row 15 at full strength with the warm wash and the strobe
      {13.1f, 1.0f},   // block field added over the particle cloud, second four-line text
      {17.0f, 1.0f},   // burst chain, the party lines
      {22.0f, 2.0f},   // poster coming in, last text
      {24.0f, 20.0f},  // poster mid-scroll, the rest fading to black
  };
  for (const Case& c : cases) {
    drawFrame(c.s);
    EXPECT_GE(pictureLevel(), c.minLevel) << "s = " << c.s;
    EXPECT_EQ(barLevel(), 0.0f) << "the letterbox bars stay black at s = " << c.s;
    EXPECT_EQ(renderTarget, nullptr);
  }
}

TEST_F(TimelineFrames, ThePictureFadesToBlackAfterThePoster) {
  drawFrame(24.9f);
  EXPECT_LT(pictureLevel(), 0.5f);
}

TEST_F(TimelineFrames, TheOpeningIsNoNearBlackScreenFromTwoSecondsOn) {
  // Early on the scene lights only the swarm near the flow picture's middle, and just after each
  // beat the warm wash is off: those frames are the opening's darkest. The swarm moves once per
  // sixtieth of a second of song time, so it is advanced step by step from its seeding, as the
  // show's frames advance it, before each frame is drawn.
  constexpr double secondsPerPattern = 16.0 * 60.0 / 130.0;
  flowPrepare();
  flowSwarm.seeded = 0;
  std::vector<float> sizes(flowParticleCount), colours(4 * (size_t)flowParticleCount);
  long step = 0;
  for (int beat = 5; beat <= 16; beat++) {  // 2.3 to 7.4 s
    float s = (float)(beat / 16.0 + 1.0 / 128.0);
    for (; flowStepTime(step) < s - framePatterns; step++)
      ASSERT_TRUE(flowAdvanceTo(flowStepTime(step), sizes.data(), colours.data()));
    drawFrame(s);
    double share = nearBlackShare();
    EXPECT_LT(share, 0.95) << 100 * share << " % of the picture near black at " << s * secondsPerPattern
                           << " s (s = " << s << ")";
  }
}
