// The metaball field and surface: the octree's samples against a plain field sum, the lone ball's
// inside cells, bridging, closed and outward-facing meshes, repeatability, colours and normals,
// the grid border and the buffer capacities, and on a GL context the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "metaballs/field_kernel.h"
#include "metaballs/metaballs.h"
#include "platform/gl.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

Metaball ball(float x, float y, float z, float r, float red = 1, float green = 1, float blue = 1, float alpha = 1) {
  return Metaball{{x, y, z}, r, 0, 0, {red, green, blue, alpha}};
}

void polygoniseBalls(const std::vector<Metaball>& balls) {
  metaballs(balls.data(), (int)balls.size(), metaballTexCoordValues, metaballPolygonise);
}

std::vector<Metaball> sceneBallsAt(float t) {
  std::vector<Metaball> balls(metaballSceneBallCount);
  metaballSceneBalls(t, balls.data());
  return balls;
}

const FieldCell& cellAt(int x, int y, int z) {
  return fieldGrid[fieldIndex(x + fieldOffset, y + fieldOffset, z + fieldOffset)];
}

const float* vertex(int v) { return metaballSurface.positions + 3 * v; }

// Separate pieces of the surface: vertices joined by triangles.
int surfaceComponents() {
  const MetaballSurface& s = metaballSurface;
  std::vector<int> parent(s.vertexCount);
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (int t = 0; t < s.triangleCount; t++)
    for (int k = 1; k < 3; k++) parent[root(s.triangles[3 * t + k])] = root(s.triangles[3 * t]);
  int roots = 0;
  for (int v = 0; v < s.vertexCount; v++) roots += root(v) == v;
  return roots;
}

// Runs the stages of one polygonisation by hand, so a test can look at the raw surface.
void polygoniseRaw(const std::vector<Metaball>& balls) {
  fieldEvaluate(balls.data(), (int)balls.size());
  polygonise();
}

// The field at a point in positions (not grid indices).
float fieldAt(const std::vector<Metaball>& balls, double x, double y, double z) {
  float p[3] = {(float)(x + fieldOffset), (float)(y + fieldOffset), (float)(z + fieldOffset)}, value, colour[4] = {};
  fieldSum(p, 1, balls.data(), (int)balls.size(), &value, colour);
  return value;
}

}  // namespace

TEST(MetaballField, OctreeSamplesEqualThePlainFieldSumInEveryCell) {
  std::vector<Metaball> balls = sceneBallsAt(0.5f);
  polygoniseBalls(balls);
  std::vector<float> points(3 * fieldCellCount), values(fieldCellCount), colours(4 * fieldCellCount, 0.0f);
  for (int n = 0; n < fieldCellCount; n++) {
    points[3 * n] = (float)(n % fieldSide);
    points[3 * n + 1] = (float)(n / fieldSide % fieldSide);
    points[3 * n + 2] = (float)(n / (fieldSide * fieldSide));
  }
  fieldSum(points.data(), fieldCellCount, balls.data(), (int)balls.size(), values.data(), colours.data());
  int evaluated = 0, cleared = 0, inside = 0;
  int countX[fieldSide] = {}, countY[fieldSide] = {}, countZ[fieldSide] = {};
  for (int n = 0; n < fieldCellCount; n++) {
    const FieldCell& c = fieldGrid[n];
    if (c.value == 0.0f && values[n] != 0.0f) {
      // The octree's reach (0.707 r) is a hair short of the field's (0.7071 r).
      EXPECT_LT(values[n], 1e-6f) << "cell " << n << " was cleared but lies in a ball's field";
      cleared++;
      continue;
    }
    evaluated++;
    ASSERT_EQ(c.value, values[n]) << "cell " << n;
    for (int k = 0; k < 4; k++) ASSERT_EQ(c.colour[k], colours[4 * n + k]) << "cell " << n;
    ASSERT_EQ(c.inside, values[n] >= 0.12 ? 1 : 0) << "cell " << n;
    if (c.inside) {
      inside++;
      countX[n % fieldSide]++;
      countY[n / fieldSide % fieldSide]++;
      countZ[n / (fieldSide * fieldSide)]++;
    }
  }
  EXPECT_GT(inside, 1000);
  EXPECT_LT(cleared, 50);
  for (int i = 0; i < fieldSide; i++) {
    EXPECT_EQ(insideCountX[i], countX[i]) << "x " << i;
    EXPECT_EQ(insideCountY[i], countY[i]) << "y " << i;
    EXPECT_EQ(insideCountZ[i], countZ[i]) << "z " << i;
  }
}

TEST(MetaballField, SumsTakenEightPointsAtATimeMatchThePlainOnesBitForBit) {
  // Random balls and points, a count that leaves a plain tail; values and colours compared whole.
  unsigned state = 7;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (float)(state >> 8) / 16777216.0f;
  };
  std::vector<Metaball> balls;
  for (int b = 0; b < 24; b++)
    balls.push_back(ball(next() * 31 - 16, next() * 31 - 16, next() * 31 - 16, 2 + 6 * next(), next(), next(),
                         next(), next()));
  const int n = 203;
  std::vector<float> points(3 * n);
  for (float& p : points) p = next() * 31;
  if (!metaballWideKernels) GTEST_SKIP() << "the processor lacks AVX2";
  std::vector<float> values[2], colours[2];
  for (int wide = 0; wide < 2; wide++) {
    metaballWideKernels = wide != 0;
    values[wide].assign(n, -1.0f);
    colours[wide].assign(4 * n, 0.0f);
    fieldSum(points.data(), n, balls.data(), (int)balls.size(), values[wide].data(), colours[wide].data());
  }
  metaballWideKernels = true;
  int reached = 0;
  for (float v : values[0]) reached += v > 0.0f;
  EXPECT_GT(reached, n / 10);
  EXPECT_EQ(std::memcmp(values[0].data(), values[1].data(), sizeof(float) * n), 0);
  EXPECT_EQ(std::memcmp(colours[0].data(), colours[1].data(), sizeof(float) * 4 * n), 0);
}

TEST(MetaballField, ALoneBallOfRadiusSixMakesTheCellsWithinRootFiveInside) {
  polygoniseBalls({ball(0, 0, 0, 6)});
  int inside = 0, innerDisc = 0;
  for (int z = -16; z < 16; z++)
    for (int y = -16; y < 16; y++)
      for (int x = -16; x < 16; x++) {
        int d2 = x * x + y * y + z * z;
        ASSERT_EQ(cellAt(x, y, z).inside, d2 <= 5 ? 1 : 0) << x << ", " << y << ", " << z;
        inside += d2 <= 5;
        innerDisc += d2 <= 5 && x == 0;
      }
  EXPECT_EQ(cellAt(0, 0, 0).value, 0.25f);
  EXPECT_NEAR(cellAt(1, 2, 0).value, 0.130401f, 1e-6f);  // q = 5/36
  EXPECT_NEAR(cellAt(1, 1, 2).value, 0.111111f, 1e-6f);  // q = 6/36
  EXPECT_EQ(cellAt(4, 4, 4).value, 0.0f);                // beyond the field's reach
  EXPECT_EQ(insideCountX[fieldOffset], innerDisc);
  EXPECT_EQ(std::accumulate(insideCountX, insideCountX + fieldSide, 0), inside);
  EXPECT_EQ(insideCountX[fieldOffset + 3], 0);
}

TEST(MetaballField, NoBallsClearTheWholeGridAndLeaveNoSurface) {
  polygoniseBalls({ball(3, 0, 0, 6, 1, 0, 0)});
  ASSERT_GT(metaballSurface.triangleCount, 0);
  polygoniseBalls({});
  EXPECT_EQ(metaballSurface.triangleCount, 0);
  EXPECT_EQ(metaballSurface.vertexCount, 0);
  for (int n = 0; n < fieldCellCount; n++) {
    ASSERT_EQ(fieldGrid[n].value, 0.0f);
    ASSERT_EQ(fieldGrid[n].inside, 0);
  }
  // Cleared cells keep the colour they had.
  EXPECT_GT(cellAt(3, 0, 0).colour[0], 0.0f);
  for (int i = 0; i < fieldSide; i++) ASSERT_EQ(insideCountX[i] + insideCountY[i] + insideCountZ[i], 0);
}

TEST(MetaballField, OverlappingFieldsBridgeBeforeTheBallsTouch) {
  // A lone ball's surface lies at 0.392 r = 2.35; the midpoint gets 0.0975 from each ball.
  struct Case {
    float separation;
    int pieces;
    bool middleInside;
  } cases[] = {{5.2f, 1, true}, {9.0f, 2, false}};
  for (const Case& c : cases) {
    float h = c.separation / 2;
    EXPECT_LT(fieldAt({ball(h, 0, 0, 6)}, 0, 0, 0), 0.12f);
    polygoniseBalls({ball(-h, 0, 0, 6), ball(h, 0, 0, 6)});
    EXPECT_EQ(surfaceComponents(), c.pieces) << "separation " << c.separation;
    EXPECT_EQ(cellAt(0, 0, 0).inside, c.middleInside ? 1 : 0) << "separation " << c.separation;
  }
}

TEST(MetaballSurface, BallsInsideTheGridGiveAClosedMesh) {
  const std::vector<std::vector<Metaball>> sets = {
      {ball(0, 0, 0, 6)}, {ball(-2.6f, 0, 0, 6), ball(2.6f, 0.3f, 0, 6)}, sceneBallsAt(0.5f), sceneBallsAt(1.7f)};
  for (size_t n = 0; n < sets.size(); n++) {
    polygoniseBalls(sets[n]);
    const MetaballSurface& s = metaballSurface;
    ASSERT_GT(s.triangleCount, 0);
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < s.triangleCount; t++)
      for (int k = 0; k < 3; k++) directed[{s.triangles[3 * t + k], s.triangles[3 * t + (k + 1) % 3]}]++;
    int bad = 0;
    for (const auto& [edge, uses] : directed) {
      auto back = directed.find({edge.second, edge.first});
      bad += uses != 1 || back == directed.end() || back->second != 1;
    }
    EXPECT_EQ(bad, 0) << "set " << n << ": every edge must be run once each way";
    // Every vertex is used, so the counts agree with a closed surface: 2 edges per 3 triangle sides.
    EXPECT_EQ((int)directed.size(), 3 * s.triangleCount) << "set " << n;
  }
}

TEST(MetaballSurface, TrianglesFaceDownTheFieldInOddAndEvenCubes) {
  // With the mesh closed and consistently wound (above), a positive enclosed volume shows that it
  // faces outwards; the field's slope at each triangle shows that no piece is turned inside out.
  std::vector<Metaball> balls = sceneBallsAt(0.5f);
  polygoniseRaw(balls);
  const MetaballSurface& s = metaballSurface;
  int wrong = 0, clear = 0, odd = 0;
  double volume = 0.0;
  for (int t = 0; t < s.triangleCount; t++) {
    const float *a = vertex(s.triangles[3 * t]), *b = vertex(s.triangles[3 * t + 1]), *c = vertex(s.triangles[3 * t + 2]);
    double u[3], v[3], m[3];
    for (int k = 0; k < 3; k++) {
      u[k] = b[k] - a[k];
      v[k] = c[k] - a[k];
      m[k] = (a[k] + b[k] + c[k]) / 3.0;
    }
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    volume += (a[0] * n[0] + a[1] * n[1] + a[2] * n[2]) / 6.0;
    odd += ((int)std::floor(m[0]) ^ (int)std::floor(m[1]) ^ (int)std::floor(m[2])) & 1;
    const double h = 0.05;
    double down[3] = {fieldAt(balls, m[0] - h, m[1], m[2]) - fieldAt(balls, m[0] + h, m[1], m[2]),
                      fieldAt(balls, m[0], m[1] - h, m[2]) - fieldAt(balls, m[0], m[1] + h, m[2]),
                      fieldAt(balls, m[0], m[1], m[2] - h) - fieldAt(balls, m[0], m[1], m[2] + h)};
    double dot = n[0] * down[0] + n[1] * down[1] + n[2] * down[2];
    double lengths = std::sqrt((n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) *
                               (down[0] * down[0] + down[1] * down[1] + down[2] * down[2]));
    // The grid's linear surface may lean across the true one where it bends sharply: only
    // triangles clearly across the slope count.
    if (std::fabs(dot) < 0.5 * lengths) continue;
    clear++;
    wrong += dot < 0.0;
  }
  EXPECT_GT(volume, 0.0);
  EXPECT_GT(clear, s.triangleCount * 95 / 100);
  EXPECT_GT(odd, s.triangleCount / 4) << "the surface must cross odd cubes too";
  EXPECT_EQ(wrong, 0);
  polygonisationStamp++;  // as the entry point does after every polygonisation
}

TEST(MetaballSurface, SamePolygonisationTwiceGivesIdenticalLists) {
  std::vector<Metaball> balls = sceneBallsAt(1.1f);
  polygoniseBalls(balls);
  const MetaballSurface& s = metaballSurface;
  int vertices = s.vertexCount, triangles = s.triangleCount, stamp = polygonisationStamp;
  std::vector<float> positions(s.positions, s.positions + 3 * vertices), normals(s.normals, s.normals + 3 * vertices),
      values(s.values, s.values + 4 * vertices);
  std::vector<int> list(s.triangles, s.triangles + 3 * triangles);
  polygoniseBalls(balls);
  EXPECT_EQ(polygonisationStamp, stamp + 1);
  ASSERT_EQ(s.vertexCount, vertices);
  ASSERT_EQ(s.triangleCount, triangles);
  EXPECT_EQ(std::memcmp(s.positions, positions.data(), positions.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(s.normals, normals.data(), normals.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(s.values, values.data(), values.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(s.triangles, list.data(), list.size() * sizeof(int)), 0);
}

TEST(MetaballSurface, NormalsAreForwardDifferencesOfTheWholeField) {
  // Each vertex sums only the balls near it; the result must equal the sum over all balls, with
  // the normals taken one vertex at a time and eight at a time.
  const bool wideOnThisProcessor = metaballWideKernels;
  for (bool wide : {false, true})
    for (float t : {0.4f, 2.7f}) {
      if (wide && !wideOnThisProcessor) continue;
      metaballWideKernels = wide;
      SCOPED_TRACE(testing::Message() << (wide ? "eight at a time" : "one at a time") << ", scene time " << t);
      std::vector<Metaball> balls = sceneBallsAt(t);
      polygoniseBalls(balls);
      const MetaballSurface& s = metaballSurface;
      ASSERT_GT(s.vertexCount, 1000);
      const float h = 0.01f;
      for (int v = 0; v < s.vertexCount; v++) {
        float p[3];
        for (int k = 0; k < 3; k++) p[k] = vertex(v)[k] + fieldOffset;
        float points[12] = {p[0], p[1], p[2], p[0] + h, p[1], p[2], p[0], p[1] + h, p[2], p[0], p[1], p[2] + h};
        float f[4], colours[16] = {};
        fieldSum(points, 4, balls.data(), (int)balls.size(), f, colours);
        for (int k = 0; k < 3; k++)
          ASSERT_EQ(s.normals[3 * v + k], (float)((f[0] - f[1 + k]) * 100.00000223517424)) << "vertex " << v;
      }
    }
  metaballWideKernels = wideOnThisProcessor;
}

TEST(MetaballSurface, SmoothedVerticesAndNormalsOfALoneBall) {
  const float r = 6.0f;
  polygoniseBalls({ball(0.3f, -0.2f, 0.1f, r)});
  const MetaballSurface& s = metaballSurface;
  ASSERT_GT(s.vertexCount, 100);
  for (int v = 0; v < s.vertexCount; v++) {
    double p[3] = {vertex(v)[0] - 0.3, vertex(v)[1] + 0.2, vertex(v)[2] - 0.1};
    double d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Interpolated on the grid and pulled in a little by the smoothing: near 0.392 r.
    ASSERT_NEAR(d, 0.392 * r, 0.25) << "vertex " << v;
    const float* n = s.normals + 3 * v;
    double length = std::sqrt((double)n[0] * n[0] + (double)n[1] * n[1] + (double)n[2] * n[2]);
    double outward = (n[0] * p[0] + n[1] * p[1] + n[2] * p[2]) / (length * d);
    ASSERT_GT(outward, 0.999) << "vertex " << v;
    // The gradient of (q - 0.5)^2 with q = d^2 / r^2 has length 4 (0.5 - q) d / r^2.
    double q = d * d / (r * r);
    ASSERT_NEAR(length, 4.0 * (0.5 - q) * d / (r * r), 0.03 * length) << "vertex " << v;
  }
}

TEST(MetaballSurface, VertexValuesAreTheBallColourScaledByItsBrightestChannel) {
  struct Case {
    float colour[4];
    float expected[4];
  } cases[] = {
      {{1, 1, 1, 1}, {1, 1, 1, 1}},
      {{0.5f, 0.25f, 0.1f, 0.2f}, {1, 0.5f, 0.2f, 0.4f}},
      {{0.2f, 0.4f, 0.1f, 0.3f}, {0.5f, 1, 0.25f, 0.75f}},
      {{1, 1, 0, 1}, {1, 1, 0, 1}},  // red and green tie: still scaled by the brightest
      {{0.2f, 0.1f, 0.1f, 0.5f}, {1, 0.5f, 0.5f, 1}},  // alpha is scaled too, and clamped
  };
  for (const Case& c : cases) {
    polygoniseBalls({ball(0, 0, 0, 6, c.colour[0], c.colour[1], c.colour[2], c.colour[3])});
    ASSERT_GT(metaballSurface.vertexCount, 0);
    for (int v = 0; v < metaballSurface.vertexCount; v++)
      for (int k = 0; k < 4; k++)
        ASSERT_NEAR(metaballSurface.values[4 * v + k], c.expected[k], 1e-5f) << "channel " << k << " of vertex " << v;
  }
  // A colourless ball leaves its vertex values at 0 instead of dividing by zero.
  polygoniseBalls({ball(0, 0, 0, 6, 0, 0, 0, 1)});
  for (int v = 0; v < metaballSurface.vertexCount; v++)
    for (int k = 0; k < 3; k++) ASSERT_EQ(metaballSurface.values[4 * v + k], 0.0f);
}

TEST(MetaballSurface, SurfaceAtTheGridBorderStaysInTheGrid) {
  // Inside cells at index 31 would need cubes reaching index 32; those cubes are left out.
  struct Case {
    float x, y, z;
  } cases[] = {{15, 15, 15}, {-16, -16, -16}, {15, 0, -16}, {14.5f, 2, 3}};
  for (const Case& c : cases) {
    polygoniseBalls({ball(c.x, c.y, c.z, 6)});
    const MetaballSurface& s = metaballSurface;
    ASSERT_GT(s.triangleCount, 0);
    for (int v = 0; v < s.vertexCount; v++) {
      const float* p = vertex(v);
      double dx = p[0] - c.x, dy = p[1] - c.y, dz = p[2] - c.z;
      ASSERT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.392 * 6 + 1.0) << "vertex " << v << " of ball " << c.x;
      for (int k = 0; k < 3; k++) ASSERT_TRUE(p[k] >= -16.0f && p[k] <= 15.0f) << "vertex " << v;
    }
    for (int i = 0; i < 3 * s.triangleCount; i++) ASSERT_TRUE(s.triangles[i] >= 0 && s.triangles[i] < s.vertexCount);
  }
}

TEST(MetaballSurface, TrianglesStopAtTheCapacityAndTheListStaysValid) {
  // Half the cells inside at random: far more triangles than the buffer holds.
  fieldGridInit();
  std::memset(insideCountX, 0, sizeof insideCountX);
  std::memset(insideCountY, 0, sizeof insideCountY);
  std::memset(insideCountZ, 0, sizeof insideCountZ);
  unsigned state = 12345;
  for (int n = 0; n < fieldCellCount; n++) {
    state = state * 1664525u + 1013904223u;
    FieldCell& c = fieldGrid[n];
    c.inside = (state >> 16) & 1;
    c.value = c.inside ? 0.2f : 0.05f;
    if (c.inside) {
      insideCountX[n % fieldSide]++;
      insideCountY[n / fieldSide % fieldSide]++;
      insideCountZ[n / (fieldSide * fieldSide)]++;
    }
  }
  metaballSurface.vertexCount = 0;
  metaballSurface.triangleCount = 0;
  polygonise();
  smoothVertices();
  polygonisationStamp++;
  const MetaballSurface& s = metaballSurface;
  EXPECT_EQ(s.triangleCount, metaballMaxTriangles);
  EXPECT_LE(s.vertexCount, metaballMaxVertices);
  for (int i = 0; i < 3 * s.triangleCount; i++) ASSERT_TRUE(s.triangles[i] >= 0 && s.triangles[i] < s.vertexCount);
  for (int i = 0; i < 3 * s.vertexCount; i++) ASSERT_TRUE(std::isfinite(s.positions[i]));
}

TEST(MetaballSurface, NoVertexBeyondTheVertexCapacity) {
  polygoniseBalls({ball(0, 0, 0, 6)});
  MetaballSurface& s = metaballSurface;
  s.vertexCount = metaballMaxVertices - 1;
  // Inside-outside edges of the lone ball; the stamp has moved on, so neither has a vertex yet.
  const FieldCell &in1 = cellAt(0, 0, 2), &out1 = cellAt(0, 0, 3), &in2 = cellAt(0, 0, -2), &out2 = cellAt(0, 0, -3);
  ASSERT_TRUE(in1.inside && !out1.inside && in2.inside && !out2.inside);
  EXPECT_EQ(edgeVertex(in1, out1), metaballMaxVertices - 1);
  EXPECT_EQ(s.vertexCount, metaballMaxVertices);
  EXPECT_EQ(edgeVertex(in1, out1), metaballMaxVertices - 1) << "a made vertex is still found";
  EXPECT_EQ(edgeVertex(in2, out2), -1);
  EXPECT_EQ(s.vertexCount, metaballMaxVertices);
  s.vertexCount = 0;
  s.triangleCount = 0;
  polygonisationStamp++;
}

class MetaballDrawing : public GlTest {
 protected:
  void SetUp() override {
    resetGlState(opaqueBlack);
    setTestView(40, 1, 200, 0, 8, -40);
    disableTextureUnits();
  }
  std::vector<unsigned char> frame() {
    int w, h;
    return readWindowPixels(&w, &h);
  }
  // Pixels whose channel `c` is high and the others low.
  static int pixelsOf(const std::vector<unsigned char>& p, int c) {
    int n = 0;
    for (size_t i = 0; i < p.size(); i += 4)
      n += p[i + c] > 128 && p[i + (c + 1) % 3] < 64 && p[i + (c + 2) % 3] < 64;
    return n;
  }
};

TEST_F(MetaballDrawing, NoBackFacesShowUnderCulling) {
  // Front faces in green write depth; back faces alone in red must all lie behind them.
  std::vector<Metaball> balls = sceneBallsAt(0.5f);
  glColor3f(0, 1, 0);
  metaballs(balls.data(), (int)balls.size(), 0, metaballPolygonise | metaballDraw);
  glColor3f(1, 0, 0);
  metaballs(nullptr, 0, 0, metaballDraw | 0x80);
  std::vector<unsigned char> both = frame();
  EXPECT_GT(pixelsOf(both, 1), 2000);
  EXPECT_EQ(pixelsOf(both, 0), 0);
  // The back faces are there: alone they show.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  metaballs(nullptr, 0, 0, metaballDraw | 0x80);
  EXPECT_GT(pixelsOf(frame(), 0), 2000);
}

TEST_F(MetaballDrawing, DrawingAloneRedrawsTheLastSurfaceAndNoBallsDrawNothing) {
  std::vector<Metaball> balls = sceneBallsAt(0.5f);
  glColor3f(1, 1, 1);
  metaballs(balls.data(), (int)balls.size(), 0, metaballPolygonise | metaballDraw);
  std::vector<unsigned char> first = frame();
  int triangles = metaballSurface.triangleCount;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  std::vector<Metaball> others = {ball(5, 5, 5, 3)};
  metaballs(others.data(), 1, 0, metaballDraw);  // the balls are not looked at
  EXPECT_EQ(metaballSurface.triangleCount, triangles);
  EXPECT_TRUE(frame() == first);
  int lit = 0;
  for (size_t i = 0; i < first.size(); i += 4) lit += first[i] > 128;
  EXPECT_GT(lit, 2000);

  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  std::vector<unsigned char> before = frame();
  metaballs(nullptr, 0, 0, metaballPolygonise | metaballDraw);
  EXPECT_TRUE(frame() == before);
}

TEST_F(MetaballDrawing, VertexValuesReachTextureUnitZeroInValueMode) {
  // A 2 x 2 texture: s picks the column, t the row.
  const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  GLuint name;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  struct Case {
    float red, green;
    int mode;
    unsigned char expected[3];
  } cases[] = {
      {1, 0, metaballTexCoordValues, {0, 255, 0}},    // s = 1, t = 0
      {0, 1, metaballTexCoordValues, {0, 0, 255}},    // s = 0, t = 1
      {1, 1, metaballTexCoordValues, {255, 255, 255}},
      {1, 0, 0, {255, 0, 0}},  // no array: the current coordinate (0, 0)
  };
  for (const Case& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glTexCoord4f(0, 0, 0, 1);
    std::vector<Metaball> one = {ball(0, 0, 0, 6, c.red, c.green, 0, 1)};
    metaballs(one.data(), 1, c.mode, metaballPolygonise | metaballDraw);
    unsigned char centre[4];
    readPixel(displaySettings.screenWidth / 2, displaySettings.screenHeight / 2, centre);
    for (int k = 0; k < 3; k++) EXPECT_EQ(centre[k], c.expected[k]) << "channel " << k << ", mode " << c.mode;
  }
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &name);
}
