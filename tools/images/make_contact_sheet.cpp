// Lays every picture of the show side by side, labelled, into one PNG for a person to judge:
//   make_contact_sheet [ROOT] [/tmp/contact-sheet.png]
#include "image_kit.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Box-filtered scale of the picture into a width x height tile.
Picture shrink(const Picture& src, int width, int height) {
    Picture out = makePicture(width, height);
    for (int y = 0; y < height; ++y) {
        // Each output row averages the source rows y0 up to but not including y1. One box ends
        // where the next begins, so no source row is skipped: with 1000 rows shrunk to 404, output
        // row 1 covers source rows 2 and 3. The max keeps a box at least one row high, so the
        // divisor n below is never zero.
        int y0 = y * src.height / height, y1 = std::max(y0 + 1, (y + 1) * src.height / height);
        for (int x = 0; x < width; ++x) {
            int x0 = x * src.width / width, x1 = std::max(x0 + 1, (x + 1) * src.width / width);
            float sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += src.rgb[(size_t(sy) * src.width + sx) * 3 + c];
            float n = float((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c) pixelAt(out, x, y)[c] = sum[c] / n;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // The sheet is written only after every picture has been read and placed, so an exception from
    // any one of them ends the run with exit code 1 before writePng is reached.
    try {
        std::string root = argc > 1 ? argv[1] : ".";
        std::string out = argc > 2 ? argv[2] : "/tmp/contact-sheet.png";
        const std::vector<std::string> files = {
            "data/flare.jpg", "data/flare2.jpg", "data/metal.jpg", "data/envi.jpg",
            "data/sunset.jpg", "data/gradient.jpg", "data/brllogo_big.jpg", "data/brl07poster.jpg",
            "data/quorvel80_alpha.jpg", "data/quorvel80_color.jpg", "data/quorvel80_color2.jpg",
            "data/flowthing.jpg", "resources/banner.bmp"};
        const int tile = 420, label = 28, columns = 5;
        // Rounds up so that a partly filled last row still gets space: 13 files in 5 columns give
        // (13 + 4) / 5 = 3 rows.
        int rows = int((files.size() + columns - 1) / columns);
        Picture sheet = makePicture(columns * tile, rows * (tile + label));
        for (float& v : sheet.rgb) v = 0.16f;
        FontFace* face = openFontFace(smallFontPath);
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string& f = files[i];
            bool bmp = f.size() > 4 && f.compare(f.size() - 4, 4, ".bmp") == 0;
            Picture p = bmp ? readBmp(root + "/" + f) : readJpeg(root + "/" + f);
            // The smaller ratio makes both sides fit within 404 pixels, which leaves a margin of
            // at least 8 pixels on each side of the tile.
            float s = std::min(float(tile - 16) / p.width, float(tile - 16) / p.height);
            // Small pictures are enlarged by whole pixels so they stay crisp.
            if (s > 1) s = float(int(s));
            // A very long, thin picture could round down to zero pixels on its short side; the max
            // keeps one.
            int w = std::max(1, int(p.width * s)), h = std::max(1, int(p.height * s));
            Picture small = makePicture(w, h);
            if (s >= 1) {
                // Here s is a whole number, so each source pixel becomes an s x s block: a picture
                // 128 pixels square has a ratio of 3.16, cut to 3, and is drawn 384 pixels wide.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < 3; ++c) pixelAt(small, x, y)[c] = pixelAt(p, int(x / s), int(y / s))[c];
            } else {
                small = shrink(p, w, h);
            }
            int ox = int(i % columns) * tile + (tile - w) / 2;
            int oy = int(i / columns) * (tile + label) + (tile - h) / 2;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) pixelAt(sheet, ox + x, oy + y)[c] = pixelAt(small, x, y)[c];
            // The mask is as large as the sheet, so the caption is placed in sheet coordinates. It
            // starts afresh for each picture; a shared one would blend the earlier captions again.
            Mask text = makeMask(sheet.width, sheet.height);
            TextStyle style;
            style.pixelSize = 15;
            std::string caption = f + "  " + std::to_string(p.width) + " x " + std::to_string(p.height);
            // The baseline lies 16 pixels into the 28-pixel label strip, leaving 12 below it for
            // descenders.
            drawTextCentred(text, face, caption, style, float(int(i % columns) * tile + tile / 2),
                            float(int(i / columns) * (tile + label) + tile + 16));
            overMasked(sheet, text, {0.9f, 0.9f, 0.9f});
        }
        closeFontFace(face);
        writePng(out, sheet);
        std::printf("wrote %s\n", out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_contact_sheet: %s\n", e.what());
        return 1;
    }
    return 0;
}
