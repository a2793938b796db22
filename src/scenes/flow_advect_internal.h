// The swarm's advection in two forms with bit-identical results: one particle at a time, and
// eight side by side in AVX2 registers. The scene uses the wide form where the processor has it;
// tests compare the two.
#pragma once

#include "scenes/scenes.h"

// Moves particles first .. last - 1 one particle at a time.
void advectRangeScalar(float* particles, int first, int last, FloatGrid U, FloatGrid V);
// Moves particles first .. last - 1 eight at a time; false, with nothing moved, when the
// processor lacks AVX2.
bool advectRangeWide(float* particles, int first, int last, FloatGrid U, FloatGrid V);
// Starts the helper threads that share the advection (once; later calls do nothing).
void flowAdvectStart();
