#include <cmath>
#include <cstdlib>

#include "base/base.h"
#include "geometry/geometry.h"

namespace {

// A wrapped sphere's first row sits this fraction of a stack below the pole, so it is a ring.
constexpr double wrapSpherePoleOffset = 1e-7;

// Arrays a generator hands to buildMesh, which keeps them for the whole run.
struct ShapeArrays {
  float* positions;  // 3 floats per vertex
  float* texCoords;  // 3 floats per vertex
  int* triangles;    // 3 ints per triangle
};

bool allocateShape(int vertexCount, int triangleCount, ShapeArrays* out) {
  out->positions = (float*)std::malloc(sizeof(float) * 3 * vertexCount);
  out->texCoords = (float*)std::malloc(sizeof(float) * 3 * vertexCount);
  out->triangles = (int*)std::malloc(sizeof(int) * 3 * (triangleCount > 0 ? triangleCount : 1));
  if (out->positions && out->texCoords && out->triangles) return true;
  std::free(out->positions);
  std::free(out->texCoords);
  std::free(out->triangles);
  fatalError("out of memory building a shape");
  return false;
}

void setVertex(ShapeArrays* a, int v, double x, double y, double z, float u, float w) {
  a->positions[3 * v] = (float)x;
  a->positions[3 * v + 1] = (float)y;
  a->positions[3 * v + 2] = (float)z;
  a->texCoords[3 * v] = u;
  a->texCoords[3 * v + 1] = w;
  a->texCoords[3 * v + 2] = 0.0f;
}

void setTriangle(int* triangles, int t, int a, int b, int c) {
  triangles[3 * t] = a;
  triangles[3 * t + 1] = b;
  triangles[3 * t + 2] = c;
}

// The shared row-by-row triangulation: two triangles per cell, rows of `rowLength` vertices.
// With `wrap` the column after s - 1 is column 0, else the repeated seam column s.
void triangulateRows(int* triangles, int s, int t, int rowLength, bool wrap, bool tubeOrder) {
  int n = 0;
  for (int i = 0; i < t; i++) {
    for (int k = 0; k < s; k++) {
      int nextK = wrap ? (k + 1) % s : k + 1;
      int e = i * rowLength + k;
      int e1 = e + rowLength;
      int nextE = i * rowLength + nextK;
      int nextE1 = nextE + rowLength;
      setTriangle(triangles, n++, e, e1, nextE1);
      if (tubeOrder)
        setTriangle(triangles, n++, nextE, e, nextE1);
      else
        setTriangle(triangles, n++, e, nextE1, nextE);
    }
  }
}

float sliceAngle(int k, int s) { return (float)(2.0 * k * programPi / s); }

// Sphere-like shapes: rows from the pole down by `stackAngle(i)`, columns around y.
template <typename StackAngle>
Mesh* makeSphereLike(int s, int t, bool wrap, StackAngle stackAngle, int buildFlags) {
  int rowLength = wrap ? s : s + 1;
  int vertexCount = rowLength * (t + 1);
  int triangleCount = 2 * s * t;
  ShapeArrays a;
  if (!allocateShape(vertexCount, triangleCount, &a)) return nullptr;
  for (int i = 0; i <= t; i++) {
    double phi = stackAngle(i);
    for (int k = 0; k < rowLength; k++) {
      double theta = sliceAngle(k, s);
      setVertex(&a, i * rowLength + k, std::sin(theta) * std::sin(phi), std::cos(phi), std::sin(phi) * std::cos(theta),
                (float)k / (float)s, (float)i / (float)t);
    }
  }
  triangulateRows(a.triangles, s, t, rowLength, wrap, false);
  return buildMesh(a.triangles, a.positions, a.texCoords, vertexCount, triangleCount, buildFlags);
}

}  // namespace

Mesh* makeCube(float h, int buildFlags) {
  constexpr int vertexCount = 24;
  constexpr int triangleCount = 12;
  // Four corners per face, in the order the faces' texture coordinates follow.
  const float corners[vertexCount][3] = {
      {-h, h, -h},  {h, h, -h},  {h, h, h},   {-h, h, h},    // +y
      {-h, -h, -h}, {h, -h, -h}, {h, -h, h},  {-h, -h, h},   // -y
      {-h, -h, -h}, {h, -h, -h}, {h, h, -h},  {-h, h, -h},   // -z
      {-h, -h, h},  {h, -h, h},  {h, h, h},   {-h, h, h},    // +z
      {h, -h, -h},  {h, -h, h},  {h, h, h},   {h, h, -h},    // +x
      {-h, -h, -h}, {-h, -h, h}, {-h, h, h},  {-h, h, -h}};  // -x
  const int faceTriangles[triangleCount][3] = {{0, 2, 1},    {0, 3, 2},    {4, 5, 6},    {4, 6, 7},
                                               {8, 10, 9},   {8, 11, 10},  {12, 13, 14}, {12, 14, 15},
                                               {16, 18, 17}, {16, 19, 18}, {20, 21, 22}, {20, 22, 23}};
  const float faceUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ShapeArrays a;
  if (!allocateShape(vertexCount, triangleCount, &a)) return nullptr;
  for (int v = 0; v < vertexCount; v++)
    setVertex(&a, v, corners[v][0], corners[v][1], corners[v][2], faceUv[v % 4][0], faceUv[v % 4][1]);
  for (int t = 0; t < triangleCount; t++)
    setTriangle(a.triangles, t, faceTriangles[t][0], faceTriangles[t][1], faceTriangles[t][2]);
  return buildMesh(a.triangles, a.positions, a.texCoords, vertexCount, triangleCount, buildFlags);
}

Mesh* makeSphere(int slices, int stacks, int buildFlags) {
  return makeSphereLike(slices, stacks, false, [=](int i) { return (double)(float)(i * programPi / stacks); },
                        buildFlags);
}

Mesh* makeWrapSphere(int slices, int stacks, int buildFlags) {
  return makeSphereLike(
      slices, stacks, true,
      [=](int i) { return (double)(float)((i + wrapSpherePoleOffset) * programPi / stacks); }, buildFlags);
}

Mesh* makeDome(int slices, int stacks, int buildFlags) {
  return makeSphereLike(slices, stacks, false, [=](int i) { return (double)(float)(i * 0.5 * programPi / stacks); },
                        buildFlags);
}

Mesh* makeGrid(int columns, int rows, float xStep, float zStep, int buildFlags) {
  int s = columns, t = rows;
  int vertexCount = (s + 1) * (t + 1);
  int triangleCount = 2 * s * t;
  ShapeArrays a;
  if (!allocateShape(vertexCount, triangleCount, &a)) return nullptr;
  // Integer halves: for even counts the grid sits half a cell off centre.
  float xOrigin = (float)(s / 2) + 0.5f;
  float zOrigin = (float)(t / 2) + 0.5f;
  for (int i = 0; i <= t; i++)
    for (int k = 0; k <= s; k++)
      setVertex(&a, i * (s + 1) + k, xStep * ((float)k - xOrigin), 0.0, zStep * ((float)i - zOrigin), (float)k,
                (float)i);
  triangulateRows(a.triangles, s, t, s + 1, false, false);
  return buildMesh(a.triangles, a.positions, a.texCoords, vertexCount, triangleCount, buildFlags);
}

Mesh* makeTube(int slices, int rows, int buildFlags) {
  int s = slices, t = rows;
  int vertexCount = (s + 1) * (t + 1);
  int triangleCount = 2 * s * t;
  ShapeArrays a;
  if (!allocateShape(vertexCount, triangleCount, &a)) return nullptr;
  for (int i = 0; i <= t; i++) {
    for (int k = 0; k <= s; k++) {
      double theta = sliceAngle(k, s);
      // Real halves: an odd row count still ends at -rows/2.
      setVertex(&a, i * (s + 1) + k, std::sin(theta), t / 2.0 - i, std::cos(theta), (float)k / (float)s,
                (float)i / (float)t);
    }
  }
  triangulateRows(a.triangles, s, t, s + 1, false, true);
  return buildMesh(a.triangles, a.positions, a.texCoords, vertexCount, triangleCount, buildFlags);
}
