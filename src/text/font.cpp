// Bitmap fonts: measuring the glyph grid, and drawing text one textured quad per glyph.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "base/base.h"
#include "text/text.h"
#include "texture/texture.h"

Font* colourFont = nullptr;
Font* plainFont = nullptr;
Font* colourFont2 = nullptr;

namespace {

constexpr unsigned char inkThreshold = 8;   // red bytes above this are ink
constexpr float glyphGap = 0.05f;           // added to every inked width, cell units
constexpr float spaceHalfAdvance = 0.5f;    // a space's share of the centring sum
constexpr float textCellAspect = 0.5625f;   // 9/16: a cell is square on the 16:9 picture

char textBuffer[textFormatBufferSize];

// An image to measure: `pixelBytes` bytes per pixel with red first, rows `rowBytes` apart.
struct InkImage {
  const unsigned char* pixels;
  int width, height;  // pixels
  int pixelBytes;
  size_t rowBytes;
};

// Marks each column that holds ink in any of the rows top .. top + rows - 1, reading the rows in
// memory order.
void markInkedColumns(const InkImage& image, int top, int rows, std::vector<unsigned char>* inked) {
  inked->assign(image.width, 0);
  for (int y = top; y < top + rows; y++) {
    const unsigned char* red = image.pixels + (size_t)y * image.rowBytes;
    for (int x = 0; x < image.width; x++) (*inked)[x] |= red[(size_t)x * image.pixelBytes] > inkThreshold;
  }
}

bool measureGlyphs(Font* font, const InkImage& image, const unsigned char* alphabet) {
  int width = image.width, height = image.height;
  int cellWidth = width / fontGridSize, cellHeight = height / fontGridSize;
  for (int k = 0; k < 256; k++) {
    font->widths[k] = 0.0f;
    font->cells[k][0] = font->cells[k][1] = 0.0f;
  }
  bool complete = true;
  std::vector<unsigned char> inked;
  for (int i = 0; i < fontGridSize; i++) {
    markInkedColumns(image, (i * height) / fontGridSize, cellHeight, &inked);
    for (int j = 0; j < fontGridSize; j++) {
      unsigned k = alphabet[i * fontGridSize + j];
      font->cells[k][0] = j * fontCellFraction;
      font->cells[k][1] = i * fontCellFraction;
      int left = (j * width) / fontGridSize;
      int start = -1, end = -1;
      for (int x = 0; x < cellWidth; x++)
        if (inked[left + x]) {
          if (start < 0) start = x;
          end = x;
        }
      if (start == -1 || end == -1 || start == end) {
        fatalErrorf("les erreurs du not finding le start/end of font no %i, start=%i, end=%i", (int)k, start, end);
        complete = false;
      }
      font->widths[k] = (float)(end - start) / (float)(width * fontCellFraction);
    }
  }
  return complete;
}

}  // namespace

bool measureFontGlyphs(Font* font, const unsigned char* rgb, int width, int height, const unsigned char* alphabet) {
  return measureGlyphs(font, InkImage{rgb, width, height, 3, (size_t)width * 3}, alphabet);
}

bool measureFontTexels(Font* font, const TexelImage* texels, const unsigned char* alphabet) {
  return measureGlyphs(font, InkImage{texels->data, texels->width, texels->height, 4, (size_t)texels->texWidth * 4},
                       alphabet);
}

Font* createFont(const char* colourPath, const char* alphaPath, const unsigned char* alphabet) {
  Font* font = new Font();
  // Within the font a file named twice (colour and alpha alike) is decoded once.
  beginTextureLoading();
  TexelImage texels;
  if (packJpegTexels(colourPath, alphaPath, 0, &texels)) {
    font->texture = uploadTexels(&texels, 0);
    // The texels hold the colour image's red channel as decoded: the glyphs are measured there.
    measureFontTexels(font, &texels, alphabet);
    dropTexels(&texels);
  } else {
    // Without a texture the colour image is still measured, decoded on its own.
    int width = 0, height = 0;
    const unsigned char* rgb = acquireJpeg(colourPath, &width, &height);
    if (rgb) measureFontGlyphs(font, rgb, width, height, alphabet);
    releaseJpeg(rgb);
  }
  endTextureLoading();
  return font;
}

void drawGlyphs(const Font* font, float spacing, int alignment, const float* colours, const float* offsets,
                const char* text) {
  if (alignment != 0) {
    float half = 0.0f;
    for (const char* c = text; *c; c++) {
      unsigned char k = (unsigned char)*c;
      half += k == ' ' ? spaceHalfAdvance : spacing * (font->widths[k] + glyphGap);
    }
    deviceTranslate(-half * alignment, 0, 0);
  }
  for (int i = 0; text[i]; i++) {
    unsigned char k = (unsigned char)text[i];
    if (k == ' ') {
      deviceTranslate(1, 0, 0);
      continue;
    }
    float g = font->widths[k] + glyphGap;
    float u = font->cells[k][0], v = font->cells[k][1];
    if (colours) deviceColour(colours[4 * i], colours[4 * i + 1], colours[4 * i + 2], colours[4 * i + 3]);
    if (i == 0) deviceTranslate(1, 0, 0);
    devicePushMatrix();
    if (offsets) deviceTranslate(offsets[3 * i], offsets[3 * i + 1], 0);
    deviceTranslate(g - 1, 0, 0);
    static const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float texCoords[4][2] = {
        {u, v}, {u + fontCellFraction, v}, {u + fontCellFraction, v + fontCellFraction}, {u, v + fontCellFraction}};
    VertexBatch quad = vertexBatch(Primitive::quads, 4, &corners[0][0], 2);
    setTexCoords(&quad, 0, &texCoords[0][0], 2);
    deviceDraw(quad);
    devicePopMatrix();
    deviceTranslate(2 * spacing * g, 0, 0);
  }
  deviceColour(1, 1, 1, 1);
}

void drawText(const Font* font, float x, float y, int vertical, float angle, float size, float spacing,
              int alignment, const float* colours, const float* offsets, RenderFlags flags,
              const char* format, ...) {
  float aspect = (float)font->texture->height / (float)font->texture->width;
  pushGlState();
  begin2DOverlay(flags | 0x140);
  deviceRotate(angle, 0, 0, 1);
  deviceTranslate(x, y, 0);
  deviceScale(size, size * aspect, 1);
  deviceScale(textCellAspect, 1, 1);
  if (vertical) deviceRotate(90, 0, 0, 1);
  bindTexture(font->texture, flags);
  // Text that does not fit is cut at the buffer's end; the show's lines are far shorter.
  va_list args;
  va_start(args, format);
  std::vsnprintf(textBuffer, sizeof textBuffer, format, args);
  va_end(args);
  drawGlyphs(font, spacing, alignment, colours, offsets, textBuffer);
  popGlState();
}
