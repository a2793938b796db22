// The timeline's per-frame values as pure functions of the song position and the bands.
#include <gtest/gtest.h>

#include "geometry/geometry.h"
#include "timeline/timeline.h"

namespace {

struct ValueCase {
  float s;         // song position, patterns
  float expected;
  float tolerance;
};

void expectTable(float (*value)(float), const char* name, std::initializer_list<ValueCase> cases) {
  for (const ValueCase& c : cases) EXPECT_NEAR(value(c.s), c.expected, c.tolerance) << name << " at s = " << c.s;
}

const float noBands[4] = {0, 0, 0, 0};

}  // namespace

TEST(SceneSchedule, SceneFadeFollowsItsThreeWindowsAndIsSquared) {
  expectTable(sceneFadeAt, "sceneFade",
              {{0.0f, 1.0f, 0}, {6.0f, 1.0f, 0},       // the window is strict at 6
               {6.05f, 0.0f, 0},                          // (0.3 - 0.5) clamps to 0
               {6.125f, 0.0625f, 1e-6f}, {6.25f, 1.0f, 0},
               {7.9f, 0.16f, 1e-5f}, {8.0f, 1.0f, 0},   // (1 - 0.6)^2
               {21.375f, 1.0f, 0}, {21.625f, 0.25f, 1e-6f}, {22.0f, 0.0f, 0}});
}

TEST(SceneSchedule, MeshOverlayLevelIsTheReshapedFade) {
  // 1 - 0.84^8 at s = 7.9
  EXPECT_NEAR(meshOverlayLevel(7.9f, sceneFadeAt(7.9f)), 0.752124f, 2e-5f);
  EXPECT_EQ(meshOverlayLevel(6.5f, 0.0f), 1.0f);     // held at 1 before 7
  EXPECT_EQ(meshOverlayLevel(20.375f, sceneFadeAt(20.375f)), 1.0f);
  EXPECT_EQ(meshOverlayLevel(21.8f, sceneFadeAt(21.8f)), 1.0f);  // held at 1 after 20.375
  EXPECT_NEAR(meshOverlayLevel(7.5f, 0.5f), 1.0f - 1.0f / 256.0f, 1e-6f);
}

TEST(SceneSchedule, RowLevels) {
  EXPECT_EQ(ringTunnelLevel(5.5f, 1.0f), 1.0f);
  EXPECT_NEAR(ringTunnelLevel(5.875f, 1.0f), 0.5f, 1e-6f);
  expectTable(blockFieldLevel, "block field level",
              {{8.0f, 1.0f, 0}, {12.0f, 1.0f, 0}, {12.25f, 0.5f, 0}, {12.4f, 0.2f, 1e-5f}, {12.5f, 0.0f, 0}});
}

TEST(SceneSchedule, BurstChainTimeEasesOutToFourAfter20_125) {
  expectTable(burstChainATime, "row 7 time",
              {{16.375f, 0.0f, 0}, {18.0f, 1.625f, 1e-6f}, {20.125f, 3.75f, 1e-6f},
               {20.25f, 3.9625f, 1e-5f},  // u = 0.125, v = 0.5
               {20.374999f, 4.0f, 1e-5f}});
  // The eased time runs ahead of the linear one inside the window.
  EXPECT_GT(burstChainATime(20.2f), 20.2f - 16.375f);
}

TEST(SceneSchedule, MeshOverlaySecondTime) {
  expectTable(meshOverlayTime2, "row 10 t2",
              {{7.0f, 14.0f, 0}, {21.0f, 42.0f, 0}, {21.375f, 42.75f, 0}, {21.5f, 42.875f, 1e-5f},
               {22.0f, 43.0f, 0}, {24.0f, 43.0f, 0}});
}

TEST(SceneSchedule, LastTextClockBrightnessAndAlpha) {
  expectTable(inviteText5Time, "t5",
              {{20.375f, 0.100625f, 1e-6f}, {21.0f, 0.46f, 1e-6f}, {21.3749f, 0.675568f, 1e-5f},
               {21.375f, 0.675625f, 0}, {23.0f, 0.675625f, 0}});
  expectTable(inviteText5Brightness, "a5",
              {{21.0f, 1.0f, 0}, {21.375f, 1.0f, 0}, {21.5f, 6.0f, 1e-4f}, {21.625f, 11.0f, 0}});
  expectTable(inviteText5Alpha, "T5 alpha",
              {{21.0f, 1.0f, 0}, {22.0f, 1.0f, 0}, {22.5f, 0.5f, 1e-5f}, {23.0f, 0.0f, 0}});
}

TEST(LightValues, BeatFlashUsesTwoRowListsAndEndsAt16_325) {
  expectTable(beatFlashAt, "beatFlash",
              {{12.125f, 0.0f, 0},                      // strict lower bound
               {12.99f, 0.64f, 1e-3f},                   // row 63 of the pattern
               {13.03515625f, 0.75f, 1e-5f},             // row 2, a quarter into it
               {13.05f, 0.0f, 0},                        // row 3 is silent
               {15.35f, 0.9f, 1e-3f},                    // second list: row 14 after 15.125, 1.5 x 0.6
               {15.5f, 0.0f, 0},                         // row 24 after 15.125 is not in the list
               {15.63f, 1.02f, 1e-3f},                   // row 32: 1.5 x 0.68
               {16.35f, 0.0f, 0}});                      // row 14 again, but past 16.325
}

TEST(LightValues, EchoFlashFallsOnHalfBeatsOfItsSections) {
  expectTable(echoFlashAt, "echoFlash",
              {{6.40625f, 1.0f, 1e-6f},      // beat 6.5 of pattern 6
               {6.421875f, 0.25f, 1e-6f},    // a quarter beat later: (1 - 0.5)^2
               {6.4375f, 1.0f, 1e-6f},       // beat 7 starts the second flash
               {12.40625f, 0.0f, 0},         // same beat, outside 6 .. 12
               {16.796875f, 0.25f, 1e-6f},   // beat 12.75 in 16 .. 20
               {20.796875f, 0.0f, 0}});
}

TEST(LightValues, StrobeWindowsAndIntensity) {
  struct Case { float s; bool active; } cases[] = {
      {3.99f, false}, {4.0f, true}, {6.74f, true}, {6.75f, false}, {7.5f, true}, {7.8f, false},
      {9.8f, false}, {11.7f, true}, {16.25f, false}, {16.26f, true}, {18.2f, false}, {20.125f, false}};
  for (const Case& c : cases) EXPECT_EQ(strobeActive(c.s), c.active) << "s = " << c.s;
  EXPECT_NEAR(strobeIntensity(4.09375f), 0.1f, 1e-4f);  // v = 1 in the second half of the eighth
  EXPECT_NEAR(strobeIntensity(4.03125f), 0.0f, 1e-4f);  // v = 0
  EXPECT_NEAR(strobeIntensity(4.0f), 0.075f * 0.25f, 2e-4f);  // v = 0.5, squared in the first half
}

TEST(LightValues, WarmGlowWindows) {
  expectTable(warmGlowAt, "warmGlow",
              {{1.53125f, 0.015625f, 1e-6f},    // 0.5 x 0.5, then 0.25 G^2
               {3.03125f, 0.0036659f, 1e-6f},   // faded by 2 - 0.5s
               {4.0f, 0.0f, 0}, {8.0f, 0.09f, 1e-6f},
               {11.82f, 0.25f * 0.528f * 0.528f, 1e-4f}, {11.83f, 0.0f, 0},
               {20.18f, 0.001764f, 1e-5f}, {20.185f, 0.0f, 0}});
}

TEST(LightValues, FlashTableRowsStartWhereTheyShould) {
  const float starts[flashTableSize] = {
      4.0f, 4.5f, 5.9375f, 5.953125f, 5.96875f, 5.984375f, 6.0f, 7.0f, 7.90625f, 7.9375f,
      7.953125f, 7.96875f, 7.984375f, 8.0f, 9.0f, 9.75f, 10.0f, 11.0f, 11.75f, 12.0f,
      12.125f, 13.125f, 14.125f, 15.125f, 15.875f, 15.9375f, 16.0f, 16.0625f, 16.125f, 16.125f,
      16.15625f, 16.1875f, 16.21875f, 16.25f, 16.375f, 18.375f, 20.125f, 20.375f, 21.375f};
  for (int i = 0; i < flashTableSize; i++)
    EXPECT_EQ(flashTable[i].start / flashTable[i].rate, starts[i]) << "row " << i + 1;
}

TEST(LightValues, FlashTableValueLastActiveRowWins) {
  expectTable(flashTableValue, "F",
              {{3.99f, 0.0f, 0}, {4.0f, 1.0f, 0}, {4.125f, 0.5f, 1e-6f},
               {5.95f, 0.18f, 1e-4f},          // row 3: 0.9 x (1 - 0.8)
               {7.96875f, 0.8f, 1e-6f},         // rows 11 and 12 match; 12 wins
               {16.13f, 0.84f, 1e-3f},          // rows 29 and 30 match; 30 wins
               {16.17f, 0.56f, 1e-3f},          // row 31 over row 29
               {20.375f, 1.0f, 0}, {24.9f, 0.0f, 0}});
}

TEST(LightValues, WashCombinesBeatAndTableFlashAndHalvesLate) {
  EXPECT_EQ(washValue(4.0f, beatFlashAt(4.0f), flashTableValue(4.0f)), 0.75f);
  EXPECT_NEAR(washValue(13.03515625f, 0.75f, 0.0f), 0.1875f, 1e-6f);
  // s = 15.5 and 15.63 lie inside 15.125 .. 16.125: halved.
  EXPECT_EQ(beatFlashAt(15.5f), 0.0f);
  EXPECT_EQ(washValue(15.5f, beatFlashAt(15.5f), flashTableValue(15.5f)), 0.0f);
  float b = beatFlashAt(15.63f);
  EXPECT_NEAR(washValue(15.63f, b, flashTableValue(15.63f)), 0.5f * 0.25f * b, 1e-6f);
  EXPECT_NEAR(washValue(16.125f, 0.0f, 1.0f), 0.75f, 1e-6f);  // strict upper bound
}

TEST(LightValues, GlowTintFromBands) {
  float tint[4];
  glowTintFromBands(noBands, tint);
  EXPECT_FLOAT_EQ(tint[0], 0.65f);
  EXPECT_FLOAT_EQ(tint[1], 0.65f);
  EXPECT_FLOAT_EQ(tint[2], 0.65f);
  EXPECT_EQ(tint[3], 1.0f);
  const float loud[4] = {2.0f, 10.0f, 1.0f, 50.0f};
  glowTintFromBands(loud, tint);
  EXPECT_FLOAT_EQ(tint[0], 0.85f);
  EXPECT_EQ(tint[1], 1.0f);  // clamped
  EXPECT_FLOAT_EQ(tint[2], 0.8f);
}

TEST(LightValues, GlowAmountInEachWindow) {
  struct Case {
    float s;
    float band0, band2;
    float amount, tintRed;  // tint red before blur; the later windows do not reach it
  } cases[] = {
      {0.0f, 0, 0, 0.325f, 0.975f},
      {1.25f, 0, 0, 0.1625f, 0.8125f},
      {3.0f, 0, 0, 0.0f, 0.65f},
      {4.25f, 0, 0, 0.0073593f, 0.6573593f},               // (2 cosEase(0.25))^4
      {5.0f, 2.0f, 0, 0.325f * 0.7938926f, 0.85f},          // 0.325 cosEase(1 - 0.3)
      {10.0f, 0, 0, 0.0f, 0.65f},
      {12.25f, 1.0f, 0, 0.325f * 0.5f * 0.85f, 0.75f},      // cosEase(0.5) x (1 - 0.15)
      {17.0f, 0, 1.0f, 0.05f, 0.65f},                        // 0.1 cosEase(0.5)
      {21.875f, 0, 0, 0.33f, 0.98f * 0.875f},
      {24.0f, 0, 0, 0.66f, 1.31f * 0.75f * 0.6913417f},     // faded towards black after 23.75
      {25.0f, 0, 0, 0.66f, 0.0f},
  };
  for (const Case& c : cases) {
    const float band[4] = {c.band0, 0, c.band2, 0};
    GlowSettings glow = glowAt(c.s, band);
    EXPECT_NEAR(glow.amount, c.amount, 2e-5f) << "s = " << c.s;
    EXPECT_NEAR(glow.tint[0], c.tintRed, 2e-5f) << "s = " << c.s;
    EXPECT_EQ(glow.tint[3], 1.0f);
  }
}

TEST(LightValues, PosterFadeAndScroll) {
  EXPECT_FALSE(posterActive(21.7f));
  EXPECT_TRUE(posterActive(21.75f));
  EXPECT_TRUE(posterActive(24.0f));
  EXPECT_FALSE(posterActive(24.75f));
  EXPECT_EQ(posterFade(21.75f), 0.0f);
  EXPECT_EQ(posterFade(24.0f), 1.0f);
  EXPECT_NEAR(posterFade(24.5f), 0.8535534f, 1e-5f);  // p = 9 - 8.25
  EXPECT_NEAR(posterOffset(21.75f), -4.0f, 1e-6f);
  EXPECT_NEAR(posterOffset(24.0f), 8.0f * 0.749925f - 4.0f, 1e-4f);  // 0.3333, not a third
}
