// The multigrid fluid operations: the periodic blur, the two prolongations with their size check,
// and the projection (fixed points, closed faces, degenerate sizes, how far one call brings a
// random field to its target divergence) together with the scratch it must give back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "scenes/striim_internal.h"
#include "support/gl_context.h"

namespace {

// A grid that owns its storage; `stride` may exceed the width to catch row-addressing faults.
struct Grid {
  std::vector<float> cells;
  FloatGrid g;
  Grid(int w, int h, float value = 0.0f, int pad = 0) : cells((size_t)(w + pad) * h, value) {
    g = {w, h, w + pad, cells.data()};
  }
  float& at(int y, int x) { return g.data[(size_t)y * g.stride + x]; }
};

// A small private generator, so that the tests do not shift the program's random stream.
struct TestRandom {
  unsigned state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return (float)(state >> 8) / 16777216.0f;
  }
};

// Root mean square over all cells of R - divergence(U, V).
double divergenceError(Grid& U, Grid& V, Grid& R) {
  int w = U.g.w, h = U.g.h;
  double sum = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      double div = (U.at(y, (x + 1) % w) - U.at(y, x)) + (V.at((y + 1) % h, x) - V.at(y, x));
      double e = R.at(y, x) - div;
      sum += e * e;
    }
  return std::sqrt(sum / (w * h));
}

struct Fluid {
  Grid U, V, Kx, Ky, R;
  Fluid(int w, int h, int pad = 0)
      : U(w, h, 0, pad), V(w, h, 0, pad), Kx(w, h, 1, pad), Ky(w, h, 1, pad), R(w, h, 0, pad) {}
  void project(int sweeps) { striimProject(U.g, V.g, Kx.g, Ky.g, R.g, sweeps); }
};

}  // namespace

TEST(StriimProject, UniformFieldThroughOpenFacesWithZeroTargetComesBackUnchanged) {
  Fluid f(128, 128, 3);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      f.U.at(y, x) = 0.75f;
      f.V.at(y, x) = -0.4f;
    }
  const void* top = tempTop();
  f.project(2);
  EXPECT_EQ(tempTop(), top);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      ASSERT_NEAR(f.U.at(y, x), 0.75f, 1e-5) << x << "," << y;
      ASSERT_NEAR(f.V.at(y, x), -0.4f, 1e-5) << x << "," << y;
    }
}

TEST(StriimProject, AllFacesClosedGiveZeroVelocitiesNotNaN) {
  Fluid f(32, 32);
  TestRandom rnd{7};
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      f.U.at(y, x) = rnd.next() * 2 - 1;
      f.V.at(y, x) = rnd.next() * 2 - 1;
      f.Kx.at(y, x) = 0;
      f.Ky.at(y, x) = 0;
    }
  f.project(2);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      ASSERT_EQ(f.U.at(y, x), 0.0f) << x << "," << y;
      ASSERT_EQ(f.V.at(y, x), 0.0f) << x << "," << y;
    }
}

TEST(StriimProject, GridsOneCellWideOrHighComeBackUnchanged) {
  const int sizes[][2] = {{1, 16}, {16, 1}, {1, 1}};
  for (const auto& size : sizes) {
    Fluid f(size[0], size[1]);
    for (int y = 0; y < size[1]; y++)
      for (int x = 0; x < size[0]; x++) {
        f.U.at(y, x) = (float)(x + 3 * y);
        f.V.at(y, x) = (float)(x - y);
        f.R.at(y, x) = 0.5f;
      }
    Fluid before = f;
    f.project(2);
    EXPECT_EQ(f.U.cells, before.U.cells) << size[0] << "x" << size[1];
    EXPECT_EQ(f.V.cells, before.V.cells) << size[0] << "x" << size[1];
  }
}

TEST(StriimProject, OneCallCutsTheDivergenceErrorOfARandomFieldByALargeFactor) {
  struct Case {
    int w, h;
    double minFactor;
  };
  // 128 x 128 is the size the show uses; 12 x 12 passes through a 3 x 3 level that cannot be
  // halved and keeps its relaxed field.
  // One call brings the error down about 15 times (it then levels off: every call starts from a
  // blurred field and relaxes only a few sweeps on the finest level).
  const Case cases[] = {{128, 128, 10.0}, {64, 32, 10.0}, {12, 12, 10.0}};
  for (const Case& c : cases) {
    Fluid f(c.w, c.h, 5);
    TestRandom rnd{12345};
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) {
        f.U.at(y, x) = rnd.next() * 2 - 1;
        f.V.at(y, x) = rnd.next() * 2 - 1;
        f.Kx.at(y, x) = 0.2f + 0.8f * rnd.next();
        f.Ky.at(y, x) = 0.2f + 0.8f * rnd.next();
        f.R.at(y, x) = 0.2f * rnd.next() - 0.1f;
      }
    // On a torus the divergences sum to zero, so only a target without mean can be reached.
    double mean = 0;
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) mean += f.R.at(y, x);
    mean /= c.w * c.h;
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) f.R.at(y, x) -= (float)mean;
    double before = divergenceError(f.U, f.V, f.R);
    const void* top = tempTop();
    f.project(2);
    EXPECT_EQ(tempTop(), top);
    double after = divergenceError(f.U, f.V, f.R);
    double factor = before / after;
    std::printf("divergence error %dx%d: %.5f -> %.6f, factor %.1f\n", c.w, c.h, before, after, factor);
    RecordProperty("factor_" + std::to_string(c.w) + "x" + std::to_string(c.h), (int)factor);
    EXPECT_GT(factor, c.minFactor) << c.w << "x" << c.h;
  }
}

TEST(StriimProject, GivesEveryScratchByteBackWhenTheArenaRunsOutPartway) {
  CapturedMessages messages;
  const unsigned grid = 128 * 128 * 4;
  // Room for none, some and most of the level's scratch grids, so the call stops at different points.
  const unsigned rooms[] = {0, grid + 16, 3 * grid + 48, 4 * grid, 5 * grid, 6 * grid};
  for (unsigned room : rooms) {
    Fluid f(128, 128);
    void* filler = tempmalloc(tempBytesLeft() - room);
    ASSERT_NE(filler, nullptr);
    const void* top = tempTop();
    messages.clear();
    f.project(2);
    EXPECT_EQ(tempTop(), top) << "room " << room;
    ASSERT_FALSE(messages.texts().empty()) << "room " << room;
    EXPECT_EQ(messages.texts()[0], "out of tempmalloc");
    tmpfree(filler);
  }
}

TEST(StriimBlur, SpreadsASingleOneAsOneTwoOneOverSixteenWrappingAtTheEdges) {
  const int w = 7, h = 5;
  const int spots[][2] = {{3, 2}, {0, 0}, {6, 4}, {0, 3}};
  const float kernel[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
  for (const auto& spot : spots) {
    Grid s(w, h, 0, 2), d(w, h, -9, 1);
    s.at(spot[1], spot[0]) = 1;
    const void* top = tempTop();
    striimBlur(d.g, s.g, 0.25f);
    EXPECT_EQ(tempTop(), top);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        int dy = (y - spot[1] + h + 1) % h, dx = (x - spot[0] + w + 1) % w;
        float expected = (dx < 3 && dy < 3 ? kernel[dy][dx] / 16.0f : 0.0f) + 0.25f;
        EXPECT_FLOAT_EQ(d.at(y, x), expected) << "spot " << spot[0] << "," << spot[1] << " cell " << x << "," << y;
      }
  }
}

namespace {

using Prolong = void (*)(FloatGrid, FloatGrid, FloatGrid);
struct ProlongCase {
  const char* name;
  Prolong prolong;
  bool alongX;  // the faces of a coarse face pair lie in consecutive rows (x) or columns (y)
};
const ProlongCase prolongCases[] = {{"striimProlongX", striimProlongX, true}, {"striimProlongY", striimProlongY, false}};

// The first and second fine face under coarse face (i, k).
float& firstFace(Grid& d, bool alongX, int i, int k) { return d.at(2 * i, 2 * k); }
float& secondFace(Grid& d, bool alongX, int i, int k) { return alongX ? d.at(2 * i + 1, 2 * k) : d.at(2 * i, 2 * k + 1); }

}  // namespace

TEST(StriimProlong, ConstantThroughEqualWeightsFillsEveryFineFaceWithTheConstant) {
  for (const ProlongCase& c : prolongCases) {
    Grid s(4, 3, 1.5f, 1), ds(8, 6, 0.6f), d(8, 6, -9, 2);
    const void* top = tempTop();
    c.prolong(d.g, ds.g, s.g);
    EXPECT_EQ(tempTop(), top) << c.name;
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 8; x++) EXPECT_FLOAT_EQ(d.at(y, x), 1.5f) << c.name << " " << x << "," << y;
  }
}

TEST(StriimProlong, AClosedFirstFaceGetsNothingAndItsPartnerTwiceTheCoarseValueWhateverTheSlope) {
  for (const ProlongCase& c : prolongCases) {
    Grid s(4, 4, 0, 1), ds(8, 8, 1.0f), d(8, 8);
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 4; k++) s.at(i, k) = 1.0f + 0.7f * i * i - 0.3f * k * k;  // slopes both ways
    firstFace(ds, c.alongX, 1, 2) = 0;
    c.prolong(d.g, ds.g, s.g);
    EXPECT_EQ(firstFace(d, c.alongX, 1, 2), 0.0f) << c.name;
    EXPECT_NEAR(secondFace(d, c.alongX, 1, 2), 2 * s.at(1, 2), 1e-5) << c.name;
    // A pair of open faces shares twice the coarse value, tilted by the slope.
    EXPECT_NEAR(firstFace(d, c.alongX, 2, 1) + secondFace(d, c.alongX, 2, 1), 2 * s.at(2, 1), 1e-5) << c.name;
    EXPECT_NE(firstFace(d, c.alongX, 2, 1), secondFace(d, c.alongX, 2, 1)) << c.name;
  }
}

TEST(StriimProlong, ReadsACoarseGridStoredInTheDestinationAsIfItWereSeparate) {
  for (const ProlongCase& c : prolongCases) {
    Grid ds(8, 8, 1.0f), separate(8, 8), shared(8, 8);
    Grid s(4, 4);
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 4; k++) s.at(i, k) = (float)(i * 4 + k);
    for (int y = 0; y < 8; y++) ds.at(y, (3 * y) % 8) = 0.25f;
    FloatGrid inPlace = {4, 4, 4, shared.g.data};
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 4; k++) inPlace.data[i * 4 + k] = s.at(i, k);
    c.prolong(separate.g, ds.g, s.g);
    c.prolong(shared.g, ds.g, inPlace);
    EXPECT_EQ(shared.cells, separate.cells) << c.name;
  }
}

TEST(StriimProlong, MismatchedSizesStopWithTheFailedConditionAndTouchNothing) {
  CapturedMessages messages;
  struct SizeCase {
    int dw, dh, dsw, dsh, sw, sh;
  };
  const SizeCase cases[] = {{8, 8, 8, 8, 3, 4}, {8, 8, 8, 8, 4, 3}, {8, 8, 4, 8, 4, 4}, {8, 8, 8, 16, 4, 4}};
  for (const ProlongCase& c : prolongCases)
    for (const SizeCase& size : cases) {
      Grid d(size.dw, size.dh, 3.0f), ds(size.dsw, size.dsh, 1.0f), s(size.sw, size.sh, 1.0f);
      messages.clear();
      const void* top = tempTop();
      c.prolong(d.g, ds.g, s.g);
      EXPECT_EQ(tempTop(), top);
      ASSERT_EQ(messages.texts().size(), 1u) << c.name;
      const std::string& text = messages.texts()[0];
      EXPECT_NE(text.find("striim"), std::string::npos) << text;
      EXPECT_NE(text.find(c.name), std::string::npos) << text;
      EXPECT_NE(text.find("d.w==s.w*2 && d.h==s.h*2 && d.w==ds.w && d.h==ds.h"), std::string::npos) << text;
      for (float v : d.cells) ASSERT_EQ(v, 3.0f) << c.name;
    }
}

namespace {

// The projection written out plainly, cell by cell with wrapped indices and whole-grid copies,
// to hold the optimised one (row pointers, the carried face value in the sweeps, scratch from
// the arena) to the same arithmetic.
struct Plain {
  int w, h;
  std::vector<float> d;
  Plain(int w_, int h_) : w(w_), h(h_), d((size_t)w_ * h_, 0.0f) {}
  float& at(int y, int x) { return d[(size_t)(((y % h) + h) % h) * w + ((x % w) + w) % w]; }
};

Plain plainBlur(Plain& s, float add) {
  Plain line(s.w, s.h), d(s.w, s.h);
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) line.at(y, x) = s.at(y, x - 1) + 2 * s.at(y, x) + s.at(y, x + 1);
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++)
      d.at(y, x) = (line.at(y - 1, x) + 2 * line.at(y, x) + line.at(y + 1, x)) * 0.0625f + add;
  return d;
}

// alongX: the pair under coarse face (i, k) is (2i, 2k), (2i + 1, 2k), else (2i, 2k), (2i, 2k + 1).
void plainProlong(Plain& d, Plain& ds, Plain s, bool alongX) {
  for (int i = 0; i < s.h; i++)
    for (int k = 0; k < s.w; k++) {
      float q = s.at(i, k);
      float slope = (alongX ? s.at(i + 1, k) - s.at(i - 1, k) : s.at(i, k + 1) - s.at(i, k - 1)) * 0.25f;
      int y2 = alongX ? 2 * i + 1 : 2 * i, x2 = alongX ? 2 * k : 2 * k + 1;
      float a = ds.at(2 * i, 2 * k), b = ds.at(y2, x2), m = std::min(a, b), g = 2 / (a + b + 1e-15f);
      d.at(2 * i, 2 * k) = (a * q - m * slope) * g;
      d.at(y2, x2) = (b * q + m * slope) * g;
    }
  for (int y = alongX ? 0 : 1; y < d.h; y += alongX ? 1 : 2)
    for (int x = alongX ? 1 : 0; x < d.w; x += alongX ? 2 : 1)
      d.at(y, x) = alongX ? (d.at(y, x - 1) + d.at(y, x + 1)) * 0.5f : (d.at(y - 1, x) + d.at(y + 1, x)) * 0.5f;
}

void plainProject(Plain& U, Plain& V, Plain& Kx, Plain& Ky, Plain& R, int sweeps) {
  int w = U.w, h = U.h;
  if (w < 2 || h < 2) return;
  Plain uu = plainBlur(U, 0), kk = plainBlur(Kx, 1e-15f);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) uu.at(y, x) = Kx.at(y, x) / kk.at(y, x) * uu.at(y, x);
  Plain vv = plainBlur(V, 0);
  kk = plainBlur(Ky, 1e-15f);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) vv.at(y, x) = Ky.at(y, x) / kk.at(y, x) * vv.at(y, x);
  Plain res(w, h);
  for (int sweep = 0; sweep < std::min(2 * sweeps, 30); sweep++) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        res.at(y, x) = R.at(y, x) - ((uu.at(y, x + 1) - uu.at(y, x)) + (vv.at(y + 1, x) - vv.at(y, x)));
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        float f = res.at(y, x) / (Kx.at(y, x) + Kx.at(y, x + 1) + Ky.at(y, x) + Ky.at(y + 1, x) + 1e-15f);
        uu.at(y, x) -= Kx.at(y, x) * f;
        uu.at(y, x + 1) += Kx.at(y, x + 1) * f;
        vv.at(y, x) -= Ky.at(y, x) * f;
        vv.at(y + 1, x) += Ky.at(y + 1, x) * f;
      }
  }
  if (w % 2 != 0 || h % 2 != 0) {
    U = uu;
    V = vv;
    return;
  }
  Plain du(w, h), dv(w, h), Uc(w / 2, h / 2), Vc(w / 2, h / 2), Kxc(w / 2, h / 2), Kyc(w / 2, h / 2), Rc(w / 2, h / 2);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      du.at(y, x) = U.at(y, x) - uu.at(y, x);
      dv.at(y, x) = V.at(y, x) - vv.at(y, x);
    }
  for (int i = 0; i < h / 2; i++)
    for (int j = 0; j < w / 2; j++) {
      int y = 2 * i, x = 2 * j;
      Uc.at(i, j) = 0.5f * (du.at(y, x) + du.at(y + 1, x));
      Vc.at(i, j) = 0.5f * (dv.at(y, x) + dv.at(y, x + 1));
      Kxc.at(i, j) = std::min({0.65f * (Kx.at(y, x - 1) + Kx.at(y + 1, x - 1)), 0.5f * (Kx.at(y, x) + Kx.at(y + 1, x)),
                               0.65f * (Kx.at(y, x + 1) + Kx.at(y + 1, x + 1))});
      Kyc.at(i, j) = std::min({0.65f * (Ky.at(y - 1, x) + Ky.at(y - 1, x + 1)), 0.5f * (Ky.at(y, x) + Ky.at(y, x + 1)),
                               0.65f * (Ky.at(y + 1, x) + Ky.at(y + 1, x + 1))});
      Rc.at(i, j) = 0.25f * (uu.at(y, x) + uu.at(y + 1, x) - uu.at(y, x + 2) - uu.at(y + 1, x + 2) + vv.at(y, x) +
                             vv.at(y, x + 1) - vv.at(y + 2, x) - vv.at(y + 2, x + 1) + R.at(y, x) + R.at(y, x + 1) +
                             R.at(y + 1, x) + R.at(y + 1, x + 1));
    }
  plainProject(Uc, Vc, Kxc, Kyc, Rc, sweeps * 2);
  plainProlong(du, Kx, Uc, true);
  plainProlong(dv, Ky, Vc, false);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      U.at(y, x) = du.at(y, x) + uu.at(y, x);
      V.at(y, x) = dv.at(y, x) + vv.at(y, x);
    }
}

// Runs `check` with the plain row loops and, where the processor has them, with the AVX2 ones.
template <typename Check>
void inBothForms(Check check) {
  const bool wideOnThisProcessor = striimWideKernels;
  for (bool wide : {false, true}) {
    if (wide && !wideOnThisProcessor) continue;
    striimWideKernels = wide;
    check(wide);
  }
  striimWideKernels = wideOnThisProcessor;
}

// Cells whose velocities differ between the projected fluid and the plain grids.
int differingCells(Fluid& f, Plain& U, Plain& V) {
  int differing = 0;
  for (int y = 0; y < U.h; y++)
    for (int x = 0; x < U.w; x++) differing += f.U.at(y, x) != U.at(y, x) || f.V.at(y, x) != V.at(y, x);
  return differing;
}

}  // namespace

TEST(StriimProject, MatchesThePlainCellByCellProjectionExactly) {
  // Power-of-two sizes (every level halves down to one cell; rows shorter than the eight cells
  // of the AVX2 form and rows with a remainder), walls and half-open faces; the row loops in their
  // plain and their AVX2 form.
  const int sizes[][2] = {{128, 128}, {64, 16}, {8, 32}, {2, 2}};
  inBothForms([&](bool wide) {
    for (const auto& size : sizes) {
      int w = size[0], h = size[1];
      Fluid f(w, h, 3);
      Plain U(w, h), V(w, h), Kx(w, h), Ky(w, h), R(w, h);
      TestRandom rnd{99};
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          U.at(y, x) = f.U.at(y, x) = rnd.next() * 2 - 1;
          V.at(y, x) = f.V.at(y, x) = rnd.next() * 2 - 1;
          Kx.at(y, x) = f.Kx.at(y, x) = rnd.next() < 0.2f ? 0.0f : rnd.next();
          Ky.at(y, x) = f.Ky.at(y, x) = rnd.next() < 0.2f ? 0.0f : rnd.next();
          R.at(y, x) = f.R.at(y, x) = rnd.next() * 0.1f - 0.05f;
        }
      f.project(2);
      plainProject(U, V, Kx, Ky, R, 2);
      EXPECT_EQ(differingCells(f, U, V), 0) << w << "x" << h << (wide ? " wide" : " plain");
    }
  });
}

TEST(StriimProject, WeightsMadeOnceServeEveryLaterProjectionExactly) {
  // The weights are copied when made: the grids they came from are overwritten before use. 12 x 12
  // and 24 x 20 reach a level of odd size, which keeps its relaxed field.
  const int sizes[][2] = {{128, 128}, {64, 16}, {24, 20}, {12, 12}, {2, 2}};
  inBothForms([&](bool wide) {
    for (const auto& size : sizes) {
      int w = size[0], h = size[1];
      Fluid f(w, h, 2);
      Plain Kx(w, h), Ky(w, h);
      TestRandom rnd{31};
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          Kx.at(y, x) = f.Kx.at(y, x) = rnd.next() < 0.2f ? 0.0f : rnd.next();
          Ky.at(y, x) = f.Ky.at(y, x) = rnd.next() < 0.2f ? 0.0f : rnd.next();
        }
      StriimWeights weights;
      ASSERT_TRUE(striimWeightsMake(f.Kx.g, f.Ky.g, &weights));
      for (float& k : f.Kx.cells) k = 0.5f;
      for (float& k : f.Ky.cells) k = 2.0f;
      for (int call = 0; call < 3; call++) {
        Plain U(w, h), V(w, h), R(w, h);
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x++) {
            U.at(y, x) = f.U.at(y, x) = rnd.next() * 2 - 1;
            V.at(y, x) = f.V.at(y, x) = rnd.next() * 2 - 1;
            R.at(y, x) = f.R.at(y, x) = rnd.next() * 0.1f - 0.05f;
          }
        const void* top = tempTop();
        striimProjectWeighted(f.U.g, f.V.g, weights, f.R.g, 2);
        EXPECT_EQ(tempTop(), top);
        plainProject(U, V, Kx, Ky, R, 2);
        EXPECT_EQ(differingCells(f, U, V), 0) << w << "x" << h << " call " << call << (wide ? " wide" : " plain");
      }
      striimWeightsFree(&weights);
      EXPECT_EQ(weights.block, nullptr);
    }
  });
}

TEST(StriimProject, WeightsOfAnotherSizeStopWithTheSizesAndTouchNothing) {
  CapturedMessages messages;
  Fluid f(16, 16);
  Grid small(8, 8, 1.0f);
  StriimWeights weights;
  EXPECT_FALSE(striimWeightsMake(f.Kx.g, small.g, &weights));
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find("16 x 16 and 8 x 8"), std::string::npos) << messages.texts()[0];
  ASSERT_TRUE(striimWeightsMake(small.g, small.g, &weights));
  messages.clear();
  f.U.at(3, 3) = 1.0f;
  Fluid before = f;
  striimProjectWeighted(f.U.g, f.V.g, weights, f.R.g, 2);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find("8 x 8 and 16 x 16"), std::string::npos) << messages.texts()[0];
  EXPECT_EQ(f.U.cells, before.U.cells);
  striimWeightsFree(&weights);
}
