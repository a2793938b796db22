// Texture records, the render-target textures and chain, sampler flags and the two binding modes.
#include <cstdlib>

#include "base/base.h"
#include "platform/platform.h"
#include "texture/texture.h"
#include "texture/texture_internal.h"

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

// A unit set up for `t` with the combine mode and its sampling and generation from `flags`.
TextureUnit unitFor(const Texture* t, RenderFlags flags, TexCombine combine) {
  RenderFlags all = flags | t->flags;
  return TextureUnit{t->name, combine, generationOf(all), samplingOf(all), {t->sScale, t->tScale, t->rScale}};
}

}  // namespace

TexelFormat targetColourFormat() { return deviceColourBits() >= 32 ? TexelFormat::rgba8 : TexelFormat::rgb8; }

Texture* createScreenTexture() {
  if (!targetSizeValid()) return nullptr;
  Texture* t = (Texture*)std::calloc(1, sizeof(Texture));
  t->name = deviceCreateTexture();
  setTargetScales(t, targetWidth, targetHeight);
  t->flags = screenTextureFlags;
  prepareTextureStorage(t->width, t->height, TextureStorage::zeroed);
  deviceUploadZeros(t->name, targetColourFormat(), t->width, t->height);
  loadingStep();
  return t;
}

TargetChain* createTargetChain() {
  if (!targetSizeValid()) return nullptr;
  TargetChain* chain = (TargetChain*)std::calloc(1, sizeof(TargetChain));
  TexelFormat format = targetColourFormat();
  int w = targetWidth, h = targetHeight;
  // Sizes are powers of two up to 65536, so the 16 levels always suffice; the bound only guards.
  while (w + h > 5 && chain->count < maxChainLevels) {
    Texture* level = &chain->levels[chain->count++];
    level->name = deviceCreateTexture();
    // Every level holds the picture at its own scale: the same scales as the screen texture.
    setTargetScales(level, targetWidth, targetHeight);
    level->width = w;
    level->height = h;
    level->flags = chainLevelFlags;
    prepareTextureStorage(w, h, TextureStorage::zeroed);
    deviceUploadZeros(level->name, format, w, h);
    w /= 2;
    h /= 2;
  }
  return chain;
}

void prepareTextureStorage(int width, int height, TextureStorage storage) {
  // A level holds 4 bytes a texel in the driver whatever its format; a full chain adds a third.
  size_t bytes = (size_t)width * height * texelBytes;
  platformPrefaultHeap(storage == TextureStorage::mipmapped ? bytes + bytes / 3
                       : storage == TextureStorage::zeroed  ? 2 * bytes
                                                            : bytes);
}

void uploadPicture(DeviceTexture texture, const unsigned char* rgba, int width, int height, RenderFlags flags) {
  bool singleLevel = flags & 0x20;
  prepareTextureStorage(width, height, singleLevel ? TextureStorage::level : TextureStorage::mipmapped);
  if (singleLevel)
    deviceUploadLevel(texture, 0, TexelFormat::rgba8, width, height, rgba);
  else
    uploadMipmapChain(texture, rgba, width, height);
}

Sampling samplingOf(RenderFlags flags) {
  flags &= samplerMask;
  Sampling s = {};
  s.nearest = flags & 0x1;
  s.singleLevel = flags & 0x20;
  s.mipmapLinear = flags & 0x4000000;
  s.clampToEdge = flags & 0x2;
  return s;
}

TexGen generationOf(RenderFlags flags) {
  flags &= samplerMask;
  if (flags & 0x4) return TexGen::sphereMap;
  if (flags & 0x10) return TexGen::objectLinear;
  if (flags & 0x8) return TexGen::eyeLinear;
  if (flags & 0x8000000) return TexGen::sphereMap;
  return TexGen::none;
}

void applyTextureFlags(const Texture* t, RenderFlags flags) {
  deviceSetSampling(t->name, samplingOf(flags));
  deviceTexGen(generationOf(flags));
}

ScreenLayer layerOf(const Texture* t, RenderFlags flags) {
  TextureUnit unit = unitFor(t, flags, TexCombine::modulate);
  return ScreenLayer{t->name, unit.sampling, {1, 1, 1, 1}, {unit.scale[0], unit.scale[1]}, {0, 0}, {0, 0}, 1.0f};
}

void bindTexture(Texture* t, RenderFlags flags) {
  if (!t) {
    fatalError(nullTextureMessage);
    // Developer override after a NULL texture: nothing stays bound, so drawing goes on untextured.
    deviceUnitsOff(0, 3);
    return;
  }
  deviceUnitsOff(1, 3);
  deviceSetUnit(0, unitFor(t, flags, TexCombine::modulate));
}

void bindTexturePair(Texture* t0, RenderFlags flags0, Texture* t1, RenderFlags flags1, RenderFlags combine) {
  if (!t0 || !t1) {
    fatalError(nullTextureMessage);
    deviceUnitsOff(0, 3);
    return;
  }
  deviceUnitsOff(2, 3);
  deviceSetUnit(0, unitFor(t0, flags0, (combine & 0x2000) ? TexCombine::combineReplace : TexCombine::combineModulate));
  TexCombine function = (combine & 0x400)      ? TexCombine::previousAdd
                        : (combine & 0x1000)   ? TexCombine::previousModulate
                        : (combine & 0x400000) ? TexCombine::previousAddSigned
                        : (combine & 0x2000)   ? TexCombine::previousInterpolate
                                               : TexCombine::previousReplace;
  deviceSetUnit(1, unitFor(t1, flags1, function));
  deviceSelectUnit(0);
}
