// Geometry: shared math helpers, the mesh builder with the embedded models, procedural shapes.
#pragma once

// ---- Shared math helpers -------------------------------------------------------------------

// The program's pi. It differs from the true value in the sixth decimal, and every formula of
// the show that names pi uses it, so the pictures depend on it.
constexpr double programPi = 3.141582653589793;
// Turns radians into turns for tableSin: 1 / (2 x pi).
constexpr double radiansToTurns = 0.15915494309189535;

// The one random generator of the program: 32-bit LCG, starts at 0, never seeded.
extern unsigned randSeed;
// Next random int, 0 .. 32767.
int randInt();
// Next random float, 0 .. about 1.000466.
float randFloat();
// 0 below 0, 1 above 1, a cosine ease in between.
float cosEase(float x);
// Sine of a phase counted in turns, interpolated from a 2048-entry table.
float tableSin(float phase);
// Smallest power of two 2^k (k = 0 .. 16) not below n; 0 for n <= 0 or n > 65536.
int nextPow2(int n);
