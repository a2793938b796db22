// The flow picture: bright is open water, dark is wall. The swarm is seeded in a white patch
// at the top (columns 38 to 44, rows 0 to 6) and fills the bright channels joined to it, which
// spell the event's name between two bars, with the year hanging below.
#include "generators.h"

#include <algorithm>
#include <cmath>

namespace {

const int flowSize = 128;  // pixels, fixed by the fluid grid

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
    Mask open = makeMask(flowSize, flowSize);

    // The name across the picture, its strokes thickened into channels about six cells wide.
    Mask word = makeMask(flowSize, flowSize);
    TextStyle nameStyle;
    nameStyle.tracking = 1.0f;
    nameStyle.pixelSize = fitTextSize(face, "brelloc", nameStyle, 121.0f);
    const float baseline = 70.0f;
    drawTextCentred(word, face, "brelloc", nameStyle, 64.0f, baseline);
    TextExtent nameExtent = measureText(face, "brelloc", nameStyle);
    word = dilate(word, 1.7f);

    // The year, hanging from the lower bar.
    Mask year = makeMask(flowSize, flowSize);
    TextStyle yearStyle;
    yearStyle.tracking = 4.0f;
    yearStyle.pixelSize = fitTextSize(face, "2007", yearStyle, 74.0f);
    const float yearBaseline = 114.0f;
    drawTextCentred(year, face, "2007", yearStyle, 64.0f, yearBaseline);
    year = dilate(year, 1.6f);
    closeFontFace(face);

    for (size_t i = 0; i < open.value.size(); ++i) open.value[i] = std::max(word.value[i], year.value[i]);

    float top = baseline - nameExtent.ascent;
    // Upper bar on the ascenders' tops, lower bar along the baseline; both join every letter.
    // They run across the whole width and so close on themselves through the grid's wrap:
    // the sideways wind then circulates along them instead of piling the swarm into one end.
    bar(open, -4.0f, top - 1.5f, flowSize + 4.0f, top - 1.5f, 3.0f);
    bar(open, -4.0f, baseline + 1.5f, flowSize + 4.0f, baseline + 1.5f, 3.0f);
    // The feed from the seeding patch down to the upper bar.
    bar(open, 41.0f, 0.0f, 41.0f, top - 1.5f, 4.2f);
    // The year's own baseline bar and the hanger between its two middle digits.
    bar(open, -4.0f, yearBaseline + 1.0f, flowSize + 4.0f, yearBaseline + 1.0f, 2.6f);
    bar(open, 64.0f, baseline + 1.5f, 64.0f, yearBaseline, 3.6f);

    Picture p = makePicture(flowSize, flowSize);
    for (int y = 0; y < flowSize; ++y)
        for (int x = 0; x < flowSize; ++x) {
            float v = open.value[size_t(y) * flowSize + x];
            // The seeding patch is pure white, with a pixel to spare against compression.
            if (x >= 37 && x <= 45 && y <= 7) v = 1.0f;
            float* d = pixelAt(p, x, y);
            d[0] = d[1] = d[2] = v;
        }
    return p;
}
