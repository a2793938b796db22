// The six procedural shapes: counts, index ranges, poles and seams, bounds, outward winding and
// the normals the builder gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "geometry/geometry.h"
#include "support/gl_context.h"

namespace {

// Builds each procedural shape through its make function and compares the mesh with geometry
// worked out here. Positions and normals are read as packed triples of floats and widened to
// double, so areas, centroids and lengths are computed apart from the builder's own float
// arithmetic. One parameterised test applies the same rules to a row of expectations per shape,
// and the ShapeDetails tests pin down what differs between shapes: poles, seams, extents and
// texture repeats.
struct Vec {
  double x, y, z;
};

Vec vertex(const Mesh* m, int v) { return {m->positions[3 * v], m->positions[3 * v + 1], m->positions[3 * v + 2]}; }
Vec normalOf(const Mesh* m, int v) { return {m->normals[3 * v], m->normals[3 * v + 1], m->normals[3 * v + 2]}; }
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(Vec a) { return std::sqrt(dot(a, a)); }

// Twice the area vector of triangle t, in double precision.
Vec areaVector(const Mesh* m, int t) {
  // Three ints per triangle. Two corners at the same position make the cross product zero, which
  // the tests compare with exactly 0.0.
  const int* c = m->triangles + 3 * t;
  Vec p0 = vertex(m, c[0]), p1 = vertex(m, c[1]), p2 = vertex(m, c[2]);
  return cross(sub(p1, p0), sub(p2, p0));
}

// Goes through the library's faceNormal, unlike areaVector, so a test can set the builder's answer
// for a triangle against an independent one.
Vec faceNormalOf(const Mesh* m, int t) {
  const int* c = m->triangles + 3 * t;
  float n[3];
  faceNormal(m->positions + 3 * c[0], m->positions + 3 * c[1], m->positions + 3 * c[2], n);
  return {n[0], n[1], n[2]};
}

struct ShapeCase {
  const char* name;
  // A function rather than a mesh, because the table is filled during static initialisation while
  // the display list has to be made inside a running test.
  std::function<Mesh*()> make;
  // For a grid of cells this is (columns + 1) * (rows + 1): the tube has 33 * 9 = 297. The wrapped
  // sphere has no seam column, so 16 * 17 = 272.
  int vertices;
  // Two per cell, counting those without area: 2 * 32 * 8 = 512 for the tube.
  int triangles;
  Vec centre;      // a point inside the shape that outward normals point away from
  bool outwardXz;  // tube: outward means away from the y axis
  int zeroArea;    // triangles without area: one per first-row cell where row 0 is the pole
  int zeroNormals;  // vertices that only zero-area triangles use (the pole's seam copy)
};

// GoogleTest finds this overload by argument lookup and prints the shape's name for a parameter
// instead of its raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// The loader's calls.
const ShapeCase shapeCases[] = {
    {"cube", [] { return makeCube(1.0f, 0); }, 24, 12, {0, 0, 0}, false, 0, 0},
    {"sphere", [] { return makeSphere(16, 16, 0); }, 289, 512, {0, 0, 0}, false, 16, 1},
    {"wrapSphere", [] { return makeWrapSphere(16, 16, 0); }, 272, 512, {0, 0, 0}, false, 0, 0},
    {"grid", [] { return makeGrid(16, 16, 1.0f, 1.0f, 0); }, 289, 512, {0, -1, 0}, false, 0, 0},
    {"tube", [] { return makeTube(32, 8, 0); }, 297, 512, {0, 0, 0}, true, 0, 0},
    {"dome", [] { return makeDome(32, 32, 0); }, 1089, 2048, {0, 0, 0}, false, 32, 1},
};

class Shapes : public GlTest, public ::testing::WithParamInterface<ShapeCase> {};

}  // namespace

TEST_P(Shapes, CountsIndicesWindingAndNormals) {
  const ShapeCase& c = GetParam();
  Mesh* m = c.make();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vertexCount, c.vertices);
  EXPECT_EQ(m->triangleCount, c.triangles);
  EXPECT_TRUE(glIsList(m->buffer));
  ASSERT_NE(m->texCoords, nullptr);
  // Asserts rather than expects, since the loops below use these indices to read positions.
  for (int i = 0; i < 3 * m->triangleCount; i++) {
    ASSERT_GE(m->triangles[i], 0);
    ASSERT_LT(m->triangles[i], m->vertexCount);
  }
  int degenerate = 0;
  for (int t = 0; t < m->triangleCount; t++) {
    Vec area = areaVector(m, t);
    // Triangles without area have no winding to test, so they are counted and skipped. The total
    // must match the table exactly, which also catches unexpected collapsed triangles.
    if (length(area) == 0.0) {
      degenerate++;
      continue;
    }
    const int* corner = m->triangles + 3 * t;
    Vec centroid = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
      Vec p = vertex(m, corner[k]);
      centroid = {centroid.x + p.x / 3, centroid.y + p.y / 3, centroid.z + p.z / 3};
    }
    // The area vector follows the corner order, so a positive dot product with the direction from
    // the centre means the triangle faces outward. The flat grid uses a centre at y = -1, because
    // a point in its own plane would give zero.
    Vec outward = sub(centroid, c.centre);
    if (c.outwardXz) outward.y = 0;
    EXPECT_GT(dot(area, outward), 0.0) << "triangle " << t << " is wound inward";
  }
  EXPECT_EQ(degenerate, c.zeroArea);
  int zeroNormals = 0;
  for (int v = 0; v < m->vertexCount; v++) {
    Vec n = normalOf(m, v);
    // Normalising a zero sum by dividing by its length would give NaN, so finiteness is checked
    // before the length is used.
    ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << "vertex " << v;
    if (length(n) == 0.0)
      zeroNormals++;
    else
      EXPECT_NEAR(length(n), 1.0, 1e-5) << "vertex " << v;
    // Texture coordinates are also stored three to a vertex, with the third one zero.
    const float* uv = m->texCoords + 3 * v;
    EXPECT_EQ(uv[2], 0.0f);
  }
  EXPECT_EQ(zeroNormals, c.zeroNormals);
}

// The lambda turns each shape name into a test name suffix, so names in the table must be unique
// and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(LoaderCalls, Shapes, ::testing::ValuesIn(shapeCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

using ShapeDetails = GlTest;

TEST_F(ShapeDetails, SphereFirstRowTouchesThePoleAndEverySecondTriangleThereHasNoArea) {
  Mesh* m = makeSphere(16, 16, 0);
  for (int k = 0; k < 16; k++) {
    for (int second = 0; second < 2; second++) {
      // Each of the 16 first-row cells owns two consecutive triangles, so cell 3 owns triangles 6
      // and 7, and 7 is the one without area.
      int t = 2 * k + second;
      const int* corner = m->triangles + 3 * t;
      bool touchesPole = false;
      for (int c = 0; c < 3; c++) {
        Vec p = vertex(m, corner[c]);
        touchesPole |= p.x == 0.0 && p.y == 1.0 && p.z == 0.0;
      }
      EXPECT_TRUE(touchesPole) << "triangle " << t;
      EXPECT_EQ(length(areaVector(m, t)) == 0.0, second == 1) << "triangle " << t;
      // faceNormal must return plain zeros for a triangle without area; a NaN would fail these
      // comparisons.
      Vec n = faceNormalOf(m, t);
      if (second == 1) {
        EXPECT_EQ(n.x, 0.0);
        EXPECT_EQ(n.y, 0.0);
        EXPECT_EQ(n.z, 0.0);
      }
    }
  }
  // The program's pi leaves the last row a tiny ring rather than a point.
  Vec south = vertex(m, 16 * 17 + 3);
  // Vertex 16 * 17 + 3 = 275 is column 3 of the last row, at 17 vertices per row.
  EXPECT_LT(south.y, -0.99999);
  EXPECT_GT(std::hypot(south.x, south.z), 1e-6);
  EXPECT_LT(std::hypot(south.x, south.z), 1e-4);
}

TEST_F(ShapeDetails, WrapSphereWrapsItsLastColumnToColumnZero) {
  Mesh* m = makeWrapSphere(16, 16, 0);
  for (int i = 0; i < 3 * m->triangleCount; i++) EXPECT_LT(m->triangles[i], 272);
  for (int row = 0; row < 16; row++) {
    // The last cell of the row: its second triangle is e, next(e'), next(e).
    const int* second = m->triangles + 3 * (2 * (row * 16 + 15) + 1);
    // For row 2 the last cell is 47 and its second triangle is 95, so the corners are 47, 48 and
    // 32. Both neighbours wrap to column 0 of their own row.
    EXPECT_EQ(second[0], row * 16 + 15);
    EXPECT_EQ(second[1], (row + 1) * 16);
    EXPECT_EQ(second[2], row * 16);
  }
  // The first row is a ring just below the pole, so no triangle degenerates there.
  Vec first = vertex(m, 4);
  EXPECT_GT(std::hypot(first.x, first.z), 0.0);
  EXPECT_LT(std::hypot(first.x, first.z), 1e-6);
}

TEST_F(ShapeDetails, GridSpansMinus8p5To7p5AndFacesUp) {
  Mesh* m = makeGrid(16, 16, 1.0f, 1.0f, 0);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (int v = 0; v < m->vertexCount; v++) {
    for (int a = 0; a < 3; a++) {
      lo[a] = std::fmin(lo[a], m->positions[3 * v + a]);
      hi[a] = std::fmax(hi[a], m->positions[3 * v + a]);
    }
    EXPECT_EQ(m->normals[3 * v + 1], 1.0f);
  }
  // Sixteen cells of size 1 span 16 units. Multiples of a half are exact in float, so equality is
  // used instead of a tolerance.
  EXPECT_EQ(lo[0], -8.5f);
  EXPECT_EQ(hi[0], 7.5f);
  EXPECT_EQ(lo[2], -8.5f);
  EXPECT_EQ(hi[2], 7.5f);
  EXPECT_EQ(lo[1], 0.0f);
  EXPECT_EQ(hi[1], 0.0f);
  for (int t = 0; t < m->triangleCount; t++) {
    Vec n = faceNormalOf(m, t);
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.y, 1.0);
    EXPECT_EQ(n.z, 0.0);
  }
  // One texture repeat per cell.
  EXPECT_EQ(m->texCoords[3 * (17 * 3 + 5)], 5.0f);
  // Vertex 17 * 3 + 5 = 56 is row 3, column 5, hence the coordinates 5 and 3.
  EXPECT_EQ(m->texCoords[3 * (17 * 3 + 5) + 1], 3.0f);
}

TEST_F(ShapeDetails, TubeRunsFromYFourDownToMinusFour) {
  Mesh* m = makeTube(32, 8, 0);
  for (int i = 0; i <= 8; i++)
    for (int k = 0; k <= 32; k++) {
      // Nine rows of 33 vertices; row 0 lies at y = 4 and row 8 at y = -4.
      Vec p = vertex(m, i * 33 + k);
      EXPECT_EQ(p.y, 4.0 - i);
      EXPECT_NEAR(std::hypot(p.x, p.z), 1.0, 1e-6);
    }
  // Seam column repeats column 0 (up to the program's pi).
  EXPECT_NEAR(m->positions[3 * 32], m->positions[0], 1e-4);
  // Where z is at its extreme on the circle, a small angle error moves x to first order but z only
  // to second order, which fits the much tighter tolerance here.
  EXPECT_NEAR(m->positions[3 * 32 + 2], m->positions[2], 1e-9);
}

TEST_F(ShapeDetails, DomeEndsAtTheEquatorAndCubeNormalsAreItsFaceNormals) {
  Mesh* dome = makeDome(32, 32, 0);
  EXPECT_EQ(dome->positions[1], 1.0f);
  // Row 32, column 7 of a mesh with 33 vertices per row; the + 1 picks y.
  EXPECT_NEAR(dome->positions[3 * (32 * 33 + 7) + 1], 0.0, 1e-4);

  Mesh* cube = makeCube(1.0f, 0);
  const float faceNormals[6][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}};
  // Each face has four vertices of its own, so v / 4 picks the face: vertex 9 belongs to face 2
  // and must carry (0, 0, -1).
  for (int v = 0; v < 24; v++)
    for (int a = 0; a < 3; a++) EXPECT_EQ(cube->normals[3 * v + a], faceNormals[v / 4][a]) << "vertex " << v;
}
