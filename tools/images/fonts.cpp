// The three bitmap-font pictures: 64 glyphs in an 8 x 8 grid of square cells.
//
// The show measures each glyph's inked width from the picture (red above 8) and places glyphs
// as if the ink were centred in its cell, so every glyph is centred horizontally, all glyphs
// share one baseline, and the colour fills are black wherever the alpha picture is black.
#include "generators.h"
#include "text/text.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

const int gridSize = 8;            // cells per row and column
const int cellSize = 128;          // pixels
const int cellMargin = 11;         // pixels of black kept around every glyph, against mipmap bleed
const float glyphEmbolden = 0.03f; // extra weight, fraction of the em per side: bolder than the face

struct GridLayout {
    float pixelSize;               // em size the glyphs are rendered at
    float baseline;                // pixels from the cell top
    float inkTop;                  // pixels from the cell top to the highest ink of any glyph
    float inkBottom;               // pixels from the cell top to the lowest ink of any glyph
};

// Largest em size at which every glyph fits inside the margins, and one shared baseline.
GridLayout chooseLayout(FontFace* face) {
    const float room = float(cellSize - 2 * cellMargin);
    float trial = 100.0f;
    float top = 0, bottom = 0, widest = 0;
    for (int i = 0; i < 64; ++i) {
        GlyphImage g = renderGlyph(face, fontAlphabet[i], trial, glyphEmbolden);
        top = std::max(top, float(g.top));
        bottom = std::max(bottom, float(g.coverage.height - g.top));
        widest = std::max(widest, float(g.coverage.width));
    }
    // Slightly under the exact fit: rasterising at another size moves edges by a pixel.
    float fit = std::min(room / (top + bottom), room / widest) * 0.97f;
    GridLayout layout;
    layout.pixelSize = std::floor(trial * fit);
    float s = layout.pixelSize / trial;
    float used = (top + bottom) * s;
    layout.inkTop = cellMargin + (room - used) * 0.5f;
    layout.baseline = layout.inkTop + top * s;
    layout.inkBottom = layout.inkTop + used;
    return layout;
}

// Coverage of one glyph, centred horizontally in a cell-sized mask, on the shared baseline.
Mask cellCoverage(FontFace* face, unsigned char code, const GridLayout& layout) {
    GlyphImage g = renderGlyph(face, code, layout.pixelSize, glyphEmbolden);
    Mask cell = makeMask(cellSize, cellSize);
    // Centre the columns the loader counts as ink (a byte above 8), not the bitmap box.
    int first = g.coverage.width, last = -1;
    for (int y = 0; y < g.coverage.height; ++y)
        for (int x = 0; x < g.coverage.width; ++x)
            if (g.coverage.value[size_t(y) * g.coverage.width + x] * 255.0f > 8.5f) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    if (last < first) throw std::runtime_error("glyph " + std::to_string(code) + " has no ink");
    int x0 = int(std::lround((cellSize - 1) * 0.5f - (first + last) * 0.5f));
    int y0 = int(std::lround(layout.baseline)) - g.top;
    for (int y = 0; y < g.coverage.height; ++y)
        for (int x = 0; x < g.coverage.width; ++x) {
            int cx = x0 + x, cy = y0 + y;
            if (cx < cellMargin || cy < cellMargin || cx >= cellSize - cellMargin || cy >= cellSize - cellMargin) {
                if (g.coverage.value[size_t(y) * g.coverage.width + x] > 0)
                    throw std::runtime_error("glyph " + std::to_string(code) + " leaves its cell margin");
                continue;
            }
            cell.value[size_t(cy) * cellSize + cx] = g.coverage.value[size_t(y) * g.coverage.width + x];
        }
    return cell;
}

void pasteCell(Picture& picture, const Picture& fill, const Mask& coverage, int column, int row, float edgeBoost) {
    for (int y = 0; y < cellSize; ++y)
        for (int x = 0; x < cellSize; ++x) {
            float a = std::min(1.0f, coverage.value[size_t(y) * cellSize + x] * edgeBoost);
            if (a <= 0) continue;
            const float* src = &fill.rgb[(size_t(y) * cellSize + x) * 3];
            float* dst = pixelAt(picture, column * cellSize + x, row * cellSize + y);
            for (int c = 0; c < 3; ++c) dst[c] = src[c] * a;
        }
}

}  // namespace

FontPictures fontPictures() {
    FontFace* face = openFontFace(displayFontPath);
    GridLayout layout = chooseLayout(face);
    const int size = gridSize * cellSize;
    FontPictures out;
    out.alpha = makePicture(size, size);
    out.colour = makePicture(size, size);
    out.colour2 = makePicture(size, size);

    // Warm fill: pale gold at the top through orange and hot pink to violet under the baseline.
    const std::vector<RampStop> warm = {{0.00f, {1.00f, 0.97f, 0.70f}}, {0.30f, {1.00f, 0.78f, 0.25f}},
                                        {0.55f, {1.00f, 0.42f, 0.18f}}, {0.78f, {0.95f, 0.20f, 0.45f}},
                                        {1.00f, {0.60f, 0.18f, 0.85f}}};
    // Chrome fill: sky, a dark horizon just above the baseline, warm ground below.
    const std::vector<RampStop> chrome = {{0.00f, {0.92f, 0.98f, 1.00f}}, {0.35f, {0.45f, 0.68f, 1.00f}},
                                          {0.56f, {0.16f, 0.22f, 0.50f}}, {0.60f, {0.95f, 0.90f, 0.85f}},
                                          {0.78f, {0.95f, 0.62f, 0.38f}}, {1.00f, {0.55f, 0.30f, 0.40f}}};
    for (int i = 0; i < 64; ++i) {
        int row = i / gridSize, column = i % gridSize;
        Mask coverage = cellCoverage(face, fontAlphabet[i], layout);
        Picture white = makePicture(cellSize, cellSize);
        std::fill(white.rgb.begin(), white.rgb.end(), 1.0f);
        pasteCell(out.alpha, white, coverage, column, row, 1.0f);
        // Ramps run from the top of the tallest ink to the bottom of the deepest, the same in
        // every cell, so a line of text shares one continuous fill.
        Picture warmFill = chromeFill(coverage, layout.inkTop, layout.inkBottom, warm, 3.0f);
        pasteCell(out.colour, warmFill, coverage, column, row, 1.5f);
        Picture chromeCell = chromeFill(coverage, layout.inkTop, layout.inkBottom, chrome, 2.2f);
        pasteCell(out.colour2, chromeCell, coverage, column, row, 1.5f);
    }
    closeFontFace(face);
    return out;
}
