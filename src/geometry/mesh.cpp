#include <cmath>
#include <cstdlib>

#include "base/base.h"
#include "geometry/geometry.h"

Mesh* cubeMesh;
Mesh* sphereMesh;
Mesh* wrapSphereMesh;
Mesh* gridMesh;
Mesh* tubeMesh;
Mesh* domeMesh;
Mesh* logoMesh1;
Mesh* logoMesh2;
Mesh* logoMesh3;
Mesh* orbMesh;

namespace {

// Float reciprocal of the length of v, or 0 when v has no length (or one too small to invert), so
// that a degenerate vector scales to (0, 0, 0) and never to NaN.
float reciprocalLength(const float* v) {
  double length = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
  if (length == 0.0) return 0.0f;
  float reciprocal = (float)(1.0 / length);
  return std::isfinite(reciprocal) ? reciprocal : 0.0f;
}

// The flat form: each triangle's three corners on their own with the triangle's normal, and the
// vertex's texture coordinate (u, v) on every unit.
DeviceBuffer storeFlat(const Mesh* mesh) {
  size_t corners = (size_t)3 * mesh->triangleCount;
  float* positions = (float*)std::malloc(sizeof(float) * 3 * (corners ? corners : 1));
  float* normals = (float*)std::malloc(sizeof(float) * 3 * (corners ? corners : 1));
  float* texCoords = mesh->texCoords ? (float*)std::malloc(sizeof(float) * 2 * (corners ? corners : 1)) : nullptr;
  if (!positions || !normals || (mesh->texCoords && !texCoords)) {
    std::free(positions);
    std::free(normals);
    std::free(texCoords);
    fatalError("out of memory building a mesh");
    return 0;
  }
  for (int t = 0; t < mesh->triangleCount; t++) {
    const int* corner = mesh->triangles + 3 * t;
    float normal[3];
    faceNormal(mesh->positions + 3 * corner[0], mesh->positions + 3 * corner[1], mesh->positions + 3 * corner[2],
               normal);
    for (int c = 0; c < 3; c++) {
      size_t k = (size_t)3 * t + c;
      for (int a = 0; a < 3; a++) {
        positions[3 * k + a] = mesh->positions[3 * corner[c] + a];
        normals[3 * k + a] = normal[a];
      }
      if (texCoords) {
        texCoords[2 * k] = mesh->texCoords[3 * corner[c]];
        texCoords[2 * k + 1] = mesh->texCoords[3 * corner[c] + 1];
      }
    }
  }
  VertexBatch batch = vertexBatch(Primitive::triangles, (int)corners, positions, 3);
  batch.normals = normals;
  if (texCoords)
    for (int unit = 0; unit < deviceTextureUnits; unit++) setTexCoords(&batch, unit, texCoords, 2);
  DeviceBuffer buffer = deviceStoreBatch(batch);
  std::free(positions);
  std::free(normals);
  std::free(texCoords);
  return buffer;
}

// One indexed draw of the arrays, with the texture coordinates (u, v, w) on every unit.
DeviceBuffer storeIndexed(const Mesh* mesh) {
  VertexBatch batch = vertexBatch(Primitive::triangles, 3 * mesh->triangleCount, mesh->positions, 3);
  batch.normals = mesh->normals;
  if (mesh->texCoords)
    for (int unit = 0; unit < deviceTextureUnits; unit++) setTexCoords(&batch, unit, mesh->texCoords, 3);
  // The indices were checked to lie within the arrays, so they are never negative.
  batch.indices = (const unsigned*)mesh->triangles;
  return deviceStoreBatch(batch);
}

}  // namespace

void faceNormal(const float* p0, const float* p1, const float* p2, float* out) {
  float d0[3] = {p0[0] - p2[0], p0[1] - p2[1], p0[2] - p2[2]};
  float d1[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
  float n[3] = {d0[1] * d1[2] - d1[1] * d0[2], d0[2] * d1[0] - d1[2] * d0[0], d0[0] * d1[1] - d1[0] * d0[1]};
  // A zero-area triangle gets (0, 0, 0): it has no facing, and adds nothing to smooth normals.
  float reciprocal = reciprocalLength(n);
  for (int a = 0; a < 3; a++) out[a] = n[a] * reciprocal;
}

void meshNormals(Mesh* mesh) {
  float* normals = mesh->normals;
  for (int i = 0; i < 3 * mesh->vertexCount; i++) normals[i] = 0.0f;
  for (int t = 0; t < mesh->triangleCount; t++) {
    const int* corner = mesh->triangles + 3 * t;
    float face[3];
    faceNormal(mesh->positions + 3 * corner[0], mesh->positions + 3 * corner[1], mesh->positions + 3 * corner[2],
               face);
    for (int c = 0; c < 3; c++)
      for (int a = 0; a < 3; a++) normals[3 * corner[c] + a] += face[a];
  }
  // A vertex no triangle with area touches keeps (0, 0, 0).
  for (int v = 0; v < mesh->vertexCount; v++) {
    float reciprocal = reciprocalLength(normals + 3 * v);
    for (int a = 0; a < 3; a++) normals[3 * v + a] *= reciprocal;
  }
}

Mesh* buildMesh(const int* triangles, const float* positions, const float* texCoords, int vertexCount,
                int triangleCount, int buildFlags) {
  // An index outside the vertex arrays would make the normals pass write past them.
  for (int i = 0; i < 3 * triangleCount; i++) {
    if (triangles[i] < 0 || triangles[i] >= vertexCount) {
      fatalErrorf("mesh triangle %d uses vertex %d of %d", i / 3, triangles[i], vertexCount);
      return nullptr;
    }
  }
  Mesh* mesh = (Mesh*)std::malloc(sizeof(Mesh));
  float* normals = (float*)std::malloc(sizeof(float) * 3 * (vertexCount > 0 ? vertexCount : 1));
  if (!mesh || !normals) {
    std::free(mesh);
    std::free(normals);
    fatalError("out of memory building a mesh");
    return nullptr;
  }
  mesh->vertexCount = vertexCount;
  mesh->triangleCount = triangleCount;
  mesh->positions = positions;
  mesh->normals = normals;
  mesh->texCoords = texCoords;
  mesh->triangles = triangles;
  meshNormals(mesh);
  mesh->buffer = (buildFlags & meshBuildFlat) ? storeFlat(mesh) : storeIndexed(mesh);
  loadingStep();
  return mesh;
}

void drawMesh(const Mesh* mesh, RenderFlags flags) {
  pushGlState();
  setRenderState(flags);
  deviceDrawStored(mesh->buffer);
  popGlState();
}
