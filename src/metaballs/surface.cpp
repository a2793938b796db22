// The iso-surface of the sampled field by marching tetrahedra: five tetrahedra per cube, mirrored
// in alternate cubes so that neighbours cut their shared faces alike; shared edge vertices
// through the stamped edge table; one smoothing pass; normals from the field.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define METABALL_X86 1
#endif

#include <cmath>
#include <cstring>

#include "metaballs/field_kernel.h"
#include "metaballs/metaballs.h"
#include "render/render.h"

namespace {

// Corner (a, b, c) of a tetrahedron: a, b, c in {0, 1} pick the cube's low or high cell on x,
// y and z (swapped in odd cubes).
struct Corner {
  int a, b, c;
};
// The five tetrahedra of a cube: four around the cube's odd corners, one in the middle.
constexpr Corner tetrahedra[5][4] = {
    {{1, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 1, 1}},
    {{1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {1, 1, 0}},
    {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 0}},
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 1, 1}, {1, 1, 0}, {1, 0, 1}},
};
// For a lone inside (outside) corner, the other three in the order that winds the triangle
// counter-clockwise seen from outside.
constexpr int loneInsideOrder[4][3] = {{3, 2, 1}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};
constexpr int loneOutsideOrder[4][3] = {{1, 2, 3}, {3, 2, 0}, {0, 1, 3}, {2, 1, 0}};

constexpr float normalStep = 0.01f;                    // grid units
constexpr double normalScale = 100.00000223517424;     // 1 / normalStep as a float

// Cubes to visit on one axis: the inside cells widened by one, clipped so that a cube's far
// cells stay in the grid (a cube at index 31 would need cells at 32, which the grid lacks).
void axisBounds(const int* counts, int* lo, int* hi) {
  int first = -1, last = -1;
  for (int i = 0; i < fieldSide; i++)
    if (counts[i] > 0) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) {
    *lo = 0;
    *hi = fieldSide - 1;
    return;
  }
  *lo = first - 1 > 0 ? first - 1 : 0;
  *hi = last + 1 < fieldSide - 1 ? last + 1 : fieldSide - 1;
}

// Appends the triangle of the three edges (in, out) when there is room for it and its vertices.
void addTriangle(const FieldCell& in0, const FieldCell& out0, const FieldCell& in1, const FieldCell& out1,
                 const FieldCell& in2, const FieldCell& out2) {
  MetaballSurface& s = metaballSurface;
  if (s.triangleCount >= metaballMaxTriangles) return;
  int v0 = edgeVertex(in0, out0);
  int v1 = edgeVertex(in1, out1);
  int v2 = edgeVertex(in2, out2);
  if (v0 < 0 || v1 < 0 || v2 < 0) return;
  int* t = s.triangles + 3 * s.triangleCount++;
  t[0] = v0;
  t[1] = v1;
  t[2] = v2;
}

// The triangles of one tetrahedron whose corners are inside or not, each as three edges (inside
// corner, outside corner) numbered 0 .. 3 in the tetrahedron's order: edges[k] holds in0, out0,
// in1, out1, in2, out2 of triangle k. Returns the triangle count (0, 1 or 2).
int tetraTriangles(const bool inside[4], int edges[2][6]) {
  int insideCount = inside[0] + inside[1] + inside[2] + inside[3];
  if (insideCount == 2) {
    int in[2], out[2], nIn = 0, nOut = 0;
    for (int i = 0; i < 4; i++) {
      if (inside[i])
        in[nIn++] = i;
      else
        out[nOut++] = i;
    }
    const int i0 = in[0], i1 = in[1], o0 = out[0], o1 = out[1];
    // Both windings split the quad along the diagonal from V(i0, o1) to V(i1, o0).
    bool opposite = (i0 == 0 && i1 == 2) || (i0 == 1 && i1 == 3);
    const int first[6] = {i0, o0, i0, o1, i1, o0}, second[6] = {i0, o1, i1, o1, i1, o0};
    const int firstOther[6] = {i0, o0, i1, o0, i0, o1}, secondOther[6] = {i1, o0, i1, o1, i0, o1};
    for (int e = 0; e < 6; e++) {
      edges[0][e] = opposite ? first[e] : firstOther[e];
      edges[1][e] = opposite ? second[e] : secondOther[e];
    }
    return 2;
  }
  if (insideCount != 1 && insideCount != 3) return 0;
  int lone = 0;
  while (inside[lone] != (insideCount == 1)) lone++;
  const int* o = insideCount == 1 ? loneInsideOrder[lone] : loneOutsideOrder[lone];
  for (int k = 0; k < 3; k++) {
    edges[0][2 * k] = insideCount == 1 ? lone : o[k];
    edges[0][2 * k + 1] = insideCount == 1 ? o[k] : lone;
  }
  return 1;
}

// The triangles of a cube, in the order its five tetrahedra make them, for every set of inside
// corners (bit a + 2 b + 4 c for corner (a, b, c)) and both parities; edges by corner number.
struct CubeTriangle {
  unsigned char corner[6];  // in0, out0, in1, out1, in2, out2
};
constexpr int cubeMaxTriangles = 10;  // two for each of the five tetrahedra
struct CubeCases {
  CubeTriangle triangle[2][256][cubeMaxTriangles];
  unsigned char count[2][256];
  bool made;
};
CubeCases cubeCases;

void makeCubeCases() {
  if (cubeCases.made) return;
  for (int parity = 0; parity < 2; parity++)
    for (int mask = 0; mask < 256; mask++) {
      int n = 0;
      for (const auto& tetra : tetrahedra) {
        int corner[4];
        for (int k = 0; k < 4; k++) corner[k] = tetra[k].a + 2 * tetra[k].b + 4 * tetra[k].c;
        if (parity) {
          int swap = corner[2];
          corner[2] = corner[3];
          corner[3] = swap;
        }
        bool inside[4];
        for (int k = 0; k < 4; k++) inside[k] = (mask >> corner[k]) & 1;
        int edges[2][6];
        int made = tetraTriangles(inside, edges);
        for (int t = 0; t < made; t++, n++)
          for (int e = 0; e < 6; e++) cubeCases.triangle[parity][mask][n].corner[e] = (unsigned char)corner[edges[t][e]];
      }
      cubeCases.count[parity][mask] = (unsigned char)n;
    }
  cubeCases.made = true;
}

inline float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// The normal of one vertex from the field at its position and a small step along each axis,
// summed over the balls whose reach holds it (`reach`: centre in grid indices and squared reach).
void vertexNormal(const Metaball* balls, int count, const float* reach, int* chosen, int v) {
  MetaballSurface& s = metaballSurface;
  float p[3];
  for (int axis = 0; axis < 3; axis++) p[axis] = s.positions[3 * v + axis] + fieldOffset;
  int chosenCount = 0;
  for (int b = 0; b < count; b++) {
    const float* c = reach + 4 * b;
    float dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
    if (dx * dx + dy * dy + dz * dz <= c[3]) chosen[chosenCount++] = b;
  }
  float points[12] = {p[0], p[1], p[2], p[0] + normalStep, p[1], p[2],
                      p[0], p[1] + normalStep, p[2], p[0], p[1], p[2] + normalStep};
  float f[4];
  fieldSumChosen(points, 4, balls, chosen, chosenCount, f, nullptr);
  float* normal = s.normals + 3 * v;
  for (int axis = 0; axis < 3; axis++) normal[axis] = (float)((f[0] - f[1 + axis]) * normalScale);
}

#ifdef METABALL_X86
#define METABALL_WIDE __attribute__((target("avx2")))
constexpr int wideLanes = 8;

// One ball's share at eight points, added where `take` is set and the point lies in its field:
// the arithmetic of fieldSumChosen, operation for operation (no fused multiply-adds: the target
// names AVX2 alone), so the sums carry the same bits.
METABALL_WIDE inline __m256 addBallShare(__m256 sum, __m256 x, __m256 y, __m256 z, __m256 cx, __m256 cy, __m256 cz,
                                         __m256 r2, __m256 take) {
  __m256 dx = _mm256_sub_ps(x, cx), dy = _mm256_sub_ps(y, cy), dz = _mm256_sub_ps(z, cz);
  __m256 d2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
  __m256 q = _mm256_div_ps(d2, r2);
  __m256 inField = _mm256_and_ps(_mm256_cmp_ps(q, _mm256_set1_ps(0.5f), _CMP_LT_OQ), take);
  const __m256d quarter = _mm256_set1_pd(0.25);
  __m256d qLow = _mm256_cvtps_pd(_mm256_castps256_ps128(q)), qHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(q, 1));
  __m256d wLow = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(qLow, qLow), qLow), quarter);
  __m256d wHigh = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(qHigh, qHigh), qHigh), quarter);
  __m256 w = _mm256_set_m128(_mm256_cvtpd_ps(wHigh), _mm256_cvtpd_ps(wLow));
  return _mm256_blendv_ps(sum, _mm256_add_ps(sum, w), inField);
}

// vertexNormal for vertices first .. first + 7 (fewer at the end of the surface). Each lane sums
// exactly the balls its own vertex would choose, in ball order; the balls no lane chooses are
// skipped for all.
METABALL_WIDE void vertexNormalsWide(const Metaball* balls, int count, const float* reach, int first) {
  MetaballSurface& s = metaballSurface;
  int lanes = s.vertexCount - first < wideLanes ? s.vertexCount - first : wideLanes;
  alignas(32) float px[wideLanes], py[wideLanes], pz[wideLanes];
  for (int l = 0; l < wideLanes; l++) {
    const float* position = s.positions + 3 * (first + (l < lanes ? l : 0));
    px[l] = position[0] + fieldOffset;
    py[l] = position[1] + fieldOffset;
    pz[l] = position[2] + fieldOffset;
  }
  __m256 x = _mm256_load_ps(px), y = _mm256_load_ps(py), z = _mm256_load_ps(pz);
  const __m256 step = _mm256_set1_ps(normalStep);
  __m256 xs = _mm256_add_ps(x, step), ys = _mm256_add_ps(y, step), zs = _mm256_add_ps(z, step);
  __m256 f0 = _mm256_setzero_ps(), fx = f0, fy = f0, fz = f0;
  for (int b = 0; b < count; b++) {
    const float* c = reach + 4 * b;
    __m256 cx = _mm256_set1_ps(c[0]), cy = _mm256_set1_ps(c[1]), cz = _mm256_set1_ps(c[2]);
    __m256 dx = _mm256_sub_ps(x, cx), dy = _mm256_sub_ps(y, cy), dz = _mm256_sub_ps(z, cz);
    __m256 d2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
    __m256 take = _mm256_cmp_ps(d2, _mm256_set1_ps(c[3]), _CMP_LE_OQ);
    if (!_mm256_movemask_ps(take)) continue;
    const Metaball& ball = balls[b];
    __m256 bx = _mm256_set1_ps(ball.centre[0] + fieldOffset), by = _mm256_set1_ps(ball.centre[1] + fieldOffset),
           bz = _mm256_set1_ps(ball.centre[2] + fieldOffset), r2 = _mm256_set1_ps(ball.radius * ball.radius);
    f0 = addBallShare(f0, x, y, z, bx, by, bz, r2, take);
    fx = addBallShare(fx, xs, y, z, bx, by, bz, r2, take);
    fy = addBallShare(fy, x, ys, z, bx, by, bz, r2, take);
    fz = addBallShare(fz, x, y, zs, bx, by, bz, r2, take);
  }
  alignas(32) float f[4][wideLanes];
  _mm256_store_ps(f[0], f0);
  _mm256_store_ps(f[1], fx);
  _mm256_store_ps(f[2], fy);
  _mm256_store_ps(f[3], fz);
  for (int l = 0; l < lanes; l++) {
    float* normal = s.normals + 3 * (first + l);
    for (int axis = 0; axis < 3; axis++) normal[axis] = (float)((f[0][l] - f[1 + axis][l]) * normalScale);
  }
}
#else
// Off x86 (the web build's WebAssembly) metaballWideKernels stays false: vertexNormal does each
// vertex.
constexpr int wideLanes = 1;
void vertexNormalsWide(const Metaball*, int, const float*, int) {}
#endif

}  // namespace

int edgeVertex(const FieldCell& in, const FieldCell& out) {
  MetaballSurface& s = metaballSurface;
  int key = (in.x + out.x) + edgeKeyY * (in.y + out.y) + edgeKeyZ * (in.z + out.z) + edgeKeyBias;
  EdgeVertexEntry& entry = edgeTable[key];
  if (entry.stamp == polygonisationStamp) return entry.vertex;
  if (s.vertexCount >= metaballMaxVertices) return -1;

  float f = (float)(((double)in.value - isoLevel) / ((double)in.value - (double)out.value));
  int v = s.vertexCount;
  float* p = s.positions + 3 * v;
  p[0] = (float)in.x + f * (float)(out.x - in.x);
  p[1] = (float)in.y + f * (float)(out.y - in.y);
  p[2] = (float)in.z + f * (float)(out.z - in.z);

  float c[4];
  for (int i = 0; i < 4; i++) c[i] = in.colour[i] + f * (out.colour[i] - in.colour[i]);
  // Scaled by the largest of red, green and blue, so the brightest channel is 1. A colourless
  // vertex (all three 0) is left unscaled rather than divided by zero.
  float m = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
  float scale = m > 0.0f ? 1.0f / m : 1.0f;
  float* value = s.values + 4 * v;
  for (int i = 0; i < 4; i++) value[i] = clamp01(c[i] * scale);

  entry.vertex = v;
  entry.stamp = polygonisationStamp;
  s.vertexCount++;
  return v;
}

void tetraQuad(const FieldCell& t0, const FieldCell& t1, const FieldCell& t2, const FieldCell& t3) {
  const FieldCell* t[4] = {&t0, &t1, &t2, &t3};
  bool inside[4];
  for (int i = 0; i < 4; i++) inside[i] = t[i]->inside != 0;
  if (inside[0] + inside[1] + inside[2] + inside[3] != 2) return;  // not a tetrahedron with two inside corners
  int edges[2][6];
  for (int k = 0, n = tetraTriangles(inside, edges); k < n; k++) {
    const int* e = edges[k];
    addTriangle(*t[e[0]], *t[e[1]], *t[e[2]], *t[e[3]], *t[e[4]], *t[e[5]]);
  }
}

void polygoniseInit() { makeCubeCases(); }

void polygonise() {
  makeCubeCases();
  int lo[3], hi[3];
  axisBounds(insideCountX, &lo[0], &hi[0]);
  axisBounds(insideCountY, &lo[1], &hi[1]);
  axisBounds(insideCountZ, &lo[2], &hi[2]);
  for (int z = lo[2]; z < hi[2]; z++)
    for (int y = lo[1]; y < hi[1]; y++) {
      // Inside corners of each cube, from the inside cells of the four rows around the cubes'
      // x axis: cubes with none or all of them inside are passed over without looking closer.
      const FieldCell* rows[4] = {&fieldGrid[fieldIndex(0, y, z)], &fieldGrid[fieldIndex(0, y + 1, z)],
                                  &fieldGrid[fieldIndex(0, y, z + 1)], &fieldGrid[fieldIndex(0, y + 1, z + 1)]};
      int column[fieldSide];
      for (int x = lo[0]; x <= hi[0]; x++)
        column[x] = rows[0][x].inside + rows[1][x].inside + rows[2][x].inside + rows[3][x].inside;
      for (int x = lo[0]; x < hi[0]; x++) {
        int corners = column[x] + column[x + 1];
        if (corners == 0 || corners == 8) continue;
        // Odd cubes take their low and high cells the other way round on that axis.
        const int ox[2] = {x + (x & 1), x + 1 - (x & 1)};
        const int oy[2] = {y + (y & 1), y + 1 - (y & 1)};
        const int oz[2] = {z + (z & 1), z + 1 - (z & 1)};
        const FieldCell* corner[8];  // corner (a, b, c) at a + 2 b + 4 c
        int mask = 0;
        for (int c = 0; c < 2; c++)
          for (int b = 0; b < 2; b++)
            for (int a = 0; a < 2; a++) {
              const FieldCell* cell = &fieldGrid[fieldIndex(ox[a], oy[b], oz[c])];
              corner[a + 2 * b + 4 * c] = cell;
              if (cell->inside) mask |= 1 << (a + 2 * b + 4 * c);
            }
        int parity = (x ^ y ^ z) & 1;
        const CubeTriangle* triangle = cubeCases.triangle[parity][mask];
        for (int n = 0; n < cubeCases.count[parity][mask]; n++, triangle++) {
          const unsigned char* e = triangle->corner;
          addTriangle(*corner[e[0]], *corner[e[1]], *corner[e[2]], *corner[e[3]], *corner[e[4]], *corner[e[5]]);
        }
      }
    }
}

void smoothVertices() {
  MetaballSurface& s = metaballSurface;
  int n = s.vertexCount;
  if (n <= 0) return;
  void* mark = const_cast<void*>(tempTop());
  float* sum = (float*)tempmalloc(sizeof(float) * 3 * n);
  int* weight = (int*)tempmalloc(sizeof(int) * n);
  if (!sum || !weight) {
    tmpfree(mark);
    return;
  }
  std::memset(sum, 0, sizeof(float) * 3 * n);
  std::memset(weight, 0, sizeof(int) * n);
  // The positions are only read here, and the sums and weights are buffers of their own.
  const float* __restrict positions = s.positions;
  float* __restrict sums = sum;
  int* __restrict weights = weight;
  for (int t = 0; t < s.triangleCount; t++) {
    const int* tri = s.triangles + 3 * t;
    const int a = 3 * tri[0], b = 3 * tri[1], c = 3 * tri[2];
    for (int axis = 0; axis < 3; axis++) {
      float corners = positions[a + axis] + positions[b + axis] + positions[c + axis];
      sums[a + axis] += corners;
      sums[b + axis] += corners;
      sums[c + axis] += corners;
    }
    weights[tri[0]] += 3;
    weights[tri[1]] += 3;
    weights[tri[2]] += 3;
  }
  for (int v = 0; v < n; v++) {
    if (weight[v] == 0) continue;  // only a vertex whose triangle found no room: it stays put
    float inverse = 1.0f / (float)weight[v];
    for (int axis = 0; axis < 3; axis++) s.positions[3 * v + axis] = sum[3 * v + axis] * inverse;
  }
  tmpfree(mark);
}

void fieldNormals(const Metaball* balls, int count) {
  MetaballSurface& s = metaballSurface;
  if (s.vertexCount <= 0) return;
  void* mark = const_cast<void*>(tempTop());
  int* chosen = (int*)tempmalloc(sizeof(int) * (count > 0 ? count : 1));
  float* reach = (float*)tempmalloc(sizeof(float) * 4 * (count > 0 ? count : 1));
  if (!chosen || !reach) {
    tmpfree(mark);
    return;
  }
  // Per ball: its centre in grid indices and the squared distance from a vertex within which one
  // of the four sample points may lie in its field.
  for (int b = 0; b < count; b++) {
    for (int axis = 0; axis < 3; axis++) reach[4 * b + axis] = balls[b].centre[axis] + fieldOffset;
    double r = std::sqrt(fieldReachSquared) * std::fabs((double)balls[b].radius) + 2.0 * normalStep;
    reach[4 * b + 3] = (float)(r * r * (1.0 + reachSlack) + reachSlack);
  }
  if (metaballWideKernels)
    for (int v = 0; v < s.vertexCount; v += wideLanes) vertexNormalsWide(balls, count, reach, v);
  else
    for (int v = 0; v < s.vertexCount; v++) vertexNormal(balls, count, reach, chosen, v);
  tmpfree(mark);
}
