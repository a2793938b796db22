// The render device drawn on the Mesa context and read back: each state-word blend, depth, cull
// and shade bit, each combine mode, fog, line widths and smoothing, coordinate generation,
// targets and copies; and the record it keeps beside the driver's state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/base.h"
#include "device/device.h"
#include "platform/gl.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

#ifdef BRELLOC_TEST_CONTEXT_NAME
// This build of the tests runs on the shader backend, in the context it names (core or es).
const bool contextChosen = (setenv("BRELLOC_TEST_CONTEXT", BRELLOC_TEST_CONTEXT_NAME, 1), true);
#endif

struct Colour {
  float r, g, b, a;
};

// Pixels of the 256 x 192 test window read back are within this many levels of the formula.
constexpr int tolerance = 2;

class Device : public GlTest {
 protected:
  void SetUp() override { resetView(); }

  // Defaults, the whole window as viewport and a cleared picture (making a texture draws a
  // loading-bar step, which changes all of these).
  static void resetView() {
    deviceDefaults(false);
    deviceUnitsOff(0, 3);
    deviceScissorOff();
    deviceLineWidth(1);
    deviceColourMask(true, true, true, true);
    deviceViewport(0, 0, displaySettings.screenWidth, displaySettings.screenHeight);
    identityView();
    deviceClear(true, true);
  }

  static void identityView() {
    deviceMatrixMode(MatrixStack::projection);
    deviceLoadIdentity();
    deviceOrtho(-1, 1, -1, 1, -1, 1);
    deviceMatrixMode(MatrixStack::modelview);
    deviceLoadIdentity();
  }

  // A quad over the whole window at depth z (window depth (1 - z) / 2 under the identity view).
  static void fullQuad(float z = 0.0f) {
    const float corners[4][3] = {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}};
    static const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    VertexBatch quad = vertexBatch(Primitive::quads, 4, &corners[0][0], 3);
    setTexCoords(&quad, 0, &texCoords[0][0], 2);
    setTexCoords(&quad, 1, &texCoords[0][0], 2);
    deviceDraw(quad);
  }

  // Paints the window with `c`, no blend, no test.
  static void paint(Colour c) {
    setRenderState(0x140);
    deviceColour(c.r, c.g, c.b, c.a);
    fullQuad();
  }

  static std::vector<int> pixel(int x = 128, int y = 96) {
    unsigned char rgba[4];
    readPixel(x, y, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
  }
};

// Whether the fixed-function backend draws: only then can the driver's own state be asked.
bool fixedFunction() { return deviceRenderer() == Renderer::fixedFunction; }

int level(float v) { return (int)std::lround(255.0 * (v < 0 ? 0 : v > 1 ? 1 : v)); }

void expectPixel(const std::vector<int>& got, Colour want) {
  const int expected[4] = {level(want.r), level(want.g), level(want.b), level(want.a)};
  for (int c = 0; c < 4; c++) EXPECT_NEAR(got[c], expected[c], tolerance) << "channel " << c;
}

// ---- Blend bits of the state word ------------------------------------------------------------

struct BlendCase {
  RenderFlags bit;
  Colour (*blend)(Colour s, Colour d);
};

Colour mul(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
Colour add(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
Colour inv(Colour a) { return {1 - a.r, 1 - a.g, 1 - a.b, 1 - a.a}; }
Colour all(float v) { return {v, v, v, v}; }

const BlendCase blendCases[] = {
    {0x400, [](Colour s, Colour d) { return add(s, d); }},
    {0x800, [](Colour s, Colour d) { return mul(d, inv(s)); }},
    {0x80000, [](Colour s, Colour d) { return mul(s, inv(d)); }},
    {0x1000, [](Colour s, Colour d) { return mul(d, s); }},
    {0x2000, [](Colour s, Colour d) { return add(mul(s, all(s.a)), mul(d, all(1 - s.a))); }},
    {0x40000000, [](Colour s, Colour d) { return add(mul(s, all(1 - d.a)), mul(d, all(d.a))); }},
    {0x20000000, [](Colour s, Colour d) { return add(mul(s, all(d.a)), mul(d, all(1 - d.a))); }},
    {0x40000, [](Colour s, Colour d) { return add(s, mul(d, inv(s))); }},
};

TEST_F(Device, EachBlendBitOfTheStateWordBlendsByItsFactors) {
  const Colour destination = {0.2f, 0.4f, 0.6f, 0.5f}, source = {0.5f, 0.25f, 1.0f, 0.75f};
  for (const BlendCase& c : blendCases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.bit);
    paint(destination);
    setRenderState(c.bit | 0x140);
    deviceColour(source.r, source.g, source.b, source.a);
    fullQuad();
    expectPixel(pixel(), c.blend(source, destination));
    EXPECT_TRUE(deviceState.draw.blend);
  }
}

TEST_F(Device, AlphaBlendBitDropsFragmentsWithNoAlpha) {
  paint({0.2f, 0.4f, 0.6f, 1.0f});
  // Additive after the alpha blend's precedence would still add; the alpha test drops the quad.
  setRenderState(0x2000 | 0x140);
  deviceColour(1, 1, 1, 0);
  fullQuad();
  expectPixel(pixel(), {0.2f, 0.4f, 0.6f, 1.0f});
  EXPECT_TRUE(deviceState.draw.alphaTest);
}

// ---- Depth, cull and shade bits -------------------------------------------------------------

struct DepthCase {
  RenderFlags secondFlags;
  float secondZ;     // the first quad lies at z = 0
  bool secondDrawn;  // the second quad's colour wins
  bool depthKept;    // a third quad at z = 0.5 behind the first passes the depth test afterwards
};

const DepthCase depthCases[] = {
    {0, -0.5f, false, false},    // behind (window depth 0.75 > 0.5): LESS fails
    {0, 0.5f, true, false},      // in front: drawn, and its depth is written
    {0x200, 0.5f, true, true},   // in front, depth writes off: the buffer keeps the first depth
    {0x100, -0.5f, true, true},  // no depth test: drawn behind, writes nothing
    {0x400, 0.0f, true, false},  // a blend compares LEQUAL: the same depth passes
};

TEST_F(Device, DepthBitsTestAndWriteAsTheWordSays) {
  for (const DepthCase& c : depthCases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.secondFlags << " z " << c.secondZ);
    deviceClear(true, true);
    setRenderState(0x40);
    deviceColour(1, 0, 0, 1);
    fullQuad(0.0f);
    setRenderState(c.secondFlags | 0x40);
    deviceColour(0, 1, 0, 1);
    fullQuad(c.secondZ);
    expectPixel(pixel(), c.secondDrawn ? Colour{c.secondFlags & 0x400 ? 1.0f : 0.0f, 1, 0, 1} : Colour{1, 0, 0, 1});
    setRenderState(0x40);
    deviceColour(0, 0, 1, 1);
    fullQuad(0.25f);  // window depth 0.375: in front of the first quad, behind a written 0.5 one
    EXPECT_EQ(pixel()[2] == 255, c.depthKept || c.secondZ <= 0.0f);
  }
}

TEST_F(Device, CullBitsDropBackOrFrontFaces) {
  // The quad's corners run clockwise: it faces away.
  const float clockwise[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  struct Case {
    RenderFlags flags;
    bool drawn;
  } cases[] = {{0, false}, {0x80, true}, {0x40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    deviceClear(true, true);
    setRenderState(c.flags | 0x100);
    deviceColour(1, 1, 1, 1);
    deviceDraw(vertexBatch(Primitive::quads, 4, &clockwise[0][0], 2));
    EXPECT_EQ(pixel()[0], c.drawn ? 255 : 0);
  }
}

TEST_F(Device, FlatShadeBitColoursEachTriangleWithItsLastVertex) {
  const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  for (RenderFlags flags : {0x8000u, 0u}) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
    deviceClear(true, true);
    setRenderState(flags | 0x140);
    VertexBatch triangle = vertexBatch(Primitive::triangles, 3, &corners[0][0], 2);
    triangle.colours = &colours[0][0];
    triangle.colourSize = 4;
    deviceDraw(triangle);
    std::vector<int> p = pixel(20, 20);
    if (flags)
      expectPixel(p, {0, 0, 1, 1});
    else
      EXPECT_GT(p[0], 128);  // near the red corner
  }
}

// ---- Batches --------------------------------------------------------------------------------

TEST_F(Device, BatchesLeaveTheCurrentColourAndNoClientArrayOn) {
  const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
  const float colours[3][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
  const unsigned indices[3] = {0, 1, 2};
  deviceColour(0, 0.5f, 0, 1);
  VertexBatch triangle = vertexBatch(Primitive::triangles, 3, &corners[0][0], 2);
  triangle.colours = &colours[0][0];
  triangle.colourSize = 3;
  triangle.indices = indices;
  setRenderState(0x140);
  deviceDraw(triangle);
  expectPixel(pixel(20, 20), {1, 0, 0, 1});
  EXPECT_EQ(deviceState.colour[1], 0.5f);
  if (fixedFunction()) {
    float current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(current[1], 0.5f);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    for (int unit = 0; unit < deviceTextureUnits; unit++) {
      glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
      EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "unit " << unit;
    }
  }
  // Drawn again without colours, the current colour shows.
  triangle.colours = nullptr;
  deviceDraw(triangle);
  expectPixel(pixel(20, 20), {0, 0.5f, 0, 1});
}

TEST_F(Device, StoredBatchDrawsWhatTheBatchDraws) {
  const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  VertexBatch quad = vertexBatch(Primitive::quads, 4, &corners[0][0], 2);
  setRenderState(0x140);
  deviceColour(0.25f, 0.5f, 0.75f, 1);
  deviceDraw(quad);
  int w, h;
  std::vector<unsigned char> direct = readWindowPixels(&w, &h);
  DeviceBuffer stored = deviceStoreBatch(quad);
  ASSERT_NE(stored, 0u);
  deviceClear(true, true);
  deviceDrawStored(stored);
  EXPECT_EQ(readWindowPixels(&w, &h), direct);
}

TEST_F(Device, RunsOfALineStripAreSeparateStrips) {
  // Two runs: a horizontal line low in the window and one high; nothing joins them.
  const float points[4][2] = {{-1, -0.5f}, {1, -0.5f}, {-1, 0.5f}, {1, 0.5f}};
  const int first[2] = {0, 2}, count[2] = {2, 2};
  setRenderState(0x140);
  deviceColour(1, 1, 1, 1);
  deviceDrawRuns(vertexBatch(Primitive::lineStrip, 4, &points[0][0], 2), first, count, 2);
  EXPECT_EQ(pixel(128, 48)[0] + pixel(128, 47)[0] > 0, true);
  EXPECT_EQ(pixel(128, 144)[0] + pixel(128, 143)[0] > 0, true);
  EXPECT_EQ(pixel(128, 96)[0], 0);  // a joining segment would cross the middle
}

// ---- Lines ----------------------------------------------------------------------------------

// Rows of column 128 that a horizontal line across the window's middle touches, and the largest
// and smallest non-zero red levels among them.
struct LineCoverage {
  int rows, brightest, faintest;
};

LineCoverage horizontalLine(float width, bool smooth) {
  const float ends[2][2] = {{-1, 0.003f}, {1, 0.003f}};
  deviceClear(true, true);
  setRenderState(0x140);
  deviceLineWidth(width);
  deviceLineSmooth(smooth);
  if (smooth) deviceBlend(BlendFactor::srcAlpha, BlendFactor::one);
  deviceColour(1, 1, 1, 1);
  deviceDraw(vertexBatch(Primitive::lines, 2, &ends[0][0], 2));
  deviceLineSmooth(false);
  LineCoverage c = {0, 0, 255};
  for (int y = 80; y < 112; y++) {
    unsigned char rgba[4];
    readPixel(128, y, rgba);
    if (!rgba[0]) continue;
    c.rows++;
    c.brightest = std::max(c.brightest, (int)rgba[0]);
    c.faintest = std::min(c.faintest, (int)rgba[0]);
  }
  return c;
}

TEST_F(Device, LineWidthsCoverAsManyRowsAndSmoothingFadesTheEdges) {
  struct Case {
    float width;
    bool smooth;
    int minRows, maxRows;
    bool partial;  // some rows only partly lit
  } cases[] = {{1, false, 1, 1, false}, {3, false, 3, 3, false}, {1, true, 1, 3, true}, {3, true, 3, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << (c.smooth ? " smooth" : ""));
    LineCoverage got = horizontalLine(c.width, c.smooth);
    EXPECT_GE(got.rows, c.minRows);
    EXPECT_LE(got.rows, c.maxRows);
    EXPECT_EQ(got.faintest < 250, c.partial) << "faintest " << got.faintest;
    EXPECT_EQ(deviceState.draw.lineWidth, c.width);
  }
  deviceLineWidth(1);
}

// Red summed down each column 40..215 of a smoothed 2-pixel horizontal line drawn additively,
// either as one segment or as a strip of `segments` pieces.
std::vector<int> smoothLineColumns(int segments) {
  std::vector<float> points;
  for (int i = 0; i <= segments; i++) {
    points.push_back(-0.75f + 1.5f * (float)i / (float)segments);
    points.push_back(0.003f);
  }
  deviceClear(true, true);
  setRenderState(0x140);
  deviceLineWidth(2);
  deviceLineSmooth(true);
  deviceBlend(BlendFactor::srcAlpha, BlendFactor::one);
  deviceColour(0.25f, 0.25f, 0.25f, 1);
  deviceDraw(vertexBatch(Primitive::lineStrip, segments + 1, points.data(), 2));
  deviceLineSmooth(false);
  deviceLineWidth(1);
  int w, h;
  std::vector<unsigned char> rgba = readWindowPixels(&w, &h);
  std::vector<int> columns;
  for (int x = 40; x < 216; x++) {
    int sum = 0;
    for (int y = 80; y < 112; y++) sum += rgba[(y * w + x) * 4];
    columns.push_back(sum);
  }
  return columns;
}

TEST_F(Device, ASmoothedLineStripJoinsItsSegmentsWithoutGapsOrOverlaps) {
  // 64 pieces of 3 pixels: every joint lies inside the columns compared.
  std::vector<int> whole = smoothLineColumns(1), pieces = smoothLineColumns(64);
  int faintest = 255 * 32, worstDifference = 0, worstColumn = 0;
  for (size_t i = 0; i < whole.size(); i++) {
    faintest = std::min(faintest, whole[i]);
    if (std::abs(pieces[i] - whole[i]) > worstDifference) {
      worstDifference = std::abs(pieces[i] - whole[i]);
      worstColumn = 40 + (int)i;
    }
  }
  EXPECT_GT(faintest, 100);
  EXPECT_LE(worstDifference, 6) << "at column " << worstColumn;
}

// ---- Fog ------------------------------------------------------------------------------------

TEST_F(Device, LinearFogMixesByEyeDistanceBetweenStartAndEnd) {
  // Under a perspective view from the origin, a quad at eye distance d fogs by (end - d) / (end - start).
  struct Case {
    float distance, start, end;
  } cases[] = {{2, 1, 5}, {4, 1, 5}, {0.5f, 1, 5}, {6, 1, 5}};
  const float fogColour[4] = {1, 0.5f, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "distance " << c.distance);
    deviceClear(true, true);
    deviceMatrixMode(MatrixStack::projection);
    deviceLoadIdentity();
    devicePerspective(90, 4.0 / 3.0, 0.1, 100);
    deviceMatrixMode(MatrixStack::modelview);
    deviceLoadIdentity();
    deviceFog(FogState{true, {fogColour[0], fogColour[1], fogColour[2], fogColour[3]}, c.start, c.end});
    setRenderState(0x140);
    deviceColour(0, 0, 1, 1);
    const float d = c.distance;
    const float corners[4][3] = {{-4 * d, -4 * d, -d}, {4 * d, -4 * d, -d}, {4 * d, 4 * d, -d}, {-4 * d, 4 * d, -d}};
    deviceDraw(vertexBatch(Primitive::quads, 4, &corners[0][0], 3));
    float f = (c.end - d) / (c.end - c.start);
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    expectPixel(pixel(), {(1 - f) * fogColour[0], (1 - f) * fogColour[1], f, 1});
    deviceFog(FogState{});
    EXPECT_FALSE(deviceState.fog.on);
  }
  identityView();
}

// ---- Texture units: combine modes and generation --------------------------------------------

Texture* solid(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  return createSolidTexture(2, 2, r, g, b, a, 0x20);
}

TEST_F(Device, EachCombineModeMixesTheUnitsAsItsFormulaSays) {
  Texture* first = solid(128, 64, 255, 191);
  Texture* second = solid(64, 192, 32, 128);
  ASSERT_TRUE(first && second);
  resetView();
  const Colour t0 = {128 / 255.f, 64 / 255.f, 1, 191 / 255.f}, t1 = {64 / 255.f, 192 / 255.f, 32 / 255.f, 128 / 255.f};
  const Colour c = {0.5f, 1.0f, 0.25f, 0.75f};
  struct Case {
    TexCombine unit0, unit1;  // unit 1 off for modulate alone
    Colour expected;
  } cases[] = {
      {TexCombine::modulate, TexCombine::modulate, mul(t0, c)},
      {TexCombine::combineReplace, TexCombine::previousReplace, t0},
      {TexCombine::combineModulate, TexCombine::previousReplace, mul(t0, c)},
      {TexCombine::combineModulate, TexCombine::previousAdd, add(mul(t0, c), t1)},
      {TexCombine::combineModulate, TexCombine::previousModulate, mul(mul(t0, c), t1)},
      {TexCombine::combineModulate, TexCombine::previousAddSigned, add(mul(t0, c), add(t1, all(-0.5f)))},
      {TexCombine::combineReplace, TexCombine::previousInterpolate, add(mul(t0, all(c.a)), mul(t1, all(1 - c.a)))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "combine " << (int)k.unit0 << " / " << (int)k.unit1);
    deviceClear(true, true);
    deviceUnitsOff(0, 3);
    const float one[3] = {1, 1, 1};
    deviceSetUnit(0, TextureUnit{first->name, k.unit0, TexGen::none, samplingOf(0x22), {one[0], one[1], one[2]}});
    if (k.unit0 != TexCombine::modulate)
      deviceSetUnit(1, TextureUnit{second->name, k.unit1, TexGen::none, samplingOf(0x22), {1, 1, 1}});
    deviceSelectUnit(0);
    setRenderState(0x140);
    deviceColour(c.r, c.g, c.b, c.a);
    fullQuad();
    Colour e = k.expected;
    Colour clamped = {std::min(1.f, std::max(0.f, e.r)), std::min(1.f, std::max(0.f, e.g)),
                      std::min(1.f, std::max(0.f, e.b)), std::min(1.f, std::max(0.f, e.a))};
    expectPixel(pixel(), clamped);
  }
  deviceUnitsOff(0, 3);
}

// A 4 x 4 texture whose texel (i, j) has red 64 i and green 64 j, sampled nearest.
Texture* gridTexture() {
  static Texture* t = nullptr;
  if (t) return t;
  t = createBlankTexture(4, 4, 0x21);
  std::vector<unsigned char> texels(4 * 4 * 4);
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      unsigned char* p = &texels[4 * (4 * j + i)];
      p[0] = (unsigned char)(64 * i);
      p[1] = (unsigned char)(64 * j);
      p[2] = 0;
      p[3] = 255;
    }
  deviceUploadLevel(t->name, 0, TexelFormat::rgba8, 4, 4, texels.data());
  return t;
}

TEST_F(Device, GenerationModesTakeCoordinatesFromPositionsAndNormals) {
  Texture* grid = gridTexture();
  resetView();
  // A quad at depth 0 over -1..1 (object and eye coordinates alike under the view), sampled at
  // window pixel (176, 60), where x = 0.379 and y = -0.370.
  struct Case {
    TexGen generation;
    int red, green;  // texel column and row, times 64
  } cases[] = {
      {TexGen::objectLinear, 64, 0},  // s = x -> column 1, t = z = 0 -> row 0
      {TexGen::eyeLinear, 64, 128},   // s = x -> column 1, t = y repeated (0.630) -> row 2
      // Normal (0, 0, 1) at eye position (x, y, 0): s = 0.5 + x / 4, t = 0.5 + y / 4.
      {TexGen::sphereMap, 128, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "generation " << (int)c.generation);
    deviceClear(true, true);
    deviceUnitsOff(0, 3);
    Sampling nearest = samplingOf(0x21);
    deviceSetUnit(0, TextureUnit{grid->name, TexCombine::modulate, c.generation, nearest, {1, 1, 1}});
    deviceNormal(0, 0, 1);
    setRenderState(0x140);
    deviceColour(1, 1, 1, 1);
    const float corners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    deviceDraw(vertexBatch(Primitive::quads, 4, &corners[0][0], 3));
    std::vector<int> p = pixel(176, 60);
    EXPECT_EQ(p[0], c.red);
    EXPECT_EQ(p[1], c.green);
    EXPECT_EQ(deviceState.units[0].generation, c.generation);
  }
  deviceUnitsOff(0, 3);
}

// ---- Targets, copies and read-back ----------------------------------------------------------

TEST_F(Device, CopyToATextureAndDrawingItBackGivesTheSamePicture) {
  Texture* target = createBlankTexture(256, 256, 0x23);
  ASSERT_NE(target, nullptr);
  resetView();
  const float left[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
  setRenderState(0x140);
  deviceColour(0.25f, 0.5f, 1, 1);
  fullQuad();
  deviceColour(1, 0, 0, 1);
  deviceDraw(vertexBatch(Primitive::quads, 4, &left[0][0], 2));
  deviceUnitsOff(0, 3);
  deviceSetUnit(0, TextureUnit{target->name, TexCombine::modulate, TexGen::none, samplingOf(0x23), {1, 1, 1}});
  deviceCopyToTexture(target->name, 256, 192);
  std::vector<unsigned char> texels(256 * 256 * 4);
  deviceReadTexels(target->name, texels.data());
  const unsigned char* leftTexel = &texels[4 * (256 * 10 + 10)];
  const unsigned char* rightTexel = &texels[4 * (256 * 10 + 200)];
  EXPECT_EQ(leftTexel[0], 255);
  EXPECT_EQ(leftTexel[2], 0);
  EXPECT_EQ(rightTexel[2], 255);

  int w, h;
  std::vector<unsigned char> before = readWindowPixels(&w, &h);
  deviceClear(true, true);
  // Drawn back texel for pixel: the used block of the texture over the window.
  deviceSetUnit(0, TextureUnit{target->name, TexCombine::modulate, TexGen::none, samplingOf(0x23), {1, 0.75f, 1}});
  deviceColour(1, 1, 1, 1);
  fullQuad();
  deviceUnitsOff(0, 3);
  EXPECT_EQ(readWindowPixels(&w, &h), before);

  std::vector<unsigned char> bgra((size_t)w * h * 4);
  deviceFinish();
  deviceReadPixels(w, h, bgra.data());
  EXPECT_EQ(bgra[4 * (256 * 10 + 10) + 2], 255);  // red of the left half, in BGRA order
  EXPECT_EQ(bgra[4 * (256 * 10 + 10) + 0], 0);
}

TEST_F(Device, ZerosUploadGivesAClearTargetAndScissoredClearsStayInTheirBox) {
  DeviceTexture t = deviceCreateTexture();
  deviceUploadZeros(t, TexelFormat::rgba8, 8, 8);
  std::vector<unsigned char> texels(8 * 8 * 4, 7);
  deviceReadTexels(t, texels.data());
  for (unsigned char v : texels) ASSERT_EQ(v, 0);

  paint({1, 1, 1, 1});
  deviceScissor(0, 0, 64, 64);
  deviceClear(true, false);
  deviceScissorOff();
  EXPECT_EQ(pixel(10, 10)[0], 0);
  EXPECT_EQ(pixel(100, 100)[0], 255);
  EXPECT_FALSE(deviceState.draw.scissor);
}

// ---- The record beside the driver -----------------------------------------------------------

TEST_F(Device, PopRestoresTheSavedGroupsInTheRecordAndTheDriverAlike) {
  setRenderState(0x400);
  deviceLineWidth(2);
  deviceFog(FogState{true, {0, 0, 0, 1}, 1, 2});
  deviceColour(0.5f, 0.5f, 0.5f, 1);
  pushGlState();
  setRenderState(0x2000 | 0x100 | 0x40);  // other blend, no depth, no cull
  deviceLineWidth(3);
  deviceFog(FogState{});
  deviceColour(1, 0, 0, 1);
  deviceViewport(1, 2, 3, 4);
  popGlState();
  const DrawState& d = deviceState.draw;
  // Switches, depth, fog, colour and viewport come back...
  EXPECT_TRUE(d.blend);
  EXPECT_TRUE(d.depthTest);
  EXPECT_TRUE(d.cull);
  EXPECT_TRUE(deviceState.fog.on);
  EXPECT_EQ(deviceState.colour[1], 0.5f);
  EXPECT_EQ(deviceState.viewport[2], displaySettings.screenWidth);
  // ...blend factors and the line width stay as the inner code left them.
  EXPECT_EQ(d.blendSource, BlendFactor::srcAlpha);
  EXPECT_EQ(d.lineWidth, 3.0f);
  if (fixedFunction()) {
    // The driver agrees with the record.
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_FOG), GL_TRUE);
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], deviceState.viewport[2]);
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC, &source);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    float width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 3.0f);
  }
  // The selected unit comes back with the texture group.
  deviceSelectUnit(1);
  pushGlState();
  deviceSelectUnit(3);
  popGlState();
  EXPECT_EQ(deviceState.selectedUnit, 1);
  if (fixedFunction()) {
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE1);
  }
  deviceSelectUnit(0);
  deviceLineWidth(1);
  deviceFog(FogState{});
}

TEST_F(Device, MatricesReadBackAsDrawsUseThem) {
  deviceMatrixMode(MatrixStack::modelview);
  deviceLoadIdentity();
  deviceTranslate(1, 2, 3);
  deviceScale(2, 2, 2);
  float m[16];
  deviceGetMatrix(MatrixStack::modelview, m);
  EXPECT_EQ(m[0], 2.0f);
  EXPECT_EQ(m[12], 1.0f);
  EXPECT_EQ(m[13], 2.0f);
  EXPECT_EQ(m[14], 3.0f);
  devicePushMatrix();
  deviceRotate(90, 0, 0, 1);
  devicePopMatrix();
  float again[16];
  deviceGetMatrix(MatrixStack::modelview, again);
  for (int i = 0; i < 16; i++) EXPECT_EQ(again[i], m[i]) << i;
  deviceLoadIdentity();
}

}  // namespace

// ---- Layers in one pass ---------------------------------------------------------------------

TEST_F(Device, LayersInOnePassAddOrScreenAsTheirPassesWould) {
  if (!deviceMergesPasses()) GTEST_SKIP() << "fixed function draws each layer as a pass of its own";
  // A flat grey picture (0.4) with a white square in its middle quarter.
  std::vector<unsigned char> texels(16 * 16 * 4);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      bool middle = x >= 6 && x < 10 && y >= 6 && y < 10;
      unsigned char v = middle ? 255 : 102;
      unsigned char* t = &texels[(y * 16 + x) * 4];
      t[0] = t[1] = t[2] = v;
      t[3] = 255;
    }
  DeviceTexture picture = deviceCreateTexture();
  deviceUploadLevel(picture, 0, TexelFormat::rgba8, 16, 16, texels.data());
  Sampling nearest = {true, true, false, true};
  auto layer = [&](float weight, float size) {
    return ScreenLayer{picture, nearest, {weight, weight, weight, 1}, {1, 1}, {0, 0}, {0, 0}, size};
  };
  setRenderState(0x140);

  // Added: 0.4 x (0.5 + 0.25 + 0.5) = 0.5 where grey; the middle saturates at 1.
  ScreenLayer added[3] = {layer(0.5f, 1), layer(0.25f, 1), layer(0.5f, 1)};
  deviceDrawLayers(added, 3, LayerBlend::add);
  expectPixel(pixel(10, 10), {0.5f, 0.5f, 0.5f, 1});
  expectPixel(pixel(128, 96), {1, 1, 1, 1});

  // Screened: a + b - ab of 0.4 and 0.2 is 0.52.
  ScreenLayer screened[2] = {layer(1, 1), layer(0.5f, 1)};
  deviceDrawLayers(screened, 2, LayerBlend::screen);
  expectPixel(pixel(10, 10), {0.52f, 0.52f, 0.52f, 1});

  // A layer scaled to half about the middle covers only the middle half of the window, where it
  // shows the picture shrunk: its white square now a sixteenth of the window wide.
  deviceClear(true, false);
  ScreenLayer half[1] = {layer(1, 0.5f)};
  deviceDrawLayers(half, 1, LayerBlend::add);
  expectPixel(pixel(10, 10), {0, 0, 0, 0});
  expectPixel(pixel(128, 96), {1, 1, 1, 1});
  expectPixel(pixel(128 + 40, 96), {0.4f, 0.4f, 0.4f, 1});
}

TEST_F(Device, APictureAddedBackInEighthsLosesNoLevelToRounding) {
  // The glow's blur adds its taps so: each pass stores texel x 1/8 to 8 bits, and the stores
  // round to nearest (a sampler of low precision on ES truncated: 0.5 of a level darker each).
  Texture* target = createBlankTexture(256, 256, 0x23);
  ASSERT_NE(target, nullptr);
  resetView();
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const float colours[4][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}};
  setRenderState(0x140);
  VertexBatch ramp = vertexBatch(Primitive::quads, 4, &corners[0][0], 2);
  ramp.colours = &colours[0][0];
  ramp.colourSize = 4;
  deviceDraw(ramp);
  int w, h;
  std::vector<unsigned char> picture = readWindowPixels(&w, &h);
  deviceSetUnit(0, TextureUnit{target->name, TexCombine::modulate, TexGen::none, samplingOf(0x23), {1, 1, 1}});
  deviceCopyToTexture(target->name, 256, 192);
  deviceSetUnit(0, TextureUnit{target->name, TexCombine::modulate, TexGen::none, samplingOf(0x23), {1, 0.75f, 1}});
  deviceClear(true, true);
  for (int k = 0; k < 8; k++) {
    setRenderState(k ? 0x540 : 0x140);
    deviceColour(0.125f, 0.125f, 0.125f, 0.125f);
    fullQuad();
  }
  deviceUnitsOff(0, 3);
  std::vector<unsigned char> sum = readWindowPixels(&w, &h);
  double difference = 0;
  for (size_t i = 0; i < sum.size(); i += 4) difference += (int)sum[i] - (int)picture[i];
  EXPECT_NEAR(difference / (double)(sum.size() / 4), 0.0, 0.35);
}
