// Building blocks of the model generator: rounded outlines, ear clipping, extrusion, the orb.
#pragma once

#include <string>
#include <vector>

struct Vec2 {
  double x, y;
};

// One corner of a piece's outline; radius 0 keeps the corner sharp (used at the stencil cuts).
struct Corner {
  Vec2 p;
  double radius;  // logo units
};

// One closed piece of a letter: a simple polygon of corners, any orientation.
using Piece = std::vector<Corner>;

// A logo model: its pieces and the number of outline points it must end up with (V / 2).
struct LogoPart {
  std::string name;
  std::vector<Piece> pieces;
  int outlinePoints;
};

// An indexed triangle model in the embedded table form.
struct ModelTables {
  std::string name;
  int vertexCount = 0;
  int triangleCount = 0;
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> texCoords;  // u, v, 0 per vertex; empty for the orb
  std::vector<int> triangles;    // three indices per triangle
};

// The three logo parts as designed, before fitting to the logo's bounds.
std::vector<LogoPart> designLogo();

// Turns the parts into outlines with exactly their point budgets, fits the whole logo onto its
// bounding rectangle, triangulates and extrudes every piece. Fails loudly on a broken design.
std::vector<ModelTables> buildLogoModels(const std::vector<LogoPart>& parts);

// The bumpy closed orb: rings x columns vertices plus two poles.
ModelTables buildOrbModel(int rings, int columns);

// Ear-clips a simple counter-clockwise polygon into outline.size() - 2 triangles (CCW).
std::vector<int> earClip(const std::vector<Vec2>& outline);

// Replaces every rounded corner by an arc of the given number of points (1 = sharp).
std::vector<Vec2> roundCorners(const Piece& piece, const std::vector<int>& arcPoints);
