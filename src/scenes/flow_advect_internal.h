// The swarm's advection and render data in two forms with bit-identical results: one particle at
// a time, and eight side by side in AVX2 registers. The scene uses the wide forms where the
// processor has them; tests compare the two.
#pragma once

#include "scenes/scenes.h"

// Moves particles first .. last - 1 one particle at a time.
void advectRangeScalar(float* particles, int first, int last, FloatGrid U, FloatGrid V);
// Moves particles first .. last - 1 eight at a time; false, with nothing moved, when the
// processor lacks AVX2.
bool advectRangeWide(float* particles, int first, int last, FloatGrid U, FloatGrid V);
// Moves particles first .. last - 1 sixteen at a time; false, with nothing moved, when the
// processor lacks AVX-512.
bool advectRangeWide16(float* particles, int first, int last, FloatGrid U, FloatGrid V);
// Starts the helper threads that share the advection (once; later calls do nothing) and maps
// the memory of the advection's own velocity copies.
void flowAdvectStart();

// True to fill the swarm's render data eight particles at a time; starts as whether the processor
// has AVX2.
extern bool flowWideRenderData;
// The render data of n particles (x, y each) at fades `fades`: positions (x, y, z), sizes, colours
// (red, green, blue, alpha), tinted and sized by each particle's number.
void flowRenderData(const float* particles, int n, const FlowFades& fades, float* positions, float* sizes,
                    float* colours);

// Steps that frames took from those flowPrepare worked out ahead, so far.
long flowEarlyStepsTaken();
