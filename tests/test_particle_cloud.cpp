// The particle cloud: the load-time formation and sizes with their random draws, the camera's
// steps and flashes, the per-frame colours and fly-in, and on a GL context the random draws of
// a frame, the particles handed to the renderer, and the light's rays and window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/geometry.h"
#include "particles/particle_renderer_internal.h"
#include "particles/particles.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

// The program's generator, stepped on the test's side.
unsigned nextState(unsigned state) { return state * 69069u + 1u; }
float floatOf(unsigned state) { return (float)(state * 2.3293911438173694e-10); }

// How many generator steps lead from `from` to `to`, up to `limit`; -1 when more.
long stepsBetween(unsigned from, unsigned to, long limit) {
  for (long n = 0; n <= limit; n++, from = nextState(from))
    if (from == to) return n;
  return -1;
}

// The tables, made once per test program as the loader makes them.
void setUpCloud() {
  if (!particleCloud.formation) particleCloudSetup();
  ASSERT_NE(particleCloud.formation, nullptr);
}

// A table of known values in place of the scene's random fill.
void fillKnownTable() {
  for (int i = 0; i < cloudTableSize; i++) particleCloud.table[i] = (float)((i * 739) % cloudTableSize) / cloudTableSize;
  particleCloud.tableFilled = 1;
}

const float* formationOf(int p) { return particleCloud.formation + 3 * p; }

}  // namespace

TEST(CloudSetup, MakesExactly8320DrawsTwoPerParticleInParticleOrder) {
  setUpCloud();
  randSeed = 4242;
  particleCloudSetup();
  EXPECT_EQ(stepsBetween(4242, randSeed, 100000), 8320);

  // Each particle draws its size, then its hiding chance; the rules then hide whole groups.
  unsigned state = 4242;
  int hidden = 0;
  for (int p = 0; p < cloudParticleCount; p++) {
    state = nextState(state);
    float first = floatOf(state);
    state = nextState(state);
    float second = floatOf(state);
    bool floor = p < cloudFloorCount;
    float expected = floor ? first * 0.5f + 0.3f : first * 0.5f + 0.5f;
    if (second < 0.1f) expected = 0.0f;
    if (floor) {  // the two outer tiles lose their first and last two rows
      int tile = p / 512, row = p / 32 % 16;
      if ((tile == 0 || tile == 4) && (row < 2 || row > 13)) expected = 0.0f;
    } else {
      int segment = (p - cloudFloorCount) / 80;
      if (segment < 3 || segment > 16) expected = 0.0f;
    }
    ASSERT_EQ(particleCloud.sizes[p], expected) << "particle " << p;
    hidden += expected == 0.0f;
  }
  // 256 outer-tile dots and 480 gap dots, plus about a tenth of the other 3424.
  EXPECT_GT(hidden, 256 + 480 + 250);
  EXPECT_LT(hidden, 256 + 480 + 450);
}

TEST(CloudSetup, FloorTilesUnderFiveRoundedRingsWithAGapAroundPlusX) {
  setUpCloud();
  struct Case {
    int p;
    float x, y, z;
  };
  const Case cases[] = {
      {0, -50, 0, -24},                    // tile 0, row 0, column 0
      {1, -50, 0, -23},                    // the row's partner, 1 further in z
      {2, -49, 0, -24},                    // the next dot, 1 further in x
      {32, -50, 0, -21},                   // the next row pair starts 3 further in z
      {512 * 2 + 32 * 5 + 7, -7, 0, -8},   // tile 2, row 5, column 7
      {2559, 45, 0, 22},                   // last dot of tile 4
      {2560 + 80 * 5 + 16 * 2, 0, 11, -38},   // segment 5 points to -z: ring 2, r = 38
      {2560 + 80 * 10 + 16 * 4, -92, 17, 0},  // segment 10 points to -x: ring 4, half-width 2r = 92
      {2560 + 80 * 0 + 16 * 0, 60, 5, 0},     // segment 0 starts at +x: ring 0, half-width 60
  };
  for (const Case& c : cases) {
    const float* p = formationOf(c.p);
    EXPECT_NEAR(p[0], c.x, 2e-3) << "particle " << c.p;
    EXPECT_EQ(p[1], c.y) << "particle " << c.p;
    EXPECT_NEAR(p[2], c.z, 2e-3) << "particle " << c.p;
  }
  for (int p = cloudFloorCount; p < cloudParticleCount; p++) {
    int segment = (p - cloudFloorCount) / 80, ring = (p - cloudFloorCount) / 16 % 5;
    const float* q = formationOf(p);
    ASSERT_EQ(q[1], 5.0f + 3.0f * ring) << "particle " << p;
    float r = 30.0f + 4.0f * ring;
    // Within a hair (under 1 %) of the box of half-width 2r by r, and outside its inscribed
    // ellipse: a rounded square.
    ASSERT_LE(std::fabs(q[0]), 2 * r * 1.009f) << "particle " << p;
    ASSERT_LE(std::fabs(q[2]), r * 1.009f) << "particle " << p;
    ASSERT_GT(q[0] * q[0] / (4 * r * r) + q[2] * q[2] / (r * r), 0.99f) << "particle " << p;
    if (segment < 3 || segment > 16) {
      ASSERT_GT(q[0], 0.0f) << "the gap faces +x; particle " << p;
    }
  }
}

TEST(CloudView, CameraStepsFromTheCircleThroughTheRiseAndCutsToTheTelephotoEnd) {
  struct Case {
    const char* name;
    float t, u;
    float eye[3], centre[3], fov, roll;
  };
  // Worked out in double precision from the camera's formulas.
  const Case cases[] = {
      {"circling, flying in", 0.5f, 0.0f, {15.9830f, 26.9999f, 0.0001f}, {-19.9999f, 32.8782f, 0}, 40, 5.8778f},
      // The rise is complete: eye.y = 7 + 40, target.x = 10.3703 - 40.
      {"top of the rise", 1.0f, 1.0f, {0.0002f, 47.0f, -31.8396f}, {-29.6297f, 7.5314f, 0}, 40, 9.5106f},
      {"top of the rise, u 0", 1.0f, 0.0f, {0.0001f, 47.0f, -23.8797f}, {-40.0f, 32.5314f, 0}, 40, 9.5106f},
      {"first close-up", 1.7f, 1.0f, {-8.2122f, 7.0f, 5.9663f}, {17.6313f, 4.4792f, 0.9944f}, 60, -29.8669f},
      {"swing", 2.5625f, 1.0f, {16.2912f, 7.0f, -5.4002f}, {42.8989f, 6.0112f, 0}, 40, -0.7845f},
      {"close-up at the swing's turn", 2.6875f, 1.0f, {15.2923f, 7.0f, -10.2174f}, {-18.4513f, 6.0981f, -1.7029f},
       60, 29.0278f},
      {"closing in", 3.9f, 1.0f, {-1.4189f, 8.9635f, 7.2774f}, {18.9532f, 9.7034f, 0}, 37.0384f, -3.3938f},
      {"telephoto end", 4.25f, 1.0f, {0, 10, 0}, {20, 11.25f, 0}, 14, 0},
  };
  for (const Case& c : cases) {
    Camera camera = particleCloudView(c.t, c.u).camera;
    for (int a = 0; a < 3; a++) {
      EXPECT_NEAR(camera.eye[a], c.eye[a], 2e-3) << c.name << ", eye " << a;
      EXPECT_NEAR(camera.centre[a], c.centre[a], 2e-3) << c.name << ", target " << a;
    }
    EXPECT_NEAR(camera.fov, c.fov, 1e-3) << c.name;
    EXPECT_NEAR(camera.roll, c.roll, 2e-3) << c.name;
    EXPECT_EQ(camera.up[1], 1.0f);
    EXPECT_FLOAT_EQ(camera.near, 0.1f);
    EXPECT_EQ(camera.far, 1000.0f);
  }
}

TEST(CloudView, CutsToTheCloseUpExactlyInItsHalfPatternsOnThePeakOfTheVioletFlash) {
  const float base[3] = {0.03f, 0.015f, 0.06f}, tint[3] = {0.9f, 0.6f, 1.0f};
  struct Case {
    float t;
    bool closeUp;
    float flash;  // J
  };
  const Case cases[] = {
      {1.1249999f, false, 0},  {1.125f, false, 0},      {1.5f, false, 0.0f},
      {1.6f, false, 0.1296f},  {std::nextafter(1.625f, 0.0f), false, 1.0f},
      {1.625f, true, 1.0f},    {1.65f, true, 0.1296f},  {std::nextafter(2.125f, 0.0f), true, 0},
      {2.125f, false, 0},      {std::nextafter(2.625f, 0.0f), false, 1.0f},
      {2.625f, true, 1.0f},    {std::nextafter(3.125f, 0.0f), true, 0},
      {3.125f, false, 0},      {0.625f, false, 0},      {3.625f, false, 0},
  };
  for (const Case& c : cases) {
    CloudView view = particleCloudView(c.t, 1.0f);
    EXPECT_EQ(view.camera.fov == 60.0f, c.closeUp) << "t " << c.t;
    if (c.closeUp) {
      EXPECT_EQ(view.camera.eye[1], 7.0f) << "t " << c.t;
    }
    for (int ch = 0; ch < 3; ch++)
      EXPECT_NEAR(view.background[ch], base[ch] + tint[ch] * c.flash, 2e-5) << "t " << c.t << ", channel " << ch;
    EXPECT_EQ(view.background[3], 1.0f);
  }
}

TEST(CloudUpdate, ColoursHoldForABeatThenMoveOnByOneParticle) {
  setUpCloud();
  fillKnownTable();
  const float* table = particleCloud.table;
  // The colour without its random part, from the draws the test replays.
  auto update = [](float t, std::vector<float>& plain) {
    unsigned state = randSeed = 99;
    particleCloudUpdate(t, 1.0f);
    EXPECT_EQ(stepsBetween(99, randSeed, 20000), 3 * cloudParticleCount);
    plain.resize(4 * cloudParticleCount);
    for (int p = 0; p < cloudParticleCount; p++)
      for (int ch = 0; ch < 3; ch++) {
        state = nextState(state);
        float part = 0.05f * floatOf(state);
        ASSERT_GE(part, 0.0f);
        ASSERT_LE(part, 0.0501f);
        plain[4 * p + ch] = particleCloud.colours[4 * p + ch] - part;
        plain[4 * p + 3] = particleCloud.colours[4 * p + 3];
      }
  };
  std::vector<float> start, end, next;
  update(0.0625f * 7, start);
  update(std::nextafter(0.0625f * 8, 0.0f), end);
  update(0.0625f * 8, next);
  for (int p = 0; p < cloudParticleCount; p++) {
    int b = 7;
    ASSERT_NEAR(start[4 * p], 0.8f * table[(b + p) % 2048] + 0.15f, 1e-6) << p;
    ASSERT_NEAR(start[4 * p + 1], 0.8f * table[(b + p + 1024) % 2048] + 0.15f, 1e-6) << p;
    ASSERT_NEAR(start[4 * p + 2], 1.0f - 0.8f * table[(b + p) % 2048] + 0.15f, 1e-6) << p;
    ASSERT_EQ(start[4 * p + 3], 1.0f);
    for (int ch = 0; ch < 3; ch++) {
      ASSERT_NEAR(end[4 * p + ch], start[4 * p + ch], 1e-6) << "held through the beat, particle " << p;
      // One beat on, each particle shows its successor's colour.
      if (p + 1 < cloudParticleCount) {
        ASSERT_NEAR(next[4 * p + ch], start[4 * (p + 1) + ch], 1e-6) << "moved on, particle " << p;
      }
    }
  }
}

TEST(CloudUpdate, FliesOutOfAPointOntoAGrowingSphereAndBlendsIntoTheFormation) {
  setUpCloud();
  fillKnownTable();
  particleCloudUpdate(0.0f, 0.0f);
  for (int p = 0; p < cloudParticleCount; p++) {
    const float* q = particleCloud.blend + 3 * p;
    ASSERT_EQ(q[0], 0.0f) << p;
    ASSERT_EQ(q[1], 30.0f) << p;
    ASSERT_EQ(q[2], 0.0f) << p;
  }
  // At t = 1 the sphere has radius 50; half way the positions lie half way to the formation.
  std::vector<float> sphere;
  particleCloudUpdate(1.0f, 0.0f);
  sphere.assign(particleCloud.blend, particleCloud.blend + 3 * cloudParticleCount);
  particleCloudUpdate(1.0f, 0.5f);
  for (int p = 0; p < cloudParticleCount; p++) {
    const float* s = &sphere[3 * p];
    ASSERT_NEAR(std::sqrt(s[0] * s[0] + (s[1] - 30) * (s[1] - 30) + s[2] * s[2]), 50.0f, 1e-3) << p;
    for (int a = 0; a < 3; a++)
      ASSERT_NEAR(particleCloud.blend[3 * p + a], 0.5f * (s[a] + formationOf(p)[a]), 1e-4) << p;
  }
  // From u = 1 the formation is drawn as it is and the blend positions are left alone.
  for (int i = 0; i < 3 * cloudParticleCount; i++) particleCloud.blend[i] = -7.0f;
  for (float u : {1.0f, 1.5f}) {
    particleCloudUpdate(2.0f, u);
    for (int i = 0; i < 3 * cloudParticleCount; i++) ASSERT_EQ(particleCloud.blend[i], -7.0f) << u;
  }
}

namespace {

std::vector<std::vector<int>> seenBatches;
void recordBatch(const int* numbers, int count) { seenBatches.emplace_back(numbers, numbers + count); }

class CloudSceneGl : public GlTest {
 protected:
  static void SetUpTestSuite() {
    GlTest::SetUpTestSuite();
    showStarted = 1;  // no loading bar between the textures
    if (!flareTex) flareTex = createTextureFromJpeg("data/flare.jpg", nullptr, 0);
    if (!smallTarget) smallTarget = createBlankTexture(256, 256, 0x20);
    if (!window) window = createSolidTexture(16, 16, 255, 40, 0, 255, 0x20);
    // The renderer's one-off draws belong to its own tests.
    particleRenderer.firstBatchDone = true;
  }
  void SetUp() override {
    setUpCloud();
    renderTarget = nullptr;
    seenBatches.clear();
  }
  void TearDown() override { particleRenderer.batchObserver = nullptr; }
  static Texture* window;
};
Texture* CloudSceneGl::window = nullptr;

// One feedback primitive: its token and its vertices (window x, y, z, RGBA, texture s, t, r, q).
struct FedPrimitive {
  float token;
  std::vector<std::vector<float>> vertices;
};
constexpr int fedVertexSize = 11;  // GL_3D_COLOR_TEXTURE in RGBA mode

std::vector<FedPrimitive> feedbackOf(void (*draw)()) {
  static std::vector<float> buffer(4 << 20);
  glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR_TEXTURE, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  int values = glRenderMode(GL_RENDER);
  std::vector<FedPrimitive> out;
  EXPECT_GE(values, 0) << "feedback buffer overflow";
  for (int i = 0; i < values;) {
    FedPrimitive prim;
    prim.token = buffer[i++];
    int count = 0;
    if (prim.token == GL_POLYGON_TOKEN)
      count = (int)buffer[i++];
    else if (prim.token == GL_LINE_TOKEN || prim.token == GL_LINE_RESET_TOKEN)
      count = 2;
    else if (prim.token == GL_POINT_TOKEN)
      count = 1;
    else if (prim.token == GL_PASS_THROUGH_TOKEN)
      i++;
    for (int v = 0; v < count; v++, i += fedVertexSize)
      prim.vertices.emplace_back(&buffer[i], &buffer[i] + fedVertexSize);
    out.push_back(prim);
  }
  return out;
}

bool isLine(const FedPrimitive& prim) { return prim.token == GL_LINE_TOKEN || prim.token == GL_LINE_RESET_TOKEN; }

// Window coordinates of a point under the current matrices and viewport.
void project(const float* p, double* out) {
  double modelview[16], projection[16];
  int viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  gluProject(p[0], p[1], p[2], modelview, projection, viewport, &out[0], &out[1], &out[2]);
}

// A view from behind the light that sees the light, the whole window and every ray.
Camera raysCamera() {
  Camera camera = makeCamera(1.0f);
  camera.eye[0] = -60, camera.eye[1] = 15, camera.eye[2] = 0;
  camera.centre[0] = 70, camera.centre[1] = 15, camera.centre[2] = 0;
  camera.fov = 60;
  return camera;
}

Camera raysViewCamera;
Texture* raysWindow;
void drawRays() { windowLightRays(&raysViewCamera, raysWindow); }

}  // namespace

TEST_F(CloudSceneGl, AFrameDrawsThreeRandomNumbersPerParticlePlusOneForTheFlareFromItsFirstEighth) {
  particleCloud.tableFilled = 0;
  const float u = 0.5f;
  struct Case {
    float t;
    int flags;
    long draws;
  };
  const Case cases[] = {
      {0.5f, 0, 2048 + 12480},  // the first call fills the table first
      {0.5f, 0, 12480},
      {1.1249999f, 0, 12480},
      {1.125f, 0, 12481},
      {3.0f, 0, 12481},
      {3.0f, sceneDrawNothing, 0},
  };
  for (const Case& c : cases) {
    const void* top = tempTop();
    float* tables[] = {particleCloud.formation, particleCloud.blend, particleCloud.colours, particleCloud.sizes};
    unsigned before = randSeed;
    particleCloudScene(c.t, c.t + 12, &u, nullptr, c.flags, nullptr);
    EXPECT_EQ(stepsBetween(before, randSeed, 20000), c.draws) << "t " << c.t << ", flags " << c.flags;
    EXPECT_EQ(tempTop(), top) << "scratch not released";
    float* after[] = {particleCloud.formation, particleCloud.blend, particleCloud.colours, particleCloud.sizes};
    for (int i = 0; i < 4; i++) EXPECT_EQ(after[i], tables[i]) << "the tables stay where they are";
  }
  EXPECT_EQ(particleCloud.tableFilled, 1);
}

TEST_F(CloudSceneGl, HandsAllParticlesToTheRendererFromThePointAtFirstAndTheFormationOnceSettled) {
  particleRenderer.batchObserver = recordBatch;
  struct Case {
    float t, u;
  };
  for (const Case& c : {Case{0.0f, 0.0f}, Case{0.5f, 1.0f}}) {
    // A poisoned blend table shows whether the settled cloud is drawn from it.
    if (c.u >= 1.0f)
      for (int i = 0; i < 3 * cloudParticleCount; i++) particleCloud.blend[i] = 1e6f;
    seenBatches.clear();
    particleCloudScene(c.t, c.t + 12, &c.u, nullptr, 0, nullptr);
    CloudView view = particleCloudView(c.t, c.u);
    std::vector<int> expected(cloudParticleCount);
    int kept = selectParticles(c.u < 1.0f ? particleCloud.blend : particleCloud.formation, cloudParticleCount,
                               &view.camera, expected.data());
    expected.resize(kept);
    std::vector<int> seen;
    for (const auto& batch : seenBatches) seen.insert(seen.end(), batch.begin(), batch.end());
    EXPECT_EQ(seen, expected) << "t " << c.t << ", u " << c.u;
    // At the start every particle lies at (0, 30, 0), in front of the camera.
    EXPECT_GT(kept, c.u == 0.0f ? cloudParticleCount - 1 : cloudParticleCount / 4);
  }
}

TEST_F(CloudSceneGl, AtTheStartEveryParticleIsDrawnAtTheBurstPointWithThreeTenthsOfItsSize) {
  std::vector<FedPrimitive> prims = feedbackOf([] {
    const float u = 0.0f;
    particleCloudScene(0.0f, 12.0f, &u, nullptr, 0, nullptr);
  });
  // The squares lie in the screen plane through their centre, so a corner's distance from the
  // centre on screen is its size times the screen length of one unit at the burst point.
  const float burst[3] = {0, 30, 0};
  double centre[3], unitAway[3];
  project(burst, centre);
  float modelview[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  float right[3] = {modelview[0], modelview[4], modelview[8]};
  const float aside[3] = {burst[0] + right[0], burst[1] + right[1], burst[2] + right[2]};
  project(aside, unitAway);
  const double unit = std::hypot(unitAway[0] - centre[0], unitAway[1] - centre[1]);
  float largest = 0;
  for (int p = 0; p < cloudParticleCount; p++) largest = std::max(largest, particleCloud.sizes[p]);

  // The driver feeds polygons back as triangles: every vertex is a corner of some particle's
  // square, so the corners of each triangle lie equally far from that particle's centre.
  double farthest = 0;
  int vertices = 0;
  for (const FedPrimitive& prim : prims) {
    ASSERT_EQ(prim.token, GL_POLYGON_TOKEN);
    if (prim.vertices[0][3] == 0.03f && prim.vertices[0][5] == 0.06f) continue;  // the background fill
    double first = -1;
    for (const auto& v : prim.vertices) {
      double distance = std::hypot(v[0] - centre[0], v[1] - centre[1]);
      if (first < 0) first = distance;
      ASSERT_NEAR(distance, first, 0.05) << "a square not centred on the burst point";
      farthest = std::max(farthest, distance);
      vertices++;
    }
  }
  EXPECT_GE(vertices, 6 * (cloudParticleCount - 1200)) << "the visible particles, whatever is hidden";
  EXPECT_NEAR(farthest, 0.3 * largest * unit, 0.01 * 0.3 * largest * unit);
}

TEST_F(CloudSceneGl, RaysRunFromTheLightToEveryPointOfTheWindowWithItsTexelsAndFade) {
  applyCamera(&(raysViewCamera = raysCamera()));
  raysWindow = window;
  unsigned before = randSeed;
  std::vector<FedPrimitive> prims = feedbackOf(drawRays);
  EXPECT_EQ(randSeed, nextState(before)) << "one draw, for the flicker";

  double light[3];
  const float lightPoint[3] = {0, 20, 0};
  project(lightPoint, light);
  const float c0[3] = {70, 5, -15}, c1[3] = {70, 5, 15}, c2[3] = {70, 25, -15}, c3[3] = {70, 25, 15};
  int ray = 0, polygons = 0;
  for (const FedPrimitive& prim : prims) {
    if (!isLine(prim)) {
      polygons++;
      continue;
    }
    int i = ray / 96, j = ray % 96;
    float a = 1.0f - i / 63.0f, b = 1.0f - j / 95.0f;
    float end[3];
    for (int x = 0; x < 3; x++) end[x] = a * (b * c0[x] + (1 - b) * c1[x]) + (1 - a) * ((1 - b) * c3[x] + b * c2[x]);
    double at[3];
    project(end, at);
    const std::vector<float>& from = prim.vertices[0];
    const std::vector<float>& to = prim.vertices[1];
    ASSERT_NEAR(from[0], light[0], 0.01) << "ray " << ray;
    ASSERT_NEAR(from[1], light[1], 0.01) << "ray " << ray;
    ASSERT_NEAR(to[0], at[0], 0.01) << "ray " << ray;
    ASSERT_NEAR(to[1], at[1], 0.01) << "ray " << ray;
    for (int ch = 0; ch < 3; ch++) {
      ASSERT_NEAR(from[3 + ch], 0.12f, 1e-3) << "ray " << ray;
      ASSERT_EQ(to[3 + ch], 0.0f) << "ray " << ray;
    }
    for (const auto& v : prim.vertices) {
      ASSERT_NEAR(v[7], j / 95.0f, 1e-6) << "ray " << ray;
      ASSERT_NEAR(v[8], i / 63.0f, 1e-6) << "ray " << ray;
    }
    ray++;
  }
  EXPECT_EQ(ray, 6144);
  // The flare and the window twice (a quad may come out as two triangles).
  EXPECT_GE(polygons, 3);
  EXPECT_LE(polygons, 6);
  const FedPrimitive& flare = prims.front();
  ASSERT_EQ(flare.token, GL_POLYGON_TOKEN);
  float flicker = floatOf(nextState(before)) * 0.325f + 0.15f;
  for (int ch = 0; ch < 4; ch++) EXPECT_NEAR(flare.vertices[0][3 + ch], flicker, 1e-3) << "channel " << ch;
}

TEST_F(CloudSceneGl, TheWindowShowsItsTextureWithAnAdditiveCopyInFrontAndTheRaysCarryItsColour) {
  struct Case {
    const char* name;
    float eyeX, centreX;
    int minGreen, maxGreen;  // at the window's centre
  };
  // From the light's side the copy 1 nearer adds the texture once more, and the rays add to it;
  // from behind the window hides both, and only the texture itself shows.
  const Case cases[] = {{"front", -60, 70, 80, 255}, {"behind", 140, 0, 40, 40}};
  for (const Case& c : cases) {
    glViewport(0, 0, 256, 192);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    raysViewCamera = raysCamera();
    raysViewCamera.eye[0] = c.eyeX;
    raysViewCamera.centre[0] = c.centreX;
    applyCamera(&raysViewCamera);
    windowLightRays(&raysViewCamera, window);
    writeWindowPng(std::string("/tmp/particle_cloud_window_") + c.name + ".png");
    struct Probe {
      float point[3];
      bool lit;
    };
    // The window's centre and lower corner, half way along a ray (from behind: hidden by the
    // window, which shows there), and beside the rays' fan.
    const Probe probes[] = {{{70, 15, 0}, true}, {{70, 6, -14}, true}, {{35, 12.5f, -7.5f}, true},
                            {{70, -10, 0}, false}};
    for (const Probe& probe : probes) {
      double at[3];
      project(probe.point, at);
      unsigned char rgba[4];
      readPixel((int)at[0], (int)at[1], rgba);
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(probe.point[0]) + ", " +
                   std::to_string(probe.point[1]) + ", " + std::to_string(probe.point[2]));
      EXPECT_EQ(rgba[2], 0);
      if (!probe.lit) {
        EXPECT_EQ(rgba[0], 0);
        EXPECT_EQ(rgba[1], 0);
      } else if (probe.point[0] == 70 && probe.point[1] == 15) {
        EXPECT_EQ(rgba[0], 255);
        EXPECT_GE(rgba[1], c.minGreen);
        EXPECT_LE(rgba[1], c.maxGreen);
      } else {
        // In the texture's hue: red leads, green follows at a fraction.
        EXPECT_GT(rgba[0], 0);
        EXPECT_GT(rgba[0], rgba[1]);
      }
    }
  }
}

namespace {

constexpr int patchySide = 64;

// A window of clear texels but for: the left column in colour (the rays at the right edge reach
// it through the repeating edge), a block of colour, and one texel with alpha alone at (50, 50).
Texture* patchyWindow(std::vector<unsigned char>* texels) {
  static Texture* t = nullptr;
  texels->assign(patchySide * patchySide * 4, 0);
  auto set = [&](int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    unsigned char* texel = texels->data() + 4 * (y * patchySide + x);
    texel[0] = r, texel[1] = g, texel[2] = b, texel[3] = a;
  };
  for (int y = 0; y < patchySide; y++) set(0, y, 200, 90, 30, 255);
  for (int y = 20; y < 30; y++)
    for (int x = 30; x < 44; x++) set(x, y, 40, 220, 120, 255);
  set(50, 50, 0, 0, 0, 180);
  if (!t) t = createBlankTexture(patchySide, patchySide, 0x20);
  glBindTexture(GL_TEXTURE_2D, t->name);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, patchySide, patchySide, GL_RGBA, GL_UNSIGNED_BYTE, texels->data());
  return t;
}

}  // namespace

TEST_F(CloudSceneGl, RaysThatSampleOnlyClearTexelsAreLeftOutAndThePictureStaysTheSame) {
  std::vector<unsigned char> texels;
  Texture* patchy = patchyWindow(&texels);
  std::vector<unsigned char> readBack(texels.size());
  readTexels(patchy, readBack.data());
  ASSERT_EQ(readBack, texels);

  std::vector<float> positions(lightRayCount * 6), texCoords(lightRayCount * 4), colours(lightRayCount * 6);
  fillLightRays(positions.data(), texCoords.data(), colours.data());
  std::vector<unsigned> indices(2 * lightRayCount);
  int kept = lightRaysToDraw(texels.data(), patchySide, patchySide, 1.0f, 1.0f, texCoords.data(), indices.data());
  ASSERT_GT(kept, 0);
  EXPECT_LT(kept, lightRayCount) << "most of the window is clear";
  std::vector<int> keptRays;
  for (int k = 0; k < kept; k += 2) {
    ASSERT_EQ(indices[k + 1], indices[k] + 1);
    keptRays.push_back((int)indices[k] / 2);
  }
  EXPECT_TRUE(std::is_sorted(keptRays.begin(), keptRays.end()));
  auto keeps = [&](int row, int column) {
    return std::count(keptRays.begin(), keptRays.end(), row * lightRayColumns + column) == 1;
  };
  EXPECT_TRUE(keeps(49, 75)) << "the texel with alpha alone";
  EXPECT_TRUE(keeps(10, 0)) << "the left column";
  EXPECT_TRUE(keeps(10, lightRayColumns - 1)) << "the left column, through the repeating edge";
  EXPECT_FALSE(keeps(10, 20)) << "clear all round";
  // Half the texture's width in use moves the samples onto the left half: the block is passed by.
  int halfKept = lightRaysToDraw(texels.data(), patchySide, patchySide, 0.5f, 1.0f, texCoords.data(), indices.data());
  EXPECT_LT(halfKept, kept);

  // Rays left out or drawn, the same picture, alpha included: the target's alpha is not full, so
  // a left-out ray over the alpha-only texel would show. Under fog nothing is left out.
  const float fog[4] = {0.3f, 0.6f, 0.9f, 1.0f};
  for (bool fogged : {false, true}) {
    SCOPED_TRACE(fogged ? "fog" : "no fog");
    std::vector<unsigned char> pictures[2];
    for (int leaveOut = 0; leaveOut < 2; leaveOut++) {
      glViewport(0, 0, 256, 192);
      glClearColor(0.1f, 0.2f, 0.3f, 0.5f);
      glDepthMask(GL_TRUE);  // the rays leave depth writes off, and the clear obeys the mask
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      raysViewCamera = raysCamera();
      raysViewCamera.eye[0] = -15;  // nearer: the window and the rays fill more of the picture
      applyCamera(&raysViewCamera);
      if (fogged) setLinearFog(fog, 0.0f, 400.0f);
      randSeed = 4242;  // the same flicker
      drawWindowLightRays(&raysViewCamera, patchy, leaveOut == 1);
      glDisable(GL_FOG);
      int w, h;
      pictures[leaveOut] = readWindowPixels(&w, &h);
    }
    ASSERT_EQ(pictures[1].size(), pictures[0].size());
    EXPECT_TRUE(pictures[1] == pictures[0]);
    if (!fogged) writeWindowPng("/tmp/particle_cloud_patchy_window.png");
  }
}
