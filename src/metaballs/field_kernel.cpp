// The field sum: every ball adds (q - 0.5)^2, computed as q^2 - q + 0.25, where
// q = |p - centre|^2 / r^2 < 0.5, and lends its colour in the same share.
#include "metaballs/field_kernel.h"

#include <cmath>

namespace {

// Distance in grid units from v to the interval lo .. hi (0 inside it).
inline double outside(double v, double lo, double hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0; }

}  // namespace

int ballsReachingBox(const Metaball* balls, int count, const float lower[3], const float upper[3], int* chosen) {
  int n = 0;
  for (int b = 0; b < count; b++) {
    const Metaball& ball = balls[b];
    double d2 = 0.0;
    for (int axis = 0; axis < 3; axis++) {
      double d = outside((double)ball.centre[axis] + fieldOffset, lower[axis], upper[axis]);
      d2 += d * d;
    }
    double r2 = (double)ball.radius * ball.radius;
    if (d2 <= fieldReachSquared * r2 * (1.0 + reachSlack) + reachSlack) chosen[n++] = b;
  }
  return n;
}

void fieldSumChosen(const float* points, int n, const Metaball* balls, const int* chosen, int chosenCount,
                    float* values, float* colours) {
  for (int i = 0; i < n; i++) values[i] = 0.0f;
  for (int m = 0; m < chosenCount; m++) {
    const Metaball& ball = balls[chosen[m]];
    float cx = ball.centre[0] + fieldOffset, cy = ball.centre[1] + fieldOffset, cz = ball.centre[2] + fieldOffset;
    float r2 = ball.radius * ball.radius;
    for (int i = 0; i < n; i++) {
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
