// The ring tunnel: the accelerating travel, the camera on the winding centre, the rings at fixed
// depths with their ripple, colours and fade, the spark slots (kept for rings at depth 0 or less),
// and on a GL context the drawn loops, the sparks' fade-in and colour, the fog that reaches only
// the sparks, and the scene flags.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "geometry/geometry.h"
#include "particles/particle_renderer_internal.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

// The program's sine and cosine of an angle in radians, computed in double: the table holds one
// turn of the program's pi and is only interpolated, so the scene must agree to about 1e-5.
double turnSin(double phase) { return std::sin((phase - std::floor(phase)) * 2.0 * programPi); }
double sinR(double x) { return turnSin(x * radiansToTurns); }
double cosR(double x) { return turnSin(x * radiansToTurns + 0.25); }

double fadeOf(int ring) { return 1.0 - ring / 50.0; }

void fillSparkSlots(float value) {
  for (float& p : tunnelSparks.positions) p = value;
  for (float& c : tunnelSparks.colours) c = value;
}

}  // namespace

TEST(RingTunnelTravel, PassesDepthZeroAtAQuarterAndNinetyUnitsAtOneAndAQuarter) {
  struct Case {
    float t, travel;
  };
  const Case cases[] = {
      {0.0f, -15.90990f},   // -(0.25^1.25) x 90: still approaching
      {0.25f, 0.0f},
      {0.5f, 15.90990f},    // the travel is odd about t = 0.25
      {1.25f, 90.0f},
      {1.5f, 118.95427f},   // 1.25^1.25 x 90
  };
  for (const Case& c : cases) EXPECT_NEAR(ringTunnelTravel(c.t), c.travel, 2e-4) << "t " << c.t;
  // The flight speeds up: each tenth of a pattern after 0.25 covers more ground than the last.
  float lastStep = 0.0f;
  for (float t = 0.35f; t <= 1.5f; t += 0.1f) {
    float step = ringTunnelTravel(t) - ringTunnelTravel(t - 0.1f);
    EXPECT_GT(step, lastStep) << "t " << t;
    lastStep = step;
  }
}

TEST(RingTunnelCamera, SitsJustBehindTheWindingCentreLookingAlongZ) {
  const float times[] = {0.0f, 0.25f, 0.8f, 1.25f};
  for (float t : times) {
    double d = ringTunnelTravel(t);
    double cx = 4.0 * sinR(0.24124 * d), cy = 3.0 * sinR(0.192482 * d);
    Camera camera = ringTunnelCamera(t);
    EXPECT_NEAR(camera.eye[0], cx, 1e-4) << t;
    EXPECT_NEAR(camera.eye[1], cy, 1e-4) << t;
    EXPECT_FLOAT_EQ(camera.eye[2], -0.1f) << t;
    EXPECT_NEAR(camera.centre[0], cx, 1e-4) << t;
    EXPECT_NEAR(camera.centre[1], cy, 1e-4) << t;
    EXPECT_EQ(camera.centre[2], 0.0f) << t;
    EXPECT_EQ(camera.fov, 90.0f);
    EXPECT_EQ(camera.up[1], 1.0f);
    EXPECT_EQ(camera.roll, 0.0f);
    EXPECT_FLOAT_EQ(camera.near, 0.1f);
    EXPECT_EQ(camera.far, 1000.0f);
  }
  Camera start = ringTunnelCamera(0.25f);
  EXPECT_EQ(start.eye[0], 0.0f);
  EXPECT_EQ(start.eye[1], 0.0f);
}

TEST(RingTunnelSparkScale, ZeroUntilHalfAPatternThenFullAtOne) {
  const float cases[][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.6f, 0.2f}, {0.75f, 0.5f}, {1.0f, 1.0f}, {1.5f, 1.0f}};
  for (const auto& c : cases) EXPECT_NEAR(ringTunnelSparkScale(c[0]), c[1], 1e-6) << "t " << c[0];
}

TEST(RingTunnelBuild, RingsAtDepthZeroOrLessAreEmptyAndKeepTheirSparkSlots) {
  struct Case {
    float t;
    int emptyRings;  // the nearest rings, at depth 0 or less; -1: whichever those are
  };
  // Before t = 0.25 one ring sits near depth 0, on whichever side the rounding puts it.
  const Case cases[] = {{0.0f, 50}, {0.1f, -1}, {0.2f, -1}, {0.25f, 1}, {0.3f, 0}, {1.25f, 0}};
  static TunnelRings rings;
  for (const Case& c : cases) {
    fillSparkSlots(-123.0f);
    float travel = ringTunnelTravel(c.t);
    ringTunnelBuild(travel, 1.0f, &rings);
    int emptyRings = 0;
    while (emptyRings < tunnelRingCount && !(rings.depth[emptyRings] > 0.0f)) emptyRings++;
    if (c.emptyRings >= 0) {
      EXPECT_EQ(emptyRings, c.emptyRings) << "t " << c.t;
    }
    for (int j = 0; j < tunnelRingCount; j++) {
      bool empty = j < emptyRings;
      // Fixed depths, 0.3 apart.
      EXPECT_NEAR(rings.depth[j], rings.depth[0] + 0.3 * j, 1e-3) << "t " << c.t << " ring " << j;
      EXPECT_EQ(rings.vertexCount[j], empty ? 0 : 64) << "t " << c.t << " ring " << j;
      EXPECT_EQ(rings.depth[j] > 0.0f, !empty) << "t " << c.t << " ring " << j;
      int slot = 100 * j;
      EXPECT_EQ(tunnelSparks.positions[3 * slot + 2] == -123.0f, empty) << "t " << c.t << " ring " << j;
      EXPECT_EQ(tunnelSparks.colours[4 * slot + 99 * 4] == -123.0f, empty) << "t " << c.t << " ring " << j;
    }
    // The nearest ring is the multiple of 0.3 next to the camera on the side of depth 0.
    EXPECT_LT(std::fabs(rings.depth[0]), std::fabs(travel) + 1e-4) << c.t;
    EXPECT_LT(std::fabs(rings.depth[0] - travel), 0.3f) << c.t;
    double multiple = rings.depth[0] / 0.3;
    EXPECT_NEAR(multiple, std::round(multiple), 1e-3) << c.t;
  }
}

TEST(RingTunnelBuild, VerticesColoursAndSparksFollowTheirFormulas) {
  // A double-precision rebuild of chosen vertices, ring colours and sparks.
  struct Case {
    float t, level;
    int ring, vertex;
  };
  const Case cases[] = {{0.3f, 1.0f, 0, 0}, {0.6f, 0.5f, 7, 16}, {1.0f, 1.0f, 31, 40}, {1.5f, 0.25f, 49, 63}};
  static TunnelRings rings;
  for (const Case& c : cases) {
    float travel = ringTunnelTravel(c.t);
    ringTunnelBuild(travel, c.level, &rings);
    double z = rings.depth[c.ring], f = fadeOf(c.ring), L = c.level;
    double a = c.vertex / 64.0 * 2.0 * programPi;
    double r = (sinR(0.4 * z) * sinR(0.2 * z + 5 * a + sinR(0.9471 * z)) + sinR(0.3 * z + 3 * a + sinR(0.6248 * z)) +
                3.0) * 0.35;
    const float* v = rings.vertices[c.ring][c.vertex];
    EXPECT_NEAR(v[0], sinR(a) * r + 4.0 * sinR(0.24124 * z), 1e-4) << c.t;
    EXPECT_NEAR(v[1], cosR(a) * r + 3.0 * sinR(0.192482 * z), 1e-4) << c.t;
    EXPECT_NEAR(v[2], z - travel, 1e-4) << c.t;
    const float* colour = rings.colour[c.ring];
    EXPECT_NEAR(colour[0], (0.5 + 0.5 * sinR(0.842 * z)) * f * L, 1e-5) << c.t;
    EXPECT_NEAR(colour[1], (0.5 * sinR(0.538 * z) + 0.5) * f * L, 1e-5) << c.t;
    EXPECT_NEAR(colour[2], f * L, 1e-6) << c.t;
    EXPECT_EQ(colour[3], 1.0f);
    // Near a whole turn the table's last interval ends on entry 0, a little off the reference's
    // sine; seven times that is up to 1.5e-4.
    for (int k = 0; k < 100; k++) {
      int slot = 100 * c.ring + k;
      double b = k / 100.0 * 2.0 * programPi;
      const float* p = tunnelSparks.positions + 3 * slot;
      EXPECT_NEAR(p[0], 7.0 * sinR(b), 2e-4) << c.t << " spark " << k;
      EXPECT_NEAR(p[1], 7.0 * cosR(b), 2e-4) << c.t << " spark " << k;
      EXPECT_NEAR(p[2], z - travel, 1e-4) << c.t << " spark " << k;
      const float* sc = tunnelSparks.colours + 4 * slot;
      EXPECT_NEAR(sc[0], f, 1e-6);
      EXPECT_EQ(sc[1], 0.0f);
      EXPECT_NEAR(sc[2], 0.75 * f, 1e-6);
      EXPECT_EQ(sc[3], 1.0f);
    }
  }
}

TEST(RingTunnelBuild, EveryRadiusStaysWithinTheRippleBoundsAndLevelZeroMakesBlackRings) {
  static TunnelRings rings;
  double smallest = 10, largest = 0;
  for (float t = 0.25f; t < 1.5f; t += 0.0173f) {
    ringTunnelBuild(ringTunnelTravel(t), 0.0f, &rings);
    for (int j = 0; j < tunnelRingCount; j++) {
      for (int ch = 0; ch < 3; ch++) ASSERT_EQ(rings.colour[j][ch], 0.0f) << "t " << t << " ring " << j;
      float centre[2];
      ringTunnelCentre(rings.depth[j], centre);
      for (int k = 0; k < rings.vertexCount[j]; k++) {
        const float* v = rings.vertices[j][k];
        double r = std::hypot(v[0] - centre[0], v[1] - centre[1]);
        ASSERT_GE(r, 0.35 - 1e-5) << "t " << t << " ring " << j << " vertex " << k;
        ASSERT_LE(r, 1.75 + 1e-5) << "t " << t << " ring " << j << " vertex " << k;
        smallest = std::fmin(smallest, r);
        largest = std::fmax(largest, r);
      }
    }
  }
  // The ripples really do reach towards both ends of the range.
  EXPECT_LT(smallest, 0.5);
  EXPECT_GT(largest, 1.6);
}

namespace {

class RingTunnelGl : public GlTest {
 protected:
  static void SetUpTestSuite() {
    GlTest::SetUpTestSuite();
    showStarted = 1;  // no loading bar between the textures
    if (!flareTex) flareTex = createTextureFromJpeg("data/flare.jpg", nullptr, 0);
    if (!blurChain) blurChain = createTargetChain();
  }
  void SetUp() override {
    renderTarget = nullptr;
    scratchTop = tempTop();
  }
  void TearDown() override {
    particleRenderer.batchObserver = nullptr;
    EXPECT_EQ(tempTop(), scratchTop) << "scratch not released";
    renderTarget = nullptr;
  }
  Texture* target() { return &blurChain->levels[0]; }
  // Runs the scene as the timeline does, into the picture-sized block of the glow's target.
  void run(float t, float level, int flags = 0) { ringTunnelScene(t, t + 4.5f, &level, nullptr, flags, target()); }
  const void* scratchTop = nullptr;
};

struct PictureSums {
  long red = 0, green = 0, blue = 0;
  int lit = 0;         // pixels with any colour
  int maxGreen = 0;
  int blueOverRed = 0;  // pixels bluer than they are red
};

PictureSums sumPicture() {
  TargetRect r = targetRect();
  std::vector<unsigned char> pixels((size_t)r.width * r.height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  PictureSums s;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const unsigned char* p = &pixels[i];
    s.red += p[0], s.green += p[1], s.blue += p[2];
    s.lit += (p[0] | p[1] | p[2]) != 0;
    if (p[1] > s.maxGreen) s.maxGreen = p[1];
    s.blueOverRed += p[2] > p[0];
  }
  return s;
}

// The line segments that one scene call sends to the rasteriser, each with its first vertex's
// colour, read through GL feedback.
struct FedLines {
  int segments = 0;
  std::vector<std::vector<float>> colours;  // RGBA of each segment
};

FedLines feedLines(const std::function<void()>& draw) {
  std::vector<float> buffer(1 << 20);
  glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  int values = glRenderMode(GL_RENDER);
  FedLines lines;
  EXPECT_GE(values, 0) << "feedback buffer overflow";
  for (int i = 0; i < values;) {
    int token = (int)buffer[i++];
    if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      lines.segments++;
      lines.colours.emplace_back(&buffer[i + 3], &buffer[i + 7]);
      i += 14;
    } else if (token == GL_POLYGON_TOKEN) {
      i += 1 + 7 * (int)buffer[i];
    } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
               token == GL_COPY_PIXEL_TOKEN) {
      i += 7;
    } else if (token == GL_PASS_THROUGH_TOKEN) {
      i += 1;
    } else {
      ADD_FAILURE() << "unexpected feedback token " << token;
      break;
    }
  }
  return lines;
}

// A view that holds the whole tunnel, so that no segment is clipped: x -16 .. 16, y -9 .. 9,
// any depth within 1000 of the eye, shifted back by `back` units.
void wholeTunnelView(float back) {
  glViewport(0, 0, 256, 144);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-16, 16, -9, 9, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -back);
}

}  // namespace

TEST_F(RingTunnelGl, DrawsASixtyFourSegmentLoopForEveryRingAtPositiveDepthInItsColour) {
  struct Case {
    float t;
    int rings;  // rings at positive depth; -1: whichever those are
  };
  const Case cases[] = {{0.0f, 0}, {0.2f, -1}, {0.25f, 49}, {1.25f, 50}};
  static TunnelRings rings;
  for (const Case& c : cases) {
    FedLines lines = feedLines([&] {
      wholeTunnelView(0.0f);
      run(c.t, 0.8f, sceneKeepCamera);
    });
    ringTunnelBuild(ringTunnelTravel(c.t), 0.8f, &rings);
    int drawn = 0;
    for (int j = 0; j < tunnelRingCount; j++) drawn += rings.depth[j] > 0.0f;
    if (c.rings >= 0) {
      EXPECT_EQ(drawn, c.rings) << "t " << c.t;
    }
    EXPECT_EQ(lines.segments, 64 * drawn) << "t " << c.t;
    int first = tunnelRingCount - drawn;
    for (int s = 0; s < lines.segments && s < 64 * drawn; s += 64) {
      const float* expected = rings.colour[first + s / 64];
      for (int ch = 0; ch < 4; ch++)
        EXPECT_NEAR(lines.colours[s][ch], expected[ch], 1e-5) << "t " << c.t << " segment " << s;
    }
  }
}

TEST_F(RingTunnelGl, TheCameraIsAppliedUnlessTheSceneIsToldToKeepIt) {
  Camera camera = ringTunnelCamera(0.9f);
  renderTarget = target();
  applyCamera(&camera);
  float expected[16], got[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, expected);
  wholeTunnelView(3.0f);
  run(0.9f, 1.0f);
  glGetFloatv(GL_MODELVIEW_MATRIX, got);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], expected[i], 1e-6) << i;
  wholeTunnelView(3.0f);
  run(0.9f, 1.0f, sceneKeepCamera);
  glGetFloatv(GL_MODELVIEW_MATRIX, got);
  EXPECT_FLOAT_EQ(got[14], -3.0f);
}

TEST_F(RingTunnelGl, SparksFadeInFromHalfAPatternInPurpleWhileBlackRingsAddNothing) {
  // With L = 0 only the sparks can light the picture: none at t = 0.5, some by 0.75, more at 1.
  // A white sprite stands in for the flare, so that the picture shows the sparks' own colour.
  static Texture* white = createSolidTexture(16, 16, 255, 255, 255, 255, 0x20);
  Texture* flare = flareTex;
  flareTex = white;
  run(0.5f, 0.0f);
  EXPECT_EQ(sumPicture().lit, 0);
  run(0.75f, 0.0f);
  PictureSums half = sumPicture();
  run(1.0f, 0.0f);
  PictureSums full = sumPicture();
  writeWindowPng("/tmp/ring_tunnel_sparks_only.png");
  EXPECT_GT(half.lit, 100);
  EXPECT_GT(full.red, half.red * 3 / 2);
  flareTex = flare;
  // (f, 0, 0.75 f): no green, never bluer than red, blue about 3/4 of red.
  EXPECT_EQ(full.maxGreen, 0);
  EXPECT_EQ(full.blueOverRed, 0);
  EXPECT_NEAR((double)full.blue / full.red, 0.75, 0.05);
  // The rings alone, before the sparks appear: lit, and with green in them.
  run(0.4f, 1.0f);
  PictureSums ringsOnly = sumPicture();
  EXPECT_GT(ringsOnly.lit, 1000);
  EXPECT_GT(ringsOnly.green, 0);
}

TEST_F(RingTunnelGl, TheFogReachesTheSparksButNotTheRings) {
  // Seen from 50 units back, everything lies beyond the fog's end: fogged to black. The sparks
  // vanish; the rings, drawn before the fog is switched on, stay lit.
  static int batches;
  batches = 0;
  particleRenderer.batchObserver = [](const int*, int) {
    batches++;
    GLint mode = 0;
    GLfloat start = 0, end = 0, colour[4] = {1, 1, 1, 0};
    glGetIntegerv(GL_FOG_MODE, &mode);
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    glGetFloatv(GL_FOG_COLOR, colour);
    bool linearBlack = glIsEnabled(GL_FOG) && mode == GL_LINEAR && start == 10.0f && end == 15.0f &&
                       colour[0] == 0 && colour[1] == 0 && colour[2] == 0 && colour[3] == 1;
    EXPECT_TRUE(linearBlack);
  };
  struct Case {
    float back, level;
    bool lit;
  };
  const Case cases[] = {{0.0f, 0.0f, true}, {50.0f, 0.0f, false}, {50.0f, 1.0f, true}};
  for (const Case& c : cases) {
    renderTarget = target();
    beginScene(opaqueBlack);
    renderTarget = target();
    wholeTunnelView(c.back);
    run(1.0f, c.level, sceneKeepCamera | sceneKeepState);
    PictureSums sums = sumPicture();
    EXPECT_EQ(sums.lit > 200, c.lit) << "back " << c.back << " level " << c.level << ": " << sums.lit;
  }
  EXPECT_EQ(batches, 3 * 5);  // about 5000 sparks per call, 1024 to a batch
}

TEST_F(RingTunnelGl, FlagsKeepThePictureSkipTheDrawingAndCaptureIntoTheTarget) {
  // Draw nothing: the frame set-up still clears; the spark slots are left alone.
  renderTarget = target();
  begin2D();
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  fillSparkSlots(0.0f);
  run(1.0f, 1.0f, sceneDrawNothing);
  EXPECT_EQ(sumPicture().lit, 0);
  EXPECT_EQ(renderTarget, target());
  EXPECT_EQ(tunnelSparks.colours[0], 0.0f);
  // Keep state and draw nothing: the picture stays.
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  PictureSums before = sumPicture();
  run(1.0f, 1.0f, sceneDrawNothing | sceneKeepState);
  PictureSums after = sumPicture();
  EXPECT_EQ(after.blue, before.blue);
  EXPECT_EQ(after.lit, before.lit);
  // Keep state: the tunnel is drawn over the picture, and line smoothing is off again after it.
  run(1.0f, 1.0f, sceneKeepState);
  EXPECT_GT(sumPicture().red, before.red);
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
  // No level: full brightness.
  run(1.0f, 1.0f);
  PictureSums full = sumPicture();
  ringTunnelScene(1.0f, 5.5f, nullptr, nullptr, 0, target());
  EXPECT_EQ(sumPicture().red, full.red);
  // Capture: the target texture's picture block holds the frame.
  run(1.0f, 1.0f, sceneCapture);
  PictureSums frame = sumPicture();
  Texture* t = target();
  std::vector<unsigned char> texels((size_t)t->width * t->height * 4);
  glBindTexture(GL_TEXTURE_2D, t->name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  long red = 0;
  for (int y = 0; y < (int)(t->height * t->tScale); y++)
    for (int x = 0; x < (int)(t->width * t->sScale); x++) red += texels[((size_t)y * t->width + x) * 4];
  EXPECT_EQ(red, frame.red);
  EXPECT_GT(frame.red, 0);
}
