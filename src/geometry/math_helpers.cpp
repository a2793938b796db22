#include "geometry/geometry.h"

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
  int i = (int)c;
  float f = c - (float)i;
  // The interpolation is carried in double and rounded to float once, at the end.
  return (float)((double)f * sineTable.entry[(i + 1) & (sinTableSize - 1)] +
                 (1.0 - (double)f) * sineTable.entry[i & (sinTableSize - 1)]);
}

int nextPow2(int n) {
  for (int k = 0; k <= largestPow2Exponent; k++)
    if ((1 << k) >= n && n > 0) return 1 << k;
  return 0;
}
