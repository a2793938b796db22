/*
 * Turns letter pieces into closed, extruded triangle models and builds a bumpy ball from rings of
 * points. For the logo, pieces are first wound counter-clockwise, then their corners share out the
 * part's point budget, are rounded into arcs, and the outline is checked for crossings. Scaling
 * waits until the bounds of all parts are known; after it, ear clipping makes the caps and quads
 * join front to back. The ear test and the outward-facing triangles both rely on that first
 * winding step. A design that breaks a check ends the process through fail().
 */
#include "model_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The whole logo is fitted onto this rectangle and extruded over this depth.
const double logoMinX = -18.19, logoMaxX = 18.25;
const double logoMinY = -4.47, logoMaxY = 4.48;
// The front must keep the larger z: the cap and wall windings in buildLogoModels face outwards
// only with this order.
const double logoFrontZ = 1.332, logoBackZ = -1.341;
// Texture coordinates keep half a texel-ish margin inside 0..1.
const double texMin = 0.0005, texMax = 0.9995;
// Orb radius band and its mean.
const double orbMinRadius = 40.55, orbMaxRadius = 41.38;
const double pi = 3.14159265358979323846;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_models: %s\n", what.c_str());
  std::exit(1);
}

Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double length(Vec2 a) { return std::sqrt(dot(a, a)); }

// Shoelace sum; the result is positive for a counter-clockwise outline with y pointing up.
double signedArea(const std::vector<Vec2>& poly) {
  double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) a += cross(poly[i], poly[(i + 1) % poly.size()]);
  return 0.5 * a;
}

// Signed turn at corner i of the outline (radians, positive for a left turn).
double turnAngle(const Piece& piece, size_t i) {
  size_t n = piece.size();
  Vec2 d1 = sub(piece[i].p, piece[(i + n - 1) % n].p);
  Vec2 d2 = sub(piece[(i + 1) % n].p, piece[i].p);
  return std::atan2(cross(d1, d2), dot(d1, d2));
}

// Reversal keeps each radius with its corner but changes the corner indices, so arc points must be
// allocated from the returned piece. Mirrored letter halves arrive clockwise and are turned round
// here.
Piece counterClockwise(const Piece& piece) {
  std::vector<Vec2> pts;
  for (const Corner& c : piece) pts.push_back(c.p);
  if (signedArea(pts) > 0) return piece;
  return Piece(piece.rbegin(), piece.rend());
}

// Each segment must have the other's ends strictly on opposite sides. A shared end or a collinear
// touch gives a zero product and does not count as a crossing.
bool segmentsCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
  double d1 = cross(sub(b, a), sub(c, a)), d2 = cross(sub(b, a), sub(d, a));
  double d3 = cross(sub(d, c), sub(a, c)), d4 = cross(sub(d, c), sub(b, c));
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 &&
         d4 != 0;
}

void checkSimple(const std::vector<Vec2>& poly, const std::string& where) {
  size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    if (length(sub(poly[(i + 1) % n], poly[i])) < 1e-6) fail(where + ": repeated point");
    for (size_t j = i + 2; j < n; ++j) {
      // The first and last edges meet at point 0, so they are neighbours despite their distant
      // indices.
      if (i == 0 && j == n - 1) continue;
      if (segmentsCross(poly[i], poly[(i + 1) % n], poly[j], poly[(j + 1) % n]))
        fail(where + ": outline crosses itself");
    }
  }
}

// Inside or on the boundary of the counter-clockwise triangle a, b, c.
bool inTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
  const double eps = 1e-12;
  return cross(sub(b, a), sub(p, a)) >= -eps && cross(sub(c, b), sub(p, b)) >= -eps &&
         cross(sub(a, c), sub(p, c)) >= -eps;
}

double smallestAngle(Vec2 a, Vec2 b, Vec2 c) {
  auto angle = [](Vec2 p, Vec2 q, Vec2 r) {
    Vec2 u = sub(q, p), v = sub(r, p);
    // Rounding can push the cosine slightly past 1, where acos would return NaN.
    return std::acos(std::clamp(dot(u, v) / (length(u) * length(v)), -1.0, 1.0));
  };
  return std::min({angle(a, b, c), angle(b, c, a), angle(c, a, b)});
}

// Spreads the part's spare points over its rounded corners in proportion to arc length,
// at least two points (a chamfer) per rounded corner.
std::vector<std::vector<int>> allocateArcPoints(const LogoPart& part,
                                                const std::vector<Piece>& pieces) {
  std::vector<std::vector<int>> points;
  int sharp = 0, rounded = 0;
  double totalArc = 0;
  for (const Piece& piece : pieces) {
    points.emplace_back(piece.size(), 1);
    for (size_t i = 0; i < piece.size(); ++i) {
      if (piece[i].radius > 0) {
        ++rounded;
        totalArc += piece[i].radius * std::fabs(turnAngle(piece, i));
      } else {
        ++sharp;
      }
    }
  }
  // A sharp corner costs one point and a rounded one at least two. For "logo1", 29 points less 15
  // sharp corners and 2 * 3 for the rounded ones leaves 8 to spare.
  int spare = part.outlinePoints - sharp - 2 * rounded;
  if (spare < 0) fail(part.name + ": too many corners for its point budget");
  struct Share {
    double remainder;
    size_t piece, corner;
  };
  std::vector<Share> shares;
  int given = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    for (size_t i = 0; i < pieces[k].size(); ++i) {
      if (pieces[k][i].radius <= 0) continue;
      // In "logo1" the three equal arcs each want 8 / 3 = 2.67 points, so each gets 2 extra, and 2
      // of the 8 remain for the remainder pass.
      double want = spare * pieces[k][i].radius * std::fabs(turnAngle(pieces[k], i)) / totalArc;
      int whole = int(std::floor(want));
      points[k][i] = 2 + whole;
      given += whole;
      shares.push_back({want - whole, k, i});
    }
  }
  // Largest remainders first; ties go to the earlier corner so the result is deterministic.
  std::stable_sort(shares.begin(), shares.end(),
                   [](const Share& a, const Share& b) { return a.remainder > b.remainder; });
  // Hands out what rounding down left over, one point per corner. "logo1" ends with 5, 5 and 4 arc
  // points, which with its 15 sharp corners makes exactly 29.
  for (size_t s = 0; given < spare; ++s, ++given) ++points[shares[s].piece][shares[s].corner];
  return points;
}

}  // namespace

std::vector<Vec2> roundCorners(const Piece& piece, const std::vector<int>& arcPoints) {
  size_t n = piece.size();
  std::vector<Vec2> out;
  std::vector<double> cut(n, 0.0);  // distance of the arc's ends from the corner
  for (size_t i = 0; i < n; ++i) {
    // The arc touches both edges at radius * tan(turn / 2) from the corner; for a right angle that
    // equals the radius.
    if (arcPoints[i] > 1) cut[i] = piece[i].radius * std::tan(std::fabs(turnAngle(piece, i)) / 2);
  }
  for (size_t i = 0; i < n; ++i) {
    double edge = length(sub(piece[(i + 1) % n].p, piece[i].p));
    // Two arcs on one edge must fit side by side. The underline bar's ends are 0.55 high and carry
    // two radii of 0.27, so 0.54 just fits.
    if (cut[i] + cut[(i + 1) % n] > edge + 1e-9) fail("corner radii overlap on an edge");
  }
  for (size_t i = 0; i < n; ++i) {
    Vec2 p = piece[i].p;
    if (arcPoints[i] <= 1) {
      out.push_back(p);
      continue;
    }
    Vec2 d1 = sub(p, piece[(i + n - 1) % n].p), d2 = sub(piece[(i + 1) % n].p, p);
    d1 = {d1.x / length(d1), d1.y / length(d1)};
    d2 = {d2.x / length(d2), d2.y / length(d2)};
    double turn = turnAngle(piece, i);
    // The centre lies left of the incoming edge for a left turn and right of it for a right turn,
    // so convex and concave corners share the same formulas.
    double side = turn > 0 ? 1.0 : -1.0;
    double r = piece[i].radius;
    Vec2 start = {p.x - d1.x * cut[i], p.y - d1.y * cut[i]};
    Vec2 centre = {start.x - side * d1.y * r, start.y + side * d1.x * r};
    // Sweeping from here by the signed turn ends on the outgoing edge. With a corner at (2, 0),
    // directions (1, 0) then (0, 1) and radius 1, the start is (1, 0), the centre (1, 1), and the
    // arc runs from -90 to 0 degrees, ending at (2, 1).
    double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
    for (int k = 0; k < arcPoints[i]; ++k) {
      // Both tangent points are included; the divisor is at least 1 because single-point corners
      // were handled above.
      double a = a0 + turn * k / (arcPoints[i] - 1);
      out.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
  }
  return out;
}

// The outline must be simple and counter-clockwise. Each round cuts one corner off, so the
// returned indices into the outline keep its winding.
std::vector<int> earClip(const std::vector<Vec2>& outline) {
  std::vector<int> remaining(outline.size());
  for (size_t i = 0; i < outline.size(); ++i) remaining[i] = int(i);
  std::vector<int> tris;
  while (remaining.size() > 3) {
    size_t m = remaining.size();
    double bestQuality = -1;
    // The value m means that no ear has been found yet.
    size_t best = m;
    for (size_t i = 0; i < m; ++i) {
      int ia = remaining[(i + m - 1) % m], ib = remaining[i], ic = remaining[(i + 1) % m];
      Vec2 a = outline[ia], b = outline[ib], c = outline[ic];
      // Reflex and straight corners cannot be ears.
      if (cross(sub(b, a), sub(c, b)) <= 1e-12) continue;
      bool blocked = false;
      for (int j : remaining) {
        if (j == ia || j == ib || j == ic) continue;
        if (inTriangle(outline[j], a, b, c)) {
          blocked = true;
          break;
        }
      }
      if (blocked) continue;
      // The fattest ear first keeps slivers out of the caps.
      double quality = smallestAngle(a, b, c);
      if (quality > bestQuality) {
        bestQuality = quality;
        best = i;
      }
    }
    if (best == m) fail("no ear found: outline is not simple");
    tris.insert(tris.end(), {remaining[(best + m - 1) % m], remaining[best],
                             remaining[(best + 1) % m]});
    remaining.erase(remaining.begin() + long(best));
  }
  tris.insert(tris.end(), remaining.begin(), remaining.end());
  return tris;
}

std::vector<ModelTables> buildLogoModels(const std::vector<LogoPart>& parts) {
  // Outlines with their exact point budgets, in design units.
  std::vector<std::vector<std::vector<Vec2>>> outlines;
  // Bounds are gathered over all parts before anything is scaled, so the three models share one
  // fit and stay aligned with each other.
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  for (const LogoPart& part : parts) {
    std::vector<Piece> pieces;
    for (const Piece& piece : part.pieces) pieces.push_back(counterClockwise(piece));
    std::vector<std::vector<int>> arcPoints = allocateArcPoints(part, pieces);
    outlines.emplace_back();
    int total = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
      std::vector<Vec2> outline = roundCorners(pieces[k], arcPoints[k]);
      checkSimple(outline, part.name + " piece " + std::to_string(k));
      for (Vec2 p : outline) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
      total += int(outline.size());
      outlines.back().push_back(outline);
    }
    // The vertex count is twice this total, so a mismatch here would change the size of the
    // finished model.
    if (total != part.outlinePoints) fail(part.name + ": outline point count is off");
  }
  // Fit the whole logo onto its rectangle (a positive scale per axis keeps the winding).
  double sx = (logoMaxX - logoMinX) / (maxX - minX), sy = (logoMaxY - logoMinY) / (maxY - minY);
  std::vector<ModelTables> models;
  for (size_t m = 0; m < parts.size(); ++m) {
    ModelTables model;
    model.name = parts[m].name;
    for (std::vector<Vec2>& outline : outlines[m]) {
      for (Vec2& p : outline) p = {logoMinX + (p.x - minX) * sx, logoMinY + (p.y - minY) * sy};
      int n = int(outline.size());
      int base = model.vertexCount;
      // Each piece stores its whole front ring and then its back ring, so front point i is base +
      // i and its back twin is base + n + i.
      for (double z : {logoFrontZ, logoBackZ}) {
        for (Vec2 p : outline) {
          model.positions.insert(model.positions.end(), {float(p.x), float(p.y), float(z)});
          // Texture coordinates are a flat projection along z over the whole logo, so front and
          // back twins get the same u and v.
          double u = texMin + (texMax - texMin) * (p.x - logoMinX) / (logoMaxX - logoMinX);
          double v = texMin + (texMax - texMin) * (p.y - logoMinY) / (logoMaxY - logoMinY);
          model.texCoords.insert(model.texCoords.end(), {float(u), float(v), 0.0f});
        }
      }
      std::vector<int> cap = earClip(outline);
      for (size_t t = 0; t < cap.size(); t += 3) {
        model.triangles.insert(model.triangles.end(),
                               {base + cap[t], base + cap[t + 1], base + cap[t + 2]});
        // Swapping the last two indices reverses the winding, so the back cap faces away from the
        // front.
        model.triangles.insert(model.triangles.end(),
                               {base + n + cap[t], base + n + cap[t + 2], base + n + cap[t + 1]});
      }
      for (int i = 0; i < n; ++i) {
        int j = (i + 1) % n;
        int fi = base + i, fj = base + j, bi = base + n + i, bj = base + n + j;
        // The two triangles of the wall quad run front, back, back, front, which faces outwards
        // for a counter-clockwise outline.
        model.triangles.insert(model.triangles.end(), {fi, bi, bj, fi, bj, fj});
      }
      // A piece of n points adds 2n vertices and 4n - 4 triangles: a sharp rectangle gives 8 and
      // 12.
      model.vertexCount += 2 * n;
    }
    model.triangleCount = int(model.triangles.size() / 3);
    models.push_back(model);
  }
  return models;
}

ModelTables buildOrbModel(int rings, int columns) {
  ModelTables orb;
  orb.name = "orb";
  // A few low-order waves over the sphere; every term is single-valued at the poles.
  auto bump = [](double theta, double phi) {
    double s = std::sin(theta);
    // Whole multiples of phi make the surface meet itself after a full turn.
    return 0.55 * s * std::sin(2 * theta) * std::cos(3 * phi + 0.4) +
           0.35 * s * s * std::sin(5 * phi + 1.1) * std::cos(3 * theta) +
           0.30 * std::cos(4 * theta + 0.7) + 0.20 * s * std::cos(7 * phi - 0.3) * std::sin(5 * theta);
  };
  std::vector<double> theta, phi, value;
  // Vertex 0 is the pole at +y, the rings follow from top to bottom, and the other pole comes
  // last; the index arithmetic below depends on this order.
  theta.push_back(0), phi.push_back(0);
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < columns; ++j) {
      theta.push_back(pi * (i + 1) / (rings + 1));
      // Every other ring is turned by half a column, which makes the facets even.
      phi.push_back(2 * pi * (j + 0.5 * (i % 2)) / columns);
    }
  }
  theta.push_back(pi), phi.push_back(0);
  double low = 1e30, high = -1e30;
  for (size_t k = 0; k < theta.size(); ++k) {
    value.push_back(bump(theta[k], phi[k]));
    low = std::min(low, value.back()), high = std::max(high, value.back());
  }
  // Map the bumps into the band, keeping a small safety margin inside it.
  const double margin = 0.01;
  double r0 = orbMinRadius + margin, r1 = orbMaxRadius - margin;
  for (size_t k = 0; k < theta.size(); ++k) {
    // Stretches the sampled range to fill the band: the lowest vertex lands at radius 40.56 and
    // the highest at 41.37.
    double r = r0 + (r1 - r0) * (value[k] - low) / (high - low);
    orb.positions.insert(orb.positions.end(),
                         {float(r * std::sin(theta[k]) * std::cos(phi[k])),
                          float(r * std::cos(theta[k])),
                          float(-r * std::sin(theta[k]) * std::sin(phi[k]))});
  }
  int last = 1 + rings * columns;
  // Wraps the column both ways, since C++ keeps the sign of a remainder: with 8 columns, -1
  // becomes 7 and 8 becomes 0.
  auto ring = [&](int i, int j) { return 1 + i * columns + ((j % columns) + columns) % columns; };
  for (int j = 0; j < columns; ++j) orb.triangles.insert(orb.triangles.end(), {0, ring(0, j), ring(0, j + 1)});
  for (int i = 0; i + 1 < rings; ++i) {
    // Odd rings are shifted forward by half a column relative to even ones.
    int shift = i % 2 == 0 ? 0 : 1;
    for (int j = 0; j < columns; ++j) {
      int a = ring(i, j), b = ring(i, j + 1);
      // Picks the two vertices of the next ring that lie half a column either side of a. From an
      // even ring these are columns j - 1 and j, from an odd one j and j + 1.
      int c = ring(i + 1, j - 1 + shift), d = ring(i + 1, j + shift);
      orb.triangles.insert(orb.triangles.end(), {a, c, d, a, d, b});
    }
  }
  // The column order is reversed compared with the top fan so that these triangles also face
  // outwards.
  for (int j = 0; j < columns; ++j)
    orb.triangles.insert(orb.triangles.end(), {last, ring(rings - 1, j + 1), ring(rings - 1, j)});
  orb.vertexCount = last + 1;
  orb.triangleCount = int(orb.triangles.size() / 3);
  return orb;
}
