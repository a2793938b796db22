// The field sum: every ball adds (q - 0.5)^2, computed as q^2 - q + 0.25, where
// q = |p - centre|^2 / r^2 < 0.5, and lends its colour in the same share.
#include "metaballs/field_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define METABALL_X86 1
#endif

#include <cmath>

namespace {

// Distance in grid units from v to the interval lo .. hi (0 inside it).
inline double outside(double v, double lo, double hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0; }

constexpr int wideLanes = 8;

#ifdef METABALL_X86
// fieldSumChosen for points first .. first + 7 in AVX2 registers: each ball's share is worked out
// operation for operation as in the plain loop (no fused multiply-adds: the target names AVX2
// alone) and added only where the plain loop adds it, so values and colours carry the same bits.
__attribute__((target("avx2"))) void sumEightPoints(const float* points, int first, const Metaball* balls,
                                                    const int* chosen, int chosenCount, float* values,
                                                    float* colours) {
  const __m256i coordinates = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
  const float* p = points + 3 * first;
  __m256 x = _mm256_i32gather_ps(p, coordinates, 4), y = _mm256_i32gather_ps(p + 1, coordinates, 4),
         z = _mm256_i32gather_ps(p + 2, coordinates, 4);
  // Lane pairs (0, 1), (2, 3), ... spread over the eight floats of two points' colours.
  const __m256i pairLanes[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                                _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
  const __m256d quarter = _mm256_set1_pd(0.25);
  __m256 sum = _mm256_setzero_ps();
  for (int m = 0; m < chosenCount; m++) {
    const Metaball& ball = balls[chosen[m]];
    __m256 cx = _mm256_set1_ps(ball.centre[0] + fieldOffset), cy = _mm256_set1_ps(ball.centre[1] + fieldOffset),
           cz = _mm256_set1_ps(ball.centre[2] + fieldOffset), r2 = _mm256_set1_ps(ball.radius * ball.radius);
    __m256 dx = _mm256_sub_ps(x, cx), dy = _mm256_sub_ps(y, cy), dz = _mm256_sub_ps(z, cz);
    __m256 q = _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)),
                                           _mm256_mul_ps(dz, dz)),
                             r2);
    __m256 inField = _mm256_cmp_ps(q, _mm256_set1_ps(0.5f), _CMP_LT_OQ);
    if (!_mm256_movemask_ps(inField)) continue;
    __m256d qLow = _mm256_cvtps_pd(_mm256_castps256_ps128(q)), qHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(q, 1));
    __m256d wLow = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(qLow, qLow), qLow), quarter);
    __m256d wHigh = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(qHigh, qHigh), qHigh), quarter);
    __m256 w = _mm256_set_m128(_mm256_cvtpd_ps(wHigh), _mm256_cvtpd_ps(wLow));
    sum = _mm256_blendv_ps(sum, _mm256_add_ps(sum, w), inField);
    if (!colours) continue;
    const __m256 colour = _mm256_castsi256_ps(
        _mm256_broadcastsi128_si256(_mm_castps_si128(_mm_loadu_ps(ball.colour))));
    for (int pair = 0; pair < 4; pair++) {
      float* c = colours + 4 * (first + 2 * pair);
      __m256 share = _mm256_mul_ps(colour, _mm256_permutevar8x32_ps(w, pairLanes[pair]));
      __m256 take = _mm256_permutevar8x32_ps(inField, pairLanes[pair]);
      __m256 held = _mm256_loadu_ps(c);
      _mm256_storeu_ps(c, _mm256_blendv_ps(held, _mm256_add_ps(held, share), take));
    }
  }
  _mm256_storeu_ps(values + first, sum);
}
#else
// Off x86 (the web build's WebAssembly) metaballWideKernels stays false: the plain loop sums
// every point.
void sumEightPoints(const float*, int, const Metaball*, const int*, int, float*, float*) {}
#endif

}  // namespace

#ifdef METABALL_X86
bool metaballWideKernels = __builtin_cpu_supports("avx2");
#else
bool metaballWideKernels = false;
#endif

namespace {

bool ballMayReachBox(const Metaball& ball, const float lower[3], const float upper[3]) {
  double d2 = 0.0;
  for (int axis = 0; axis < 3; axis++) {
    double d = outside((double)ball.centre[axis] + fieldOffset, lower[axis], upper[axis]);
    d2 += d * d;
  }
  double r2 = (double)ball.radius * ball.radius;
  return d2 <= fieldReachSquared * r2 * (1.0 + reachSlack) + reachSlack;
}

}  // namespace

int ballsReachingBox(const Metaball* balls, int count, const float lower[3], const float upper[3], int* chosen) {
  int n = 0;
  for (int b = 0; b < count; b++)
    if (ballMayReachBox(balls[b], lower, upper)) chosen[n++] = b;
  return n;
}

int ballsReachingBoxAmong(const Metaball* balls, const int* among, int n, const float lower[3], const float upper[3],
                          int* chosen) {
  int kept = 0;
  for (int m = 0; m < n; m++)
    if (ballMayReachBox(balls[among[m]], lower, upper)) chosen[kept++] = among[m];
  return kept;
}

void fieldSumChosen(const float* points, int n, const Metaball* balls, const int* chosen, int chosenCount,
                    float* values, float* colours) {
  int first = 0;
  if (metaballWideKernels)
    for (; first + wideLanes <= n; first += wideLanes)
      sumEightPoints(points, first, balls, chosen, chosenCount, values, colours);
  for (int i = first; i < n; i++) values[i] = 0.0f;
  for (int m = 0; m < chosenCount; m++) {
    const Metaball& ball = balls[chosen[m]];
    float cx = ball.centre[0] + fieldOffset, cy = ball.centre[1] + fieldOffset, cz = ball.centre[2] + fieldOffset;
    float r2 = ball.radius * ball.radius;
    for (int i = first; i < n; i++) {
      float dx = points[3 * i] - cx, dy = points[3 * i + 1] - cy, dz = points[3 * i + 2] - cz;
      float q = (dx * dx + dy * dy + dz * dz) / r2;
      if (!(q < 0.5f)) continue;
      float w = (float)((double)q * q - q + 0.25);
      values[i] += w;
      if (colours)
        for (int c = 0; c < 4; c++) colours[4 * i + c] += ball.colour[c] * w;
    }
  }
}
