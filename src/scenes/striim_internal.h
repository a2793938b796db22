// The fluid operations' row loops in two forms with bit-identical results: plain, and eight cells
// side by side in AVX2 registers. The wide form is used where the processor has it; tests compare
// the two.
#pragma once

// True to use the wide row loops; starts as whether the processor has AVX2.
extern bool striimWideKernels;
