// The scenes built on line bursts: the burst chains (measured once, independent of the random
// stream), the chain cameras' focus and roll, which bursts a chain draws; the block field's
// sky pulse, blocks, line burst and spark bursts, its camera with and without mode, the flags,
// and the block field's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/geometry.h"
#include "render/render.h"
#include "scenes/line_burst_internal.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

// x, y and z must stay adjacent and in this order, because tests pass &b.x to distance() as an
// array of three floats.
struct BurstCall {
  float grow, x, y, z;
  int index;
  float brightness;
  bool measure;
};
// Holds copies of the particle arrays, so each record keeps its own data even if the scene reuses
// its buffers for the next burst. Per particle there are three position values, one size and four
// colour values.
struct ParticleCall {
  std::vector<float> positions, sizes, colours;
  int n;
  float size, colourScale;
  RenderFlags flags;
  Texture* texture;
};
// A mesh draw takes neither colour nor placement as arguments; both live in GL state and have to
// be read back at the moment of the draw.
struct MeshCall {
  const Mesh* mesh;
  RenderFlags flags;
  float colour[4];      // the current colour at the draw
  float modelview[16];  // the modelview matrix at the draw
};

std::vector<BurstCall> bursts;
std::vector<ParticleCall> sparks;
std::vector<MeshCall> meshes;

void recordBurst(float grow, float x, float y, float z, int index, float brightness) {
  bursts.push_back({grow, x, y, z, index, brightness, false});
}
// The chain recorders still measure for real: the chains must come from the bursts.
void recordChainA(float grow, float x, float y, float z, int index, float brightness, float* end, int measure) {
  // Recorded before the real measurement runs, so the list keeps the order in which the chain
  // asked. The measurement then writes end, which the chain needs for its next point; plain
  // drawing calls stop at the record.
  bursts.push_back({grow, x, y, z, index, brightness, measure != 0});
  if (measure) lineBurstChainA(grow, x, y, z, index, brightness, end, measure);
}
void recordChainB(float grow, float x, float y, float z, int index, float brightness, float* end, int measure) {
  bursts.push_back({grow, x, y, z, index, brightness, measure != 0});
  if (measure) lineBurstChainB(grow, x, y, z, index, brightness, end, measure);
}
void recordParticles(Texture* texture, const float* positions, const float* sizes, const float* colours, int n,
                     const Camera* camera, float size, float colourScale, RenderFlags flags) {
  sparks.push_back({std::vector<float>(positions, positions + 3 * n), std::vector<float>(sizes, sizes + n),
                    std::vector<float>(colours, colours + 4 * n), n, size, colourScale, flags, texture});
}
// Needs a current GL context, since it queries the colour and the modelview matrix.
void recordMesh(const Mesh* mesh, RenderFlags flags) {
  MeshCall call{mesh, flags, {}, {}};
  glGetFloatv(GL_CURRENT_COLOR, call.colour);
  glGetFloatv(GL_MODELVIEW_MATRIX, call.modelview);
  meshes.push_back(call);
}

float distance(const float* a, const float* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The spark burst whose 256 particles all lie `radius` from `centre`, or null.
const ParticleCall* sparkBurstAround(const float* centre, float radius) {
  // Several bursts can be visible in one frame. A burst is identified by its geometry: every
  // particle must be within 0.001 of the given distance, and the first such call is returned.
  for (const ParticleCall& call : sparks) {
    bool all = true;
    for (int k = 0; k < call.n && all; k++) all = std::fabs(distance(&call.positions[3 * k], centre) - radius) < 1e-3f;
    if (all) return &call;
  }
  return nullptr;
}

// Runs the scenes with their draw calls recorded while GL state stays real, so cameras and
// matrices can be checked. Textures, meshes and the capture target are made once for the suite;
// the records and the call table are set afresh for each test.
class BurstScenes : public GlTest {
 protected:
  static void SetUpTestSuite() {
    // This static function hides the base class's one, so it has to be called by hand, and first,
    // because creating textures needs the GL context.
    GlTest::SetUpTestSuite();
    showStarted = 1;  // no loading bar
    sunsetTex = createTextureFromJpeg("data/sunset.jpg", nullptr, 0);
    flareTex = createTextureFromJpeg("data/flare.jpg", nullptr, 0);
    cubeMesh = makeCube(1.0f, 0);
    domeMesh = makeDome(32, 32, 0);
    target = createScreenTexture();
  }
  void SetUp() override {
    burstCalls.burst = recordBurst;
    burstCalls.chainBurstA = recordChainA;
    burstCalls.chainBurstB = recordChainB;
    burstCalls.particles = recordParticles;
    burstCalls.mesh = recordMesh;
    clearRecords();
  }
  void TearDown() override { burstCalls = realBurstCalls; }
  static void clearRecords() {
    bursts.clear();
    sparks.clear();
    meshes.clear();
  }
  // Clears the records first, so they describe this one frame. The same t is passed as both of the
  // scene's times.
  static void blockFieldAt(float t, float level, int mode, int flags = 0) {
    clearRecords();
    blockFieldScene(t, t, &level, &mode, flags, target);
  }
  static Texture* target;
};
Texture* BurstScenes::target = nullptr;

}  // namespace

// Runs each chain scene three times: with nothing measured, again with the points kept, and once
// more after a reset with another seed. The points must come out identical.
TEST_F(BurstScenes, ChainsAreMeasuredOnceFromTheBurstsWhateverTheRandomStream) {
  struct Chain {
    BurstChain* chain;
    SceneFunction scene;
    LineBurstState* burstState;
  } chains[] = {{&burstChainA, burstChainSceneA, &lineBurstChainAState},
                {&burstChainB, burstChainSceneB, &lineBurstChainBState}};
  for (const Chain& c : chains) {
    clearRecords();
    // Clearing measured makes the scene work out its points again, and clearing filled makes the
    // burst draw its random table anew from randSeed.
    c.chain->measured = false;
    c.burstState->filled = false;
    randSeed = 0;
    c.scene(1.0f, 0.0f, nullptr, nullptr, 0, target);
    // 31 measurements first, then the bursts of the frame.
    ASSERT_GE(bursts.size(), 31u);
    for (int i = 0; i < 31; i++) {
      EXPECT_TRUE(bursts[i].measure);
      EXPECT_EQ(bursts[i].index, i);
      // Exact equality: each measurement has to start where the one before it ended, not merely
      // close by.
      EXPECT_EQ(bursts[i].x, c.chain->points[3 * i]);
    }
    for (size_t i = 31; i < bursts.size(); i++) EXPECT_FALSE(bursts[i].measure);
    // Copied out, because the later run overwrites the chain's points.
    std::vector<float> first(c.chain->points, c.chain->points + 3 * burstChainLength);
    for (int i = 0; i + 1 < burstChainLength; i++) {
      EXPECT_TRUE(std::isfinite(first[3 * i + 3]) && std::isfinite(first[3 * i + 4]) && std::isfinite(first[3 * i + 5]));
      // Neighbouring points must be clearly apart; a measurement that failed to write its end
      // would tend to show up here.
      EXPECT_GT(distance(&first[3 * i], &first[3 * i + 3]), 1.0f) << "point " << i + 1;
    }

    clearRecords();
    c.scene(1.0f, 0.0f, nullptr, nullptr, 0, target);
    for (const BurstCall& b : bursts) EXPECT_FALSE(b.measure) << "measured again";

    // Another run, with the stream elsewhere and the burst's table drawn afresh: the same chain.
    c.chain->measured = false;
    c.burstState->filled = false;
    randSeed = 123456789u;
    c.scene(1.0f, 0.0f, nullptr, nullptr, 0, target);
    // Compared without tolerance. The random table decides how many hairs a strand carries, while
    // the end of the marked strand depends on origin and index.
    EXPECT_EQ(std::vector<float>(c.chain->points, c.chain->points + 3 * burstChainLength), first);
  }
}

TEST_F(BurstScenes, ChainFocusSitsOnEachPointAfterATenthAndCameraRollsOnlyInA) {
  // The focus and camera functions read the stored points, so both chains are measured before
  // either is used.
  measureBurstChain(&burstChainA, lineBurstChainA);
  measureBurstChain(&burstChainB, lineBurstChainB);
  for (BurstChain* chain : {&burstChainA, &burstChainB})
    for (int i : {0, 1, 7, 19, 30}) {
      float focus[3], half[3];
      // Chain time is 4t and the focus is on point i at chain time i + 0.1. For i = 7 that is t =
      // 7.1 / 4 = 1.775; half a step later, at i + 0.6, it is midway to point 8.
      burstChainFocus(chain, (0.1f + i) / 4.0f, focus);
      const float* p = chain->points + 3 * i;
      EXPECT_LT(distance(focus, p), 1e-3f) << "point " << i;
      if (i == 30) continue;
      burstChainFocus(chain, (0.6f + i) / 4.0f, half);
      float middle[3] = {(p[0] + p[3]) / 2, (p[1] + p[4]) / 2, (p[2] + p[5]) / 2};
      EXPECT_LT(distance(half, middle), 1e-3f) << "between points " << i << " and " << i + 1;
    }
  // Before the first tenth the focus waits on point 0; past the last point it rests there.
  float focus[3];
  burstChainFocus(&burstChainA, 0.0f, focus);
  EXPECT_EQ(distance(focus, burstChainA.points), 0.0f);
  // Chain time 36 lies beyond the last point, number 31.
  burstChainFocus(&burstChainA, 9.0f, focus);
  EXPECT_EQ(distance(focus, burstChainA.points + 3 * 31), 0.0f);

  struct Case {
    BurstChain* chain;
    bool spin;
    float t;
    // Roll starts at t = 1.75 and grows by 240 degrees per unit of time: 0.25 x 240 = 60 at t = 2
    // and 1.25 x 240 = 300 at t = 3. Without spin it stays 0.
    float roll;  // degrees
  } cases[] = {{&burstChainA, true, 1.5f, 0.0f},  {&burstChainA, true, 1.75f, 0.0f},
               {&burstChainA, true, 2.0f, 60.0f}, {&burstChainA, true, 3.0f, 300.0f},
               {&burstChainB, false, 2.0f, 0.0f}, {&burstChainB, false, 3.0f, 0.0f}};
  for (const Case& c : cases) {
    Camera camera = burstChainCamera(c.chain, c.t, c.spin);
    EXPECT_NEAR(camera.roll, c.roll, 1e-3) << "t = " << c.t;
    EXPECT_EQ(camera.fov, 50.0f);
    burstChainFocus(c.chain, c.t, focus);
    EXPECT_EQ(distance(camera.centre, focus), 0.0f);
    // The eye is checked relative to the focus, which separates its orbit from the chain's path.
    // The orbit closes once per unit of t in x and z; at t = 2 the offset is 4 in both.
    float offset[3] = {camera.eye[0] - focus[0], camera.eye[1] - focus[1], camera.eye[2] - focus[2]};
    EXPECT_NEAR(offset[0], std::sin(2 * programPi * c.t) + 4, 1e-4);
    EXPECT_NEAR(offset[1], 3 * std::sin(4.9428 * c.t), 1e-4);
    EXPECT_NEAR(offset[2], 4 * std::cos(2 * programPi * c.t), 1e-4);
  }
}

TEST_F(BurstScenes, ChainScenesGrowAndFadeTheirBursts) {
  struct Expected {
    int index;
    float grow, brightness;
  };
  struct Case {
    SceneFunction scene;
    BurstChain* chain;
    float t;  // v = 4t = 5.2
    // With v = 5.2, burst i has grown by v - i. Chain A fades by 0.25 per unit, so burst 2 has 1 -
    // 0.25 x 3.2 = 0.2 left and burst 1 would be below zero. Chain B fades by 0.33, which already
    // puts burst 2 below zero.
    std::vector<Expected> drawn;
  } cases[] = {
      {burstChainSceneA, &burstChainA, 1.3f, {{2, 3.2f, 0.2f}, {3, 2.2f, 0.45f}, {4, 1.2f, 0.7f}, {5, 0.2f, 0.95f}}},
      {burstChainSceneB, &burstChainB, 1.3f, {{3, 2.2f, 1 - 0.33f * 2.2f}, {4, 1.2f, 1 - 0.33f * 1.2f},
                                              {5, 0.2f, 1 - 0.33f * 0.2f}}},
      {burstChainSceneA, &burstChainA, 0.0f, {{0, 0.0f, 1.0f}}},
  };
  for (const Case& c : cases) {
    // A first frame gets the measuring out of the way, so that the counts below contain drawn
    // bursts alone.
    c.scene(1.0f, 0.0f, nullptr, nullptr, 0, target);  // measured beforehand
    clearRecords();
    c.scene(c.t, 0.0f, nullptr, nullptr, 0, target);
    ASSERT_EQ(bursts.size(), c.drawn.size()) << "t = " << c.t;
    for (size_t k = 0; k < bursts.size(); k++) {
      const BurstCall& b = bursts[k];
      EXPECT_EQ(b.index, c.drawn[k].index);
      EXPECT_NEAR(b.grow, c.drawn[k].grow, 1e-5);
      EXPECT_NEAR(b.brightness, c.drawn[k].brightness, 1e-5);
      EXPECT_EQ(distance(&b.x, c.chain->points + 3 * b.index), 0.0f);
    }
    clearRecords();
    c.scene(c.t, 0.0f, nullptr, nullptr, sceneDrawNothing, target);
    EXPECT_TRUE(bursts.empty()) << "flag 0x40 draws nothing";
  }
}

TEST_F(BurstScenes, BlockFieldDrawsItsBurstOnlyWithoutModeFromTwoOn) {
  struct Case {
    float t;
    int mode;
    bool burst;
  } cases[] = {{1.9f, 0, false}, {2.0f, 0, true}, {2.3f, 0, true}, {4.4f, 0, true},
               {2.3f, 1, false}, {3.1f, 1, false}, {4.4f, 1, false}};
  const float level = 0.8f;
  for (const Case& c : cases) {
    blockFieldAt(c.t, level, c.mode);
    ASSERT_EQ(bursts.size(), c.burst ? 1u : 0u) << "t = " << c.t << ", mode " << c.mode;
    if (!c.burst) continue;
    const BurstCall& b = bursts[0];
    // A new burst starts every half unit of t. At t = 2.3, u is 4.6: burst number 4 has grown to
    // 0.6 and its brightness is 0.4 x 0.5 x 0.8 = 0.16.
    float u = 2 * c.t, f = u - std::floor(u);
    int n = (int)u;
    EXPECT_NEAR(b.grow, f, 1e-5);
    // The shape index stays 0; the whole number n moves the burst to a different place instead.
    EXPECT_EQ(b.index, 0);
    EXPECT_NEAR(b.brightness, (1 - f) * 0.5f * level, 1e-5);
    EXPECT_NEAR(b.x, 8 * std::sin(4.2418 * n), 1e-4);
    EXPECT_NEAR(b.y, 8 * std::sin(6.2841 * n) + 30, 1e-4);
    EXPECT_NEAR(b.z, 8 * std::sin(2.48124 * n), 1e-4);
  }
}

TEST_F(BurstScenes, BlockFieldCameraCirclesOrStandsAndRisesEitherWay) {
  struct Case {
    float t;
    // The rise eases up from t = 1.75 to 2.75 and back down until 3.75. At t = 2 a quarter of the
    // way up has passed, giving 40 x cosEase(0.25).
    float rise;  // added to the eye's height
  } cases[] = {{1.5f, 0.0f}, {1.75f, 0.0f}, {2.0f, 40 * cosEase(0.25f)}, {2.75f, 40.0f},
               {3.25f, 40 * cosEase(0.5f)}, {3.75f, 0.0f}, {4.2f, 0.0f}};
  for (const Case& c : cases) {
    Camera still = blockFieldCamera(c.t, 1);
    EXPECT_EQ(still.eye[0], 0.0f);
    EXPECT_NEAR(still.eye[1], 5.0f + c.rise, 1e-4) << "t = " << c.t;
    EXPECT_EQ(still.eye[2], 50.0f);
    EXPECT_EQ(still.centre[1], 30.0f);
    EXPECT_EQ(still.fov, 40.0f);
    EXPECT_EQ(still.roll, 0.0f);
    Camera circling = blockFieldCamera(c.t, 0);
    // The circle's radius swings between 47 and 53, and one turn takes two units of t. The rise is
    // added on top, the same as for the standing camera.
    double a = programPi * c.t, r = 3 * std::sin(1.4612 * a) + 50;
    EXPECT_NEAR(circling.eye[0], std::sin(a) * r, 1e-3);
    EXPECT_NEAR(circling.eye[1], 5 * std::sin(2.4218 * c.t) + 5 + c.rise, 1e-3);
    EXPECT_NEAR(circling.eye[2], std::cos(a) * r, 1e-3);
    EXPECT_NEAR(circling.roll, 20 * std::sin(a), 1e-3);
  }
  // The scene applies its camera unless told to keep the one that is set.
  float applied[16], kept[16], scene[16];
  Camera camera = blockFieldCamera(2.5f, 1);
  applyCamera(&camera);
  glGetFloatv(GL_MODELVIEW_MATRIX, applied);
  blockFieldAt(2.5f, 1.0f, 1);
  // The matrix is read after the scene has drawn all its blocks, so equality also shows that the
  // blocks' own transforms were undone.
  glGetFloatv(GL_MODELVIEW_MATRIX, scene);
  for (int i = 0; i < 16; i++) EXPECT_EQ(scene[i], applied[i]);
  glLoadIdentity();
  blockFieldAt(2.5f, 1.0f, 1, sceneKeepCamera);
  glGetFloatv(GL_MODELVIEW_MATRIX, kept);
  // In a 4 x 4 matrix stored as 16 values the diagonal sits at 0, 5, 10 and 15. An untouched
  // identity proves that the flag kept the caller's camera.
  for (int i = 0; i < 16; i++) EXPECT_EQ(kept[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST_F(BurstScenes, BlockFieldSkyPulsesToBlackAndBlocksAreBlack) {
  struct Case {
    float t;
    // Blue follows the size of dim and the warm channels its square. A twelfth after 3.75,
    // cosEase(1/4) is about 0.1464, so dim is 0.7071 and its square 0.5. A third after 3.75 dim
    // has reached -1, which is full strength again.
    float warm, blue;  // expected sky colour over 0.5 L
  } cases[] = {{1.0f, 1.0f, 1.0f},
               {3.75f, 1.0f, 1.0f},
               {3.75f + 1.0f / 12, 0.5f, 0.70711f},  // dim = 1 - 2 cosEase(1/4)
               {3.75f + 1.0f / 6, 0.0f, 0.0f},
               {3.75f + 1.0f / 3, 1.0f, 1.0f}};
  const float level = 0.6f;
  for (const Case& c : cases) {
    blockFieldAt(c.t, level, 1);
    // The sky comes first, followed by 16 x 16 blocks. The checks below rely on that order.
    ASSERT_EQ(meshes.size(), 1u + 256u);
    const MeshCall& sky = meshes[0];
    EXPECT_EQ(sky.mesh, domeMesh);
    EXPECT_EQ(sky.flags, 0x40u);
    EXPECT_NEAR(sky.colour[0], 0.5f * level * c.warm, 2e-4) << "t = " << c.t;
    EXPECT_NEAR(sky.colour[1], 0.5f * level * c.warm, 2e-4);
    EXPECT_NEAR(sky.colour[2], 0.5f * level * c.blue, 2e-4);
    for (size_t k = 1; k < meshes.size(); k++) {
      EXPECT_EQ(meshes[k].mesh, cubeMesh);
      EXPECT_EQ(meshes[k].colour[0] + meshes[k].colour[1] + meshes[k].colour[2], 0.0f);
    }
  }
  // At the darkest moment the sky is drawn black.
  blockFieldAt(3.75f + 1.0f / 6, level, 1);
  // Less than half a step of an 8-bit channel, so it rounds to 0 on screen.
  for (int a = 0; a < 3; a++) EXPECT_LT(meshes[0].colour[a], 0.5f / 255);
}

TEST_F(BurstScenes, BlocksStandOnAGridScaledByTheTableAndTallestInTheMiddle) {
  // The view matrix alone, then each block's world matrix W = view^-1 x its modelview.
  Camera camera = blockFieldCamera(1.0f, 1);
  // Same time and mode as the frame drawn below, so this matrix is the view part of every block's
  // modelview.
  applyCamera(&camera);
  float view[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, view);
  blockFieldAt(1.0f, 1.0f, 1);
  ASSERT_EQ(meshes.size(), 257u);
  // Takes one column of the modelview back to world space. The view is a rotation plus a
  // translation, so its inverse subtracts the translation, weighted by the column's fourth
  // component, and multiplies by the transposed rotation.
  auto world = [&](const MeshCall& m, int column, float out[3]) {
    const float* c = m.modelview + 4 * column;
    float v[3] = {c[0] - c[3] * view[12], c[1] - c[3] * view[13], c[2] - c[3] * view[14]};
    for (int r = 0; r < 3; r++) out[r] = view[4 * r] * v[0] + view[4 * r + 1] * v[1] + view[4 * r + 2] * v[2];
  };
  const float* R = blockField.random;
  float middleHeight = 0, cornerHeight = 0;
  for (int i = 0; i < 16; i++)
    for (int j = 0; j < 16; j++) {
      int n = i * 16 + j;
      // Blocks are 2.5 apart and centred on the origin. The value e shrinks with distance from the
      // middle: about 30.2 for the four central blocks and 5.5 for the corners.
      float x = (j - 7.5f) * 2.5f, z = (i - 7.5f) * 2.5f, e = 32 - std::sqrt(x * x + z * z);
      float scale[3] = {R[n] + 1, R[(n + 175) & 1023] * 10 + e * e * 0.015f, R[(n + 518) & 1023] + 1};
      // The grid position is multiplied by the block's own scale, meaning that the translation
      // happens inside the scaled space.
      float placed[3] = {x * scale[0], 0.0f, z * scale[2]};
      for (int column = 0; column < 4; column++) {
        float w[3];
        world(meshes[1 + n], column, w);
        for (int r = 0; r < 3; r++) {
          // Columns 0 to 2 must hold just the scale on their diagonal, so no block is rotated;
          // column 3 is its position.
          float expected = column == 3 ? placed[r] : column == r ? scale[r] : 0.0f;
          ASSERT_NEAR(w[r], expected, 2e-3f * (1 + std::fabs(expected))) << "block " << n << " column " << column;
        }
      }
      bool middle = (i == 7 || i == 8) && (j == 7 || j == 8), corner = (i == 0 || i == 15) && (j == 0 || j == 15);
      // Takes the random share out of the height, leaving the part that depends on distance.
      middleHeight += middle ? scale[1] - R[(n + 175) & 1023] * 10 : 0;
      cornerHeight += corner ? scale[1] - R[(n + 175) & 1023] * 10 : 0;
    }
  // Per block the distance term is about 13.7 in the middle and 0.45 at a corner. Summed over four
  // blocks the difference is about 53, comfortably above 40.
  EXPECT_GT(middleHeight, cornerHeight + 4 * 10.0f);
}

TEST_F(BurstScenes, SparkBurstsShowForAQuarterPatternFadingLinearly) {
  blockFieldAt(0.0f, 1.0f, 1);  // fills the tables
  // A spark burst well inside the first four patterns.
  int e = 0;
  while (!(blockField.sparkStart[e] > 0.2f && blockField.sparkStart[e] < 3.5f)) e++;
  float start = blockField.sparkStart[e];
  const float level = 0.7f;

  // At its start every spark sits on the burst's centre, at full strength.
  blockFieldAt(start, level, 1);
  // At age 0 the radius is 0, so a burst whose particles all coincide is the one just starting;
  // others may be in flight in the same frame.
  const ParticleCall* born = nullptr;
  for (const ParticleCall& call : sparks) {
    bool together = true;
    for (int k = 1; k < call.n; k++) together = together && distance(&call.positions[0], &call.positions[3 * k]) == 0;
    if (together) born = &call;
  }
  ASSERT_NE(born, nullptr);
  EXPECT_EQ(born->n, 256);
  EXPECT_EQ(born->texture, flareTex);
  EXPECT_EQ(born->size, 0.5f);
  EXPECT_EQ(born->flags, 0x600u);
  EXPECT_NEAR(born->colourScale, level, 1e-6);
  for (int k = 0; k < born->n; k++) {
    const float* c = &born->colours[4 * k];
    // Red and blue share a total of 1, so the tint varies between particles while their sum does
    // not.
    EXPECT_NEAR(c[0] + c[2], 1.0f, 1e-6);
    EXPECT_EQ(c[3], 1.0f);
    EXPECT_TRUE(born->sizes[k] >= 0.5f && born->sizes[k] <= 1.001f);
  }
  float centre[3] = {born->positions[0], born->positions[1], born->positions[2]};
  EXPECT_TRUE(centre[1] >= 22.0f && centre[1] <= 42.0f);

  // Then they fly out on a sphere that widens with the square root of age, fading to nothing.
  for (float age : {0.0625f, 0.125f, 0.2f, 0.24f}) {
    blockFieldAt(start + age, level, 1);
    // Written as start + age - start because the scene receives the rounded sum. For an age of
    // 0.0625 the radius is about 0.25 x 32 = 8 and the strength (1 - 0.25) x 0.7 = 0.525.
    float radius = std::sqrt(start + age - start) * 32.0f;
    const ParticleCall* call = sparkBurstAround(centre, radius);
    ASSERT_NE(call, nullptr) << "age " << age;
    EXPECT_NEAR(call->colourScale, (1 - 4 * age) * level, 1e-4);
  }
  // The last float before the start, the exact end and a time beyond it: the burst shows from its
  // start up to, but not including, a quarter later. The absolute value keeps the root defined for
  // the time before the start.
  for (float t : {std::nextafter(start, 0.0f), start + 0.25f, start + 0.3f}) {
    blockFieldAt(t, level, 1);
    EXPECT_EQ(sparkBurstAround(centre, std::sqrt(std::fabs(t - start)) * 32.0f), nullptr) << "t - start " << t - start;
  }
  // Mode does not stop the sparks; nothing is drawn under flag 0x40.
  blockFieldAt(start, level, 0);
  EXPECT_FALSE(sparks.empty());
  blockFieldAt(start, level, 0, sceneDrawNothing);
  EXPECT_TRUE(sparks.empty() && meshes.empty() && bursts.empty());
}

TEST_F(BurstScenes, BlockFieldPictureShowsSkyAboveBlackBlocksAndCapturesIt) {
  // Puts back the drawing functions that SetUp replaced, since this test looks at real pixels.
  burstCalls = realBurstCalls;
  float level = 1.0f;
  int mode = 0;
  blockFieldScene(2.2f, 0.0f, &level, &mode, sceneCapture, target);
  glFinish();
  TargetRect rect = targetRect();
  std::vector<unsigned char> picture((size_t)rect.width * rect.height * 4);
  glReadPixels(0, 0, rect.width, rect.height, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
  writeRgbaPng("/tmp/brelloc_block_field.png", picture.data(), rect.width, rect.height, true);
  // Average channel value, 0 to 255, over a band of rows. GL delivers rows from the bottom up, so
  // high row numbers are the top of the picture.
  auto meanRows = [&](int from, int to) {
    double sum = 0;
    for (int y = from; y < to; y++)
      for (int x = 0; x < rect.width; x++)
        for (int c = 0; c < 3; c++) sum += picture[((size_t)y * rect.width + x) * 4 + c];
    return sum / ((to - from) * rect.width * 3.0);
  };
  EXPECT_GT(meanRows(rect.height * 3 / 4, rect.height), 20.0) << "the sky fills the top";
  EXPECT_LT(meanRows(0, rect.height / 8), meanRows(rect.height * 3 / 4, rect.height)) << "blocks darken the bottom";
  // The scene leaves its capture target current for whatever is drawn next.
  EXPECT_EQ(renderTarget, target);

  // The capture holds the picture.
  std::vector<unsigned char> texels((size_t)target->width * target->height * 4);
  glBindTexture(GL_TEXTURE_2D, target->name);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  int same = 0;
  for (int x = 0; x < rect.width; x += 7) {
    int y = rect.height / 2;
    const unsigned char* a = &picture[((size_t)y * rect.width + x) * 4];
    // The texture may be wider than the drawn area, so each buffer is indexed with its own row
    // width.
    const unsigned char* b = &texels[((size_t)y * target->width + x) * 4];
    same += a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  }
  // Every seventh pixel of the middle row is sampled and all must match. The count is rounded up:
  // a width of 640 gives x = 0 to 637, which is 92 samples, and 646 / 7 is 92.
  EXPECT_EQ(same, (rect.width + 6) / 7);
}
