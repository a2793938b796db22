// Geometry: shared math helpers, the mesh builder with the embedded models, procedural shapes.
#pragma once

#include "device/device.h"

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
// tableSin of phases[0 .. n - 1] into out: the same bits as n calls, eight at a time where the
// processor has AVX2.
void tableSinMany(const float* phases, int n, float* out);
// Smallest power of two 2^k (k = 0 .. 16) not below n; 0 for n <= 0 or n > 65536.
int nextPow2(int n);

// ---- Mesh builder --------------------------------------------------------------------------

// Build flag: one normal per triangle, each triangle's corners stored on their own.
constexpr int meshBuildFlat = 0x8000;

// One built object: the device's copy plus the arrays it was made from. Lives for the whole run.
struct Mesh {
  DeviceBuffer buffer;      // the device's copy; the only field drawing uses
  int vertexCount;          // V
  int triangleCount;        // T
  const float* positions;   // x, y, z per vertex (caller's array, kept)
  float* normals;           // unit normal per vertex, filled by the builder
  const float* texCoords;   // u, v, w per vertex (caller's array, kept), or nullptr
  const int* triangles;     // three vertex indices per triangle (caller's array, kept)
};

// Makes a mesh from the caller's arrays: smooth normals, the device's copy (flat form when
// buildFlags has meshBuildFlat), one loading-bar step.
Mesh* buildMesh(const int* triangles, const float* positions, const float* texCoords, int vertexCount,
                int triangleCount, int buildFlags);
// Draws the mesh between pushGlState/popGlState with `flags` applied.
void drawMesh(const Mesh* mesh, RenderFlags flags);
// Smooth normals: every adjacent triangle's unit face normal, summed, then normalised.
void meshNormals(Mesh* mesh);
// Unit normal of the triangle p0, p1, p2 (counter-clockwise = front); (0, 0, 0) when it has no area.
void faceNormal(const float* p0, const float* p1, const float* p2, float* out);

// The meshes loadAssets builds.
extern Mesh* cubeMesh;
extern Mesh* sphereMesh;
extern Mesh* wrapSphereMesh;
extern Mesh* gridMesh;
extern Mesh* tubeMesh;
extern Mesh* domeMesh;
extern Mesh* logoMesh1;
extern Mesh* logoMesh2;
extern Mesh* logoMesh3;
extern Mesh* orbMesh;

// ---- Procedural shapes ---------------------------------------------------------------------
// All wound counter-clockwise from outside (the grid from +y); texture coordinates have w = 0.

// Cube of half-size h: 24 vertices (four per face), 12 triangles.
Mesh* makeCube(float h, int buildFlags);
// Unit sphere, north pole first, seam column repeated: (s+1)(t+1) vertices, 2st triangles.
Mesh* makeSphere(int slices, int stacks, int buildFlags);
// Unit sphere without a seam copy (columns wrap), first row a tiny ring: s(t+1) vertices.
Mesh* makeWrapSphere(int slices, int stacks, int buildFlags);
// Flat grid in the x-z plane at y = 0, facing +y; one texture repeat per cell.
Mesh* makeGrid(int columns, int rows, float xStep, float zStep, int buildFlags);
// Open tube of radius 1 from y = rows/2 down to y = -rows/2.
Mesh* makeTube(int slices, int rows, int buildFlags);
// Upper unit hemisphere from the pole down to the equator.
Mesh* makeDome(int slices, int stacks, int buildFlags);
