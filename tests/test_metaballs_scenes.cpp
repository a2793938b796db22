// The metaball scene and the mesh overlay on a GL context: the balls' shrink and the tumble, the
// tumble seen in both ball passes, the glow quad's place and shape, the brightness, the flags; the
// overlay's spin, its black but solid models at brightness 0, and the flags it ignores.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/geometry.h"
#include "metaballs/metaballs.h"
#include "platform/gl.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

constexpr int pictureWidth = 256, pictureHeight = 144;  // the test window's picture, pixels

std::vector<unsigned char> readBlock() {
  std::vector<unsigned char> pixels((size_t)pictureWidth * pictureHeight * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, pictureWidth, pictureHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// The picture-sized block of a render-target texture, bottom row first.
std::vector<unsigned char> readTexture(Texture* t) {
  std::vector<unsigned char> texels((size_t)t->width * t->height * 4), block;
  glBindTexture(GL_TEXTURE_2D, t->name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  for (int y = 0; y < pictureHeight; y++)
    block.insert(block.end(), texels.begin() + (size_t)y * t->width * 4,
                 texels.begin() + ((size_t)y * t->width + pictureWidth) * 4);
  return block;
}

const unsigned char* pixel(const std::vector<unsigned char>& p, int x, int y) {
  return &p[((size_t)y * pictureWidth + x) * 4];
}

bool white(const unsigned char* p) { return p[0] >= 250 && p[1] >= 250 && p[2] >= 250; }

int countWhite(const std::vector<unsigned char>& p) {
  int n = 0;
  for (size_t i = 0; i < p.size(); i += 4) n += white(&p[i]);
  return n;
}

class MetaballScene : public GlTest {
 protected:
  static void SetUpTestSuite() {
    GlTest::SetUpTestSuite();
    showStarted = 1;  // no loading bar
    target = createScreenTexture();
    screenTexA = createScreenTexture();
    whiteTexture = createSolidTexture(16, 16, 255, 255, 255, 255, 0x20);
    blackTexture = createSolidTexture(16, 16, 0, 0, 0, 255, 0x20);
  }

  // Runs the scene with the glow and metal pictures replaced by plain ones.
  void run(float t, float level, Texture* glow, Texture* metal, int flags = 0) {
    flare2Tex = glow;
    metalTex = metal;
    const int mode = 1;
    metaballScene(t, 0.0f, &level, &mode, flags, target);
  }

  // White balls on black, as the scene's camera sees them after `tumble` degrees of tumble.
  std::vector<unsigned char> ballMask(float t, float tumble) {
    resetGlState(opaqueBlack);
    renderTarget = target;
    Camera camera = makeCamera(12.0f);
    camera.eye[1] = 4.0f * (float)std::sin(programPi * t);
    applyCamera(&camera);
    glRotatef(tumble, 0.3f, 1.0f, 0.0f);
    disableTextureUnits();
    glColor3f(1, 1, 1);
    Metaball balls[metaballSceneBallCount];
    metaballSceneBalls(t, balls);
    metaballs(balls, metaballSceneBallCount, 0, metaballPolygonise | metaballDraw);
    std::vector<unsigned char> p = readBlock();
    renderTarget = nullptr;
    return p;
  }

  // Pixels of the region where `inPicture` and the mask disagree about a ball being there.
  template <typename Covered>
  static int mismatches(const std::vector<unsigned char>& picture, const std::vector<unsigned char>& mask, int x0,
                        int x1, int y0, int y1, Covered covered) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += covered(pixel(picture, x, y)) != (pixel(mask, x, y)[0] > 128);
    return n;
  }

  static Texture* target;
  static Texture* whiteTexture;
  static Texture* blackTexture;
};

Texture* MetaballScene::target;
Texture* MetaballScene::whiteTexture;
Texture* MetaballScene::blackTexture;

}  // namespace

TEST(MetaballSceneBalls, ShrinkAndTumbleStartAfterTwo) {
  struct Case {
    float t, shrink, tumble;
  } cases[] = {{0.0f, 0, 0}, {1.3f, 0, 0}, {2.0f, 0, 0}, {3.0f, 0.125f, 45}, {4.0f, 1, 180}, {5.0f, 1, 405}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(metaballShrink(c.t), c.shrink) << "t = " << c.t;
    EXPECT_FLOAT_EQ(metaballTumble(c.t), c.tumble) << "t = " << c.t;
  }
  struct Ball {
    float t;
    int i;
    float centre[3], radius;
  } balls[] = {
      {1.0f, 5, {1.071075f, -4.975764f, 4.823542f}, 6},
      {2.0f, 0, {5 * (float)std::sin(18.35), 5 * (float)std::sin(13.25), 5 * (float)std::sin(11.97)}, 6},
      {4.0f, 0, {-7.204954f, 1.896788f, -7.646921f}, 0},  // shrunk away and shifted by -3
      {4.0f, 5, {-0.457483f, -5.160649f, 1.045746f}, 0},
  };
  for (const Ball& b : balls) {
    Metaball set[metaballSceneBallCount];
    metaballSceneBalls(b.t, set);
    const Metaball& m = set[b.i];
    for (int k = 0; k < 3; k++) EXPECT_NEAR(m.centre[k], b.centre[k], 2e-4f) << "ball " << b.i << " at t = " << b.t;
    EXPECT_EQ(m.radius, b.radius);
    EXPECT_EQ(m.sign, 0);
    EXPECT_EQ(m.shape, 0);
    for (float c : m.colour) EXPECT_EQ(c, 1.0f);
  }
}

TEST_F(MetaballScene, TheTumbleTurnsTheSilhouettesAndTheMetalAlike) {
  const float t = 3.4f, tumble = metaballTumble(t);
  ASSERT_GT(tumble, 80.0f);
  std::vector<unsigned char> turned = ballMask(t, tumble), unturned = ballMask(t, 0.0f);

  // Silhouettes: with a plain white glow at brightness 0 the glow is the centred square (columns
  // 64 .. 191, rows 8 .. 135) and the balls black on it; screenTexA keeps that picture.
  run(t, 0.0f, whiteTexture, blackTexture);
  std::vector<unsigned char> glowPass = readTexture(screenTexA);
  auto dark = [](const unsigned char* p) { return p[0] < 128; };
  const int region = 128 * 128;
  EXPECT_LT(mismatches(glowPass, turned, 64, 192, 8, 136, dark), region / 50);
  EXPECT_GT(mismatches(glowPass, unturned, 64, 192, 8, 136, dark), region / 10);

  // Metal: without glow, white metal at brightness 1 shows the balls white over the picture.
  run(t, 1.0f, blackTexture, whiteTexture);
  std::vector<unsigned char> frame = readBlock();
  const int all = pictureWidth * pictureHeight;
  EXPECT_LT(mismatches(frame, turned, 0, pictureWidth, 0, pictureHeight, white), all / 50);
  EXPECT_GT(mismatches(frame, unturned, 0, pictureWidth, 0, pictureHeight, white), all / 20);
}

TEST_F(MetaballScene, BeforeTwoNothingTurns) {
  const float t = 1.6f;
  std::vector<unsigned char> mask = ballMask(t, 0.0f);
  run(t, 1.0f, blackTexture, whiteTexture);
  EXPECT_LT(mismatches(readBlock(), mask, 0, pictureWidth, 0, pictureHeight, white),
            pictureWidth * pictureHeight / 100);
}

TEST_F(MetaballScene, TheGlowIsASquareThatMovesOutWithTheBrightness) {
  // From t = 4 the balls are gone and only the glow is left in the scratch picture.
  for (float t : {4.3f, 5.1f})
    for (float level : {0.0f, 1.0f}) {
      run(t, level, whiteTexture, blackTexture);
      std::vector<unsigned char> glow = readTexture(screenTexA);
      int x0 = pictureWidth, x1 = -1, y0 = pictureHeight, y1 = -1;
      for (int y = 0; y < pictureHeight; y++)
        for (int x = 0; x < pictureWidth; x++)
          if (pixel(glow, x, y)[0] > 128) {
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
          }
      ASSERT_GE(x1, 0) << "no glow at t = " << t;
      // 1 of the 2 picture units wide, 16/9 of 2 high: 128 x 128 pixels, unless cut by an edge.
      if (x0 > 0 && x1 < pictureWidth - 1) {
        EXPECT_NEAR(x1 - x0 + 1, 128, 2) << "t = " << t << ", level " << level;
      }
      if (y0 > 0 && y1 < pictureHeight - 1) {
        EXPECT_NEAR(y1 - y0 + 1, 128, 2) << "t = " << t << ", level " << level;
      }
      double gx = (0.75 * std::sin(4.27142 * t) + 0.25 * std::cos(7.3 * t)) * level;
      double gy = (0.5 * std::sin(5.91823 * t) - 0.125 * std::cos(9.3 * t)) * level;
      // Where the square is cut by the picture's edge, its centre is measured on the inner side.
      double cx = gx > 0 ? x0 + 63.5 : x1 - 63.5, cy = gy > 0 ? y0 + 63.5 : y1 - 63.5;
      EXPECT_NEAR(cx, 127.5 + gx * 128, 1.5) << "t = " << t << ", level " << level;
      EXPECT_NEAR(cy, 71.5 + gy * 72, 1.5) << "t = " << t << ", level " << level;
    }
}

TEST_F(MetaballScene, AtBrightnessZeroTheMetalIsBlackAndOnlyTheRaysRemain) {
  struct Case {
    float level;
    bool metalShows;
  } cases[] = {{0.0f, false}, {1.0f, true}};
  for (const Case& c : cases) {
    run(0.7f, c.level, whiteTexture, whiteTexture);
    std::vector<unsigned char> frame = readBlock();
    if (c.metalShows)
      EXPECT_GT(countWhite(frame), 2000);
    else
      EXPECT_EQ(countWhite(frame), 0);
    // The rays are there either way: red light around the centre of the glow.
    int red = 0;
    for (size_t i = 0; i < frame.size(); i += 4) red += frame[i] > 200;
    EXPECT_GT(red, 500) << "level " << c.level;
  }
}

TEST_F(MetaballScene, FlagsKeepStateAndCameraCaptureAndNeverSkipDrawing) {
  struct Case {
    int flags;
    bool nearDepth;  // the depth buffer holds 0 everywhere before the call
    bool lookAway;   // the caller's camera looks away from the balls
    bool metalShows;
  } cases[] = {
      {0, true, true, true},                // reset and own camera: the balls show
      {sceneDrawNothing, false, false, true},  // the scene always draws
      {sceneKeepState, true, false, false},    // no reset: the old depth hides the balls
      {sceneKeepCamera, false, true, false},   // the caller's camera is kept for both passes
  };
  for (const Case& c : cases) {
    resetGlState(opaqueBlack);
    renderTarget = target;
    Camera away = makeCamera(12.0f);
    away.centre[2] = -30.0f;
    applyCamera(&away);
    if (!c.lookAway) {
      Camera own = makeCamera(12.0f);
      own.eye[1] = 4.0f * (float)std::sin(programPi * 0.7);
      applyCamera(&own);
    }
    if (c.nearDepth) {
      glClearDepth(0.0);
      glClear(GL_DEPTH_BUFFER_BIT);
      glClearDepth(1.0);
    }
    run(0.7f, 1.0f, blackTexture, whiteTexture, c.flags);
    EXPECT_EQ(countWhite(readBlock()) > 2000, c.metalShows) << "flags " << c.flags;
  }
  // Capture: the target then holds the picture.
  run(0.7f, 1.0f, blackTexture, whiteTexture, sceneCapture);
  std::vector<unsigned char> frame = readBlock(), captured = readTexture(target);
  EXPECT_GT(countWhite(captured), 2000);
  int differ = 0;
  for (size_t i = 0; i < frame.size(); i += 4)
    for (int k = 0; k < 3; k++) differ += frame[i + k] != captured[i + k];
  EXPECT_EQ(differ, 0);
}

// ---- Mesh overlay ----------------------------------------------------------------------------

namespace {

// A box from lower to upper corner, wound counter-clockwise from outside; the arrays stay alive
// with the mesh.
Mesh* makeBox(float x0, float y0, float z0, float x1, float y1, float z1) {
  float* p = new float[24];
  for (int v = 0; v < 8; v++) {
    p[3 * v] = v & 1 ? x1 : x0;
    p[3 * v + 1] = v & 2 ? y1 : y0;
    p[3 * v + 2] = v & 4 ? z1 : z0;
  }
  // Each face: its four corners round its rim, and its outward axis and side.
  const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  const int axis[6] = {0, 0, 1, 1, 2, 2}, side[6] = {-1, 1, -1, 1, -1, 1};
  int* tri = new int[36];
  for (int f = 0; f < 6; f++) {
    const int* q = faces[f];
    int order[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
    float n[3];
    faceNormal(p + 3 * order[0], p + 3 * order[1], p + 3 * order[2], n);
    if (n[axis[f]] * side[f] < 0) {
      std::swap(order[1], order[2]);
      std::swap(order[4], order[5]);
    }
    for (int k = 0; k < 6; k++) tri[6 * f + k] = order[k];
  }
  return buildMesh(tri, p, nullptr, 8, 12, 0);
}

class MeshOverlay : public GlTest {
 protected:
  static void SetUpTestSuite() {
    GlTest::SetUpTestSuite();
    showStarted = 1;
    target = createScreenTexture();
    enviTex = createSolidTexture(16, 16, 255, 255, 255, 255, 0x20);
    static const int noTriangles[3] = {0, 0, 0};
    static const float noPositions[3] = {0, 0, 0};
    empty = buildMesh(noTriangles, noPositions, nullptr, 0, 0, 0);
    // Deep along z: turned a quarter about y, it lies left or right of the centre.
    box = makeBox(-0.5f, -3.0f, 0.0f, 0.5f, 3.0f, 40.0f);
  }

  // Grey picture, cleared depth, then the overlay with `which` logo model a box, the others empty.
  std::vector<unsigned char> run(int which, float t2, float level, int flags = 0) {
    resetGlState(opaqueBlack);
    renderTarget = target;
    drawColourQuad(0.5f, 0.5f, 0.5f, 1.0f, 0x100);
    glClear(GL_DEPTH_BUFFER_BIT);
    logoMesh1 = which == 1 ? box : empty;
    logoMesh2 = which == 2 ? box : empty;
    logoMesh3 = which == 3 ? box : empty;
    orbMesh = empty;
    meshOverlayScene(0.0f, t2, &level, nullptr, flags, target);
    return readBlock();
  }

  // Pixels of the middle row left and right of the centre that are not the grey picture.
  static void covered(const std::vector<unsigned char>& p, int* left, int* right, int* centre) {
    *left = *right = *centre = 0;
    for (int x = 0; x < pictureWidth; x++) {
      bool drawn = pixel(p, x, pictureHeight / 2)[0] != 128 || pixel(p, x, pictureHeight / 2)[2] != 128;
      if (x < 120) *left += drawn;
      else if (x > 136) *right += drawn;
      else *centre += drawn;
    }
  }

  static Texture* target;
  static Mesh *empty, *box;
};

Texture* MeshOverlay::target;
Mesh* MeshOverlay::empty;
Mesh* MeshOverlay::box;

}  // namespace

TEST_F(MeshOverlay, TheFirstTwoModelsTurnOneWayAndTheThirdTheOther) {
  struct Case {
    int model;
    float t2;
    const char* where;  // "centre", "left", "right"
  } cases[] = {
      {1, 0.0f, "centre"}, {3, 0.0f, "centre"}, {1, 0.25f, "left"}, {2, 0.25f, "left"}, {3, 0.25f, "right"},
      {3, 0.75f, "left"},
  };
  for (const Case& c : cases) {
    int left, right, centre;
    covered(run(c.model, c.t2, 1.0f), &left, &right, &centre);
    std::string where = left > 100 && right == 0 ? "left" : right > 100 && left == 0 ? "right"
                        : left == 0 && right == 0 && centre > 0 ? "centre" : "mixed";
    EXPECT_EQ(where, c.where) << "model " << c.model << ", t2 " << c.t2 << ": " << left << " / " << centre << " / "
                              << right;
  }
}

TEST_F(MeshOverlay, AtBrightnessZeroTheModelsAreBlackButHideThePicture) {
  std::vector<unsigned char> lit = run(1, 0.25f, 1.0f), dark = run(1, 0.25f, 0.0f);
  int black = 0, litThere = 0, elsewhere = 0;
  for (size_t i = 0; i < dark.size(); i += 4) {
    bool isGrey = dark[i] == 128 && dark[i + 1] == 128 && dark[i + 2] == 128;
    bool isBlack = dark[i] == 0 && dark[i + 1] == 0 && dark[i + 2] == 0;
    black += isBlack;
    elsewhere += !isGrey && !isBlack;
    litThere += isBlack && lit[i] > 128;
  }
  EXPECT_GT(black, 3000);
  EXPECT_EQ(litThere, black) << "the black pixels are where the lit model is";
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(MeshOverlay, OnlyTheKeepCameraFlagIsRead) {
  std::vector<unsigned char> plain = run(3, 0.25f, 1.0f);
  // Capture and draw-nothing change nothing: it draws, and the target keeps what it held.
  copyToTexture(target);
  std::vector<unsigned char> held = readTexture(target);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(run(3, 0.25f, 1.0f, sceneCapture | sceneDrawNothing | sceneKeepState) == plain);
  glClear(GL_COLOR_BUFFER_BIT);
  run(1, 0.25f, 1.0f, sceneCapture);
  EXPECT_TRUE(readTexture(target) == held);
  // A kept camera: looking away from the logo, nothing is drawn.
  resetGlState(opaqueBlack);
  renderTarget = target;
  drawColourQuad(0.5f, 0.5f, 0.5f, 1.0f, 0x100);
  Camera away = makeCamera(-50.0f);
  away.centre[2] = 100.0f;
  applyCamera(&away);
  logoMesh3 = box;
  float level = 1.0f;
  meshOverlayScene(0.0f, 0.25f, &level, nullptr, sceneKeepCamera, target);
  int left, right, centre;
  covered(readBlock(), &left, &right, &centre);
  EXPECT_EQ(left + right + centre, 0);
}
