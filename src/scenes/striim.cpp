// The multigrid fluid operations: a periodic blur, the two prolongations that double a coarse
// velocity grid, and the recursive projection. Every scratch grid comes from the temporary
// allocator, and every function gives the allocator back to where it stood on every way out.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define STRIIM_X86 1
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/base.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "scenes/striim_internal.h"

#ifdef STRIIM_X86
bool striimWideKernels = __builtin_cpu_supports("avx2");
#else
bool striimWideKernels = false;
#endif

namespace {

constexpr float striimEpsilon = 1e-15f;     // keeps the weight divisions finite
constexpr int striimMaxSweeps = 30;         // relaxation sweeps on one level at most
constexpr float blurNorm = 0.0625f;         // 1 / 16, the sum of the [1 2 1] x [1 2 1] kernel
constexpr float coarseSideWeight = 0.65f;   // the fine face pairs beside a coarse face
constexpr float coarseCentreWeight = 0.5f;  // the fine face pair under a coarse face
constexpr const char* prolongPrecondition = "d.w==s.w*2 && d.h==s.h*2 && d.w==ds.w && d.h==ds.h";

// Gives the temporary allocator back to where it stood when the mark was made.
struct ScratchMark {
  void* top;
  ScratchMark() : top(const_cast<void*>(tempTop())) {}
  ~ScratchMark() { tmpfree(top); }
  ScratchMark(const ScratchMark&) = delete;
  ScratchMark& operator=(const ScratchMark&) = delete;
};

inline float* gridRow(FloatGrid g, int y) { return g.data + (ptrdiff_t)y * g.stride; }
inline int prevIndex(int i, int n) { return i == 0 ? n - 1 : i - 1; }
inline int nextIndex(int i, int n) { return i + 1 == n ? 0 : i + 1; }

// A dense w x h grid from the temporary allocator; false when the allocator had no room.
bool takeGrid(int w, int h, FloatGrid* g) {
  void* p = tempmalloc((unsigned)((size_t)w * h * sizeof(float)));
  *g = {w, h, w, (float*)p};
  return p != nullptr;
}

#ifdef STRIIM_X86
// Row kernels in AVX2 registers, eight cells at a time. Each repeats the arithmetic of the plain
// loop that follows its call operation for operation (no fused multiply-adds: the target names
// AVX2 alone), so both give the same bits; each returns the first cell it left to that loop.
#define STRIIM_WIDE __attribute__((target("avx2")))
constexpr int wideLanes = 8;

STRIIM_WIDE inline __m256 loadWide(const float* p) { return _mm256_loadu_ps(p); }

// out[x] = in[x - 1] + 2 in[x] + in[x + 1] for x = 1 .. end - 1.
STRIIM_WIDE int blurRowWide(float* out, const float* in, int end) {
  const __m256 two = _mm256_set1_ps(2.0f);
  int x = 1;
  for (; x + wideLanes <= end; x += wideLanes)
    _mm256_storeu_ps(out + x, _mm256_add_ps(_mm256_add_ps(loadWide(in + x - 1), _mm256_mul_ps(two, loadWide(in + x))),
                                            loadWide(in + x + 1)));
  return x;
}

// out[x] = (up[x] + 2 mid[x] + down[x]) * norm + add for x = 0 .. end - 1.
STRIIM_WIDE int blurColumnWide(float* out, const float* up, const float* mid, const float* down, float norm, float add,
                               int end) {
  const __m256 two = _mm256_set1_ps(2.0f), n = _mm256_set1_ps(norm), a = _mm256_set1_ps(add);
  int x = 0;
  for (; x + wideLanes <= end; x += wideLanes) {
    __m256 sum = _mm256_add_ps(_mm256_add_ps(loadWide(up + x), _mm256_mul_ps(two, loadWide(mid + x))), loadWide(down + x));
    _mm256_storeu_ps(out + x, _mm256_add_ps(_mm256_mul_ps(sum, n), a));
  }
  return x;
}

// o[x] = r[x] * o[x] for x = 0 .. end - 1.
STRIIM_WIDE int scaleRowWide(float* o, const float* r, int end) {
  int x = 0;
  for (; x + wideLanes <= end; x += wideLanes) _mm256_storeu_ps(o + x, _mm256_mul_ps(loadWide(r + x), loadWide(o + x)));
  return x;
}

// out[x] = kx[x] + kx[x + 1] + ky[x] + kyDown[x] + eps for x = 0 .. end - 1.
STRIIM_WIDE int weightSumRowWide(float* out, const float* kx, const float* ky, const float* kyDown, float eps, int end) {
  const __m256 e = _mm256_set1_ps(eps);
  int x = 0;
  for (; x + wideLanes <= end; x += wideLanes) {
    __m256 sum = _mm256_add_ps(_mm256_add_ps(loadWide(kx + x), loadWide(kx + x + 1)), loadWide(ky + x));
    _mm256_storeu_ps(out + x, _mm256_add_ps(_mm256_add_ps(sum, loadWide(kyDown + x)), e));
  }
  return x;
}

// The first n lanes (n below eight) of a last, partial group of cells: masked loads read nothing
// and masked stores write nothing in the other lanes.
STRIIM_WIDE inline __m256i firstLanes(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// out[x] = (r[x] - ((u[x + 1] - u[x]) + (vDown[x] - v[x]))) / s[x] for x = 0 .. end - 1, the last
// cells of the row under a mask.
STRIIM_WIDE inline void residualCells(float* out, const float* u, const float* v, const float* vDown, const float* r,
                                      const float* s, __m256i m) {
  __m256 div = _mm256_add_ps(_mm256_sub_ps(_mm256_maskload_ps(u + 1, m), _mm256_maskload_ps(u, m)),
                             _mm256_sub_ps(_mm256_maskload_ps(vDown, m), _mm256_maskload_ps(v, m)));
  _mm256_maskstore_ps(out, m, _mm256_div_ps(_mm256_sub_ps(_mm256_maskload_ps(r, m), div), _mm256_maskload_ps(s, m)));
}
STRIIM_WIDE int residualRowWide(float* out, const float* u, const float* v, const float* vDown, const float* r,
                                const float* s, int end) {
  int x = 0;
  for (; x + wideLanes <= end; x += wideLanes) {
    __m256 div = _mm256_add_ps(_mm256_sub_ps(loadWide(u + x + 1), loadWide(u + x)),
                               _mm256_sub_ps(loadWide(vDown + x), loadWide(v + x)));
    _mm256_storeu_ps(out + x, _mm256_div_ps(_mm256_sub_ps(loadWide(r + x), div), loadWide(s + x)));
  }
  if (x < end) residualCells(out + x, u + x, v + x, vDown + x, r + x, s + x, firstLanes(end - x));
  return end;
}

// u[x] = (u[x] + kx[x] c[x - 1]) - kx[x] c[x] for x = 1 .. end - 1, the last cells under a mask.
STRIIM_WIDE int leftFaceRowWide(float* u, const float* kx, const float* c, int end) {
  int x = 1;
  for (; x + wideLanes <= end; x += wideLanes) {
    __m256 k = loadWide(kx + x);
    __m256 in = _mm256_add_ps(loadWide(u + x), _mm256_mul_ps(k, loadWide(c + x - 1)));
    _mm256_storeu_ps(u + x, _mm256_sub_ps(in, _mm256_mul_ps(k, loadWide(c + x))));
  }
  if (x < end) {
    __m256i m = firstLanes(end - x);
    __m256 k = _mm256_maskload_ps(kx + x, m);
    __m256 in = _mm256_add_ps(_mm256_maskload_ps(u + x, m), _mm256_mul_ps(k, _mm256_maskload_ps(c + x - 1, m)));
    _mm256_maskstore_ps(u + x, m, _mm256_sub_ps(in, _mm256_mul_ps(k, _mm256_maskload_ps(c + x, m))));
  }
  return end > 1 ? end : 1;
}

// v[x] -= k[x] c[x] (or += with `add`) for x = 0 .. end - 1, the last cells under a mask.
STRIIM_WIDE int faceRowWide(float* v, const float* k, const float* c, bool add, int end) {
  int x = 0;
  for (; x + wideLanes <= end; x += wideLanes) {
    __m256 p = _mm256_mul_ps(loadWide(k + x), loadWide(c + x));
    _mm256_storeu_ps(v + x, add ? _mm256_add_ps(loadWide(v + x), p) : _mm256_sub_ps(loadWide(v + x), p));
  }
  if (x < end) {
    __m256i m = firstLanes(end - x);
    __m256 p = _mm256_mul_ps(_mm256_maskload_ps(k + x, m), _mm256_maskload_ps(c + x, m));
    __m256 held = _mm256_maskload_ps(v + x, m);
    _mm256_maskstore_ps(v + x, m, add ? _mm256_add_ps(held, p) : _mm256_sub_ps(held, p));
  }
  return end;
}

// out[x] = a[x] - b[x], or a[x] + b[x] with `add`, for x = 0 .. end - 1.
STRIIM_WIDE int combineRowWide(float* out, const float* a, const float* b, bool add, int end) {
  int x = 0;
  for (; x + wideLanes <= end; x += wideLanes) {
    __m256 l = loadWide(a + x), r = loadWide(b + x);
    _mm256_storeu_ps(out + x, add ? _mm256_add_ps(l, r) : _mm256_sub_ps(l, r));
  }
  return x;
}
// The even and the odd cells of p[0 .. 15], each in order.
STRIIM_WIDE inline void evensAndOdds(const float* p, __m256* evens, __m256* odds) {
  __m256 a = loadWide(p), b = loadWide(p + wideLanes);
  *evens = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xd8));
  *odds = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xdd)), 0xd8));
}

// One row of restrictLevel for coarse cells j = 0 .. end - 1 whose fine cells 2 j .. 2 j + 2 all
// lie in the row (no wrap).
STRIIM_WIDE int restrictRowWide(float* uc, float* vc, float* rc, const float* du0, const float* du1, const float* dv0,
                                const float* uu0, const float* uu1, const float* vv0, const float* vvNext,
                                const float* r0, const float* r1, int end) {
  const __m256 half = _mm256_set1_ps(0.5f), quarter = _mm256_set1_ps(0.25f);
  int j = 0;
  for (; j + wideLanes <= end; j += wideLanes) {
    int x = 2 * j;
    __m256 du0e, du0o, du1e, du1o, dv0e, dv0o;
    evensAndOdds(du0 + x, &du0e, &du0o);
    evensAndOdds(du1 + x, &du1e, &du1o);
    evensAndOdds(dv0 + x, &dv0e, &dv0o);
    _mm256_storeu_ps(uc + j, _mm256_mul_ps(half, _mm256_add_ps(du0e, du1e)));
    _mm256_storeu_ps(vc + j, _mm256_mul_ps(half, _mm256_add_ps(dv0e, dv0o)));
    __m256 uu0e, uu0o, uu1e, uu1o, uu0n, uu1n, skip, vv0e, vv0o, vvNe, vvNo, r0e, r0o, r1e, r1o;
    evensAndOdds(uu0 + x, &uu0e, &uu0o);
    evensAndOdds(uu1 + x, &uu1e, &uu1o);
    evensAndOdds(uu0 + x + 2, &uu0n, &skip);
    evensAndOdds(uu1 + x + 2, &uu1n, &skip);
    evensAndOdds(vv0 + x, &vv0e, &vv0o);
    evensAndOdds(vvNext + x, &vvNe, &vvNo);
    evensAndOdds(r0 + x, &r0e, &r0o);
    evensAndOdds(r1 + x, &r1e, &r1o);
    __m256 sum = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(uu0e, uu1e), uu0n), uu1n);
    sum = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(sum, vv0e), vv0o), vvNe), vvNo);
    sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(sum, r0e), r0o), r1e), r1o);
    _mm256_storeu_ps(rc + j, _mm256_mul_ps(quarter, sum));
  }
  return j;
}
// out[0 .. 15] = e[0], o[0], e[1], o[1], ..., e[7], o[7].
STRIIM_WIDE inline void storeInterleaved(float* out, __m256 e, __m256 o) {
  __m256 lo = _mm256_unpacklo_ps(e, o), hi = _mm256_unpackhi_ps(e, o);
  _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(out + wideLanes, _mm256_permute2f128_ps(lo, hi, 0x31));
}

// A coarse face's share of q split between its fine pair (a, b): (a q - m slope) g for a and
// (b q + m slope) g for b, m the smaller of the two and g their share factor.
STRIIM_WIDE inline void shareWide(__m256 q, __m256 slope, __m256 a, __m256 b, __m256 g, __m256* forA, __m256* forB) {
  __m256 m = _mm256_min_ps(b, a);  // std::min(a, b): b where b < a, else a
  *forA = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(a, q), _mm256_mul_ps(m, slope)), g);
  *forB = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(b, q), _mm256_mul_ps(m, slope)), g);
}

// The even cells of one row pair of an x prolongation, coarse cells k = 0 .. end - 1 (the odd
// cells are written 0 here and filled afterwards).
STRIIM_WIDE int prolongXRowWide(float* outA, float* outB, const float* up, const float* mid, const float* down,
                                const float* weightA, const float* weightB, const float* share, int end) {
  const __m256 quarter = _mm256_set1_ps(0.25f), zero = _mm256_setzero_ps();
  int k = 0;
  for (; k + wideLanes <= end; k += wideLanes) {
    __m256 slope = _mm256_mul_ps(_mm256_sub_ps(loadWide(down + k), loadWide(up + k)), quarter);
    __m256 a, b, odd, forA, forB;
    evensAndOdds(weightA + 2 * k, &a, &odd);
    evensAndOdds(weightB + 2 * k, &b, &odd);
    shareWide(loadWide(mid + k), slope, a, b, loadWide(share + k), &forA, &forB);
    storeInterleaved(outA + 2 * k, forA, zero);
    storeInterleaved(outB + 2 * k, forB, zero);
  }
  return k;
}

// out[2 k + 1] = (out[2 k] + out[2 k + 2]) / 2 for k = 0 .. end - 1.
STRIIM_WIDE int fillOddRowWide(float* out, int end) {
  const __m256 half = _mm256_set1_ps(0.5f);
  int k = 0;
  for (; k + wideLanes <= end; k += wideLanes) {
    __m256 e, next, odd;
    evensAndOdds(out + 2 * k, &e, &odd);
    evensAndOdds(out + 2 * k + 2, &next, &odd);
    storeInterleaved(out + 2 * k, e, _mm256_mul_ps(_mm256_add_ps(e, next), half));
  }
  return k;
}

// One row of a y prolongation for coarse cells k = first .. end - 1 (first at least 1, end at
// most the row's width less one: no wrap); returns the first cell it left.
STRIIM_WIDE int prolongYRowWide(float* out, const float* src, const float* weight, const float* share, int first,
                                int end) {
  const __m256 quarter = _mm256_set1_ps(0.25f);
  int k = first;
  for (; k + wideLanes <= end; k += wideLanes) {
    __m256 slope = _mm256_mul_ps(_mm256_sub_ps(loadWide(src + k + 1), loadWide(src + k - 1)), quarter);
    __m256 a, b, forA, forB;
    evensAndOdds(weight + 2 * k, &a, &b);
    shareWide(loadWide(src + k), slope, a, b, loadWide(share + k), &forA, &forB);
    storeInterleaved(out + 2 * k, forA, forB);
  }
  return k;
}
#else
// Off x86 (the web build's WebAssembly) there are no wide kernels, and striimWideKernels stays
// false: the plain loops do every cell.
int blurRowWide(float*, const float*, int) { return 1; }
int blurColumnWide(float*, const float*, const float*, const float*, float, float, int) { return 0; }
int scaleRowWide(float*, const float*, int) { return 0; }
int weightSumRowWide(float*, const float*, const float*, const float*, float, int) { return 0; }
int residualRowWide(float*, const float*, const float*, const float*, const float*, const float*, int) { return 0; }
int leftFaceRowWide(float*, const float*, const float*, int) { return 1; }
int faceRowWide(float*, const float*, const float*, bool, int) { return 0; }
int combineRowWide(float*, const float*, const float*, bool, int) { return 0; }
int restrictRowWide(float*, float*, float*, const float*, const float*, const float*, const float*, const float*,
                    const float*, const float*, const float*, const float*, int) {
  return 0;
}
int prolongXRowWide(float*, float*, const float*, const float*, const float*, const float*, const float*,
                    const float*, int) {
  return 0;
}
int fillOddRowWide(float*, int) { return 0; }
int prolongYRowWide(float*, const float*, const float*, const float*, int first, int) { return first; }
#endif

// out[x] = in[x - 1] + 2 in[x] + in[x + 1] along one row of n cells, wrapping.
inline void blurRow(float* out, const float* in, int n) {
  out[0] = in[prevIndex(0, n)] + 2.0f * in[0] + in[nextIndex(0, n)];
  int x = striimWideKernels ? blurRowWide(out, in, n - 1) : 1;
  for (; x < n - 1; x++) out[x] = in[x - 1] + 2.0f * in[x] + in[x + 1];
  if (n > 1) out[n - 1] = in[n - 2] + 2.0f * in[n - 1] + in[0];
}

bool blurInto(FloatGrid d, FloatGrid s, float add) {
  ScratchMark mark;
  FloatGrid line;
  if (!takeGrid(s.w, s.h, &line)) return false;
  for (int y = 0; y < s.h; y++) blurRow(gridRow(line, y), gridRow(s, y), s.w);
  for (int y = 0; y < s.h; y++) {
    const float* up = gridRow(line, prevIndex(y, s.h));
    const float* mid = gridRow(line, y);
    const float* down = gridRow(line, nextIndex(y, s.h));
    float* out = gridRow(d, y % d.h);
    int x = striimWideKernels ? blurColumnWide(out, up, mid, down, blurNorm, add, s.w) : 0;
    for (; x < s.w; x++) out[x] = (up[x] + 2.0f * mid[x] + down[x]) * blurNorm + add;
  }
  return true;
}

bool prolongFits(FloatGrid d, FloatGrid ds, FloatGrid s, const char* operation) {
  if (d.w == s.w * 2 && d.h == s.h * 2 && d.w == ds.w && d.h == ds.h) return true;
  fatalErrorf("striim: %s: assertion failed: %s", operation, prolongPrecondition);
  return false;
}

// When d and s share storage, s is read from a scratch copy; false when there was no room.
bool separateSource(FloatGrid d, FloatGrid* s) {
  if (d.data != s->data) return true;
  size_t floats = (size_t)s->h * s->stride;
  float* copy = (float*)tempmalloc((unsigned)(floats * sizeof(float)));
  if (!copy) return false;
  std::memcpy(copy, s->data, floats * sizeof(float));
  s->data = copy;
  return true;
}

// Smoothed start field: f = K / blur(K) * blur(field), so closed faces start at 0; `ratio` holds
// K / (blur(K) + epsilon).
bool weightedBlur(FloatGrid out, FloatGrid field, FloatGrid ratio) {
  if (!blurInto(out, field, 0.0f)) return false;
  for (int y = 0; y < out.h; y++) {
    float* o = gridRow(out, y);
    const float* r = gridRow(ratio, y);
    int x = striimWideKernels ? scaleRowWide(o, r, out.w) : 0;
    for (; x < out.w; x++) o[x] = r[x] * o[x];
  }
  return true;
}

// Each cell's correction uses the residual taken before the sweep, so all corrections of a sweep
// are known before any face moves: the sweep first computes them for every cell, then applies
// them row by row. Every face receives the same additions in the same order as in a cell-by-cell
// sweep (a left face first gets its left neighbour's correction, then its own cell's), so the
// result is bit for bit that of the cell-by-cell sweep, while every loop runs across independent
// cells. `sum` holds each cell's weight sum (constant over the sweeps); `f` is scratch.
// `wide` takes the rows through the AVX2 kernels; relaxWide below compiles that form for AVX2 as a
// whole, so that the kernels are inlined into the row loops (the levels of 16 cells and less run
// thirty sweeps of short rows, where calls would cost as much as the cells).
template <bool wide>
__attribute__((always_inline)) inline void relaxSweeps(FloatGrid uu, FloatGrid vv, FloatGrid Kx, FloatGrid Ky,
                                                       FloatGrid R, FloatGrid f, FloatGrid sum, int sweeps) {
  int w = uu.w, h = uu.h, last = w - 1;
  for (int sweep = 0; sweep < sweeps; sweep++) {
    for (int y = 0; y < h; y++) {
      const float* __restrict u = gridRow(uu, y);
      const float* __restrict v = gridRow(vv, y);
      const float* __restrict vDown = gridRow(vv, nextIndex(y, h));
      const float* __restrict r = gridRow(R, y);
      const float* __restrict s = gridRow(sum, y);
      float* __restrict out = gridRow(f, y);
      int x = wide ? residualRowWide(out, u, v, vDown, r, s, last) : 0;
      for (; x < last; x++) {
        float res = r[x] - ((u[x + 1] - u[x]) + (vDown[x] - v[x]));
        out[x] = res / s[x];
      }
      float res = r[last] - ((u[0] - u[last]) + (vDown[last] - v[last]));
      out[last] = res / s[last];
    }
    for (int y = 0; y < h; y++) {
      const float* __restrict kx = gridRow(Kx, y);
      const float* __restrict ky = gridRow(Ky, y);
      const float* __restrict kyDown = gridRow(Ky, nextIndex(y, h));
      const float* __restrict c = gridRow(f, y);
      float* __restrict u = gridRow(uu, y);
      float* v = gridRow(vv, y);
      float* vDown = gridRow(vv, nextIndex(y, h));
      float firstLeft = u[0] - kx[0] * c[0];
      int x = wide ? leftFaceRowWide(u, kx, c, w) : 1;
      for (; x < w; x++) u[x] = (u[x] + kx[x] * c[x - 1]) - kx[x] * c[x];
      u[0] = firstLeft + kx[0] * c[last];
      x = wide ? faceRowWide(v, ky, c, false, w) : 0;
      for (; x < w; x++) v[x] -= ky[x] * c[x];
      x = wide ? faceRowWide(vDown, kyDown, c, true, w) : 0;
      for (; x < w; x++) vDown[x] += kyDown[x] * c[x];
    }
  }
}

#ifdef STRIIM_X86
STRIIM_WIDE void relaxWide(FloatGrid uu, FloatGrid vv, FloatGrid Kx, FloatGrid Ky, FloatGrid R, FloatGrid f,
                           FloatGrid sum, int sweeps) {
  relaxSweeps<true>(uu, vv, Kx, Ky, R, f, sum, sweeps);
}
#else
void relaxWide(FloatGrid uu, FloatGrid vv, FloatGrid Kx, FloatGrid Ky, FloatGrid R, FloatGrid f, FloatGrid sum,
               int sweeps) {
  relaxSweeps<false>(uu, vv, Kx, Ky, R, f, sum, sweeps);
}
#endif

void relax(FloatGrid uu, FloatGrid vv, FloatGrid Kx, FloatGrid Ky, FloatGrid R, FloatGrid f, FloatGrid sum,
           int sweeps) {
  if (striimWideKernels)
    relaxWide(uu, vv, Kx, Ky, R, f, sum, sweeps);
  else
    relaxSweeps<false>(uu, vv, Kx, Ky, R, f, sum, sweeps);
}

void copyCells(FloatGrid d, FloatGrid s) {
  for (int y = 0; y < d.h; y++) std::memcpy(gridRow(d, y), gridRow(s, y), (size_t)d.w * sizeof(float));
}

// Coarse grids of half the size: the averaged remainders and a quarter of the block's remaining
// divergence error as target.
void restrictLevel(FloatGrid du, FloatGrid dv, FloatGrid uu, FloatGrid vv, FloatGrid R, FloatGrid Uc, FloatGrid Vc,
                   FloatGrid Rc) {
  int w = du.w, h = du.h;
  for (int i = 0; i < Uc.h; i++) {
    int y0 = 2 * i, y1 = 2 * i + 1, yNext = nextIndex(y1, h);
    const float *du0 = gridRow(du, y0), *du1 = gridRow(du, y1), *dv0 = gridRow(dv, y0);
    const float *uu0 = gridRow(uu, y0), *uu1 = gridRow(uu, y1), *vv0 = gridRow(vv, y0), *vvNext = gridRow(vv, yNext);
    const float *r0 = gridRow(R, y0), *r1 = gridRow(R, y1);
    float *uc = gridRow(Uc, i), *vc = gridRow(Vc, i), *rc = gridRow(Rc, i);
    // The last coarse cell's next fine column wraps to the row's start: the plain loop takes it.
    int j = striimWideKernels ? restrictRowWide(uc, vc, rc, du0, du1, dv0, uu0, uu1, vv0, vvNext, r0, r1, Uc.w - 1) : 0;
    for (; j < Uc.w; j++) {
      int x0 = 2 * j, x1 = 2 * j + 1, xNext = nextIndex(x1, w);
      uc[j] = 0.5f * (du0[x0] + du1[x0]);
      vc[j] = 0.5f * (dv0[x0] + dv0[x1]);
      rc[j] = 0.25f * (uu0[x0] + uu1[x0] - uu0[xNext] - uu1[xNext] + vv0[x0] + vv0[x1] - vvNext[x0] - vvNext[x1] +
                       r0[x0] + r0[x1] + r1[x0] + r1[x1]);
    }
  }
}

// The coarse level's face weights: the narrowest of three neighbouring face pairs.
void restrictWeights(FloatGrid Kx, FloatGrid Ky, FloatGrid Kxc, FloatGrid Kyc) {
  int w = Kx.w, h = Kx.h;
  for (int i = 0; i < Kxc.h; i++) {
    int y0 = 2 * i, y1 = 2 * i + 1, yUp = prevIndex(y0, h);
    const float *kx0 = gridRow(Kx, y0), *kx1 = gridRow(Kx, y1);
    const float *kyUp = gridRow(Ky, yUp), *ky0 = gridRow(Ky, y0), *ky1 = gridRow(Ky, y1);
    float *kxc = gridRow(Kxc, i), *kyc = gridRow(Kyc, i);
    for (int j = 0; j < Kxc.w; j++) {
      int x0 = 2 * j, x1 = 2 * j + 1, xLeft = prevIndex(x0, w);
      kxc[j] = std::min({coarseSideWeight * (kx0[xLeft] + kx1[xLeft]), coarseCentreWeight * (kx0[x0] + kx1[x0]),
                         coarseSideWeight * (kx0[x1] + kx1[x1])});
      kyc[j] = std::min({coarseSideWeight * (kyUp[x0] + kyUp[x1]), coarseCentreWeight * (ky0[x0] + ky0[x1]),
                         coarseSideWeight * (ky1[x0] + ky1[x1])});
    }
  }
}

// The share factor of a fine face pair (a, b) under one coarse face.
inline float spreadOf(float a, float b) { return 2.0f / (a + b + striimEpsilon); }

// d (twice the size of s) from s along x (`alongX`) or y; `spread` holds the pairs' share
// factors, or is empty (no data) to work them out here. d may share s's storage.
void prolong(FloatGrid d, FloatGrid ds, FloatGrid s, FloatGrid spread, bool alongX) {
  ScratchMark mark;
  if (!separateSource(d, &s)) return;
  if (alongX) {
    for (int i = 0; i < s.h; i++) {
      const float* up = gridRow(s, prevIndex(i, s.h));
      const float* mid = gridRow(s, i);
      const float* down = gridRow(s, nextIndex(i, s.h));
      const float* weightA = gridRow(ds, 2 * i);
      const float* weightB = gridRow(ds, 2 * i + 1);
      const float* share = spread.data ? gridRow(spread, i) : nullptr;
      float* outA = gridRow(d, 2 * i);
      float* outB = gridRow(d, 2 * i + 1);
      int k = share && striimWideKernels ? prolongXRowWide(outA, outB, up, mid, down, weightA, weightB, share, s.w) : 0;
      for (; k < s.w; k++) {
        float q = mid[k], slope = (down[k] - up[k]) * 0.25f;
        float a = weightA[2 * k], b = weightB[2 * k], m = std::min(a, b), g = share ? share[k] : spreadOf(a, b);
        outA[2 * k] = (a * q - m * slope) * g;
        outB[2 * k] = (b * q + m * slope) * g;
      }
    }
    for (int y = 0; y < d.h; y++) {
      float* out = gridRow(d, y);
      // The last odd cell's right neighbour wraps to the row's start: the plain loop takes it.
      int x = striimWideKernels ? 2 * fillOddRowWide(out, d.w / 2 - 1) + 1 : 1;
      for (; x < d.w; x += 2) out[x] = (out[x - 1] + out[nextIndex(x, d.w)]) * 0.5f;
    }
    return;
  }
  for (int i = 0; i < s.h; i++) {
    const float* src = gridRow(s, i);
    const float* weight = gridRow(ds, 2 * i);
    const float* share = spread.data ? gridRow(spread, i) : nullptr;
    float* out = gridRow(d, 2 * i);
    for (int k = 0; k < s.w; k++) {
      // Past the first cell, cells whose neighbours need no wrap go eight at a time.
      if (k == 1 && share && striimWideKernels) k = prolongYRowWide(out, src, weight, share, 1, s.w - 1);
      float q = src[k], slope = (src[nextIndex(k, s.w)] - src[prevIndex(k, s.w)]) * 0.25f;
      float a = weight[2 * k], b = weight[2 * k + 1], m = std::min(a, b), g = share ? share[k] : spreadOf(a, b);
      out[2 * k] = (a * q - m * slope) * g;
      out[2 * k + 1] = (b * q + m * slope) * g;
    }
  }
  for (int y = 1; y < d.h; y += 2) {
    const float* up = gridRow(d, y - 1);
    const float* down = gridRow(d, nextIndex(y, d.h));
    float* out = gridRow(d, y);
    for (int x = 0; x < d.w; x++) out[x] = (up[x] + down[x]) * 0.5f;
  }
}

// ---- Weights ----

bool hasCoarserLevel(int w, int h) { return w >= 2 && h >= 2 && w % 2 == 0 && h % 2 == 0; }

// Floats of every grid of the weights of a w x h pair.
size_t weightFloats(int w, int h) {
  size_t floats = 0;
  for (int level = 0; level < striimMaxLevels; level++, w /= 2, h /= 2) {
    size_t cells = (size_t)w * h;
    floats += 2 * cells;                        // Kx, Ky
    if (w >= 2 && h >= 2) floats += 3 * cells;  // ratioX, ratioY, sum
    if (!hasCoarserLevel(w, h)) break;
    floats += 2 * (cells / 4);                  // spreadX, spreadY
  }
  return floats;
}

FloatGrid carve(float** next, int w, int h) {
  FloatGrid g = {w, h, w, *next};
  *next += (size_t)w * h;
  return g;
}

// The ratios of one weight grid: K / (blur(K) + epsilon).
bool makeRatio(FloatGrid ratio, FloatGrid K) {
  ScratchMark mark;
  FloatGrid kk;
  if (!takeGrid(K.w, K.h, &kk) || !blurInto(kk, K, striimEpsilon)) return false;
  for (int y = 0; y < K.h; y++) {
    const float* k = gridRow(K, y);
    const float* b = gridRow(kk, y);
    float* r = gridRow(ratio, y);
    for (int x = 0; x < K.w; x++) r[x] = k[x] / b[x];
  }
  return true;
}

// Fills the weights of Kx, Ky in `block` (weightFloats(w, h) floats); false when the temporary
// allocator had no room for its scratch.
bool fillWeights(FloatGrid Kx, FloatGrid Ky, float* block, StriimWeights* out) {
  int w = Kx.w, h = Kx.h;
  float* next = block;
  out->levels = 0;
  out->block = nullptr;
  for (int level = 0; level < striimMaxLevels; level++, w /= 2, h /= 2) {
    StriimLevel& L = out->level[level];
    L = StriimLevel{};
    L.Kx = carve(&next, w, h);
    L.Ky = carve(&next, w, h);
    if (level == 0) {
      copyCells(L.Kx, Kx);
      copyCells(L.Ky, Ky);
    } else {
      const StriimLevel& above = out->level[level - 1];
      restrictWeights(above.Kx, above.Ky, L.Kx, L.Ky);
    }
    out->levels = level + 1;
    if (w >= 2 && h >= 2) {
      L.ratioX = carve(&next, w, h);
      L.ratioY = carve(&next, w, h);
      L.sum = carve(&next, w, h);
      if (!makeRatio(L.ratioX, L.Kx) || !makeRatio(L.ratioY, L.Ky)) return false;
      int last = w - 1;
      for (int y = 0; y < h; y++) {
        const float* kx = gridRow(L.Kx, y);
        const float* ky = gridRow(L.Ky, y);
        const float* kyDown = gridRow(L.Ky, nextIndex(y, h));
        float* sum = gridRow(L.sum, y);
        int x = striimWideKernels ? weightSumRowWide(sum, kx, ky, kyDown, striimEpsilon, last) : 0;
        for (; x < last; x++) sum[x] = kx[x] + kx[x + 1] + ky[x] + kyDown[x] + striimEpsilon;
        sum[last] = kx[last] + kx[0] + ky[last] + kyDown[last] + striimEpsilon;
      }
    }
    if (!hasCoarserLevel(w, h)) break;
    L.spreadX = carve(&next, w / 2, h / 2);
    L.spreadY = carve(&next, w / 2, h / 2);
    for (int i = 0; i < h / 2; i++) {
      const float *kx0 = gridRow(L.Kx, 2 * i), *kx1 = gridRow(L.Kx, 2 * i + 1), *ky0 = gridRow(L.Ky, 2 * i);
      float *sx = gridRow(L.spreadX, i), *sy = gridRow(L.spreadY, i);
      for (int k = 0; k < w / 2; k++) {
        sx[k] = spreadOf(kx0[2 * k], kx1[2 * k]);
        sy[k] = spreadOf(ky0[2 * k], ky0[2 * k + 1]);
      }
    }
  }
  return true;
}

bool sameSize(FloatGrid a, FloatGrid b) { return a.w == b.w && a.h == b.h; }

// One level of the projection: blur, relaxation, then the remainder solved a level down.
void projectLevel(FloatGrid U, FloatGrid V, const StriimWeights& weights, int level, FloatGrid R, int sweeps) {
  ScratchMark mark;
  int w = U.w, h = U.h;
  if (w < 2 || h < 2) return;
  const StriimLevel& L = weights.level[level];

  FloatGrid uu, vv;
  if (!takeGrid(w, h, &uu) || !takeGrid(w, h, &vv)) return;
  if (!weightedBlur(uu, U, L.ratioX) || !weightedBlur(vv, V, L.ratioY)) return;

  // Twice the level's sweep count, capped; written so that no doubling can overflow.
  int levelSweeps = sweeps <= 0 ? 0 : sweeps >= striimMaxSweeps / 2 ? striimMaxSweeps : 2 * sweeps;
  if (levelSweeps > 0) {
    FloatGrid f;
    if (!takeGrid(w, h, &f)) return;
    relax(uu, vv, L.Kx, L.Ky, R, f, L.sum, levelSweeps);
    tmpfree(f.data);
  }

  // A level of odd width or height has no coarser level; it keeps its relaxed field.
  if (!hasCoarserLevel(w, h)) {
    copyCells(U, uu);
    copyCells(V, vv);
    return;
  }

  FloatGrid du, dv;
  if (!takeGrid(w, h, &du) || !takeGrid(w, h, &dv)) return;
  for (int y = 0; y < h; y++) {
    const float *u = gridRow(U, y), *v = gridRow(V, y), *su = gridRow(uu, y), *sv = gridRow(vv, y);
    float *ru = gridRow(du, y), *rv = gridRow(dv, y);
    int x = striimWideKernels ? combineRowWide(ru, u, su, false, w) : 0;
    for (; x < w; x++) ru[x] = u[x] - su[x];
    x = striimWideKernels ? combineRowWide(rv, v, sv, false, w) : 0;
    for (; x < w; x++) rv[x] = v[x] - sv[x];
  }

  int cw = w / 2, ch = h / 2;
  FloatGrid Uc, Vc, Rc;
  if (!takeGrid(cw, ch, &Uc) || !takeGrid(cw, ch, &Vc) || !takeGrid(cw, ch, &Rc)) return;
  restrictLevel(du, dv, uu, vv, R, Uc, Vc, Rc);

  // Every level from 16 x 16 down sweeps the cap anyway, so the doubling is capped as well.
  projectLevel(Uc, Vc, weights, level + 1, Rc, std::min(sweeps, striimMaxSweeps) * 2);
  prolong(du, L.Kx, Uc, L.spreadX, true);
  prolong(dv, L.Ky, Vc, L.spreadY, false);

  for (int y = 0; y < h; y++) {
    const float *ru = gridRow(du, y), *rv = gridRow(dv, y), *su = gridRow(uu, y), *sv = gridRow(vv, y);
    float *u = gridRow(U, y), *v = gridRow(V, y);
    int x = striimWideKernels ? combineRowWide(u, ru, su, true, w) : 0;
    for (; x < w; x++) u[x] = ru[x] + su[x];
    x = striimWideKernels ? combineRowWide(v, rv, sv, true, w) : 0;
    for (; x < w; x++) v[x] = rv[x] + sv[x];
  }
}

}  // namespace

void striimBlur(FloatGrid d, FloatGrid s, float add) { blurInto(d, s, add); }

void striimProlongX(FloatGrid d, FloatGrid ds, FloatGrid s) {
  if (prolongFits(d, ds, s, "striimProlongX")) prolong(d, ds, s, FloatGrid{}, true);
}

void striimProlongY(FloatGrid d, FloatGrid ds, FloatGrid s) {
  if (prolongFits(d, ds, s, "striimProlongY")) prolong(d, ds, s, FloatGrid{}, false);
}

bool striimWeightsMake(FloatGrid Kx, FloatGrid Ky, StriimWeights* w) {
  *w = StriimWeights{};
  if (!sameSize(Kx, Ky)) {
    fatalErrorf("striim: striimWeightsMake: grids of different sizes (%d x %d and %d x %d)", Kx.w, Kx.h, Ky.w, Ky.h);
    return false;
  }
  float* block = (float*)std::malloc(weightFloats(Kx.w, Kx.h) * sizeof(float));
  if (!block || !fillWeights(Kx, Ky, block, w)) {
    std::free(block);
    *w = StriimWeights{};
    fatalError("out of memory for the fluid's weights");
    return false;
  }
  w->block = block;
  return true;
}

void striimWeightsFree(StriimWeights* w) {
  std::free(w->block);
  *w = StriimWeights{};
}

void striimProjectWeighted(FloatGrid U, FloatGrid V, const StriimWeights& weights, FloatGrid R, int sweeps) {
  FloatGrid top = weights.levels > 0 ? weights.level[0].Kx : FloatGrid{};
  for (FloatGrid g : {U, V, R}) {
    if (!sameSize(g, top)) {
      fatalErrorf("striim: striimProjectWeighted: grids of different sizes (%d x %d and %d x %d)", top.w, top.h, g.w,
                  g.h);
      return;
    }
  }
  projectLevel(U, V, weights, 0, R, sweeps);
}

void striimProject(FloatGrid U, FloatGrid V, FloatGrid Kx, FloatGrid Ky, FloatGrid R, int sweeps) {
  ScratchMark mark;
  int w = U.w, h = U.h;
  for (FloatGrid g : {V, Kx, Ky, R}) {
    if (g.w != w || g.h != h) {
      fatalErrorf("striim: striimProject: grids of different sizes (%d x %d and %d x %d)", w, h, g.w, g.h);
      return;
    }
  }
  if (w < 2 || h < 2) return;
  // The weights for this call alone, in scratch.
  StriimWeights weights;
  float* block = (float*)tempmalloc((unsigned)(weightFloats(w, h) * sizeof(float)));
  if (!block || !fillWeights(Kx, Ky, block, &weights)) return;
  projectLevel(U, V, weights, 0, R, sweeps);
}
