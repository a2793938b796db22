#include <gtest/gtest.h>

#include <vector>

#include <cmath>

#include "geometry/geometry.h"

TEST(RandomGenerator, FirstDrawsFromTheStartStateFollowTheLcg) {
  randSeed = 0;
  const int expectedInts[] = {0, 0, 3628, 25004, 5897, 29585};
  const unsigned expectedStates[] = {1u, 69070u, 475628535u, 3277404108u, 772999773u, 3877832058u};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(randInt(), expectedInts[i]) << "draw " << i;
    EXPECT_EQ(randSeed, expectedStates[i]) << "draw " << i;
  }
  randSeed = 0;
  EXPECT_NEAR(randFloat(), 2.33e-10f, 0.01e-10f);
  randFloat();
  EXPECT_NEAR(randFloat(), 0.110792f, 1e-6f);
}

TEST(RandomGenerator, FloatDrawReachesAboveOneAtTheTopStates) {
  randSeed = 0xFFFFFFFFu;  // the next state is 0xFFFFFFFF * 69069 + 1 (mod 2^32), near the top
  float value = randFloat();
  EXPECT_EQ(randSeed, 0xFFFFFFFFu * 69069u + 1u);
  EXPECT_FLOAT_EQ(value, (float)((double)randSeed * 2.3293911438173694e-10));
  EXPECT_GT(value, 1.0f);
}

TEST(CosEase, ClampsAndUsesTheProgramsPi) {
  struct Case { float x, expected; } cases[] = {
      {-3.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.4999975f}, {1.0f, 1.0f}, {7.0f, 1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(cosEase(c.x), c.expected, 2e-7f) << "x = " << c.x;
  EXPECT_NE(cosEase(0.5f), 0.5f);
}

TEST(TableSin, ReadsAndInterpolatesTheTable) {
  EXPECT_EQ(tableSin(0.25f), 1.0f);
  EXPECT_EQ(tableSin(1.0f), 0.0f);
  EXPECT_EQ(tableSin(0.0f), 0.0f);
  // Entry 1024 is slightly off zero because of the program's pi.
  EXPECT_NEAR(tableSin(0.5f), (float)std::sin(1024 * (1.0 / 2048) * programPi * 2.0), 1e-9);
  EXPECT_GT(std::fabs(tableSin(0.5f)), 5e-6f);
  // Between entries it is linear.
  float a = tableSin(10.0f / 2048), b = tableSin(11.0f / 2048);
  EXPECT_NEAR(tableSin(10.25f / 2048), 0.75f * a + 0.25f * b, 1e-6f);
}

TEST(TableSin, InterpolatesInDoubleAndRoundsOnceToFloat) {
  // Rounding each product to float first differs in the last bit for about a quarter of phases.
  int mismatches = 0;
  for (int k = 0; k < 4096; k++) {
    float phase = (float)(k * 0.000731);
    float c = phase * 2048.0f;
    int i = (int)c;
    double f = c - (float)i;
    float lower = (float)std::sin((i & 2047) * (1.0 / 2048) * programPi * 2.0);
    float upper = (float)std::sin(((i + 1) & 2047) * (1.0 / 2048) * programPi * 2.0);
    float expected = (float)(f * upper + (1.0 - f) * lower);
    if (tableSin(phase) != expected) mismatches++;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(TableSin, NegativePhasesWrapAndExtendTheSegmentBackwards) {
  // -0.25 turns: index -512 wraps to entry 1536, which is -1.
  EXPECT_NEAR(tableSin(-0.25f), -1.0f, 1e-6f);
  // c = -0.5 gives i = 0, f = -0.5: the line through entries 0 and 1 extended backwards.
  float e1 = tableSin(1.0f / 2048);
  EXPECT_NEAR(tableSin(-0.5f / 2048), -0.5f * e1, 1e-7f);
}

TEST(TableSin, ManyAtOnceGiveTheBitsOfOneAtATime) {
  // Phases from a random walk over many turns both ways, the table's own points and the last
  // entry's neighbours, in counts that leave the eight-wide form remainders of 0 to 7.
  std::vector<float> phases = {0.0f, 0.25f, -0.25f, 1.0f, 2047.0f / 2048, 2047.5f / 2048, -0.5f / 2048, 1e-7f};
  unsigned state = 7;
  for (int i = 0; i < 1000; i++) {
    state = state * 1664525u + 1013904223u;
    phases.push_back(((float)(state >> 8) / 16777216.0f - 0.5f) * 64.0f);
  }
  for (int n : {0, 1, 7, 8, 9, 1008}) {
    std::vector<float> many(n, -2.0f);
    tableSinMany(phases.data(), n, many.data());
    for (int i = 0; i < n; i++) ASSERT_EQ(many[i], tableSin(phases[i])) << "phase " << phases[i] << " of " << n;
  }
}

TEST(NextPow2, RoundsUpWithinSixteenBits) {
  struct Case { int n, expected; } cases[] = {{1, 1},       {2, 2},         {3, 4},        {640, 1024},
                                              {1024, 1024}, {1025, 2048},   {65536, 65536}, {65537, 0},
                                              {0, 0},       {-5, 0}};
  for (const Case& c : cases) EXPECT_EQ(nextPow2(c.n), c.expected) << "n = " << c.n;
}
