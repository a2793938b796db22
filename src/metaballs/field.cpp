// The metaball field on the 32 x 32 x 32 grid: the octree pass that samples it only where balls
// reach, the field sum, and the entry point that polygonises and draws the surface.
#include <cmath>
#include <cstring>

#include "geometry/geometry.h"
#include "metaballs/field_kernel.h"
#include "metaballs/metaballs.h"

// These globals carry a polygonisation from stage to stage: fieldEvaluate resets the counters and
// the surface and fills the grid, polygonise, smoothVertices and fieldNormals then run in that
// order, and drawing reads only metaballSurface. They persist between calls, so a later call can
// draw the same surface without making it again.
FieldCell fieldGrid[fieldCellCount];
int insideCountX[fieldSide], insideCountY[fieldSide], insideCountZ[fieldSide];
MetaballSurface metaballSurface;
EdgeVertexEntry edgeTable[edgeTableSize];
int polygonisationStamp;

namespace {

bool gridReady = false;
constexpr float octreeReach = 0.707f;  // the box test's reach per unit of radius

// Leaves the inside counters alone: fieldEvaluate has zeroed them and only sampled leaves add to
// them.
void clearBox(int x0, int x1, int y0, int y1, int z0, int z1) {
  for (int i = z0; i < z1; i++)
    for (int j = y0; j < y1; j++)
      for (int k = x0; k < x1; k++) {
        FieldCell& cell = fieldGrid[fieldIndex(k, j, i)];
        cell.value = 0.0f;
        cell.inside = 0;
      }
}

// Compares the ball's bounding cube with the box axis by axis, so a ball near a corner may pass
// without reaching a cell. With centre 0 and radius 4, c is 16 and the reach 2.828, so 13.172 ..
// 18.828 touches both 0 .. 16 and 16 .. 32.
bool ballTouchesBox(const Metaball& ball, int x0, int x1, int y0, int y1, int z0, int z1) {
  float reach = (float)(octreeReach * ball.radius);
  const int lower[3] = {x0, y0, z0}, upper[3] = {x1, y1, z1};
  for (int axis = 0; axis < 3; axis++) {
    float c = ball.centre[axis] + fieldOffset;
    // Written as a negation so that a NaN centre or radius counts as not touching.
    if (!(c - reach <= upper[axis] && c + reach >= lower[axis])) return false;
  }
  return true;
}

// The box's cells as grid-index bounds, inclusive.
void boxBounds(int x0, int x1, int y0, int y1, int z0, int z1, float lower[3], float upper[3]) {
  lower[0] = (float)x0, lower[1] = (float)y0, lower[2] = (float)z0;
  // The upper ends are exclusive, so the last sampled cell is one lower: 0 .. 16 becomes 0 .. 15.
  upper[0] = (float)(x1 - 1), upper[1] = (float)(y1 - 1), upper[2] = (float)(z1 - 1);
}

// Samples every cell of the box with the field sum and counts its inside cells; the balls that
// may reach the box are among `candidates` (n of them).
void evaluateLeaf(int x0, int x1, int y0, int y1, int z0, int z1, const Metaball* balls, const int* candidates,
                  int candidateCount) {
  int n = (x1 - x0) * (y1 - y0) * (z1 - z0);
  if (n <= 0) return;
  // Taken before the first allocation, so that one tmpfree covers all the buffers on every way
  // out.
  void* mark = const_cast<void*>(tempTop());
  float* points = (float*)tempmalloc(sizeof(float) * 3 * n);
  float* values = (float*)tempmalloc(sizeof(float) * n);
  float* colours = (float*)tempmalloc(sizeof(float) * 4 * n);
  if (!points || !values || !colours) {
    tmpfree(mark);
    return;
  }
  float* p = points;
  for (int i = z0; i < z1; i++)
    for (int j = y0; j < y1; j++)
      for (int k = x0; k < x1; k++) {
        *p++ = (float)k;
        *p++ = (float)j;
        *p++ = (float)i;
      }
  // fieldSumChosen writes the values but adds to the colours, so only the colours need zeroing.
  std::memset(colours, 0, sizeof(float) * 4 * n);
  // Only balls that can reach the box take part; the others would add nothing to any cell.
  float lower[3], upper[3];
  boxBounds(x0, x1, y0, y1, z0, z1, lower, upper);
  int* chosen = (int*)tempmalloc(sizeof(int) * (candidateCount > 0 ? candidateCount : 1));
  if (!chosen) {
    tmpfree(mark);
    return;
  }
  int chosenCount = ballsReachingBoxAmong(balls, candidates, candidateCount, lower, upper, chosen);
  fieldSumChosen(points, n, balls, chosen, chosenCount, values, colours);

  // Must walk the cells in the order that filled `points`, x fastest, or values land in the wrong
  // cells.
  int at = 0;
  for (int i = z0; i < z1; i++)
    for (int j = y0; j < y1; j++)
      for (int k = x0; k < x1; k++, at++) {
        FieldCell& cell = fieldGrid[fieldIndex(k, j, i)];
        cell.value = values[at];
        std::memcpy(cell.colour, colours + 4 * at, sizeof cell.colour);
        // Compared as double: the float nearest 0.12 is about 0.119999997, so a cell holding it is
        // outside.
        cell.inside = (double)cell.value >= isoLevel ? 1 : 0;
        if (cell.inside) {
          insideCountX[k]++;
          insideCountY[j]++;
          insideCountZ[i]++;
        }
      }
  tmpfree(mark);
}

void drawSurface(int texCoordMode) {
  const MetaballSurface& s = metaballSurface;
  VertexBatch batch = vertexBatch(Primitive::triangles, 3 * s.triangleCount, s.positions, 3);
  batch.normals = s.normals;
  if (texCoordMode == metaballTexCoordValues) setTexCoords(&batch, 0, s.values, 4);
  batch.indices = (const unsigned*)s.triangles;
  deviceDraw(batch);
}

}  // namespace

void fieldGridInit() {
  if (gridReady) return;
  for (int i = 0; i < fieldSide; i++)
    for (int j = 0; j < fieldSide; j++)
      for (int k = 0; k < fieldSide; k++) {
        FieldCell& cell = fieldGrid[fieldIndex(k, j, i)];
        cell = FieldCell{};
        cell.x = k - fieldOffset;
        cell.y = j - fieldOffset;
        cell.z = i - fieldOffset;
      }
  MetaballSurface& s = metaballSurface;
  std::memset(s.positions, 0, sizeof(float) * 3 * metaballWarmVertices);
  std::memset(s.normals, 0, sizeof(float) * 3 * metaballWarmVertices);
  std::memset(s.values, 0, sizeof(float) * 4 * metaballWarmVertices);
  std::memset(s.triangles, 0, sizeof(int) * 3 * metaballWarmTriangles);
  s.vertexCount = s.triangleCount = 0;
  // The stamp counter starts at 0, so a zeroed entry would pass for a current one in the first
  // polygonisation; -1 matches no stamp.
  for (int key = 0; key < edgeKeyCount; key++) edgeTable[key] = EdgeVertexEntry{0, -1};
  polygoniseInit();
  gridReady = true;
}

namespace {

// fieldCull below a box whose candidates (n ball indices, in order) hold every ball that may
// reach it: each part's candidates are chosen among them.
void cullBox(int x0, int x1, int y0, int y1, int z0, int z1, const Metaball* balls, int count, const int* candidates,
             int candidateCount) {
  // Only the x side is tested; the full grid is a cube, so 32, 16, 8, 4 shrinks all sides
  // together. A leaf skips the touch test: with no ball chosen it still gets value 0, and colour 0
  // as well.
  if (x1 - x0 <= fieldLeafSide) {
    evaluateLeaf(x0, x1, y0, y1, z0, z1, balls, candidates, candidateCount);
    return;
  }
  bool touched = false;
  // Goes through all the balls, not the candidates. With none at all, the first box fails here and
  // the whole grid is cleared at once.
  for (int b = 0; b < count && !touched; b++) touched = ballTouchesBox(balls[b], x0, x1, y0, y1, z0, z1);
  if (!touched) {
    clearBox(x0, x1, y0, y1, z0, z1);
    return;
  }
  void* mark = const_cast<void*>(tempTop());
  // One list serves all eight parts in turn, as each recursive call ends before the next choice
  // overwrites it. Choosing only narrows, so candidateCount entries are enough.
  int* partCandidates = (int*)tempmalloc(sizeof(int) * (candidateCount > 0 ? candidateCount : 1));
  if (!partCandidates) return;
  int hx = (x1 - x0) / 2, hy = (y1 - y0) / 2, hz = (z1 - z0) / 2;
  // The upper half takes the odd cell: a side of 5 splits into 2 and 3, so no cell is lost or
  // sampled twice.
  const int zs[3] = {z0, z0 + hz, z1}, ys[3] = {y0, y0 + hy, y1}, xs[3] = {x0, x0 + hx, x1};
  for (int c = 0; c < 2; c++)
    for (int b = 0; b < 2; b++)
      for (int a = 0; a < 2; a++) {
        float lower[3], upper[3];
        boxBounds(xs[a], xs[a + 1], ys[b], ys[b + 1], zs[c], zs[c + 1], lower, upper);
        int n = ballsReachingBoxAmong(balls, candidates, candidateCount, lower, upper, partCandidates);
        cullBox(xs[a], xs[a + 1], ys[b], ys[b + 1], zs[c], zs[c + 1], balls, count, partCandidates, n);
      }
  tmpfree(mark);
}

}  // namespace

void fieldCull(int x0, int x1, int y0, int y1, int z0, int z1, const Metaball* balls, int count) {
  void* mark = const_cast<void*>(tempTop());
  int* candidates = (int*)tempmalloc(sizeof(int) * (count > 0 ? count : 1));
  if (!candidates) return;
  float lower[3], upper[3];
  boxBounds(x0, x1, y0, y1, z0, z1, lower, upper);
  // The choice is made while the arguments are evaluated, so `candidates` is filled before cullBox
  // reads it.
  cullBox(x0, x1, y0, y1, z0, z1, balls, count, candidates, ballsReachingBox(balls, count, lower, upper, candidates));
  tmpfree(mark);
}

void fieldSum(const float* points, int n, const Metaball* balls, int count, float* values, float* colours) {
  if (n <= 0) return;
  void* mark = const_cast<void*>(tempTop());
  int* all = (int*)tempmalloc(sizeof(int) * (count > 0 ? count : 1));
  if (!all) return;
  // The points may lie anywhere, so there is no box to choose by and every ball is listed.
  for (int b = 0; b < count; b++) all[b] = b;
  fieldSumChosen(points, n, balls, all, count > 0 ? count : 0, values, colours);
  tmpfree(mark);
}

void fieldEvaluate(const Metaball* balls, int count) {
  fieldGridInit();
  std::memset(insideCountX, 0, sizeof insideCountX);
  std::memset(insideCountY, 0, sizeof insideCountY);
  std::memset(insideCountZ, 0, sizeof insideCountZ);
  metaballSurface.vertexCount = 0;
  metaballSurface.triangleCount = 0;
  fieldCull(0, fieldSide, 0, fieldSide, 0, fieldSide, balls, count);
}

void metaballs(const Metaball* balls, int count, int texCoordMode, RenderFlags flags) {
  // A null array acts as an empty set, so polygonising it leaves an empty surface.
  if (!balls) count = 0;
  if (flags & metaballPolygonise) {
    fieldEvaluate(balls, count);
    polygonise();
    smoothVertices();
    fieldNormals(balls, count);
    // Advanced only after the stages that use the edge table, this retires all its entries without
    // clearing them.
    polygonisationStamp++;
  }
  if (flags & metaballDraw) {
    setRenderState(flags);
    // The render state has been set by now, even when there is nothing to draw.
    if (metaballSurface.triangleCount == 0) return;
    drawSurface(texCoordMode);
  }
}
