/*
 * Supplies random draws, an easing curve, a sine read from a table and a power-of-two round-up.
 * Both kinds of draw advance one shared seed, so adding or dropping a single draw changes the ones
 * after it. The sine table is filled by the first sine call. tableSinMany fills it before
 * tableSinWide, which does not check, takes the whole blocks of eight; tableSin finishes the rest.
 * The two do the same arithmetic, so a change to one must be made in the other.
 */
#include "geometry/geometry.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MATH_X86 1
#endif

#include <cmath>

unsigned randSeed = 0;

namespace {

constexpr unsigned randMultiplier = 69069;
// 1 / (2^32 - 2000000): the float draw reaches slightly above 1.0.
constexpr double randFloatScale = 2.3293911438173694e-10;
constexpr int sinTableSize = 2048;
constexpr int largestPow2Exponent = 16;

struct SineTable {
  float entry[sinTableSize];
  bool filled;
};
SineTable sineTable;

void randStep() { randSeed = randSeed * randMultiplier + 1u; }

void fillSineTable() {
  for (int i = 0; i < sinTableSize; i++)
    sineTable.entry[i] = (float)std::sin(i * (1.0 / sinTableSize) * programPi * 2.0);
  sineTable.filled = true;
}

}  // namespace

int randInt() {
  randStep();
  // Keeps the top 15 bits, because the low bits of a generator modulo 2^32 repeat after short
  // periods. From seed 0 the first three calls give 0, 0 and 3628.
  return (int)(randSeed >> 17);
}

float randFloat() {
  randStep();
  return (float)((double)randSeed * randFloatScale);
}

float cosEase(float x) {
  if (x < 0) return 0.0f;
  if (x > 1) return 1.0f;
  return (float)(1.0 - (std::cos(x * programPi) * 0.5 + 0.5));
}

float tableSin(float phase) {
  if (!sineTable.filled) fillSineTable();
  float c = phase * (float)sinTableSize;
  // The cast truncates toward zero, so a negative phase has f <= 0, and the mask wraps index -1 to
  // 2047. phase * 2048 must fit an int.
  int i = (int)c;
  float f = c - (float)i;
  // The interpolation is carried in double and rounded to float once, at the end.
  return (float)((double)f * sineTable.entry[(i + 1) & (sinTableSize - 1)] +
                 (1.0 - (double)f) * sineTable.entry[i & (sinTableSize - 1)]);
}

#ifdef MATH_X86
namespace {

// tableSin for phases 0 .. n - 1, eight at a time in AVX2 registers, operation for operation (no
// fused multiply-adds: the target names AVX2 alone); returns the first phase it left.
__attribute__((target("avx2"))) int tableSinWide(const float* phases, int n, float* out) {
  const __m256 size = _mm256_set1_ps((float)sinTableSize);
  const __m256i mask = _mm256_set1_epi32(sinTableSize - 1), one = _mm256_set1_epi32(1);
  const __m256d oneD = _mm256_set1_pd(1.0);
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256 c = _mm256_mul_ps(_mm256_loadu_ps(phases + k), size);
    __m256i i = _mm256_cvttps_epi32(c);
    __m256 f = _mm256_sub_ps(c, _mm256_cvtepi32_ps(i));
    __m256 low = _mm256_i32gather_ps(sineTable.entry, _mm256_and_si256(i, mask), 4);
    __m256 high = _mm256_i32gather_ps(sineTable.entry, _mm256_and_si256(_mm256_add_epi32(i, one), mask), 4);
    __m128 halves[2];
    // Each half is widened to double, as in tableSin, since blending in float would round
    // differently and break the bit-for-bit match.
    for (int h = 0; h < 2; h++) {
      __m256d fd = _mm256_cvtps_pd(h ? _mm256_extractf128_ps(f, 1) : _mm256_castps256_ps128(f));
      __m256d lo = _mm256_cvtps_pd(h ? _mm256_extractf128_ps(low, 1) : _mm256_castps256_ps128(low));
      __m256d hi = _mm256_cvtps_pd(h ? _mm256_extractf128_ps(high, 1) : _mm256_castps256_ps128(high));
      halves[h] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(fd, hi), _mm256_mul_pd(_mm256_sub_pd(oneD, fd), lo)));
    }
    _mm256_storeu_ps(out + k, _mm256_set_m128(halves[1], halves[0]));
  }
  return k;
}

const bool tableSinHasWide = __builtin_cpu_supports("avx2");

}  // namespace
#endif

void tableSinMany(const float* phases, int n, float* out) {
  if (!sineTable.filled) fillSineTable();
  int k = 0;
#ifdef MATH_X86
  if (tableSinHasWide) k = tableSinWide(phases, n, out);
#endif
  for (; k < n; k++) out[k] = tableSin(phases[k]);
}

int nextPow2(int n) {
  for (int k = 0; k <= largestPow2Exponent; k++)
    if ((1 << k) >= n && n > 0) return 1 << k;
  return 0;
}
