/*
 * Holds pictures and masks as float arrays and provides the drawing, noise, lettering and file
 * code that works on them. Text goes from FreeType glyph bitmaps into a mask, the mask may be
 * blurred or shaded into a metallic fill, and the compositing functions lay the result on a
 * picture. Colours are free to exceed 1 along the way; the writers clamp them on conversion to
 * bytes. Pictures are stored row by row from the top with three interleaved channels, masks with
 * one. A font has to be opened before any text call and closed by its owner, and text calls change
 * the size set on the shared face. Failures reported here are thrown as std::runtime_error.
 */
#include "image_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <jpeglib.h>
#include <png.h>

const char* const displayFontPath = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf";
const char* const smallFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// ---------------------------------------------------------------- pictures and masks

Picture makePicture(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.assign(size_t(width) * height * 3, 0.0f);
    return p;
}

Mask makeMask(int width, int height) {
    Mask m;
    m.width = width;
    m.height = height;
    m.value.assign(size_t(width) * height, 0.0f);
    return m;
}

// Does no bounds check, so callers clip first. The pointer addresses three consecutive floats and
// is valid until the picture's storage is resized.
float* pixelAt(Picture& picture, int x, int y) {
    return &picture.rgb[(size_t(y) * picture.width + x) * 3];
}

// Reading outside the mask gives zero coverage, which lets sampling and slope calculations run
// over the border without special cases.
float maskAt(const Mask& mask, int x, int y) {
    if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return 0.0f;
    return mask.value[size_t(y) * mask.width + x];
}

// Bilinear lookup with pixel centres at half coordinates, so (0.5, 0.5) returns pixel (0, 0)
// exactly. std::floor is needed for positions left of the first centre: x = 0.2 becomes -0.3,
// giving ix = -1 and fx = 0.7, a blend of 30 percent outside and 70 percent column 0.
float sampleMask(const Mask& mask, float x, float y) {
    x -= 0.5f;
    y -= 0.5f;
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - ix, fy = y - iy;
    return (maskAt(mask, ix, iy) * (1 - fx) + maskAt(mask, ix + 1, iy) * fx) * (1 - fy) +
           (maskAt(mask, ix, iy + 1) * (1 - fx) + maskAt(mask, ix + 1, iy + 1) * fx) * fy;
}

// t is not clamped, so values outside 0 to 1 extrapolate beyond the two colours.
Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour scale(Colour c, float s) { return {c.r * s, c.g * s, c.b * s}; }
Colour add(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

// The ramp must have at least one stop, and stops must be in ascending order because the first one
// at or above t ends the search. Values beyond either end take the end colour. With stops at 0 and
// 0.3, t = 0.15 gives an even mix of the two.
Colour sampleRamp(const std::vector<RampStop>& ramp, float t) {
    if (t <= ramp.front().at) return ramp.front().colour;
    for (size_t i = 1; i < ramp.size(); ++i) {
        if (t <= ramp[i].at) {
            float span = ramp[i].at - ramp[i - 1].at;
            float f = span > 0 ? (t - ramp[i - 1].at) / span : 1.0f;
            return mix(ramp[i - 1].colour, ramp[i].colour, f);
        }
    }
    return ramp.back().colour;
}

// Adds light: the picture gains colour times coverage without a limit, so repeated calls build up
// glow. dx and dy place the mask's top left corner, and parts outside the picture are skipped.
void addMasked(Picture& picture, const Mask& mask, Colour colour, int dx, int dy) {
    for (int y = 0; y < mask.height; ++y) {
        int py = y + dy;
        if (py < 0 || py >= picture.height) continue;
        for (int x = 0; x < mask.width; ++x) {
            int px = x + dx;
            if (px < 0 || px >= picture.width) continue;
            float a = mask.value[size_t(y) * mask.width + x];
            if (a == 0.0f) continue;
            float* p = pixelAt(picture, px, py);
            p[0] += colour.r * a;
            p[1] += colour.g * a;
            p[2] += colour.b * a;
        }
    }
}

void overMasked(Picture& picture, const Mask& mask, Colour colour, int dx, int dy) {
    for (int y = 0; y < mask.height; ++y) {
        int py = y + dy;
        if (py < 0 || py >= picture.height) continue;
        for (int x = 0; x < mask.width; ++x) {
            int px = x + dx;
            if (px < 0 || px >= picture.width) continue;
            float a = clamp01(mask.value[size_t(y) * mask.width + x]);
            if (a == 0.0f) continue;
            float* p = pixelAt(picture, px, py);
            p[0] += (colour.r - p[0]) * a;
            p[1] += (colour.g - p[1]) * a;
            p[2] += (colour.b - p[2]) * a;
        }
    }
}

// One index runs through the mask and both pictures, so the three must have the same width and
// height; there is no offset or clipping.
void overLayer(Picture& picture, const Picture& layer, const Mask& mask) {
    for (size_t i = 0; i < mask.value.size(); ++i) {
        float a = clamp01(mask.value[i]);
        if (a == 0.0f) continue;
        for (int c = 0; c < 3; ++c) picture.rgb[i * 3 + c] += (layer.rgb[i * 3 + c] - picture.rgb[i * 3 + c]) * a;
    }
}

static std::vector<float> gaussianKernel(float sigma) {
    // Three sigma on each side holds nearly the whole bell curve: sigma 2.2 gives radius 7 and 15
    // weights. The caller must rule out a sigma of zero, which would divide by zero below.
    int radius = std::max(1, int(std::ceil(sigma * 3.0f)));
    std::vector<float> k(size_t(radius) * 2 + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        k[size_t(i + radius)] = std::exp(-0.5f * (i * i) / (sigma * sigma));
        sum += k[size_t(i + radius)];
    }
    // Scaling the cut-off weights to a sum of 1 keeps the brightness of flat areas unchanged.
    for (float& v : k) v /= sum;
    return k;
}

// Blurs `channels` interleaved planes in place, treating everything outside as zero.
// One pass of the separable blur along x (dx = 1) or y (dx = 0): samples outside the picture
// count as nothing.
static void blurPass(const std::vector<float>& from, std::vector<float>& to, int width, int height,
                     int channels, const std::vector<float>& k, bool alongX) {
    int radius = int(k.size() / 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                float s = 0;
                for (int i = -radius; i <= radius; ++i) {
                    int sx = alongX ? x + i : x;
                    int sy = alongX ? y : y + i;
                    // The weights are not rescaled for skipped samples, so blurred content fades
                    // towards the border: an evenly white picture drops to a little over half at
                    // its edge.
                    if (sx < 0 || sx >= width || sy < 0 || sy >= height) continue;
                    s += k[size_t(i + radius)] * from[(size_t(sy) * width + sx) * channels + c];
                }
                to[(size_t(y) * width + x) * channels + c] = s;
            }
}

// Two one-dimensional passes give the same result as a square kernel at far less cost. The passes
// need separate buffers, since each reads neighbours that must not have been overwritten yet. A
// sigma of zero or less leaves the data as it was.
static void blurPlanes(std::vector<float>& data, int width, int height, int channels, float sigma) {
    if (sigma <= 0) return;
    std::vector<float> k = gaussianKernel(sigma);
    std::vector<float> tmp(data.size(), 0.0f);
    blurPass(data, tmp, width, height, channels, k, true);
    blurPass(tmp, data, width, height, channels, k, false);
}

// Works on a copy, so the caller's mask keeps its sharp edges for later compositing.
Mask blurMask(const Mask& mask, float sigma) {
    Mask out = mask;
    blurPlanes(out.value, out.width, out.height, 1, sigma);
    return out;
}

Picture blurPicture(const Picture& picture, float sigma) {
    Picture out = picture;
    blurPlanes(out.rgb, out.width, out.height, 3, sigma);
    return out;
}

float clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// Edges may be given in descending order for a falling curve: with edges 1 and 0, x = 0.25 gives t
// = 0.75 and a result of about 0.844. Equal edges divide by zero.
float smoothstep(float edge0, float edge1, float x) {
    float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// ---------------------------------------------------------------- randomness and noise

uint32_t Rng::next() {
    // The shifts and XORs map zero to zero, so the state must start non-zero or the generator
    // returns zero for good.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Keeps the upper 24 bits, which a float holds exactly. The largest result is 16777215 / 16777216,
// so 1 is never reached.
float Rng::uniform() { return float(next() >> 8) * (1.0f / 16777216.0f); }

float Rng::range(float low, float high) { return low + (high - low) * uniform(); }

// Hashes a lattice point to a repeatable value from 0 to 1, both included. Converting to unsigned
// makes negative coordinates and overflowing products well defined.
static float latticeValue(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return float(h & 0xFFFFFF) / float(0xFFFFFF);
}

// Blends the four surrounding lattice values with a smooth weight, so no creases show along the
// lattice lines. A positive periodX makes the noise tile along x; y does not repeat.
float valueNoise(float x, float y, int periodX, uint32_t seed) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - ix, fy = y - iy;
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto wrap = [periodX](int v) { return periodX > 0 ? ((v % periodX) + periodX) % periodX : v; };
    // Both columns are wrapped separately so that the seam closes: with period 4 and x = 3.5 the
    // blend is between columns 3 and 0.
    int x0 = wrap(ix), x1 = wrap(ix + 1);
    float a = latticeValue(x0, iy, seed), b = latticeValue(x1, iy, seed);
    float c = latticeValue(x0, iy + 1, seed), d = latticeValue(x1, iy + 1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// Each octave has twice the detail and half the strength of the one before, with its own seed
// offset so that the patterns differ. Dividing by the summed strengths, 0.875 for three octaves,
// keeps the result from 0 to 1. At least one octave is required.
float fractalNoise(float x, float y, int periodX, int octaves, uint32_t seed) {
    float sum = 0, amplitude = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * valueNoise(x, y, periodX, seed + uint32_t(o) * 101u);
        norm += amplitude;
        amplitude *= 0.5f;
        x *= 2;
        y *= 2;
        // The period has to double together with x; otherwise the finer octaves would tile at a
        // different width from the first.
        if (periodX > 0) periodX *= 2;
    }
    return sum / norm;
}

// ---------------------------------------------------------------- lettering

struct FontFace {
    // Each font owns its own FreeType library instance, so closing one font leaves others usable.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// The caller owns the returned object and releases it with closeFontFace. Both failure paths free
// what was already set up before throwing.
FontFace* openFontFace(const char* path) {
    FontFace* f = new FontFace;
    if (FT_Init_FreeType(&f->library) != 0) {
        delete f;
        throw std::runtime_error("cannot start FreeType");
    }
    if (FT_New_Face(f->library, path, 0, &f->face) != 0) {
        FT_Done_FreeType(f->library);
        delete f;
        throw std::runtime_error(std::string("cannot open font ") + path +
                                 " (install the Debian font package that ships it)");
    }
    return f;
}

void closeFontFace(FontFace* face) {
    if (!face) return;
    // The face goes first because it belongs to the library, and FT_Done_FreeType would destroy it
    // as well. A null pointer is accepted and ignored.
    FT_Done_Face(face->face);
    FT_Done_FreeType(face->library);
    delete face;
}

GlyphImage renderGlyph(FontFace* face, unsigned char code, float pixelSize, float embolden) {
    // Sizes are in 64ths of a point, and at 72 dpi a point equals a pixel, so 12.5 pixels is
    // passed as 800. This setting stays on the face after the call.
    FT_Set_Char_Size(face->face, 0, FT_F26Dot6(std::lround(pixelSize * 64.0f)), 72, 72);
    if (FT_Load_Char(face->face, code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        throw std::runtime_error("cannot load glyph " + std::to_string(code));
    if (embolden > 0 && face->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The embolden value counts per side, hence the factor 2: 0.03 at 100 pixels gives 384
        // units, or 6 pixels in total and 3 on each side.
        FT_Pos strength = FT_Pos(std::lround(embolden * 2.0f * pixelSize * 64.0f));
        FT_Outline_Embolden(&face->face->glyph->outline, strength);
        // Keep the glyph centred on its advance: the thickening grows up and to the right.
        FT_Outline_Translate(&face->face->glyph->outline, -strength / 2, -strength / 2);
    }
    if (FT_Render_Glyph(face->face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        throw std::runtime_error("cannot render glyph " + std::to_string(code));
    FT_GlyphSlot slot = face->face->glyph;
    GlyphImage g;
    // The pixels are copied out because the next glyph loaded reuses the same slot. Rows are
    // stepped by pitch, which can be larger than the width. A blank such as a space yields an
    // empty mask but still has an advance.
    g.coverage = makeMask(int(slot->bitmap.width), int(slot->bitmap.rows));
    for (int y = 0; y < int(slot->bitmap.rows); ++y)
        for (int x = 0; x < int(slot->bitmap.width); ++x)
            g.coverage.value[size_t(y) * g.coverage.width + x] =
                slot->bitmap.buffer[y * slot->bitmap.pitch + x] / 255.0f;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // The advance is the face's own and does not grow with the emboldening, so heavier text sits
    // tighter unless tracking is added.
    g.advance = slot->advance.x / 64.0f;
    return g;
}

// Walks the line and calls visit(glyph, penX) for every glyph; returns the final pen position.
template <typename Visit>
static float layoutLine(FontFace* face, const std::string& text, const TextStyle& style, Visit visit) {
    float pen = 0;
    FT_UInt previous = 0;
    // Reading the bytes as unsigned keeps codes above 127 from turning negative. Each byte is one
    // character code; multi-byte encodings are not decoded.
    for (unsigned char c : text) {
        FT_Set_Char_Size(face->face, 0, FT_F26Dot6(std::lround(style.pixelSize * 64.0f)), 72, 72);
        FT_UInt index = FT_Get_Char_Index(face->face, c);
        // Kerning needs two known glyphs in a row; index 0 means the font lacks the character, and
        // it also marks the start of the line.
        if (previous && index && FT_HAS_KERNING(face->face)) {
            FT_Vector k;
            FT_Get_Kerning(face->face, previous, index, FT_KERNING_UNFITTED, &k);
            pen += k.x / 64.0f;
        }
        GlyphImage g = renderGlyph(face, c, style.pixelSize, style.embolden);
        visit(g, pen);
        pen += g.advance + style.tracking;
        previous = index;
    }
    // Tracking belongs between glyphs, so the amount added after the last one is taken off again.
    return pen - style.tracking;
}

// Measures the ink rather than the advances: leading and trailing blanks do not count. Just the
// width is affected by the squeeze. Text without ink leaves the starting values in place and so
// returns a large negative width, which fitTextSize tests for.
TextExtent measureText(FontFace* face, const std::string& text, const TextStyle& style) {
    float ascent = 0, descent = 0, first = 1e9f, last = -1e9f;
    float pen = layoutLine(face, text, style, [&](const GlyphImage& g, float x) {
        if (g.coverage.width == 0) return;
        ascent = std::max(ascent, float(g.top));
        descent = std::max(descent, float(g.coverage.height - g.top));
        first = std::min(first, x + g.left);
        last = std::max(last, x + g.left + g.coverage.width);
    });
    (void)pen;
    TextExtent e;
    e.width = (last - first) * style.squeezeX;
    e.ascent = ascent;
    e.descent = descent;
    return e;
}

float fitTextSize(FontFace* face, const std::string& text, TextStyle style, float width) {
    // Width is not quite proportional to size, because tracking is a fixed number of pixels and
    // bitmaps end on whole pixels, so the correction is repeated. A line measuring 200 for a
    // target of 300 first grows by 1.5, and later rounds remove the remaining error.
    for (int i = 0; i < 3; ++i) {
        TextExtent e = measureText(face, text, style);
        if (e.width <= 0) break;
        style.pixelSize *= width / e.width;
    }
    return style.pixelSize;
}

// Works backwards from each mask pixel to a position in the glyph bitmap, so squeezing leaves no
// gaps. Rows are copied one to one, with the top snapped to a whole pixel; y + 0.5 hits the row
// centre and avoids blending between rows.
static void stampGlyph(Mask& mask, const GlyphImage& g, float originX, float baselineY, float squeezeX) {
    // Resample with the squeeze so that narrowed lettering stays smooth.
    int x0 = int(std::floor(originX + g.left * squeezeX)) - 1;
    int x1 = int(std::ceil(originX + (g.left + g.coverage.width) * squeezeX)) + 1;
    int y0 = int(std::floor(baselineY - g.top));
    for (int y = 0; y < g.coverage.height; ++y) {
        int my = y0 + y;
        if (my < 0 || my >= mask.height) continue;
        for (int x = x0; x <= x1; ++x) {
            if (x < 0 || x >= mask.width) continue;
            // Undoes the squeeze and the left bearing: with originX 10, left 2 and squeeze 0.5,
            // mask column 12 maps to (12.5 - 10) / 0.5 - 2 = 3 in the glyph. Positions past the
            // bitmap sample as zero, which gives the extra column on each side a soft edge.
            float gx = (x + 0.5f - originX) / squeezeX - g.left;
            float v = sampleMask(g.coverage, gx, y + 0.5f);
            float& dst = mask.value[size_t(my) * mask.width + x];
            // Taking the maximum keeps overlapping neighbours from adding up beyond full coverage,
            // and an empty part of one glyph from erasing another.
            dst = std::max(dst, v);
        }
    }
}

void drawTextMask(Mask& mask, FontFace* face, const std::string& text, const TextStyle& style, float x, float y) {
    // Start the ink at x: subtract the first glyph's left bearing.
    float firstInk = 1e9f;
    // A first walk over the line finds the leftmost ink; the second walk places glyphs relative to
    // it. Both use the same style, so their pen positions agree.
    layoutLine(face, text, style, [&](const GlyphImage& g, float pen) {
        if (g.coverage.width > 0) firstInk = std::min(firstInk, pen + g.left);
    });
    // Nothing but blanks, or an empty string, leaves the starting value in place and there is
    // nothing to draw.
    if (firstInk > 1e8f) return;
    layoutLine(face, text, style, [&](const GlyphImage& g, float pen) {
        if (g.coverage.width == 0) return;
        // The squeeze shortens the distances between glyphs as well as the glyphs themselves; y is
        // the baseline, not the top of the text.
        stampGlyph(mask, g, x + (pen - firstInk) * style.squeezeX, y, style.squeezeX);
    });
}

void drawTextCentred(Mask& mask, FontFace* face, const std::string& text, const TextStyle& style, float cx, float y) {
    // Centres the visible ink on cx, matching drawTextMask, which starts the ink at the x it is
    // given.
    TextExtent e = measureText(face, text, style);
    drawTextMask(mask, face, text, style, cx - e.width * 0.5f, y);
}

// ---------------------------------------------------------------- chrome and glow looks

Picture chromeFill(const Mask& mask, float top, float bottom, const std::vector<RampStop>& ramp, float bevelSigma) {
    // The blurred mask serves as a height map: its slopes near the edges tilt the surface, while
    // the interior of wide strokes stays flat. A larger sigma gives a broader bevel.
    Mask soft = blurMask(mask, bevelSigma);
    Picture out = makePicture(mask.width, mask.height);
    const float lx = -0.45f, ly = -0.6f, lz = 0.66f;  // light from the upper left, towards the viewer
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            // Pixels without coverage stay black. Partly covered ones get their full colour here,
            // so the caller still has to apply the mask when compositing.
            if (mask.value[size_t(y) * mask.width + x] <= 0.0f) continue;
            float gx = (maskAt(soft, x + 1, y) - maskAt(soft, x - 1, y)) * 0.5f;
            float gy = (maskAt(soft, x, y + 1) - maskAt(soft, x, y - 1)) * 0.5f;
            // Blurring more widely flattens the slopes, so multiplying by bevelSigma keeps the
            // tilt comparable across bevel widths.
            float nx = -gx * bevelSigma * 2.2f, ny = -gy * bevelSigma * 2.2f, nz = 1.0f;
            float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len;
            ny /= len;
            nz /= len;
            // The colour follows the height between top and bottom, which must differ. The tilt
            // shifts it: on an upper edge ny is negative, so the ramp is read nearer its start,
            // like a reflection bending over the rim.
            float t = (y - top) / (bottom - top) + ny * 0.35f;
            Colour base = sampleRamp(ramp, t);
            float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
            // The high power confines the highlight to slopes facing the light. A flat area has a
            // product of 0.66, which gives a diffuse factor of about 0.91 and practically no
            // highlight.
            float specular = std::pow(std::max(0.0f, nx * lx + ny * ly + nz * lz), 24.0f);
            Colour c = add(scale(base, 0.55f + 0.55f * diffuse), Colour{specular, specular, specular});
            float* p = pixelAt(out, x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    return out;
}

// ---------------------------------------------------------------- writers and readers

static unsigned char toByte(float v) {
    // Clamping comes first because composited values may lie outside 0 to 1. Rounding to nearest
    // means a byte divided by 255 by a reader returns to the same byte here.
    v = clamp01(v);
    return static_cast<unsigned char>(std::lround(v * 255.0f));
}

void writeJpeg(const std::string& path, const Picture& picture, int quality) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(picture.width);
    cinfo.image_height = JDIMENSION(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Defaults depend on the input colour space set above and overwrite quality and sampling, so
    // those follow afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full-resolution chroma: lettering edges and thin glows keep their colour.
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // Builds Huffman tables for this picture in an extra pass, making the file smaller without
    // changing its pixels.
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(picture.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const float* src = &picture.rgb[size_t(cinfo.next_scanline) * picture.width * 3];
        for (size_t i = 0; i < row.size(); ++i) row[i] = toByte(src[i]);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffered data may not reach the disk until the file is closed, so a full disk can first show
    // up here.
    if (std::fclose(file) != 0) throw std::runtime_error("cannot finish " + path);
}

// Writes the low byte first whatever the byte order of the machine, as BMP headers require.
static void putLe16(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
static void putLe32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

void writeBmp(const std::string& path, const Picture& picture) {
    const size_t headerSize = 54;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    // The buffer starts as zeros, which covers the padding and the header fields not set below.
    size_t rowBytes = (size_t(picture.width) * 3 + 3) & ~size_t(3);
    size_t pixelBytes = rowBytes * picture.height;
    std::vector<unsigned char> b(headerSize + pixelBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    putLe32(b, 2, uint32_t(b.size()));
    putLe32(b, 10, uint32_t(headerSize));
    putLe32(b, 14, 40);                       // BITMAPINFOHEADER
    putLe32(b, 18, uint32_t(picture.width));
    putLe32(b, 22, uint32_t(picture.height)); // positive height: bottom-up rows
    putLe16(b, 26, 1);                        // planes
    putLe16(b, 28, 24);                       // bits per pixel
    putLe32(b, 30, 0);                        // BI_RGB, uncompressed
    putLe32(b, 34, uint32_t(pixelBytes));
    putLe32(b, 38, 2835);                     // 72 dpi
    putLe32(b, 42, 2835);
    for (int y = 0; y < picture.height; ++y) {
        // The file stores the bottom row first, so the source row is counted from the end.
        const float* src = &picture.rgb[size_t(picture.height - 1 - y) * picture.width * 3];
        unsigned char* dst = &b[headerSize + size_t(y) * rowBytes];
        for (int x = 0; x < picture.width; ++x) {
            // BMP keeps blue first, so red and blue trade places.
            dst[x * 3 + 0] = toByte(src[x * 3 + 2]);
            dst[x * 3 + 1] = toByte(src[x * 3 + 1]);
            dst[x * 3 + 2] = toByte(src[x * 3 + 0]);
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    size_t written = std::fwrite(b.data(), 1, b.size(), file);
    // fclose stands first in the condition so that the file is closed even after a short write.
    if (std::fclose(file) != 0 || written != b.size()) throw std::runtime_error("cannot finish " + path);
}

void writePng(const std::string& path, const Picture& picture) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, where setjmp then returns non-zero. It
    // has to be set before the encoding calls that follow, and the branch releases the encoder and
    // the file before throwing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("cannot encode " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(size_t(picture.width) * 3);
    for (int y = 0; y < picture.height; ++y) {
        const float* src = &picture.rgb[size_t(y) * picture.width * 3];
        for (size_t i = 0; i < row.size(); ++i) row[i] = toByte(src[i]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

Picture readJpeg(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read " + path);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header picks a default output format, so the request for RGB must come after it
    // and before decompression starts.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    Picture p = makePicture(int(cinfo.output_width), int(cinfo.output_height));
    std::vector<unsigned char> row(size_t(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // The row number is taken before the read because jpeg_read_scanlines advances the
        // counter.
        int y = int(cinfo.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int i = 0; i < p.width * 3; ++i) p.rgb[size_t(y) * p.width * 3 + i] = row[size_t(i)] / 255.0f;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return p;
}

// Reads the layout writeBmp produces: 24-bit, uncompressed, bottom-up rows. The whole file is
// loaded first, so its size can be compared with what the header claims.
Picture readBmp(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read " + path);
    std::vector<unsigned char> b;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(file);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') throw std::runtime_error("not a BMP: " + path);
    // Each byte is widened to unsigned before shifting, as moving a byte of 128 or more into the
    // top position would overflow an int.
    auto le32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    int width = int(le32(18)), height = int(le32(22));
    // The pixel start comes from the header, so files with extra data between the header and the
    // pixels are read too.
    size_t offset = le32(10);
    size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
    if (b.size() < offset + rowBytes * height) throw std::runtime_error("short BMP: " + path);
    Picture p = makePicture(width, height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = &b[offset + size_t(height - 1 - y) * rowBytes];
        for (int x = 0; x < width; ++x) {
            float* d = pixelAt(p, x, y);
            d[0] = src[x * 3 + 2] / 255.0f;
            d[1] = src[x * 3 + 1] / 255.0f;
            d[2] = src[x * 3 + 0] / 255.0f;
        }
    }
    return p;
}

void dither(Picture& picture, uint32_t seed) {
    Rng rng(seed);
    for (float& v : picture.rgb) {
        // The noise spans half a byte step either way, so rounding varies from pixel to pixel and
        // smooth gradients do not band: a level of 100.3 becomes 101 in about 30 percent of cases.
        // A number is drawn even for black values, so the noise at a position depends on the seed
        // and not on the picture's content.
        float n = (rng.uniform() - 0.5f) * (1.0f / 255.0f);
        // Exact black is left alone, which keeps empty borders at zero.
        if (v > 0.0f) v = std::max(0.0f, v + n);
    }
}
