// Textures of one solid colour and blank (all-zero) textures.
#include <cstdlib>
#include <vector>

#include "base/base.h"
#include "platform/gl.h"
#include "texture/texture.h"

namespace {

// The texture's own flags keep only the single-level and reflection bits.
constexpr RenderFlags keptCreationFlags = 0x8000020;

Texture* createFilledTexture(int w, int h, const unsigned char texel[4], RenderFlags flags) {
  if (w <= 0 || h <= 0 || w > 65536 || h > 65536) {
    fatalErrorf("texture size out of range: %d x %d texels", w, h);
    return nullptr;
  }
  Texture* t = (Texture*)std::calloc(1, sizeof(Texture));
  t->flags = flags & keptCreationFlags;
  std::vector<unsigned char> pixels((size_t)w * h * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    for (int c = 0; c < 4; c++) pixels[i + c] = texel[c];
  }
  glGenTextures(1, &t->name);
  glBindTexture(GL_TEXTURE_2D, t->name);
  t->width = w;
  t->height = h;
  t->sScale = t->tScale = t->rScale = 1.0f;
  // Without the single-level bit the sampler asks for mipmaps, so a full chain is built.
  if (t->flags & 0x20) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  } else {
    uploadMipmapChain(pixels.data(), w, h);
  }
  progressStep();
  return t;
}

}  // namespace

Texture* createSolidTexture(int w, int h, unsigned char r, unsigned char g, unsigned char b, unsigned char a,
                            RenderFlags flags) {
  const unsigned char texel[4] = {r, g, b, a};
  return createFilledTexture(w, h, texel, flags);
}

Texture* createBlankTexture(int w, int h, RenderFlags flags) {
  const unsigned char texel[4] = {0, 0, 0, 0};
  return createFilledTexture(w, h, texel, flags);
}
