// Small picture toolkit shared by the image generators: float RGB pictures, coverage masks,
// a fixed-seed random generator, periodic noise, FreeType lettering and the file writers
// (baseline JPEG, 24-bit BMP, PNG).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- pictures and masks

// A picture of linear-ish RGB floats, 0..1 displayed, larger values clipped when written.
struct Picture {
    int width = 0;                  // pixels
    int height = 0;                 // pixels
    std::vector<float> rgb;         // width * height * 3, row 0 on top
};

// One channel of coverage or brightness, 0..1.
struct Mask {
    int width = 0;                  // pixels
    int height = 0;                 // pixels
    std::vector<float> value;       // width * height, row 0 on top
};

Picture makePicture(int width, int height);
Mask makeMask(int width, int height);
float* pixelAt(Picture& picture, int x, int y);
float maskAt(const Mask& mask, int x, int y);   // 0 outside the mask
float sampleMask(const Mask& mask, float x, float y);  // bilinear, 0 outside

struct Colour {
    float r, g, b;
};

Colour mix(Colour a, Colour b, float t);
Colour scale(Colour c, float s);
Colour add(Colour a, Colour b);

// Colour ramp: stops at positions 0..1 in increasing order.
struct RampStop {
    float at;
    Colour colour;
};
Colour sampleRamp(const std::vector<RampStop>& ramp, float t);

// Adds colour * amount[pixel] to the picture, with the mask placed at (dx, dy).
void addMasked(Picture& picture, const Mask& mask, Colour colour, int dx = 0, int dy = 0);
// Blends the picture towards colour by the mask ("over" with the mask as opacity).
void overMasked(Picture& picture, const Mask& mask, Colour colour, int dx = 0, int dy = 0);
// Over-blends a coloured layer (layer colours used where the mask covers).
void overLayer(Picture& picture, const Picture& layer, const Mask& mask);

// Separable Gaussian blur, edges clamp to zero outside.
Mask blurMask(const Mask& mask, float sigma);
Picture blurPicture(const Picture& picture, float sigma);

float clamp01(float x);
float smoothstep(float edge0, float edge1, float x);

// ---------------------------------------------------------------- randomness and noise

// xorshift32 with a fixed seed: the same pictures on every run.
struct Rng {
    uint32_t state;
    explicit Rng(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next();
    float uniform();                 // 0 <= x < 1
    float range(float low, float high);
};

// Value noise whose lattice repeats every `periodX` cells horizontally (periodX <= 0: no repeat).
float valueNoise(float x, float y, int periodX, uint32_t seed);
// Sum of `octaves` octaves, each half the amplitude and twice the frequency.
float fractalNoise(float x, float y, int periodX, int octaves, uint32_t seed);

// ---------------------------------------------------------------- lettering

// A FreeType face opened from a font file; text is Latin-1 bytes.
struct FontFace;
FontFace* openFontFace(const char* path);
void closeFontFace(FontFace* face);

struct TextStyle {
    float pixelSize = 64.0f;         // em size in pixels
    float tracking = 0.0f;           // extra advance after every glyph, pixels
    float squeezeX = 1.0f;           // horizontal scale of the whole line
    float embolden = 0.0f;           // outline thickening, fraction of the em per side
};

struct TextExtent {
    float width;                     // pixels, from the first ink to the last advance
    float ascent;                    // pixels above the baseline (highest ink)
    float descent;                   // pixels below the baseline (lowest ink), positive
};

TextExtent measureText(FontFace* face, const std::string& text, const TextStyle& style);
// Em size at which the line's ink is `width` pixels wide (tracking and squeeze kept).
float fitTextSize(FontFace* face, const std::string& text, TextStyle style, float width);
// Draws the text into the mask (coverage combined with max), baseline-left at (x, y).
void drawTextMask(Mask& mask, FontFace* face, const std::string& text, const TextStyle& style,
                  float x, float y);
// Same, centred horizontally on cx.
void drawTextCentred(Mask& mask, FontFace* face, const std::string& text, const TextStyle& style,
                     float cx, float y);
// Coverage of one glyph, rendered at pixelSize; origin is where the pen stood on the baseline.
struct GlyphImage {
    Mask coverage;
    int left;                        // pixels from the pen to the bitmap's left column
    int top;                         // pixels from the baseline up to the bitmap's top row
    float advance;                   // pixels
};
// `embolden` thickens the outline by that fraction of the em on every side.
GlyphImage renderGlyph(FontFace* face, unsigned char code, float pixelSize, float embolden = 0.0f);

// The display face of every lettering: a bold rounded sans under the SIL Open Font Licence.
extern const char* const displayFontPath;
// A plain sans for small print.
extern const char* const smallFontPath;

// ---------------------------------------------------------------- chrome and glow looks

// Chrome fill of a lettering mask: a sky-to-ground reflection ramp across [top, bottom] rows,
// lit bevel from the blurred coverage.
Picture chromeFill(const Mask& mask, float top, float bottom, const std::vector<RampStop>& ramp,
                   float bevelSigma);

// ---------------------------------------------------------------- writers and readers

// Baseline JPEG, three components (RGB), 4:4:4, the given quality. Throws on failure.
void writeJpeg(const std::string& path, const Picture& picture, int quality = 90);
// 24-bit uncompressed BMP: 54-byte header, bottom-up rows, BGR. Throws on failure.
void writeBmp(const std::string& path, const Picture& picture);
// 8-bit RGB PNG. Throws on failure.
void writePng(const std::string& path, const Picture& picture);
// Reads a JPEG (any libjpeg output) into a picture. Throws on failure.
Picture readJpeg(const std::string& path);
// Reads a 24-bit uncompressed BMP written by writeBmp. Throws on failure.
Picture readBmp(const std::string& path);

// Adds a tiny fixed-seed dither (about half a level) where the picture is not exactly black.
void dither(Picture& picture, uint32_t seed);
