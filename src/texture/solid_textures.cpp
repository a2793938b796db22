// Textures of one solid colour and blank (all-zero) textures.
#include <cstdlib>

#include "base/base.h"
#include "texture/texture.h"
#include "texture/texture_internal.h"

namespace {

Texture* createFilledTexture(int w, int h, const unsigned char texel[4], RenderFlags flags) {
  if (w <= 0 || h <= 0 || w > 65536 || h > 65536) {
    fatalErrorf("texture size out of range: %d x %d texels", w, h);
    return nullptr;
  }
  // The cast comes first so the product is not computed in int, which 32768 x 16384 x 4 = 2^31
  // would already overflow.
  size_t bytes = (size_t)w * h * texelBytes;
  unsigned char* pixels = takeScratch(scratchTexels, bytes);
  if (!pixels) {
    fatalErrorf("out of memory for a texture of %d x %d texels", w, h);
    return nullptr;
  }
  for (size_t i = 0; i < bytes; i += texelBytes) {
    for (int c = 0; c < texelBytes; c++) pixels[i + c] = texel[c];
  }
  Texture* t = (Texture*)std::calloc(1, sizeof(Texture));
  // Other bits, such as 0x2 for clamping, are dropped here, so each bind has to pass them itself;
  // unitFor ORs its flags with the ones kept.
  t->flags = flags & keptCreationFlags;
  t->name = deviceCreateTexture();
  t->width = w;
  t->height = h;
  t->sScale = t->tScale = t->rScale = 1.0f;
  uploadPicture(t->name, pixels, w, h, t->flags);
  // Must follow the upload: with no loading span open this frees `pixels`.
  giveScratch(scratchTexels);
  loadingStep();
  return t;
}

}  // namespace

Texture* createSolidTexture(int w, int h, unsigned char r, unsigned char g, unsigned char b, unsigned char a,
                            RenderFlags flags) {
  const unsigned char texel[4] = {r, g, b, a};
  return createFilledTexture(w, h, texel, flags);
}

Texture* createBlankTexture(int w, int h, RenderFlags flags) {
  // Zeros are written like any colour, because a reused scratch buffer may still hold an earlier
  // picture.
  const unsigned char texel[4] = {0, 0, 0, 0};
  return createFilledTexture(w, h, texel, flags);
}

void readTexels(const Texture* t, unsigned char* rgba) {
  deviceReadTexels(t->name, rgba);
}
