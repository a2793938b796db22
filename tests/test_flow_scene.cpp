// The flow scene: seeding from the picture's patch (and its failures), the wind drift, the
// advection with its capped midpoint steps and wrapping, the camera and fades, and on a GL
// context the flags, the logo's appearance and the capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/model_data.h"
#include "platform/gl.h"
#include "scenes/flow_advect_internal.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

constexpr int side = flowGridSize;

// Swaps in a picture of the test's own for the life of the object and makes the next step seed.
class PictureSwap {
 public:
  PictureSwap(std::vector<unsigned char>* pixels, int w, int h)
      : image(flowImage), width(flowImageWidth), height(flowImageHeight) {
    flowImage = pixels ? pixels->data() : nullptr;
    flowImageWidth = w;
    flowImageHeight = h;
    flowSwarm.seeded = 0;
  }
  ~PictureSwap() {
    flowImage = image;
    flowImageWidth = width;
    flowImageHeight = height;
    flowSwarm.seeded = 0;
  }

 private:
  unsigned char* image;
  int width, height;
};

std::vector<unsigned char> plainPicture(int w, int h, unsigned char grey) {
  return std::vector<unsigned char>((size_t)w * h * 3, grey);
}

void setPixel(std::vector<unsigned char>& picture, int x, int y, unsigned char red) {
  unsigned char* p = &picture[((size_t)y * side + x) * 3];
  p[0] = red;
  p[1] = red;
  p[2] = red;
}

// Loads the show's flow picture once per program, as the asset loader does.
void loadFlowPicture() {
  if (flowImage) return;
  flowImage = loadJpeg("data/flowthing.jpg", &flowImageWidth, &flowImageHeight);
  ASSERT_NE(flowImage, nullptr);
}

struct StepBuffers {
  std::vector<float> sizes = std::vector<float>(flowParticleCount);
  std::vector<float> colours = std::vector<float>(4 * flowParticleCount);
  bool step(float t) { return flowStep(t, sizes.data(), colours.data()); }
};

// How many generator steps lead from `from` to `to` (the program's LCG), up to `limit`.
long generatorStepsBetween(unsigned from, unsigned to, long limit) {
  for (long n = 0; n <= limit; n++) {
    if (from == to) return n;
    from = from * 69069u + 1u;
  }
  return -1;
}

// A difference of two wrapped coordinates as the shortest offset, -64 .. 64.
double wrappedOffset(double d) { return d - side * std::round(d / side); }

}  // namespace

TEST(FlowStep, AnUnseededSwarmDrawsAtLeastTwoRandomNumbersPerParticleFirst) {
  loadFlowPicture();
  flowSwarm.seeded = 0;
  StepBuffers buffers;
  unsigned before = randSeed;
  ASSERT_TRUE(buffers.step(0.0f));
  long draws = generatorStepsBetween(before, randSeed, 100000000L);
  EXPECT_GE(draws, 2L * flowParticleCount);
  EXPECT_EQ(draws % 2, 0) << "candidates are drawn as (x, y) pairs";
  EXPECT_EQ(flowSwarm.seeded, 1);
  // Seeded once: the next step draws nothing.
  before = randSeed;
  ASSERT_TRUE(buffers.step(0.1f));
  EXPECT_EQ(randSeed, before);
}

TEST(FlowStep, SeedsOnlyOnTheBrightPixelsOfThePatch) {
  // One bright pixel in a dark picture: every face touching it is closed, so the swarm barely
  // moves in its first step and still shows where it was placed.
  std::vector<unsigned char> picture = plainPicture(side, side, 0);
  setPixel(picture, 41, 3, 255);
  setPixel(picture, 60, 3, 255);  // bright, but outside the patch
  PictureSwap swap(&picture, side, side);
  StepBuffers buffers;
  ASSERT_TRUE(buffers.step(0.0f));
  for (int i = 0; i < flowParticleCount; i++) {
    float x = flowSwarm.particles[2 * i], y = flowSwarm.particles[2 * i + 1];
    ASSERT_TRUE(x > 40.9f && x < 42.1f && y > 2.9f && y < 4.1f) << "particle " << i << " at " << x << ", " << y;
  }
}

TEST(FlowStep, UnusablePicturesStopWithAClearMessageAndDrawNoRandomNumbers) {
  CapturedMessages messages;
  struct Case {
    const char* name;
    int w, h;
    bool hasPixels;
    const char* expected;  // a part of the message
  };
  const Case cases[] = {
      {"patchAllDark", side, side, true, "no pixel of the seeding patch"},
      {"tooSmall", 64, 64, true, "64 x 64 pixels"},
      {"tooWide", 256, 128, true, "256 x 128 pixels"},
      {"missing", 0, 0, false, "0 x 0 pixels"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> picture = plainPicture(c.w, c.h, 0);
    // The dark case is bright everywhere but in the patch.
    if (c.w == side && c.h == side)
      for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) setPixel(picture, x, y, (x >= 38 && x <= 44 && y <= 6) ? 250 : 255);
    PictureSwap swap(c.hasPixels ? &picture : nullptr, c.w, c.h);
    messages.clear();
    unsigned before = randSeed;
    StepBuffers buffers;
    EXPECT_FALSE(buffers.step(0.0f)) << c.name;
    EXPECT_EQ(randSeed, before) << c.name;
    EXPECT_EQ(flowSwarm.seeded, 0) << c.name;
    ASSERT_EQ(messages.texts().size(), 1u) << c.name;
    EXPECT_NE(messages.texts()[0].find(c.expected), std::string::npos) << c.name << ": " << messages.texts()[0];
    EXPECT_NE(messages.texts()[0].find("data/flowthing.jpg"), std::string::npos) << messages.texts()[0];
  }
}

TEST(FlowStep, TheHardestPixelOfThePatchToHitStillSeedsTheWholeSwarmWithinTheTryBound) {
  // Column 44 and row 6 are reached only by draws near their maximum: about one candidate in 127
  // lands there, so the swarm needs some two million tries.
  CapturedMessages messages;
  std::vector<unsigned char> picture = plainPicture(side, side, 0);
  setPixel(picture, 44, 6, 255);
  PictureSwap swap(&picture, side, side);
  StepBuffers buffers;
  EXPECT_TRUE(buffers.step(0.0f));
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(flowSwarm.seeded, 1);
}

TEST(FlowStep, OnAWhitePictureTheSwarmDriftsWithTheWindWhileSpreading) {
  std::vector<unsigned char> picture = plainPicture(side, side, 255);
  PictureSwap swap(&picture, side, side);
  StepBuffers buffers;
  ASSERT_TRUE(buffers.step(0.0f));
  std::vector<float> start(flowSwarm.particles, flowSwarm.particles + 2 * flowParticleCount);
  // At t = 0 the wind is (2 x 0.5, 2 x 0.15) = (1, 0.3) cells per step.
  double lastSpread = 0, totalX = 0, totalY = 0;
  for (int k = 1; k <= 10; k++) {
    std::vector<float> previous(flowSwarm.particles, flowSwarm.particles + 2 * flowParticleCount);
    ASSERT_TRUE(buffers.step(0.0f));
    double sx = 0, sy = 0, spread = 0;
    for (int i = 0; i < flowParticleCount; i++) {
      sx += wrappedOffset(flowSwarm.particles[2 * i] - previous[2 * i]);
      sy += wrappedOffset(flowSwarm.particles[2 * i + 1] - previous[2 * i + 1]);
      double dx = wrappedOffset(flowSwarm.particles[2 * i] - start[2 * i]) - k * 1.0;
      double dy = wrappedOffset(flowSwarm.particles[2 * i + 1] - start[2 * i + 1]) - k * 0.3;
      spread += dx * dx + dy * dy;
    }
    spread = std::sqrt(spread / flowParticleCount);
    // Every step moves the swarm downwind; the outflow from the crowded middle adds a little.
    EXPECT_GT(sx / flowParticleCount, 0.8) << "step " << k;
    EXPECT_GT(sy / flowParticleCount, 0.1) << "step " << k;
    EXPECT_GT(spread, lastSpread) << "step " << k;
    lastSpread = spread;
    totalX += sx / flowParticleCount;
    totalY += sy / flowParticleCount;
  }
  EXPECT_NEAR(totalX / 10, 1.0, 0.4);
  EXPECT_NEAR(totalY / 10, 0.3, 0.3);
}

TEST(FlowAdvect, ParticlesLeavingOneSideComeBackOnTheOther) {
  std::vector<float> u(side * side), v(side * side, 0.0f);
  FloatGrid U = {side, side, side, u.data()}, V = {side, side, side, v.data()};
  struct Case {
    float flow, x, expected;
  };
  const Case cases[] = {{0.3f, 127.9f, 0.2f}, {-0.3f, 0.1f, 127.8f}, {2.0f, 127.0f, 1.0f}};
  for (const Case& c : cases) {
    for (float& cellU : u) cellU = c.flow;
    float p[2] = {c.x, 50.0f};
    flowAdvect(p, 1, U, V);
    EXPECT_NEAR(p[0], c.expected, 1e-4) << c.flow << " from " << c.x;
    EXPECT_FLOAT_EQ(p[1], 50.0f);
  }
  // The same across rows.
  for (float& cellU : u) cellU = 0.0f;
  for (float& cellV : v) cellV = 0.3f;
  float p[2] = {5.0f, 127.9f};
  flowAdvect(p, 1, U, V);
  EXPECT_NEAR(p[1], 0.2f, 1e-4);
}

TEST(FlowAdvect, SmallStepsCreepUpToAStillRegionInsteadOfJumpingPastIt) {
  // Fast flow (20 cells per unit) in columns 0..9, still water from column 10 on: a particle at
  // x = 8 approaches x = 10 through steps of at most 0.3 cells. One whole midpoint step would
  // sample the still region and leave it at 8.
  std::vector<float> u(side * side, 0.0f), v(side * side, 0.0f);
  for (int y = 0; y < side; y++)
    for (int x = 0; x < 10; x++) u[y * side + x] = 20.0f;
  FloatGrid U = {side, side, side, u.data()}, V = {side, side, side, v.data()};
  float p[2] = {8.0f, 20.0f};
  flowAdvect(p, 1, U, V);
  EXPECT_GT(p[0], 9.5f);
  EXPECT_LT(p[0], 10.0f);
}

TEST(FlowAdvect, WideScalarAndThreadedFormsGiveTheSameBits) {
  // A rough field: calm and fast cells, reversals, a still band, and one column so fast that its
  // particles stop at the midpoint-step guard. U and V have different row strides.
  const int strideU = side + 3, strideV = side;
  std::vector<float> u(side * strideU, 0.0f), v(side * strideV, 0.0f);
  unsigned seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) / 16777216.0f;
  };
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      float band = x >= 60 && x < 64 ? 0.0f : 1.0f;
      u[y * strideU + x] = band * (x == 100 ? 1000.0f : 6.0f * next() - 3.0f);
      v[y * strideV + x] = band * (y % 17 == 0 ? 40.0f * next() : 4.0f * next() - 2.0f);
    }
  FloatGrid U = {side, side, strideU, u.data()}, V = {side, side, strideV, v.data()};
  const int count = 5003;  // not a whole number of lanes or chunks
  std::vector<float> start(2 * count);
  for (int i = 0; i < count; i++) {
    start[2 * i] = i % 50 == 0 ? 100.5f : side * next();
    start[2 * i + 1] = side * next();
  }
  start[0] = 0.0f;
  start[1] = 127.99999f;

  std::vector<float> scalar = start, wide = start, wide16 = start, pooled = start;
  advectRangeScalar(scalar.data(), 0, count, U, V);
  flowAdvect(pooled.data(), count, U, V);
  EXPECT_EQ(std::memcmp(scalar.data(), pooled.data(), sizeof(float) * 2 * count), 0);
  auto differing = [&scalar](const std::vector<float>& other) {
    int differ = 0;
    for (int i = 0; i < 2 * count; i++) differ += std::memcmp(&scalar[i], &other[i], sizeof(float)) != 0;
    return differ;
  };
  // The sixteen-lane form, where the processor has AVX-512; split where a range ends mid-vector.
  if (advectRangeWide16(wide16.data(), 0, 21, U, V)) {
    advectRangeWide16(wide16.data(), 21, count, U, V);
    EXPECT_EQ(differing(wide16), 0);
  }
  if (!advectRangeWide(wide.data(), 3, count, U, V)) GTEST_SKIP() << "the processor lacks AVX2";
  advectRangeWide(wide.data(), 0, 3, U, V);
  EXPECT_EQ(differing(wide), 0);
  // The field did move them: the comparison is not one of untouched copies.
  int moved = 0;
  for (int i = 0; i < 2 * count; i++) moved += scalar[i] != start[i];
  EXPECT_GT(moved, count);
}

// The render data's wide form against the plain one, at fades from the opening to the close,
// for particles on, around and far off the picture (the fades clamp at both ends), a count that
// is no whole number of vectors.
TEST(FlowRenderData, WideAndPlainFormsGiveTheSameBits) {
  const int count = 1237;
  std::vector<float> particles(2 * count);
  unsigned seed = 11;
  for (float& c : particles) {
    seed = seed * 1664525u + 1013904223u;
    c = (float)(seed >> 8) / 16777216.0f * 400.0f - 136.0f;
  }
  bool wideBefore = flowWideRenderData;
  int black = 0, unfaded = 0;
  for (float t : {0.0f, 1.3f, 2.9f, 4.1f, 4.4f}) {
    SCOPED_TRACE(t);
    FlowFades fades = flowFades(t);
    std::vector<float> positions[2], sizes[2], colours[2];
    for (int form = 0; form < 2; form++) {
      positions[form].assign(3 * count, -1.0f);
      sizes[form].assign(count, -1.0f);
      colours[form].assign(4 * count, -1.0f);
      flowWideRenderData = form == 1;
      flowRenderData(particles.data(), count, fades, positions[form].data(), sizes[form].data(),
                     colours[form].data());
    }
    EXPECT_EQ(std::memcmp(positions[0].data(), positions[1].data(), sizeof(float) * 3 * count), 0);
    EXPECT_EQ(std::memcmp(sizes[0].data(), sizes[1].data(), sizeof(float) * count), 0);
    EXPECT_EQ(std::memcmp(colours[0].data(), colours[1].data(), sizeof(float) * 4 * count), 0);
    for (int i = 0; i < count; i++) {
      black += colours[0][4 * i] == 0.0f;
      unfaded += colours[0][4 * i] == 0.5f + 0.025f * (i % 10);
    }
  }
  flowWideRenderData = wideBefore;
  // The colour fade reached both ends: the comparisons covered its clamps.
  EXPECT_GT(black, 0);
  EXPECT_GT(unfaded, 0);
}

TEST(FlowCamera, OpensSwungRoundThePictureAndEndsLookingAlongZ) {
  struct Case {
    float t;
    float eye[3], centre[3], roll;
  };
  const Case cases[] = {
      {0.0f, {-55, 0, -20}, {20, -30, 8}, 40},
      {4.5f, {-6, -4.5f, -1}, {-6, -4.5f, 25}, -40},
  };
  for (const Case& c : cases) {
    Camera camera = flowCamera(c.t);
    for (int a = 0; a < 3; a++) {
      EXPECT_NEAR(camera.eye[a], c.eye[a], 2e-3) << "t " << c.t << " eye " << a;
      EXPECT_NEAR(camera.centre[a], c.centre[a], 2e-3) << "t " << c.t << " centre " << a;
    }
    EXPECT_NEAR(camera.roll, c.roll, 2e-3) << c.t;
    EXPECT_EQ(camera.fov, 55.0f);
    EXPECT_EQ(camera.up[1], 1.0f);
  }
}

TEST(FlowFades, TheLogoIsDarkAtThreeSevenEightsAndFullAtFourAndAnEighth) {
  EXPECT_EQ(flowFades(3.875f).logo, 0.0f);
  EXPECT_EQ(flowFades(4.125f).logo, 1.0f);
  EXPECT_EQ(flowFades(3.9f).keep, 1.0f);
  EXPECT_NEAR(flowFades(4.25f).keep, 0.75f, 1e-6);
  EXPECT_NEAR(flowFades(4.25f).close, 0.25f, 1e-6);
}

namespace {

class FlowSceneGl : public GlTest {
 protected:
  static void SetUpTestSuite() {
    GlTest::SetUpTestSuite();
    showStarted = 1;  // no loading bar between the textures
    loadFlowPicture();
    if (!flareTex) flareTex = createTextureFromJpeg("data/flare.jpg", nullptr, 0);
    if (!flare2Tex) flare2Tex = createTextureFromJpeg("data/flare2.jpg", nullptr, 0);
    if (!metalTex) metalTex = createTextureFromJpeg("data/metal.jpg", nullptr, 0);
    if (!gradientTex) gradientTex = createTextureFromJpeg("data/gradient.jpg", nullptr, 0);
    if (!logoMesh1)
      logoMesh1 = buildMesh(logoModel1.triangles, logoModel1.positions, logoModel1.texCoords, logoModel1.header[0],
                            logoModel1.header[1], meshBuildFlat);
    if (!blurChain) blurChain = createTargetChain();
  }
  void SetUp() override {
    renderTarget = nullptr;
    glViewport(0, 0, 256, 192);
  }
};

// Depth samples nearer than the far plane inside the picture area.
int countDepthWritten() {
  TargetRect r = targetRect();
  std::vector<float> depth((size_t)r.width * r.height);
  glReadPixels(r.x, r.y, r.width, r.height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  int n = 0;
  for (float d : depth) n += d < 1.0f;
  return n;
}

}  // namespace

TEST(FlowPacing, StepsFallDueAtSixtyPerSecondOfSongTime) {
  EXPECT_EQ(flowStepsDue(0.0f), 1);
  EXPECT_EQ(flowStepsDue(-0.5f), 1);
  for (long n : {1L, 59L, 60L, 1000L, 1993L}) {
    float t = flowStepTime(n);
    EXPECT_EQ(flowStepsDue(t), n + 1) << n;
    // Half a step earlier, step n is not due yet.
    EXPECT_EQ(flowStepsDue((float)((n - 0.5) / flowStepsPerSecond / (16.0 * 60.0 / songBpm))), n) << n;
  }
  // One pattern is 16 beats at 130 beats per minute: about 443 steps.
  EXPECT_EQ(flowStepsDue(1.0f), 444);
}

TEST(FlowPacing, TheSwarmIsTheSameAtAnyFrameRateUpToTheCatchUpCap) {
  loadFlowPicture();
  const double secondsPerPattern = 16.0 * 60.0 / songBpm;
  const float until = 0.1f;  // patterns, 45 steps
  StepBuffers buffers;
  auto swarmAfter = [&](double fps) {
    flowSwarm.seeded = 0;
    randSeed = 0;  // every run seeds the same swarm
    for (long k = 0;; k++) {
      float s = (float)(k / fps / secondsPerPattern);
      if (s > until) break;
      EXPECT_TRUE(flowAdvanceTo(s, buffers.sizes.data(), buffers.colours.data()));
    }
    EXPECT_TRUE(flowAdvanceTo(until, buffers.sizes.data(), buffers.colours.data()));  // every run ends there
    EXPECT_EQ(flowSwarm.nextStep, flowStepsDue(until));
    return std::vector<float>(flowSwarm.particles, flowSwarm.particles + 2 * flowParticleCount);
  };
  std::vector<float> at60 = swarmAfter(60.0);
  // 144 fps takes no step in most frames; 40 and 17 fps take two and up to four in one, each
  // with the wind of its own song time.
  for (double fps : {144.0, 40.0, 17.0}) EXPECT_TRUE(swarmAfter(fps) == at60) << fps << " frames per second";
}

TEST(FlowPacing, CatchUpIsCappedAStillClockTakesNoStepAndABackwardsClockTakesOne) {
  loadFlowPicture();
  StepBuffers buffers;
  flowSwarm.seeded = 0;
  ASSERT_TRUE(flowAdvanceTo(0.0f, buffers.sizes.data(), buffers.colours.data()));
  std::vector<float> start(flowSwarm.particles, flowSwarm.particles + 2 * flowParticleCount);
  auto particles = [] { return std::vector<float>(flowSwarm.particles, flowSwarm.particles + 2 * flowParticleCount); };
  auto restore = [&](const std::vector<float>& p) { std::copy(p.begin(), p.end(), flowSwarm.particles); };

  // Ten steps fell due at once: only the last flowMaxStepsPerFrame are taken, each at its own time.
  ASSERT_TRUE(flowAdvanceTo(flowStepTime(10), buffers.sizes.data(), buffers.colours.data()));
  std::vector<float> capped = particles();
  EXPECT_EQ(flowSwarm.nextStep, 11);
  restore(start);
  for (long n = 11 - flowMaxStepsPerFrame; n <= 10; n++) ASSERT_TRUE(buffers.step(flowStepTime(n)));
  EXPECT_TRUE(particles() == capped);

  // The clock stood still: no step.
  restore(capped);
  ASSERT_TRUE(flowAdvanceTo(flowStepTime(10), buffers.sizes.data(), buffers.colours.data()));
  EXPECT_TRUE(particles() == capped);

  // The clock went back (a loop or a key): the swarm is kept and takes one step.
  ASSERT_TRUE(flowAdvanceTo(flowStepTime(2), buffers.sizes.data(), buffers.colours.data()));
  std::vector<float> back = particles();
  EXPECT_EQ(flowSwarm.nextStep, 3);
  restore(capped);
  ASSERT_TRUE(buffers.step(flowStepTime(2)));
  EXPECT_TRUE(particles() == back);
  EXPECT_FALSE(back == capped);
}

// flowPrepare works out the first steps ahead; a frame takes them only from the random state
// and the swarm they started from, and gets the swarm its own steps would have made either way.
TEST(FlowPacing, TheStepsWorkedOutAheadAreTheOnesAFrameWouldTake) {
  loadFlowPicture();
  StepBuffers buffers;
  const unsigned seed = 12345;
  flowSwarm.seeded = 0;
  randSeed = seed;
  flowPrepare();
  EXPECT_EQ(randSeed, seed) << "working the steps out draws no random number for good";
  EXPECT_EQ(flowSwarm.seeded, 0);

  auto particles = [] { return std::vector<float>(flowSwarm.particles, flowSwarm.particles + 2 * flowParticleCount); };
  struct Case {
    const char* name;
    unsigned seed;
    bool disturb;  // a particle moved before the second frame
    long taken;    // steps taken from those worked out ahead
  } cases[] = {{"the same random state", seed, false, 2}, {"another random state", seed + 1, false, 0},
               {"a disturbed swarm", seed, true, 1}};
  for (const Case& c : cases) {
    flowSwarm.seeded = 0;
    randSeed = c.seed;
    long takenBefore = flowEarlyStepsTaken();
    for (long n = 0; n < 4; n++) {
      if (n == 1 && c.disturb) flowSwarm.particles[10] += 0.5f;
      // Each frame's step against the plain step from the same swarm and random state.
      std::vector<float> start = particles();
      int seeded = flowSwarm.seeded;
      unsigned seedBefore = randSeed;
      ASSERT_TRUE(flowAdvanceTo(flowStepTime(n), buffers.sizes.data(), buffers.colours.data()));
      std::vector<float> framed = particles();
      unsigned framedSeed = randSeed;
      std::copy(start.begin(), start.end(), flowSwarm.particles);
      flowSwarm.seeded = seeded;
      randSeed = seedBefore;
      ASSERT_TRUE(buffers.step(flowStepTime(n)));
      EXPECT_TRUE(particles() == framed) << c.name << ", step " << n;
      EXPECT_EQ(randSeed, framedSeed) << c.name << ", step " << n;
      EXPECT_FALSE(framed == start) << c.name << ", step " << n;
    }
    EXPECT_EQ(flowEarlyStepsTaken() - takenBefore, c.taken) << c.name;
  }
}

TEST_F(FlowSceneGl, DrawNothingLeavesThePictureButStillAdvancesTheSwarm) {
  glViewport(0, 0, 256, 192);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  int w, h;
  std::vector<unsigned char> before = readWindowPixels(&w, &h);
  flowScene(1.0f, 1.0f, nullptr, nullptr, 0, nullptr);  // seeds if needed, so the next call only moves
  const float nextStepTime = flowStepTime(flowStepsDue(1.0f));
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glViewport(0, 0, 256, 192);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<float> particles(flowSwarm.particles, flowSwarm.particles + 2 * flowParticleCount);
  const void* top = tempTop();
  flowScene(nextStepTime, nextStepTime, nullptr, nullptr, sceneDrawNothing | sceneKeepState, nullptr);
  EXPECT_EQ(tempTop(), top);
  EXPECT_EQ(readWindowPixels(&w, &h), before);
  int moved = 0;
  for (int i = 0; i < 2 * flowParticleCount; i++) moved += particles[i] != flowSwarm.particles[i];
  EXPECT_GT(moved, flowParticleCount);
}

TEST_F(FlowSceneGl, TheLogoIsAbsentAtThreeSevenEighthsAndDrawnAtFourAndAnEighth) {
  // Only the logo writes depth: the swarm tests depth without writing it and the darkening quad
  // does neither.
  flowScene(3.875f, 3.875f, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(countDepthWritten(), 0);
  flowScene(4.125f, 4.125f, nullptr, nullptr, 0, nullptr);
  int covered = countDepthWritten();
  EXPECT_GT(covered, 256 * 144 / 50);
  writeWindowPng("/tmp/flow_scene_logo_4.125.png");
}

TEST_F(FlowSceneGl, KeepsThePictureUnderItsDrawingAndCapturesTheResultIntoItsTarget) {
  Texture* target = &blurChain->levels[0];
  renderTarget = target;
  begin2D();
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  flowScene(2.0f, 2.0f, nullptr, nullptr, sceneKeepState | sceneCapture, target);
  EXPECT_EQ(renderTarget, target);
  int w, h;
  std::vector<unsigned char> frame = readWindowPixels(&w, &h);
  int pictureWidth = (int)(target->width * target->sScale), pictureHeight = (int)(target->height * target->tScale);
  ASSERT_EQ(pictureWidth, 256);
  ASSERT_EQ(pictureHeight, 144);
  std::vector<unsigned char> texels((size_t)target->width * target->height * 4);
  glBindTexture(GL_TEXTURE_2D, target->name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  int mismatches = 0, background = 0;
  for (int y = 0; y < pictureHeight; y++)
    for (int x = 0; x < pictureWidth; x++) {
      const unsigned char* f = &frame[((size_t)y * w + x) * 4];
      const unsigned char* t = &texels[((size_t)y * target->width + x) * 4];
      for (int c = 0; c < 3; c++) mismatches += f[c] != t[c];
      background += f[2] > 40;  // the blue under the darkening quad: the frame was not cleared
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(background, pictureWidth * pictureHeight / 2);
  renderTarget = nullptr;
}
