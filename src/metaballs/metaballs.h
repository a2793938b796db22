// Metaballs: the scalar field of a set of balls sampled on a 32 x 32 x 32 grid (with an octree
// that skips the empty parts), its iso-surface made by marching tetrahedra, smoothed and given
// normals from the field, and the drawing of that surface through client arrays.
#pragma once

#include "render/render.h"

// ---- Balls and the field -------------------------------------------------------------------

// One ball, supplied by the caller in an array (40 bytes).
struct Metaball {
  float centre[3];  // grid units; the grid covers -16 .. 15 on every axis
  float radius;     // grid units; the field reaches out to 0.7071 x radius
  int sign;         // 0: the ball adds to the field (the only kind the show makes)
  int shape;        // 0: a round ball (the only kind the show makes)
  float colour[4];  // red, green, blue, alpha lent to nearby surface
};
static_assert(sizeof(Metaball) == 40, "a ball record is 40 bytes");

constexpr int fieldSide = 32;                                   // cells per axis
constexpr int fieldCellCount = fieldSide * fieldSide * fieldSide;
constexpr int fieldOffset = 16;      // grid index of position 0 on every axis
constexpr double isoLevel = 0.12;    // a cell is inside when its value is at least this
constexpr int fieldLeafSide = 4;     // the octree evaluates boxes of this size or smaller

// One grid point, index k + 32 j + 1024 i for the point at indices (k, j, i).
struct FieldCell {
  float value;      // the field here
  int x, y, z;      // position: k - 16, j - 16, i - 16
  int inside;       // 1 when value >= 0.12
  float colour[4];  // summed ball colour; cells of cleared boxes keep their last colour
};

extern FieldCell fieldGrid[fieldCellCount];
// Inside cells per x (y, z) index, counted anew by every polygonisation.
extern int insideCountX[fieldSide], insideCountY[fieldSide], insideCountZ[fieldSide];

// Grid index of the cell at indices (k, j, i) along x, y and z.
inline int fieldIndex(int k, int j, int i) { return k + fieldSide * j + fieldSide * fieldSide * i; }

// Fills every cell with value 0, its position, inside 0 and colour 0; zeroes the surface and
// invalidates the edge table. Does its work on the first call only. The surface and the table are
// static storage, which starts zeroed: only the parts a polygonisation of the show reaches
// (metaballWarmVertices, the keys below edgeKeyCount) are written, so that they are mapped
// and the rest of them takes no memory.
void fieldGridInit();
// Samples the balls on the cells of the box x0 <= k < x1, y0 <= j < y1, z0 <= i < z1 (grid
// indices): boxes no ball reaches are cleared, the rest split in eight down to leaves of 4.
void fieldCull(int x0, int x1, int y0, int y1, int z0, int z1, const Metaball* balls, int count);
// The field stage of a polygonisation: a fresh grid, cleared inside counters and an empty
// surface, then every cell the balls reach evaluated through the octree.
void fieldEvaluate(const Metaball* balls, int count);
// The field and colour at n points given in grid-index coordinates (x, y, z each): values[n]
// are written, colours[4 n] are added to (the caller zeroes them).
void fieldSum(const float* points, int n, const Metaball* balls, int count, float* values, float* colours);

// ---- The surface ---------------------------------------------------------------------------

constexpr int metaballMaxVertices = 491520;
constexpr int metaballMaxTriangles = 163840;
// The surface's vertices and triangles that the grid's first use writes: four times the show's
// largest surface (4238 vertices, 8496 triangles), so that no frame of it maps new surface memory.
constexpr int metaballWarmVertices = 16384;
constexpr int metaballWarmTriangles = 2 * metaballWarmVertices;

// The surface of the last polygonisation; it stays until the next one.
struct MetaballSurface {
  float positions[metaballMaxVertices * 3];  // grid units, smoothed
  float normals[metaballMaxVertices * 3];    // the field's downhill gradient, not normalised
  float values[metaballMaxVertices * 4];     // normalised colour, drawn as texture (s, t, r, q)
  int triangles[metaballMaxTriangles * 3];   // counter-clockwise seen from outside
  int vertexCount;
  int triangleCount;
};
extern MetaballSurface metaballSurface;

// Vertices on grid edges are shared through this table, keyed by the sum of the two cells'
// positions; an entry is valid only while its stamp is the current polygonisation stamp.
struct EdgeVertexEntry {
  int vertex;
  int stamp;
};
constexpr int edgeTableSize = 1048576;
// An edge's key: sx + 64 sy + 4096 sz + edgeKeyBias, (sx, sy, sz) being the sum of its two cells'
// positions; the sums of positions in -16 .. 15 give keys 0 .. edgeKeyCount - 1, the table's
// only entries ever used.
constexpr int edgeKeyY = 64, edgeKeyZ = 4096;
constexpr int edgeKeyBias = 2 * fieldOffset * (1 + edgeKeyY + edgeKeyZ);
constexpr int edgeKeyCount = edgeKeyBias + 2 * (fieldSide - 1 - fieldOffset) * (1 + edgeKeyY + edgeKeyZ) + 1;
static_assert(edgeKeyCount <= edgeTableSize, "every edge key has its entry");
extern EdgeVertexEntry edgeTable[edgeTableSize];
extern int polygonisationStamp;  // polygonisations made so far

// Appends the triangles of every grid cube with inside and outside corners, each cut into five
// tetrahedra (mirrored in odd cubes). Cubes are clipped to the grid, and triangles stop at the
// capacity.
void polygonise();
// Makes polygonise's table of the triangles of every cube case, once (later calls do nothing);
// fieldGridInit calls it, so that loading does the work instead of the first polygonisation.
void polygoniseInit();
// The surface vertex on the edge from an inside cell to an outside cell: shared through the edge
// table, made on first use. -1 when the vertex buffer is full.
int edgeVertex(const FieldCell& in, const FieldCell& out);
// The two triangles of a tetrahedron with exactly two inside corners.
void tetraQuad(const FieldCell& t0, const FieldCell& t1, const FieldCell& t2, const FieldCell& t3);
// Moves every vertex of the surface to the mean of the corners of its triangles.
void smoothVertices();
// Normals of every vertex from finite differences of the field at its smoothed position.
void fieldNormals(const Metaball* balls, int count);

// ---- Entry point ---------------------------------------------------------------------------

constexpr RenderFlags metaballPolygonise = 0x10000;  // make the surface of the balls now
constexpr RenderFlags metaballDraw = 0x20000;        // draw the current surface
constexpr int metaballTexCoordValues = 1;            // the vertex values go to unit 0 as (s, t, r, q)

// Polygonises the balls (flag 0x10000) and draws the current surface (0x20000); `flags` is also
// the draw's RenderFlags word. With texCoordMode 1 the vertex values are texture coordinates of
// unit 0; otherwise the surface is drawn without texture coordinates.
void metaballs(const Metaball* balls, int count, int texCoordMode, RenderFlags flags);
