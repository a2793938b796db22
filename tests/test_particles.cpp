// The billboard particle renderer: eye-plane culling, reverse order, batches, the quad index
// buffer, the first batch's random draws, corner arrays and colours, the particle limit, and
// screen-facing squares read back from the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "particles/particle_renderer_internal.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

// Filled by recordBatch, one inner vector per batch in the order drawn. It is shared by the whole
// process, so a test that draws twice must clear it in between to judge the second draw alone.
std::vector<std::vector<int>> seenBatches;

// Copies the range into its own vector, so the recorded batch does not depend on what the renderer
// later does with its array.
void recordBatch(const int* numbers, int count) { seenBatches.emplace_back(numbers, numbers + count); }

// Takes every other camera field from makeCamera and overwrites just the eye and the target. The
// tests rely on these two points alone to decide what counts as in front.
Camera cameraAt(float ex, float ey, float ez, float tx, float ty, float tz) {
  Camera camera = makeCamera(5.0f);
  camera.eye[0] = ex, camera.eye[1] = ey, camera.eye[2] = ez;
  camera.centre[0] = tx, camera.centre[1] = ty, camera.centre[2] = tz;
  return camera;
}

// Hooks the renderer's batch observer for the length of one test. The renderer is a global object,
// so its quad index buffer and first-batch flag carry over from test to test; a test that depends
// on either must reset it first.
class Particles : public GlTest {
 protected:
  void SetUp() override {
    if (!sprite) sprite = createSolidTexture(16, 16, 255, 255, 255, 255, 0x20);
    seenBatches.clear();
    particleRenderer.batchObserver = recordBatch;
    // Taken after the texture is made, so TearDown compares scratch use across the test body only.
    scratchTop = tempTop();
    setTestView(60.0, 0.1, 100.0, 0, 0, 5);
  }
  void TearDown() override {
    particleRenderer.batchObserver = nullptr;
    EXPECT_EQ(tempTop(), scratchTop) << "scratch not released";
  }
  static Texture* sprite;
  const void* scratchTop = nullptr;
};
Texture* Particles::sprite = nullptr;

// n particles along a line in front of the camera at (0, 0, 5) looking at the origin.
std::vector<float> visibleLine(int n) {
  std::vector<float> positions(3 * (size_t)n);
  for (int i = 0; i < n; i++) {
    // x runs from -2 up to but not including 2: n = 4 gives -2, -1, 0, 1. y keeps the zero the
    // vector starts with, and z = -1 puts each particle 6 units in front of an eye at z = 5.
    positions[3 * i] = -2.0f + 4.0f * i / n;
    positions[3 * i + 2] = -1.0f;
  }
  return positions;
}

}  // namespace

TEST(ParticleSelection, KeepsOnlyParticlesStrictlyInFrontOfTheEyePlaneLastFirst) {
  // The view vector is (0, 0, 5). A key is the distance along it in units of its own length, so z
  // = 20 gives (20 + 5) / 5 = 5 and the target's plane gives 1.
  const Camera camera = cameraAt(0, 0, -5, 0, 0, 0);
  const float positions[] = {
      3, 2, -5,     // 0: in the eye's plane, key 0
      0, 0, -6,     // 1: behind the eye
      1, 1, 0,      // 2: in the target's plane, key 1
      0, 0, -4.99f, // 3: just in front
      9, -9, -50,   // 4: far behind
      0, 0, 20,     // 5: beyond the target
  };
  int numbers[6];
  int kept = selectParticles(positions, 6, &camera, numbers);
  ASSERT_EQ(kept, 3);
  // The order is reversed input, not depth: the keys of 5, 3 and 2 are 5, about 0.002 and 1.
  EXPECT_EQ(numbers[0], 5);
  EXPECT_EQ(numbers[1], 3);
  EXPECT_EQ(numbers[2], 2);
  EXPECT_EQ(particleRenderer.keys[0].depth, 0.0f);
  EXPECT_EQ(particleRenderer.keys[2].depth, 1.0f);
  EXPECT_EQ(particleRenderer.keys[5].depth, 5.0f);
  // Particle 4 was culled, yet its key is still written at its input position; keys are not
  // compacted to the kept ones.
  EXPECT_EQ(particleRenderer.keys[4].index, 4);

  // Eye and target coincide, so there is no view direction and no particle can count as in front.
  const Camera blind = cameraAt(1, 2, 3, 1, 2, 3);
  EXPECT_EQ(selectParticles(positions, 6, &blind, numbers), 0);
}

TEST(ParticleBatchArrays, CornersTextureCoordinatesAndColours) {
  const float positions[] = {0, 0, 0, 10, 20, 30};
  const float sizes[] = {1.0f, 2.0f};
  const float colours[] = {0, 0, 0, 0, 0.2f, 0.4f, 0.6f, 0.8f};
  // Picks the second particle, so position, size and colour must all be looked up through the
  // number and not through the slot in the batch.
  const int numbers[] = {1};
  const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  float corners[12], uv[8], rgba[16];
  fillParticleBatch(positions, sizes, colours, numbers, 1, right, up, 1.5f, 0.5f, corners, uv, rgba);
  // Top-left, top-right, bottom-right, bottom-left, each 3 (= 1.5 x 2) from the centre.
  const float dx[4] = {-1, 1, 1, -1}, dy[4] = {1, 1, -1, -1};
  const float uvExpected[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int c = 0; c < 4; c++) {
    // The size is the distance from centre to corner, so each axis moves 3 / sqrt(2), about 2.121.
    // The tolerance leaves room for float rounding near 10 and 20.
    EXPECT_NEAR(corners[3 * c] - 10, dx[c] * 3 / std::sqrt(2.0), 2e-5) << "corner " << c;
    EXPECT_NEAR(corners[3 * c + 1] - 20, dy[c] * 3 / std::sqrt(2.0), 2e-5) << "corner " << c;
    EXPECT_EQ(corners[3 * c + 2], 30.0f);
    EXPECT_EQ(uv[2 * c], uvExpected[2 * c]);
    EXPECT_EQ(uv[2 * c + 1], uvExpected[2 * c + 1]);
    // The scale applies to alpha as well: 0.8 becomes 0.4.
    for (int ch = 0; ch < 4; ch++) EXPECT_FLOAT_EQ(rgba[4 * c + ch], 0.5f * colours[4 + ch]);
  }
  // No sizes, no colours: the size itself and the colour scale in every channel.
  fillParticleBatch(positions, nullptr, nullptr, numbers, 1, right, up, 1.5f, 0.5f, corners, uv, rgba);
  // Index 3 is the x of the second corner, top-right; with no size array the offset is 1.5 /
  // sqrt(2), about 1.061.
  EXPECT_NEAR(corners[3] - 10, 1.5 / std::sqrt(2.0), 2e-5);
  for (float channel : rgba) EXPECT_EQ(channel, 0.5f);
}

TEST_F(Particles, VisibleParticlesGoOutInBatchesOf1024LastInputFirst) {
  std::vector<float> positions = visibleLine(2500);
  Camera camera = cameraAt(0, 0, 5, 0, 0, 0);
  drawParticles(sprite, positions.data(), nullptr, nullptr, 2500, &camera, 0.05f, 1.0f, 0x600);
  ASSERT_EQ(seenBatches.size(), 3u);
  EXPECT_EQ(seenBatches[0].size(), 1024u);
  EXPECT_EQ(seenBatches[1].size(), 1024u);
  EXPECT_EQ(seenBatches[2].size(), 452u);
  // Counts down across batch borders, so 2499 to 0 must each appear exactly once with no gap
  // between batches; the last decrement leaves -1.
  int expected = 2499;
  for (const auto& batch : seenBatches)
    for (int number : batch) EXPECT_EQ(number, expected--);
  EXPECT_EQ(expected, -1);
  // At least 4 x 1024, for a full batch. The buffer outlives a single draw, so the test does not
  // demand an exact size here.
  EXPECT_GE(particleRenderer.quadIndexCount, 4096);
}

TEST_F(Particles, ParticlesAtOrBehindTheEyePlaneAreNotDrawn) {
  const float positions[] = {
      0.5f, 0, 5,  // in the eye's plane
      0, 0, 7,     // behind
      0, 0, 0,     // visible
      0, 0, 100,   // behind
  };
  Camera camera = cameraAt(0, 0, 5, 0, 0, 0);
  drawParticles(sprite, positions, nullptr, nullptr, 4, &camera, 0.5f, 1.0f, 0x600);
  ASSERT_EQ(seenBatches.size(), 1u);
  // The recorded number is the index in the caller's array, not the position among the visible
  // particles.
  EXPECT_EQ(seenBatches[0], std::vector<int>{2});

  seenBatches.clear();
  Camera blind = cameraAt(0, 0, 5, 0, 0, 5);
  drawParticles(sprite, positions, nullptr, nullptr, 4, &blind, 0.5f, 1.0f, 0x600);
  EXPECT_TRUE(seenBatches.empty());
}

TEST_F(Particles, QuadIndexBufferGrowsToTheLargestBatchAndStays) {
  // Pointer and count are reset together with the free, so the next draw starts with no buffer
  // instead of reusing released memory.
  std::free(particleRenderer.quadIndices);
  particleRenderer.quadIndices = nullptr;
  particleRenderer.quadIndexCount = 0;
  Camera camera = cameraAt(0, 0, 5, 0, 0, 0);
  std::vector<float> positions = visibleLine(1500);
  drawParticles(sprite, positions.data(), nullptr, nullptr, 452, &camera, 0.05f, 1.0f, 0x600);
  EXPECT_EQ(particleRenderer.quadIndexCount, 4 * 452);
  drawParticles(sprite, positions.data(), nullptr, nullptr, 1500, &camera, 0.05f, 1.0f, 0x600);
  // 1500 particles go out as 1024 and 476, so the buffer grows to 4 x 1024 and not to 4 x 1500.
  ASSERT_EQ(particleRenderer.quadIndexCount, 4096);
  // Indices simply count up: quad k uses corners 4k to 4k + 3.
  for (int i = 0; i < 4096; i++) ASSERT_EQ(particleRenderer.quadIndices[i], (unsigned)i);
  const unsigned* kept = particleRenderer.quadIndices;
  // Ten particles need only 40 indices; a smaller draw must neither shrink nor move the buffer.
  drawParticles(sprite, positions.data(), nullptr, nullptr, 10, &camera, 0.05f, 1.0f, 0x600);
  EXPECT_EQ(particleRenderer.quadIndices, kept);
  EXPECT_EQ(particleRenderer.quadIndexCount, 4096);
}

TEST_F(Particles, VeryFirstBatchAdvancesTheRandomStreamBy1024Draws) {
  // An earlier test in the same process may already have drawn its first batch, so the flag is
  // cleared to make the draws happen again.
  particleRenderer.firstBatchDone = false;
  const float position[] = {0, 0, 0};
  Camera camera = cameraAt(0, 0, 5, 0, 0, 0);
  randSeed = 777;
  unsigned expected = 777;
  // Steps the same generator by hand; unsigned arithmetic wraps, which the sequence relies on.
  for (int i = 0; i < 1024; i++) expected = expected * 69069u + 1u;
  // Nothing visible: no batch, no draws.
  Camera blind = cameraAt(0, 0, 5, 0, 0, 5);
  drawParticles(sprite, position, nullptr, nullptr, 1, &blind, 1.0f, 1.0f, 0x600);
  EXPECT_EQ(randSeed, 777u);
  // One visible particle still costs the full 1024 draws; the next call must cost none.
  drawParticles(sprite, position, nullptr, nullptr, 1, &camera, 1.0f, 1.0f, 0x600);
  EXPECT_EQ(randSeed, expected);
  drawParticles(sprite, position, nullptr, nullptr, 1, &camera, 1.0f, 1.0f, 0x600);
  EXPECT_EQ(randSeed, expected);
}

TEST_F(Particles, MoreThanTheKeyBufferHoldsIsRefusedWithAMessage) {
  CapturedMessages messages;
  std::vector<float> positions = visibleLine(maxParticles + 1);
  // Remembered before the refused call, to show that it returns without touching the index buffer.
  const unsigned* indices = particleRenderer.quadIndices;
  int indexCount = particleRenderer.quadIndexCount;
  Camera camera = cameraAt(0, 0, 5, 0, 0, 0);
  drawParticles(sprite, positions.data(), nullptr, nullptr, maxParticles + 1, &camera, 0.05f, 1.0f, 0x600);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find("262145"), std::string::npos) << messages.texts()[0];
  EXPECT_NE(messages.texts()[0].find("262144"), std::string::npos) << messages.texts()[0];
  EXPECT_TRUE(seenBatches.empty());
  EXPECT_EQ(particleRenderer.quadIndices, indices);
  EXPECT_EQ(particleRenderer.quadIndexCount, indexCount);
  // Exactly the limit is drawn.
  drawParticles(sprite, positions.data(), nullptr, nullptr, maxParticles, &camera, 0.05f, 1.0f, 0x600);
  // 262144 / 1024 = 256 full batches, and the message count below stays at one because this call
  // is accepted.
  EXPECT_EQ(seenBatches.size(), (size_t)(maxParticles / particleBatchSize));
  EXPECT_EQ(messages.texts().size(), 1u);
}

TEST_F(Particles, NoParticlesDrawsNothingAndLeavesTheStateAsItWas) {
  glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  int w, h;
  std::vector<unsigned char> before = readWindowPixels(&w, &h);
  Camera camera = cameraAt(0, 0, 5, 0, 0, 0);
  drawParticles(sprite, nullptr, nullptr, nullptr, 0, &camera, 1.0f, 1.0f, 0x600);
  EXPECT_EQ(readWindowPixels(&w, &h), before);
  EXPECT_TRUE(seenBatches.empty());
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(Particles, WithoutColoursEveryCornerGetsTheColourScale) {
  std::vector<float> positions = visibleLine(3);
  Camera camera = cameraAt(0, 0, 5, 0, 0, 0);
  std::vector<float> feedback(4096);
  // The buffer has to be set before feedback mode is entered. Each vertex takes seven values, x,
  // y, z and then four colour channels, so three quads need 3 x (2 + 4 x 7) = 90 and 4096 is
  // ample.
  glFeedbackBuffer((GLsizei)feedback.size(), GL_3D_COLOR, feedback.data());
  glRenderMode(GL_FEEDBACK);
  drawParticles(sprite, positions.data(), nullptr, nullptr, 3, &camera, 0.2f, 0.5f, 0x600);
  // Leaving feedback mode returns the number of values written, or a negative number if the buffer
  // overflowed.
  int values = glRenderMode(GL_RENDER);
  ASSERT_GT(values, 0);
  int vertices = 0;
  for (int i = 0; i < values;) {
    ASSERT_EQ(feedback[i], (float)GL_POLYGON_TOKEN);
    int count = (int)feedback[i + 1];
    // Skips the polygon token and the vertex count; the inner loop then moves i on to the next
    // token.
    i += 2;
    for (int v = 0; v < count; v++, i += 7) {
      for (int ch = 0; ch < 4; ch++) EXPECT_FLOAT_EQ(feedback[i + 3 + ch], 0.5f);
      vertices++;
    }
  }
  // Three quads, possibly split into triangles by the driver.
  EXPECT_GE(vertices, 12);
}

TEST_F(Particles, QuadsFaceTheScreenWhateverTheModelRotation) {
  const float position[] = {0, 0, 0};
  const float rotations[][4] = {{0, 0, 0, 1}, {60, 1, 1, 0}, {90, 1, 0, 0}, {130, 0.3f, -1, 0.5f}, {90, 0, 1, 0}};
  std::vector<unsigned char> reference;
  int w = 0, h = 0;
  for (const auto& r : rotations) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    glRotatef(r[0], r[1], r[2], r[3]);
    // The camera record is read in the positions' coordinates; the particle at the origin lies
    // in front of the eye for every rotation.
    Camera camera = cameraAt(0, 0, 5, 0, 0, 0);
    drawParticles(sprite, position, nullptr, nullptr, 1, &camera, 1.0f, 1.0f, 0x600);
    std::vector<unsigned char> pixels = readWindowPixels(&w, &h);
    writeWindowPng("/tmp/particles_rotation_" + std::to_string((int)r[0]) + ".png");
    // The limits start inverted, so the first lit pixel sets all four.
    int lit = 0, minX = w, maxX = -1, minY = h, maxY = -1;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (pixels[4 * ((size_t)y * w + x)] > 128) {
          lit++;
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    // An upright square centred on the screen: side sqrt(2) at distance 5 with 60 degrees is
    // about 47 pixels of the 192-pixel height.
    ASSERT_GT(lit, 0) << "rotation " << r[0];
    EXPECT_NEAR(maxX - minX + 1, 47, 2) << "rotation " << r[0];
    EXPECT_NEAR(maxY - minY + 1, 47, 2) << "rotation " << r[0];
    // Pixel centres of a 256 x 192 window average 127.5 and 95.5.
    EXPECT_NEAR((minX + maxX) / 2.0, 127.5, 1.5);
    EXPECT_NEAR((minY + maxY) / 2.0, 95.5, 1.5);
    // Bounds alone would accept a tilted square; one turned by 45 degrees fills only about half of
    // its box.
    EXPECT_GT(lit, 0.97 * (maxX - minX + 1) * (maxY - minY + 1)) << "not an upright square";
    if (reference.empty()) {
      reference = pixels;
    } else {
      int differing = 0;
      // Compares lit against unlit in the red channel, leaving room for edge pixels that rounding
      // moves between rotations.
      for (size_t p = 0; p < pixels.size(); p += 4) differing += (pixels[p] > 128) != (reference[p] > 128);
      EXPECT_LT(differing, 200) << "rotation " << r[0];
    }
  }
}

// Black particles under the screen-like and additive blends change no pixel on a cleared target:
// leaving them out gives the same picture, the lit ones go out in their order, and the first
// batch's random draws still come with the first call that had particles to draw.
TEST_F(Particles, LeavingOutBlackParticlesDrawsTheSamePicture) {
  const int n = 40;
  std::vector<float> positions = visibleLine(n);
  std::vector<float> colours(4 * n);
  for (int i = 0; i < n; i++) {
    bool black = i % 3 != 0;
    for (int c = 0; c < 3; c++) colours[4 * i + c] = black ? 0.0f : 0.3f + 0.02f * i;
    colours[4 * i + 3] = 1.0f;  // alpha stays: the blend keeps a full target alpha full
  }
  // Particle 7 would be black, as 7 % 3 is 1. A little blue alone must keep it, so the test for
  // black has to look at all three colour channels.
  colours[4 * 7 + 2] = 0.01f;  // a particle with any light is lit
  Camera camera = cameraAt(0, 0, 5, 0, 0, 0);
  for (RenderFlags blend : {RenderFlags{0x40200}, RenderFlags{0x600}}) {
    SCOPED_TRACE(blend);
    std::vector<unsigned char> pictures[2];
    std::vector<std::vector<int>> batches[2];
    for (int lit = 0; lit < 2; lit++) {
      // The background is not black, so a black particle that overwrote it instead of blending
      // would show up in the comparison.
      glClearColor(0.2f, 0.1f, 0.05f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      seenBatches.clear();
      if (lit)
        drawLitParticles(sprite, positions.data(), nullptr, colours.data(), n, &camera, 0.3f, 1.0f, blend);
      else
        drawParticles(sprite, positions.data(), nullptr, colours.data(), n, &camera, 0.3f, 1.0f, blend);
      int w, h;
      pictures[lit] = readWindowPixels(&w, &h);
      batches[lit] = seenBatches;
    }
    EXPECT_EQ(pictures[1], pictures[0]);
    ASSERT_EQ(batches[0].size(), 1u);
    ASSERT_EQ(batches[1].size(), 1u);
    // Built by filtering the full draw's own order, which gives 39, 36, ... 9, 7, 6, 3, 0.
    std::vector<int> expected;
    for (int j : batches[0][0])
      if (j % 3 == 0 || j == 7) expected.push_back(j);
    EXPECT_EQ(batches[1][0], expected);
  }

  particleRenderer.firstBatchDone = false;
  std::vector<float> black(4 * n, 0.0f);
  randSeed = 777;
  seenBatches.clear();
  drawLitParticles(sprite, positions.data(), nullptr, black.data(), n, &camera, 0.3f, 1.0f, 0x40200);
  EXPECT_TRUE(seenBatches.empty());
  // These particles are in front of the eye and dropped only for their colour, unlike the blind
  // camera case, where the seed stays put.
  EXPECT_NE(randSeed, 777u) << "all black, yet the first draw's random numbers are taken";
  EXPECT_TRUE(particleRenderer.firstBatchDone);
}
