#include <cmath>
#include <cstdlib>

#include "base/base.h"
#include "geometry/geometry.h"
#include "platform/gl.h"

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

constexpr int textureUnitCount = 4;
// The flat form sends each vertex's texture coordinate to the units in this order.
constexpr GLenum flatTexCoordUnits[textureUnitCount] = {GL_TEXTURE3_ARB, GL_TEXTURE2_ARB, GL_TEXTURE0_ARB,
                                                        GL_TEXTURE1_ARB};

// Float reciprocal of the length of v, or 0 when v has no length (or one too small to invert), so
// that a degenerate vector scales to (0, 0, 0) and never to NaN.
float reciprocalLength(const float* v) {
  double length = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
  if (length == 0.0) return 0.0f;
  float reciprocal = (float)(1.0 / length);
  return std::isfinite(reciprocal) ? reciprocal : 0.0f;
}

void compileFlat(const Mesh* mesh) {
  glNewList(mesh->list, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (int t = 0; t < mesh->triangleCount; t++) {
    const int* corner = mesh->triangles + 3 * t;
    float normal[3];
    faceNormal(mesh->positions + 3 * corner[0], mesh->positions + 3 * corner[1], mesh->positions + 3 * corner[2],
               normal);
    glNormal3f(normal[0], normal[1], normal[2]);
    for (int c = 0; c < 3; c++) {
      if (mesh->texCoords) {
        const float* uv = mesh->texCoords + 3 * corner[c];
        for (GLenum unit : flatTexCoordUnits) glMultiTexCoord2fARB(unit, uv[0], uv[1]);
      }
      const float* p = mesh->positions + 3 * corner[c];
      glVertex3f(p[0], p[1], p[2]);
    }
  }
  glEnd();
  glEndList();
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

void disableArrays() {
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  for (int unit = textureUnitCount - 1; unit >= 0; unit--) {
    glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

void compileArrays(unsigned list, const float* positions, const float* normals, const float* texCoords,
                   const int* triangles, int triangleCount) {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  disableArrays();
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, positions);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, normals);
  if (texCoords) {
    for (int unit = textureUnitCount - 1; unit >= 0; unit--) {
      glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(3, GL_FLOAT, 0, texCoords);
    }
  }
  glNewList(list, GL_COMPILE);
  glDrawElements(GL_TRIANGLES, 3 * triangleCount, GL_UNSIGNED_INT, triangles);
  glEndList();
  glPopClientAttrib();
  glPopAttrib();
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
  mesh->list = glGenLists(1);
  if (buildFlags & meshBuildFlat)
    compileFlat(mesh);
  else
    compileArrays(mesh->list, positions, normals, texCoords, triangles, triangleCount);
  progressStep();
  return mesh;
}

void drawMesh(const Mesh* mesh, RenderFlags flags) {
  pushGlState();
  setRenderState(flags);
  glCallList(mesh->list);
  popGlState();
}
