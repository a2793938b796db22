// Texture records, the render-target textures and chain, sampler flags and the two binding modes.
#include <cstdlib>
#include <vector>

#include "base/base.h"
#include "platform/gl.h"
#include "texture/texture.h"

namespace {

// The bits the sampler reads.
constexpr RenderFlags samplerMask = 0x0C00003F;
constexpr RenderFlags screenTextureFlags = 0x22;  // single level, clamped
constexpr RenderFlags chainLevelFlags = 0x20;     // single level
constexpr const char* nullTextureMessage = "error: NULL texture";

// The used part of a render target: the screen width and the (untruncated) picture height.
void setTargetScales(Texture* t, int width, int height) {
  t->width = width;
  t->height = height;
  t->sScale = (float)displaySettings.screenWidth / (float)width;
  t->tScale = (float)displaySettings.screenHeight * displaySettings.pictureFraction / (float)height;
  t->rScale = 1.0f;
}

bool targetSizeValid() {
  if (targetWidth > 0 && targetHeight > 0) return true;
  fatalErrorf("render-target size out of range: %d x %d pixels need textures beyond 65536 texels",
              displaySettings.screenWidth, (int)(displaySettings.screenHeight * displaySettings.pictureFraction));
  return false;
}

// One level in targetColourFormat(), all zeros. The driver clears it where it can, which spares
// filling and copying a buffer as large as the target; otherwise `zeros` is uploaded.
void uploadZeros(const Texture* t, std::vector<unsigned char>* zeros) {
  glBindTexture(GL_TEXTURE_2D, t->name);
  if (glClearTexImage) {
    glTexImage2D(GL_TEXTURE_2D, 0, targetColourFormat(), t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glClearTexImage(t->name, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);  // no data: zeros
    return;
  }
  zeros->assign((size_t)t->width * t->height * 4, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, targetColourFormat(), t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               zeros->data());
}

void setTextureMatrix(const Texture* t) {
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glScalef(t->sScale, t->tScale, t->rScale);
}

void setTexGen(GLenum mode) {
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_GEN_Q);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
}

void setCombineSources(GLenum rgbFunction, GLenum alphaFunction, GLenum source0, GLenum source1) {
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, rgbFunction);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, alphaFunction);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, source0);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, source0);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, source1);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA_ARB, source1);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA_ARB, GL_SRC_ALPHA);
}

void enableCombine(const Texture* t, RenderFlags flags) {
  static const float white[4] = {1, 1, 1, 1};
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, t->name);
  applyTextureFlags(flags | t->flags);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
}

// Developer override after a NULL texture: nothing stays bound, so drawing goes on untextured.
void unbindAll() {
  for (int unit = 3; unit >= 0; unit--) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisable(GL_TEXTURE_2D);
  }
}

}  // namespace

unsigned targetColourFormat() {
  GLint red = 0, green = 0, blue = 0, alpha = 0;
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_GREEN_BITS, &green);
  glGetIntegerv(GL_BLUE_BITS, &blue);
  glGetIntegerv(GL_ALPHA_BITS, &alpha);
  return red + green + blue + alpha >= 32 ? GL_RGBA8 : GL_RGB8;
}

Texture* createScreenTexture() {
  if (!targetSizeValid()) return nullptr;
  Texture* t = (Texture*)std::calloc(1, sizeof(Texture));
  glGenTextures(1, &t->name);
  setTargetScales(t, targetWidth, targetHeight);
  t->flags = screenTextureFlags;
  std::vector<unsigned char> zeros;
  uploadZeros(t, &zeros);
  progressStep();
  return t;
}

TargetChain* createTargetChain() {
  if (!targetSizeValid()) return nullptr;
  TargetChain* chain = (TargetChain*)std::calloc(1, sizeof(TargetChain));
  std::vector<unsigned char> zeros;
  int w = targetWidth, h = targetHeight;
  // Sizes are powers of two up to 65536, so the 16 levels always suffice; the bound only guards.
  while (w + h > 5 && chain->count < maxChainLevels) {
    Texture* level = &chain->levels[chain->count++];
    glGenTextures(1, &level->name);
    // Every level holds the picture at its own scale: the same scales as the screen texture.
    setTargetScales(level, targetWidth, targetHeight);
    level->width = w;
    level->height = h;
    level->flags = chainLevelFlags;
    uploadZeros(level, &zeros);
    w /= 2;
    h /= 2;
  }
  return chain;
}

void applyTextureFlags(RenderFlags flags) {
  flags &= samplerMask;
  bool singleLevel = flags & 0x20;
  if (flags & 0x1) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, singleLevel ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint minFilter = singleLevel             ? GL_LINEAR
                      : (flags & 0x4000000) ? GL_LINEAR_MIPMAP_LINEAR
                                            : GL_LINEAR_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  }

  // Clamping repeats the edge texels outside 0..1 (clamp to edge): GL_CLAMP as Mesa implements
  // it would blend in the black border colour wherever a quad overshoots the picture.
  GLint wrap = (flags & 0x2) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);

  if (flags & 0x4) {
    setTexGen(GL_SPHERE_MAP);
  } else if (flags & 0x10) {
    static const float planeS[4] = {1, 0, 0, 0};
    static const float planeT[4] = {0, 0, 1, 0};
    setTexGen(GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
  } else if (flags & 0x8) {
    setTexGen(GL_EYE_LINEAR);
  } else if (flags & 0x8000000) {
    setTexGen(GL_SPHERE_MAP);
  } else {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
  }
}

void bindTexture(Texture* t, RenderFlags flags) {
  if (!t) {
    fatalError(nullTextureMessage);
    unbindAll();
    return;
  }
  for (int unit = 3; unit >= 1; unit--) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisable(GL_TEXTURE_2D);
  }
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_1D);

  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, t->name);
  applyTextureFlags(flags | t->flags);

  static const float white[4] = {1, 1, 1, 1};
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);

  setTextureMatrix(t);
  glMatrixMode(GL_MODELVIEW);
}

void bindTexturePair(Texture* t0, RenderFlags flags0, Texture* t1, RenderFlags flags1, RenderFlags combine) {
  if (!t0 || !t1) {
    fatalError(nullTextureMessage);
    unbindAll();
    return;
  }
  for (int unit = 3; unit >= 2; unit--) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisable(GL_TEXTURE_2D);
  }

  glActiveTextureARB(GL_TEXTURE0_ARB);
  enableCombine(t0, flags0);
  if (combine & 0x2000) {
    setCombineSources(GL_REPLACE, GL_REPLACE, GL_TEXTURE, GL_PRIMARY_COLOR_ARB);
  } else {
    setCombineSources(GL_MODULATE, GL_MODULATE, GL_TEXTURE, GL_PRIMARY_COLOR_ARB);
  }

  glActiveTextureARB(GL_TEXTURE1_ARB);
  enableCombine(t1, flags1);
  GLenum function = (combine & 0x400)      ? GL_ADD
                    : (combine & 0x1000)   ? GL_MODULATE
                    : (combine & 0x400000) ? GL_ADD_SIGNED_ARB
                    : (combine & 0x2000)   ? GL_INTERPOLATE_ARB
                                           : GL_REPLACE;
  setCombineSources(function, function, GL_PREVIOUS_ARB, GL_TEXTURE);
  if (function == GL_INTERPOLATE_ARB) {
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB_ARB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_ALPHA_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA_ARB, GL_SRC_ALPHA);
  }

  setTextureMatrix(t1);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  setTextureMatrix(t0);
  glMatrixMode(GL_MODELVIEW);
}
