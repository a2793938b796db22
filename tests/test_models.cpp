// The embedded model tables: counts, bounds, pieces, closed outward-wound surfaces, texture
// mapping and the orb's radius band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <ostream>
#include <utility>
#include <vector>

#include "geometry/model_data.h"

namespace {

// Checks the embedded tables at two levels: a parameterised suite runs the same structural checks
// on each row of expected figures, and separate tests hold facts particular to the logo or the
// orb. Everything reads the raw arrays directly, with the vertex count in header[0], the triangle
// count in header[1], three floats per position and three vertex indices per triangle. The solid
// check first labels connected vertices, then uses those labels to sum a volume for each piece.
// The tables are only read, so the tests need no order among themselves.
struct ModelCase {
  const char* name;
  const ModelData* model;
  int vertices;
  int triangles;
  int pieces;
  bool textured;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelCase; without it a failure would print the struct as raw bytes.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

const ModelCase modelCases[] = {
    {"logo1", &logoModel1, 58, 104, 3, true},
    {"logo2", &logoModel2, 406, 784, 7, true},
    {"logo3", &logoModel3, 552, 1076, 7, true},
    {"orb", &orbModel, 2466, 4928, 1, false},
};

const ModelData* const logoModels[] = {&logoModel1, &logoModel2, &logoModel3};

struct Bounds {
  // The limits start inverted so that the first vertex replaces both. Repeated add calls widen the
  // same box, which is how the three logo parts are measured as one.
  double lo[3] = {1e30, 1e30, 1e30};
  double hi[3] = {-1e30, -1e30, -1e30};
  void add(const ModelData& m) {
    for (int v = 0; v < m.header[0]; ++v) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], double(m.positions[3 * v + a]));
        hi[a] = std::max(hi[a], double(m.positions[3 * v + a]));
      }
    }
  }
};

// Connected pieces of the triangle graph: a piece label per vertex.
std::vector<int> pieceLabels(const ModelData& m, int* count) {
  int n = m.header[0];
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  // Union-find lookup that points each visited vertex at its grandparent, shortening the path for
  // later calls.
  auto find = [&](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (int t = 0; t < m.header[1]; ++t) {
    int a = find(m.triangles[3 * t]);
    // `a` stays a root throughout, since the other corners' roots are hung below it; a corner
    // already in the set just sets parent[a] to a again.
    for (int k = 1; k < 3; ++k) parent[find(m.triangles[3 * t + k])] = a;
  }
  std::map<int, int> ids;
  std::vector<int> label(n);
  // Labels follow first appearance: the first root gets 0, the next new one 1, and emplace leaves
  // a known root's label alone. Vertices join by index, not position, so coincident copies stay
  // apart unless triangles link them.
  for (int v = 0; v < n; ++v) label[v] = ids.emplace(find(v), int(ids.size())).first->second;
  *count = int(ids.size());
  return label;
}

// a · (b × c), six times the signed volume of the tetrahedron the three points form with the
// origin. The products are taken in double to limit rounding.
double tripleProduct(const float* a, const float* b, const float* c) {
  return double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
         double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
         double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
}

class ModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelTest, HeaderHoldsTheCountsAndReservedFields) {
  const ModelCase& c = GetParam();
  const int* h = c.model->header;
  EXPECT_EQ(h[0], c.vertices);
  EXPECT_EQ(h[1], c.triangles);
  EXPECT_EQ(h[2], 0);
  EXPECT_EQ(h[3], 0);
  EXPECT_EQ(h[4], c.vertices);
  EXPECT_EQ(c.model->texCoords != nullptr, c.textured);
}

TEST_P(ModelTest, EveryVertexIsUsedAndNoTriangleIsDegenerate) {
  const ModelData& m = *GetParam().model;
  std::vector<bool> used(m.header[0], false);
  for (int t = 0; t < m.header[1]; ++t) {
    const int* tri = m.triangles + 3 * t;
    for (int k = 0; k < 3; ++k) {
      // These must be ASSERTs: a bad index has to end the test before it reaches used[] or the
      // positions.
      ASSERT_GE(tri[k], 0);
      ASSERT_LT(tri[k], m.header[0]);
      used[tri[k]] = true;
    }
    const float *p0 = m.positions + 3 * tri[0], *p1 = m.positions + 3 * tri[1],
                *p2 = m.positions + 3 * tri[2];
    double e1[3], e2[3];
    for (int a = 0; a < 3; ++a) e1[a] = p1[a] - p0[a], e2[a] = p2[a] - p0[a];
    double nx = e1[1] * e2[2] - e1[2] * e2[1], ny = e1[2] * e2[0] - e1[0] * e2[2],
           nz = e1[0] * e2[1] - e1[1] * e2[0];
    // The cross product's length is twice the triangle's area, so the limit is an area of 5e-6. A
    // repeated index gives zero and fails too.
    EXPECT_GT(std::sqrt(nx * nx + ny * ny + nz * nz), 1e-5) << "triangle " << t;
  }
  EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
}

// Closed: every directed edge is used once and its reverse once, so each edge joins exactly two
// triangles running in opposite directions. Outward: the signed volume of each piece is positive.
TEST_P(ModelTest, PiecesAreClosedOutwardWoundSolids) {
  const ModelCase& c = GetParam();
  const ModelData& m = *c.model;
  int pieces = 0;
  std::vector<int> label = pieceLabels(m, &pieces);
  EXPECT_EQ(pieces, c.pieces);

  std::map<std::pair<int, int>, int> directed;
  for (int t = 0; t < m.header[1]; ++t) {
    // A triangle (4, 7, 9) adds 4→7, 7→9 and 9→4.
    for (int k = 0; k < 3; ++k)
      ++directed[{m.triangles[3 * t + k], m.triangles[3 * t + (k + 1) % 3]}];
  }
  int badEdges = 0;
  for (const auto& [edge, uses] : directed) {
    auto reverse = directed.find({edge.second, edge.first});
    // An open border has no reverse edge, and two neighbours wound the same way use one directed
    // edge twice.
    if (uses != 1 || reverse == directed.end() || reverse->second != 1) ++badEdges;
  }
  EXPECT_EQ(badEdges, 0);

  // Summed per piece, so that an inside-out piece cannot hide behind the volume of the others. On
  // a closed surface the parts outside the solid cancel, wherever the origin lies. The first
  // corner's label serves for the whole triangle because its corners share a piece.
  std::vector<double> volume(pieces, 0.0);
  for (int t = 0; t < m.header[1]; ++t) {
    const int* tri = m.triangles + 3 * t;
    volume[label[tri[0]]] += tripleProduct(m.positions + 3 * tri[0], m.positions + 3 * tri[1],
                                           m.positions + 3 * tri[2]) / 6;
  }
  for (int p = 0; p < pieces; ++p) EXPECT_GT(volume[p], 0.1) << "piece " << p;
}

INSTANTIATE_TEST_SUITE_P(EmbeddedModels, ModelTest, ::testing::ValuesIn(modelCases),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LogoModels, WholeLogoSpansItsRectangleAndDepth) {
  Bounds all;
  for (const ModelData* m : logoModels) all.add(*m);
  const double tolerance = 1e-4;
  EXPECT_NEAR(all.lo[0], -18.19, tolerance);
  EXPECT_NEAR(all.hi[0], 18.25, tolerance);
  EXPECT_NEAR(all.lo[1], -4.47, tolerance);
  EXPECT_NEAR(all.hi[1], 4.48, tolerance);
  EXPECT_NEAR(all.lo[2], -1.341, tolerance);
  EXPECT_NEAR(all.hi[2], 1.332, tolerance);
}

// Every piece is an extruded outline: each vertex lies on the front or the back face, and the
// front and back copies of the outline come in equal numbers.
TEST(LogoModels, EveryVertexLiesOnTheFrontOrBackFace) {
  for (const ModelData* m : logoModels) {
    int front = 0, back = 0;
    for (int v = 0; v < m->header[0]; ++v) {
      float z = m->positions[3 * v + 2];
      // Exact comparison needs the f suffix: as a double, 1.332 would not equal the stored float.
      if (z == 1.332f) ++front;
      else if (z == -1.341f) ++back;
      else ADD_FAILURE() << "vertex " << v << " at z " << z;
    }
    EXPECT_EQ(front, back);
  }
}

// The first letter is the one the opening scene centres after shifting it by +15 in x.
TEST(LogoModels, FirstLetterStandsNearMinusFifteen) {
  Bounds first;
  first.add(logoModel1);
  EXPECT_NEAR(0.5 * (first.lo[0] + first.hi[0]), -15.0, 0.5);
  EXPECT_GT(first.lo[1], -0.6);  // it belongs to the upper line
}

// The opening scene's camera ends its flight at (-14.455, 1.341) in the first letter's own
// coordinates, inside its depth: that point must be an open counter, well clear of any wall.
TEST(LogoModels, OpeningFlightEndsInAnOpenCounterOfTheFirstLetter) {
  const double px = -14.455, py = 1.341;
  double nearest = 1e30;
  for (int t = 0; t < logoModel1.header[1]; ++t) {
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
      // Only x and y are kept, so the model is flattened along its depth.
      x[k] = logoModel1.positions[3 * logoModel1.triangles[3 * t + k]];
      y[k] = logoModel1.positions[3 * logoModel1.triangles[3 * t + k] + 1];
    }
    double side[3];
    for (int k = 0; k < 3; ++k) {
      int j = (k + 1) % 3;
      side[k] = (x[j] - x[k]) * (py - y[k]) - (y[j] - y[k]) * (px - x[k]);
      double ex = x[j] - x[k], ey = y[j] - y[k];
      // Position of the closest point along the edge, clamped to its ends. An edge running
      // straight front to back flattens to a point; the 1e-30 then avoids 0/0 and gives f = 0, the
      // distance to that corner.
      double f = std::clamp(((px - x[k]) * ex + (py - y[k]) * ey) / (ex * ex + ey * ey + 1e-30), 0.0, 1.0);
      nearest = std::min(nearest, std::hypot(px - x[k] - f * ex, py - y[k] - f * ey));
    }
    // Both signs count, because front and back faces have opposite windings once flattened. A
    // point exactly on an edge is not inside, but the distance check below catches it.
    bool inside = (side[0] > 0 && side[1] > 0 && side[2] > 0) || (side[0] < 0 && side[1] < 0 && side[2] < 0);
    EXPECT_FALSE(inside) << "triangle " << t << " covers the point";
  }
  EXPECT_GT(nearest, 0.3);
}

TEST(LogoModels, TextureCoordinatesProjectTheLogoRectangle) {
  for (const ModelData* m : logoModels) {
    for (int v = 0; v < m->header[0]; ++v) {
      const float* p = m->positions + 3 * v;
      const float* uv = m->texCoords + 3 * v;
      EXPECT_GE(uv[0], 0.0005f - 1e-6f);
      EXPECT_LE(uv[0], 0.9995f + 1e-6f);
      EXPECT_GE(uv[1], 0.0005f - 1e-6f);
      EXPECT_LE(uv[1], 0.9995f + 1e-6f);
      // The divisors are the logo's width, 18.25 + 18.19 = 36.44, and height, 4.48 + 4.47 = 8.95.
      // So x = -18.19 maps to 0.0005, x = 0.03 to 0.5 and x = 18.25 to 0.9995.
      EXPECT_NEAR(uv[0], 0.0005 + 0.999 * (p[0] + 18.19) / 36.44, 1e-5) << "vertex " << v;
      EXPECT_NEAR(uv[1], 0.0005 + 0.999 * (p[1] + 4.47) / 8.95, 1e-5) << "vertex " << v;
      EXPECT_EQ(uv[2], 0.0f);
    }
  }
}

TEST(OrbModel, EveryVertexLiesInTheRadiusBandAndTheBumpsAreReal) {
  double lo = 1e30, hi = 0;
  for (int v = 0; v < orbModel.header[0]; ++v) {
    const float* p = orbModel.positions + 3 * v;
    double r = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
    lo = std::min(lo, r), hi = std::max(hi, r);
  }
  EXPECT_GE(lo, 40.55);
  EXPECT_LE(hi, 41.38);
  // An empty table would pass the two limits above, but fails here with lo still at 1e30.
  EXPECT_GT(hi - lo, 0.5);  // a bumpy orb, not a plain sphere
}

}  // namespace
