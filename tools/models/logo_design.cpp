// The logo's lettering: "BREL" over a full-width underline bar, then "LOC 07" set to the right.
// A bold extended face with squared, rounded bowls, cut like a stencil: every counter opens
// through a narrow cut, so that every piece is a simple outline without holes.
#include "model_builder.h"

namespace {

// Outline point budgets: half the vertex counts of the three logo models.
const int letterBPoints = 29;
const int firstLinePoints = 203;
const int secondLinePoints = 276;

const double cut = 0.2;  // width of the stencil cuts

// Line one: cap height from y 0.30 to 4.48.
const double top1 = 4.48, base1 = 0.30;
const double stem1 = 1.45, arm1 = 0.66;
// Line two: from -4.47 to -0.85, a little smaller.
const double top2 = -0.85, base2 = -4.47;
const double stem2 = 1.3, arm2 = 0.6;

const double small = 0.22;    // convex corners
const double inside = 0.18;   // concave corners where an arm meets a stem

Piece rect(double x0, double y0, double x1, double y1, double r00, double r10, double r11,
           double r01) {
  return {{{x0, y0}, r00}, {{x1, y0}, r10}, {{x1, y1}, r11}, {{x0, y1}, r01}};
}

// A squared bowl open to the left (the stem side), arms of their own thickness.
Piece bowl(double xL, double xR, double yb, double yt, double stem, double armTop, double armBottom,
           double outer, double counter) {
  return {{{xL, yb}, 0},
          {{xR, yb}, outer},
          {{xR, yt}, outer},
          {{xL, yt}, 0},
          {{xL, yt - armTop}, 0},
          {{xR - stem, yt - armTop}, counter},
          {{xR - stem, yb + armBottom}, counter},
          {{xL, yb + armBottom}, 0}};
}

// Left half of a round letter whose right edge is the cut at xc.
Piece leftHalf(double x0, double xc, double y0, double y1, double stem, double arm, double outer,
               double counter) {
  return {{{xc, y0}, 0},
          {{xc, y0 + arm}, 0},
          {{x0 + stem, y0 + arm}, counter},
          {{x0 + stem, y1 - arm}, counter},
          {{xc, y1 - arm}, 0},
          {{xc, y1}, 0},
          {{x0, y1}, outer},
          {{x0, y0}, outer}};
}

Piece mirrored(const Piece& piece, double axis) {
  Piece out;
  for (const Corner& c : piece) out.push_back({{2 * axis - c.p.x, c.p.y}, c.radius});
  return out;
}

Piece letterL(double x0, double x1, double y0, double y1, double stem, double arm) {
  return {{{x0, y0}, small},          {{x1, y0}, small},       {{x1, y0 + arm}, small},
          {{x0 + stem, y0 + arm}, inside}, {{x0 + stem, y1}, small}, {{x0, y1}, small}};
}

}  // namespace

std::vector<LogoPart> designLogo() {
  std::vector<LogoPart> parts(3);

  // B: a stem, the wide lower bowl carrying the middle arm, and the narrower upper bowl whose
  // right stroke stands on the middle arm across a cut. The opening scene's camera ends its
  // flight at about (-14.46, 1.34) inside the letter's depth: the lower counter is open there.
  {
    double x0 = -18.19, xs = x0 + stem1, xL = xs + cut;
    double upperRight = -12.7, lowerRight = -11.79;
    double midTop = 2.76, mid = 0.55;
    LogoPart& b = parts[0];
    b.name = "logo1";
    b.outlinePoints = letterBPoints;
    b.pieces.push_back(rect(x0, base1, xs, top1, 0, 0, 0, 0));
    b.pieces.push_back(bowl(xL, lowerRight, base1, midTop, stem1, mid, arm1, 0.9, 0));
    double strokeBottom = midTop + cut;
    b.pieces.push_back({{{xL, top1 - arm1}, 0},
                        {{upperRight - stem1, top1 - arm1}, 0},
                        {{upperRight - stem1, strokeBottom}, 0},
                        {{upperRight, strokeBottom}, 0},
                        {{upperRight, top1}, 0.9},
                        {{xL, top1}, 0}});
  }

  // R E L and the underline bar.
  {
    LogoPart& line = parts[1];
    line.name = "logo2";
    line.outlinePoints = firstLinePoints;
    // R: stem, bowl, slanted leg.
    double r0 = -9.79, r1 = -2.59, rs = r0 + stem1;
    double bowlBase = 2.10;
    line.pieces.push_back(rect(r0, base1, rs, top1, small, small, 0, small));
    line.pieces.push_back(bowl(rs + cut, r1, bowlBase, top1, stem1, arm1, 0.55, 1.05, 0.3));
    line.pieces.push_back({{{r0 + 3.2, bowlBase - cut}, 0},
                           {{r1 - 1.7, base1}, small},
                           {{r1, base1}, small},
                           {{r0 + 4.9, bowlBase - cut}, 0}});
    // E: a bracket and a floating middle arm.
    double e0 = -0.59, e1 = 6.01, es = e0 + stem1;
    line.pieces.push_back({{{e0, base1}, small},
                           {{e1, base1}, small},
                           {{e1, base1 + arm1}, small},
                           {{es, base1 + arm1}, inside},
                           {{es, top1 - arm1}, inside},
                           {{e1, top1 - arm1}, small},
                           {{e1, top1}, small},
                           {{e0, top1}, small}});
    double eMid = 0.5 * (base1 + top1);
    line.pieces.push_back(rect(es + cut, eMid - 0.31, e1 - 0.5, eMid + 0.31, 0, small, small, 0));
    // L.
    line.pieces.push_back(letterL(8.01, 14.41, base1, top1, stem1, arm1));
    // The underline bar across the whole logo.
    line.pieces.push_back(rect(-18.19, -0.55, 18.25, 0.0, 0.27, 0.27, 0.27, 0.27));
  }

  // L O C 0 7.
  {
    LogoPart& line = parts[2];
    line.name = "logo3";
    line.outlinePoints = secondLinePoints;
    line.pieces.push_back(letterL(-14.45, -9.25, base2, top2, stem2, arm2));
    // O: two halves cut top and bottom.
    double o0 = -7.95, o1 = -1.75, oc = 0.5 * (o0 + o1);
    Piece oLeft = leftHalf(o0, oc - cut / 2, base2, top2, stem2, arm2, 1.4, 0.5);
    line.pieces.push_back(oLeft);
    line.pieces.push_back(mirrored(oLeft, oc));
    // C: open to the right, terminals cut square with softened corners.
    double c0 = -0.45, c1 = 5.15, cs = c0 + stem2;
    line.pieces.push_back({{{c1, base2}, 0.35},
                           {{c1, base2 + arm2}, 0.2},
                           {{cs, base2 + arm2}, 0.5},
                           {{cs, top2 - arm2}, 0.5},
                           {{c1, top2 - arm2}, 0.2},
                           {{c1, top2}, 0.35},
                           {{c0, top2}, 1.4},
                           {{c0, base2}, 1.4}});
    // 0: narrower than the O.
    double z0 = 8.15, z1 = 12.55, zc = 0.5 * (z0 + z1);
    Piece zLeft = leftHalf(z0, zc - cut / 2, base2, top2, 1.2, arm2, 1.2, 0.4);
    line.pieces.push_back(zLeft);
    line.pieces.push_back(mirrored(zLeft, zc));
    // 7: top bar and a slanted stroke.
    line.pieces.push_back({{{13.85, top2}, small},
                           {{13.85, top2 - arm2}, small},
                           {{16.99, top2 - arm2}, inside},
                           {{14.6, base2}, small},
                           {{16.1, base2}, small},
                           {{18.25, -1.75}, small},
                           {{18.25, top2}, 0.6}});
  }
  return parts;
}
