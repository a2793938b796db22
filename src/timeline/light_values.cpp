// The per-frame values of the light layers and the glow: pure functions of the song position
// and the spectrum bands. Arithmetic runs in double; the frame's values are floats.
#include <algorithm>
#include <cmath>

#include "geometry/geometry.h"
#include "timeline/timeline.h"

namespace {

// Rows of the pattern (from its start, or from 15.125 in the second list) that fire the beat flash.
constexpr int beatRowsFirst[] = {63, 2, 5, 8};
// Rows count from 15.125, so row 60 starts at 15.125 + 60/64 = 16.0625. The count wraps at 16.125,
// but the window closes at 16.325, in row 12, before row 14 could fire again.
constexpr int beatRowsSecond[] = {14, 16, 32, 46, 48, 52, 56, 60};

template <size_t N>
bool listed(const int (&rows)[N], int r) {
  return std::find(rows, rows + N, r) != rows + N;
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

}  // namespace

float beatFlashAt(float s) {
  double b = 0.0;
  if (s > 12.125 && s < 16.325) {
    if (s < 15.125) {
      int r = (int)(64.0 * std::fmod((double)s, 1.0));
      // The fraction of 64s is the progress through the row, so a flash lasts one row: at s =
      // 13.03125, r is 2 and b is 1, falling to 0 by row 3.
      if (listed(beatRowsFirst, r)) b = 1.0 - std::fmod(64.0 * s, 1.0);
    } else {
      int r = (int)(64.0 * std::fmod(s - 15.125, 1.0));
      // 15.125 is exactly 968 rows, so the fraction of 64s still starts at 0 on each row of this
      // list.
      if (listed(beatRowsSecond, r)) b = 1.5 * (1.0 - std::fmod(64.0 * s, 1.0));
    }
  }
  return (float)b;
}

float echoFlashAt(float s) {
  float w = 0.0f;
  // The added 0.5 centres the step on its sixteenth: r is 7 while 16s modulo 16 lies in 6.5 ..
  // 7.5. That spans two ramps of 32s, so the echo fires twice, at s = 6.40625 and again at 6.4375.
  int r = (int)std::fmod(16.0 * s + 0.5, 16.0);
  if (r == 7 && s >= 6.0 && s < 12.0) w = (float)(1.0 - std::fmod(32.0 * s, 1.0));
  if (r == 13 && s >= 16.0 && s < 20.0) w = (float)(1.0 - std::fmod(32.0 * s, 1.0));
  return w * w;
}

bool strobeActive(float s) {
  return (s >= 4.0 && s < 6.75) || (s >= 7.0 && s < 7.75) || (s >= 8.0 && s < 9.75) ||
         (s >= 10.0 && s < 11.75) || (s > 16.25 && s < 18.125) || (s >= 18.375 && s < 20.125);
}

float strobeIntensity(float s) {
  double v = 0.5 - 0.5 * std::sin(s * programPi * 16.0);
  if (std::fmod(8.0 * s, 1.0) < 0.5) v = v * v;
  // The second term adds a peak once v cubed passes 0.5. The largest result is 0.075 + 0.05 x 0.5
  // = 0.1, at v = 1.
  return (float)(0.075 * v + 0.05 * clamp01(v * v * v - 0.5));
}

float warmGlowAt(float s) {
  double g = 0.0;
  // Before 4 each sixteenth ramps upwards, at full height until s = 2 and shrinking to nothing at
  // 4; the later windows ramp downwards from their peak.
  if (s < 4.0) g = 0.5 * std::fmod(16.0 * s, 1.0) * clamp01(2.0 - 0.5 * s);
  if (s >= 8.0 && s < 11.825) g = 0.6 * (1.0 - std::fmod(16.0 * s, 1.0));
  if (s >= 16.25 && s < 20.1825) g = 0.7 * (1.0 - std::fmod(16.0 * s, 1.0));
  return (float)(0.25 * g * g);
}

// Order matters where rows overlap: at 32s = 254.75 the row starting at 254 would give 0.2, but
// the later one at 254.5 gives 0.6 and wins. Keep flashTableSize equal to the row count: a
// zero-filled row at the end would count as active at any s and force the result to 0.
const FlashRow flashTable[flashTableSize] = {
    {4, 16, 1.0f},      {4, 18, 1.0f},      {64, 380, 0.9f},    {64, 381, 0.9f},
    {64, 382, 0.9f},    {64, 383, 0.9f},    {4, 24, 1.0f},      {8, 56, 1.0f},
    {32, 253, 0.9f},    {32, 254, 0.8f},    {32, 254.5, 0.8f},  {32, 255, 0.8f},
    {32, 255.5, 0.8f},  {4, 32, 1.0f},      {8, 72, 0.8f},      {12, 117, 0.7f},
    {4, 40, 1.0f},      {8, 88, 0.8f},      {12, 141, 0.7f},    {16, 192, 1.0f},
    {4, 48.5, 1.0f},    {4, 52.5, 1.0f},    {4, 56.5, 1.0f},    {4, 60.5, 1.0f},
    {16, 254, 0.7f},    {16, 255, 0.8f},    {16, 256, 0.9f},    {16, 257, 0.95f},
    {8, 129, 1.0f},     {32, 516, 1.0f},    {32, 517, 1.0f},    {32, 518, 1.0f},
    {32, 519, 1.0f},    {4, 65, 1.0f},      {4, 65.5, 1.0f},    {4, 73.5, 1.0f},
    {12, 241.5, 0.8f},  {3, 61.125, 1.0f},  {4, 85.5, 1.0f},
};

float flashTableValue(float s) {
  float f = 0.0f;
  for (const FlashRow& row : flashTable) {
    double ks = (double)row.rate * s;
    if (row.start <= ks && ks < row.start + 1.0)
      f = (float)(row.amplitude * (1.0 - std::fmod(ks - row.start, 1.0)));
  }
  return f;
}

float washValue(float s, float beatFlash, float tableFlash) {
  double f2 = (double)tableFlash * tableFlash;
  // The fourth power makes table flashes drop quickly: 0.8 contributes 0.75 x 0.4096 = 0.3072.
  double v = 0.25 * beatFlash + 0.75 * f2 * f2;
  if (s > 15.125 && s < 16.125) v = 0.5 * v;
  return (float)v;
}

// Red and green saturate at a band value of 3.5, blue already at about 2.33. band[3] is not read.
void glowTintFromBands(const float band[4], float tint[4]) {
  tint[0] = (float)clamp01(0.65 + 0.1 * band[0]);
  tint[1] = (float)clamp01(0.65 + 0.1 * band[1]);
  tint[2] = (float)clamp01(0.65 + 0.15 * band[2]);
  tint[3] = 1.0f;
}

GlowSettings glowAt(float s, const float band[4]) {
  GlowSettings glow;
  glowTintFromBands(band, glow.tint);
  double k = 0.0;
  if (s < 2.5) k = 0.325 * (1.0 - cosEase((float)(s / 2.5)));
  if (s >= 4.0 && s < 4.5) {
    double e = 2.0 * cosEase((float)(s - 4.0));
    // Folds e back below 1 before the fourth power: 1.2 becomes 0.8, which gives 0.4096.
    if (e > 1.0) e = 2.0 - e;
    k = e * e * e * e;
  }
  if (s >= 21.375) k = 0.66 * cosEase((float)(s - 21.375));
  float amount = (float)k;
  // Added after the clamp, so a channel may exceed 1. Alpha stays at 1.
  for (int i = 0; i < 3; i++) glow.tint[i] += amount;
  if (s > 21.375) {
    float m = (float)(1.0 - 0.25 * cosEase((float)(s - 21.375)));
    for (int i = 0; i < 3; i++) glow.tint[i] *= m;
  }
  // Multiplies on top of the previous fade. Only the tint is scaled; the composite amount keeps
  // its value.
  if (s > 23.75) {
    float m = (float)(1.0 - cosEase((float)(1.5 * (s - 23.75))));
    for (int i = 0; i < 3; i++) glow.tint[i] *= m;
  }
  // These later amounts only reach the composite, not the tint.
  if (s >= 4.5 && s < 6.0) amount = (float)(0.325 * cosEase((float)(1.0 - 0.15 * band[0])));
  // k is 0 throughout these later windows, so replacing amount loses nothing.
  if (s >= 12.125 && s < 16.375)
    amount = (float)(0.325 * cosEase((float)(4.0 * (s - 12.125))) * (1.0 - 0.15 * band[0]));
  if (s >= 16.375 && s < 20.375) amount = (float)(0.1 * cosEase((float)(1.0 - 0.5 * band[2])));
  glow.amount = amount;
  return glow;
}

bool posterActive(float s) { return s >= 21.75 && s < 24.75; }

float posterFade(float s) {
  double p = 3.0 * (s - 21.75);
  // Mirrors the end of the window into a fade-out: at s = 24.5, p is 8.25 and becomes 0.75,
  // reaching 0 at 24.75.
  if (p > 8.0) p = 9.0 - p;
  return cosEase((float)p);
}

// The product stays below 1 while the poster is active, so the scroll from -4 to almost 4 does not
// wrap.
float posterOffset(float s) { return (float)(8.0 * std::fmod((s - 21.75) * 0.3333, 1.0) - 4.0); }
