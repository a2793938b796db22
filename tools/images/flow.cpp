// The flow picture: bright is open water, dark is wall. The swarm is seeded in a white patch
// at the top (columns 38 to 44, rows 0 to 6) and fills the bright channels joined to it, which
// spell the event's name between two bars. The letters are white, the bars and the feed a
// dimmer grey: the fluid crowds the swarm less into dim water, so most of it gathers in the
// letters.
#include "generators.h"

#include <algorithm>
#include <cmath>

namespace {

const int flowSize = 128;        // pixels, fixed by the fluid grid
const float nameWidth = 96.0f;   // pixels
const float nameCentre = 66.0f;  // pixels, column
const float baseline = 76.0f;    // pixels, row of the name's baseline
const float feedColumn = 41.0f;  // pixels: the seeding patch's column
// Brightness of the bars and the feed, 0 .. 1. Just above half, so they stay open water.
const float frameLevel = 0.55f;

// Grey-level max filter: thickens strokes into channels the fluid can run through.
Mask dilate(const Mask& m, float radius) {
    Mask out = makeMask(m.width, m.height);
    int r = int(std::ceil(radius));
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            float best = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    float d = std::sqrt(float(dx * dx + dy * dy));
                    if (d > radius + 0.5f) continue;
                    float edge = clamp01(radius + 0.5f - d);
                    best = std::max(best, maskAt(m, x + dx, y + dy) * edge);
                }
            out.value[size_t(y) * m.width + x] = best;
        }
    return out;
}

// Rounded bar with soft edges between (x0, y0) and (x1, y1), half-thickness r.
void bar(Mask& m, float x0, float y0, float x1, float y1, float r) {
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            float px = x + 0.5f, py = y + 0.5f;
            float vx = x1 - x0, vy = y1 - y0;
            float len2 = vx * vx + vy * vy;
            float t = len2 > 0 ? clamp01(((px - x0) * vx + (py - y0) * vy) / len2) : 0.0f;
            float dx = px - (x0 + t * vx), dy = py - (y0 + t * vy);
            float d = std::sqrt(dx * dx + dy * dy);
            float& v = m.value[size_t(y) * m.width + x];
            v = std::max(v, clamp01(r + 0.5f - d));
        }
}

}  // namespace

Picture flowPicture() {
    FontFace* face = openFontFace(displayFontPath);
    Mask frame = makeMask(flowSize, flowSize);  // the bars and the feed

    // The name, its strokes thickened into channels about six cells wide. It sits where the
    // camera looks from 18 to 30 s (tools/measure/flow_view.py), narrow enough to stay whole
    // on the screen while the camera rolls back to level.
    Mask word = makeMask(flowSize, flowSize);
    TextStyle nameStyle;
    nameStyle.tracking = 1.0f;
    nameStyle.pixelSize = fitTextSize(face, "brelloc", nameStyle, nameWidth);
    drawTextCentred(word, face, "brelloc", nameStyle, nameCentre, baseline);
    TextExtent nameExtent = measureText(face, "brelloc", nameStyle);
    float top = baseline - nameExtent.ascent;
    word = dilate(word, 1.7f);
    closeFontFace(face);

    // Upper bar on the ascenders' tops, lower bar along the baseline; both join every letter.
    // They run across the whole width and so close on themselves through the grid's wrap:
    // the sideways wind then circulates along them instead of piling the swarm into one end.
    bar(frame, -4.0f, top - 1.5f, flowSize + 4.0f, top - 1.5f, 2.4f);
    bar(frame, -4.0f, baseline + 1.5f, flowSize + 4.0f, baseline + 1.5f, 2.4f);
    // The feed from the seeding patch down to the upper bar, and its return from the lower bar
    // down to the bottom edge, which the grid's wrap joins to the patch: one loop from top to
    // bottom through the letters' stems. The downward wind of the first patterns runs round it,
    // so the whole swarm circulates instead of creeping down a dead end, and reaches the
    // letters from both bars.
    bar(frame, feedColumn, -4.0f, feedColumn, top - 1.5f, 2.0f);
    bar(frame, feedColumn, baseline + 1.5f, feedColumn, flowSize + 4.0f, 2.0f);

    // Early in the opening the scene lights only the swarm near the picture's middle, which the
    // name's middle letters fill: the more of the swarm the letters hold, the less dark those
    // seconds are, and from 18 s on the name is traced denser than its frame.
    Picture p = makePicture(flowSize, flowSize);
    for (int y = 0; y < flowSize; ++y)
        for (int x = 0; x < flowSize; ++x) {
            size_t at = size_t(y) * flowSize + x;
            float v = std::max(word.value[at], frameLevel * frame.value[at]);
            // The seeding patch is pure white, with a pixel to spare against compression.
            if (x >= 37 && x <= 45 && y <= 7) v = 1.0f;
            float* d = pixelAt(p, x, y);
            d[0] = d[1] = d[2] = v;
        }
    return p;
}
