// Fonts and text: bitmap fonts cut from an 8 x 8 glyph grid, text drawing with proportional
// spacing, per-character colours and displacements, and the five invitation text scenes.
#pragma once

#include "render/render.h"

struct Texture;
struct TexelImage;

// ---- Bitmap fonts --------------------------------------------------------------------------

constexpr int fontGridSize = 8;                          // cells per row and column
constexpr int fontGlyphCount = 64;                       // glyphs in the grid
constexpr float fontCellFraction = 0.125f;               // a cell's share of the texture, 1/8
constexpr int textFormatBufferSize = 8000;               // bytes, terminator included

struct Font {
  Texture* texture;       // the font image, mipmapped, flags 0
  float widths[256];      // inked width per character code, as a fraction of the cell width
  float cells[256][2];    // texture coordinates (u, v) of the glyph cell's top left corner
};

// The grid in row-major order, row 0 at the top of the image: a..z, a-ring, a-umlaut,
// o-umlaut (Latin-1), digits and punctuation.
extern const unsigned char fontAlphabet[fontGlyphCount];

// The three fonts of the show, made by loadAssets.
extern Font* colourFont;
extern Font* plainFont;
extern Font* colourFont2;

// A font from a colour JPEG and an alpha JPEG (its red channel), with the glyph widths measured
// from the colour image. Fatal when a grid cell has no ink or ink in one column only.
Font* createFont(const char* colourPath, const char* alphaPath, const unsigned char* alphabet);
// Fills `cells` and `widths` of `font` from an RGB image (width x height x 3 bytes, top row first):
// ink is red above 8. Reports a cell without measurable ink as fatal and returns false.
bool measureFontGlyphs(Font* font, const unsigned char* rgb, int width, int height, const unsigned char* alphabet);
// measureFontGlyphs on the image part of a texture's packed RGBA texels.
bool measureFontTexels(Font* font, const TexelImage* texels, const unsigned char* alphabet);
// Draws `text` in the current modelview space, glyph cell = the square -1..1. `colours`: NULL or
// 4 floats per character position; `offsets`: NULL or 3 floats (x, y, ignored) per position.
// Alignment 0 starts at the origin, 1 centres, 2 right-aligns.
void drawGlyphs(const Font* font, float spacing, int alignment, const float* colours, const float* offsets,
                const char* text);
// Formats (bounded; longer text is cut at the buffer's end) and draws a string over the picture
// at (x, y) in -1..1 picture coordinates, rotated by `angle` degrees, `size` in picture units.
void drawText(const Font* font, float x, float y, int vertical, float angle, float size, float spacing,
              int alignment, const float* colours, const float* offsets, RenderFlags flags,
              const char* format, ...) __attribute__((format(printf, 12, 13)));

// ---- Invitation text scenes ----------------------------------------------------------------

// Each unit of t shows one set of lines: they swirl in, rest and swirl out. flags 0x400 draws
// additively with the plain font, 0x2000 alpha-blended with a colour font.
void inviteText1(float t, RenderFlags flags);
void inviteText2(float t, RenderFlags flags);
void inviteText3(float t, float brightness, RenderFlags flags);
void inviteText4(float t, float brightness, RenderFlags flags);
void inviteText5(float t, float brightness, float alpha, RenderFlags flags);

constexpr int inviteMaxLines = 4;
constexpr int inviteLineBytes = 100;  // bytes per line buffer, terminator included

// What one text scene draws in a call: its lines with per-character colours and offsets.
struct InviteLines {
  int count;                                     // 2 or 4 lines
  char text[inviteMaxLines][inviteLineBytes];
  float colours[inviteMaxLines][inviteLineBytes][4];  // r, g, b, a per character position
  float offsets[inviteMaxLines][inviteLineBytes][3];  // x, y, 0 per character, glyph units
};

// How a text scene draws its lines.
struct InviteStyle {
  const Font* font;
  float spacing;
  float size;          // picture units
  const float* lineY;  // one y per line, picture units
};

// Updates `lines` for scene `scene` (1..5) at clock t: colours and offsets always, the texts
// when the scene's table has lines for t's whole part (else they stay as they were).
void updateInviteLines(int scene, float t, float brightness, float alpha, InviteLines* lines);
// The font, spacing, size and line positions scene `scene` draws with under `flags`.
InviteStyle inviteStyle(int scene, RenderFlags flags);
