// Inside the metaball module: the field sum over a chosen subset of the balls, shared by the
// octree's leaves, the public field sum and the normals.
#pragma once

#include "metaballs/metaballs.h"

// The field reaches q = |p - c|^2 / r^2 < 0.5; a ball is chosen for a region when it may reach
// any point of it. The slack covers float rounding of q, so the choice never drops a ball that
// adds something.
constexpr double fieldReachSquared = 0.5;     // q at the edge of a ball's field
constexpr double reachSlack = 1.0e-4;         // relative, and absolute in squared grid units

// True to take the field sums eight points (the normals eight vertices) at a time in AVX2
// registers, with results identical to the plain sums; starts as whether the processor has AVX2.
// Tests compare the two forms.
extern bool metaballWideKernels;

// Writes into `chosen` the indices, in order, of the balls that may reach the box lower .. upper
// (grid-index coordinates, inclusive) and returns how many.
int ballsReachingBox(const Metaball* balls, int count, const float lower[3], const float upper[3], int* chosen);
// The same choice among the balls listed in `among` (n indices, in order); as the test only
// narrows when the box shrinks, the list chosen for a box serves as `among` for its parts.
int ballsReachingBoxAmong(const Metaball* balls, const int* among, int n, const float lower[3], const float upper[3],
                          int* chosen);

// The field sum of the chosen balls, in their order, at n points (x, y, z each, grid-index
// coordinates): values[n] are written; colours[4 n], when given, are added to. Balls left out
// must add nothing at these points, so the result equals the sum over all balls.
void fieldSumChosen(const float* points, int n, const Metaball* balls, const int* chosen, int chosenCount,
                    float* values, float* colours);
