// Textures and images: texture records, render targets and binding modes, file and JPEG
// loading, solid and blank textures.
#pragma once

#include <cstdio>

#include "device/device.h"

// ---- Texture records and binding -----------------------------------------------------------

struct Texture {
  DeviceTexture name;  // the device's texture
  float sScale;       // used width / texture width, put on the texture matrix at bind
  float tScale;       // used height / texture height
  float rScale;       // 1.0 in every texture the show makes
  int width;          // texels, a power of two
  int height;         // texels, a power of two
  RenderFlags flags;  // the texture's own sampling bits
};

constexpr int maxChainLevels = 16;

// Halving render targets for blur and glow.
struct TargetChain {
  int count;                       // valid levels
  Texture levels[maxChainLevels];  // level 0 has the render-target size
};

// RGBA8 when the framebuffer has 32 or more colour bits in all, else RGB8.
TexelFormat targetColourFormat();
// A render-target-sized texture for copies of the picture.
Texture* createScreenTexture();
// The halving chain from the render-target size down to levels with width + height <= 5.
TargetChain* createTargetChain();
// The sampling that the sampler bits of `flags` select.
Sampling samplingOf(RenderFlags flags);
// The coordinate generation that the generation bits of `flags` select.
TexGen generationOf(RenderFlags flags);
// Filters, wrap and coordinate generation of `t`, bound on the selected unit.
void applyTextureFlags(const Texture* t, RenderFlags flags);
// A layer of the texture for deviceDrawLayers: its sampling with `flags`, its texture matrix
// scale, white, over the whole square.
ScreenLayer layerOf(const Texture* t, RenderFlags flags);
// Binds `t` alone on unit 0 with modulate and its scales on the texture matrix.
void bindTexture(Texture* t, RenderFlags flags);
// Binds t0 on unit 0 and t1 on unit 1 with the combiner chosen by `combine`.
void bindTexturePair(Texture* t0, RenderFlags flags0, Texture* t1, RenderFlags flags1, RenderFlags combine);

// ---- Loading spans -------------------------------------------------------------------------

// Opens a span in which the temporary texel and mipmap buffers of texture creation are kept from
// one texture to the next instead of being freed, and pictures asked for with acquireJpeg (alpha
// images of textures included) stay decoded, so a file asked for again is not decoded again.
// Spans nest.
void beginTextureLoading();
// Closes a span; closing the outermost frees the kept buffers and pictures.
void endTextureLoading();

// ---- JPEG images ---------------------------------------------------------------------------

// The decoded image: width x height x 3 bytes RGB, top row first (free with std::free).
unsigned char* loadJpeg(const char* path, int* width, int* height);
// loadJpeg on a stream that is already open (the caller closes it); `name` names it in messages.
unsigned char* loadJpegFromStream(FILE* file, const char* name, int* width, int* height);
// The decoded image of `path` as loadJpeg gives it, decoded once per texture-loading span. Give it back
// with releaseJpeg, never free it. NULL after a reported failure.
const unsigned char* acquireJpeg(const char* path, int* width, int* height);
// Gives back an image from acquireJpeg (NULL is ignored); it is freed unless kept for reuse.
void releaseJpeg(const unsigned char* image);

// A texture's pixels before the upload: the image's rows first in a power-of-two grid of RGBA
// texels, padded with opaque white. The memory is lent by the texture module (dropTexels).
struct TexelImage {
  unsigned char* data;      // texWidth x texHeight x 4 bytes; row 0 is the image's top row
  int width, height;        // image pixels
  int texWidth, texHeight;  // texels, powers of two
};

// The texels of a colour JPEG and an optional alpha JPEG (its red channel), either may be NULL:
// createTextureFromJpeg up to the upload, with its failures. False after a reported failure.
bool packJpegTexels(const char* colourPath, const char* alphaPath, RenderFlags flags, TexelImage* texels);
// The texture of packed texels (mipmapped unless `flags` has 0x20), one loading-bar step; the
// texels stay readable until dropped.
Texture* uploadTexels(const TexelImage* texels, RenderFlags flags);
// Hands the texels' memory back.
void dropTexels(TexelImage* texels);
// A texture from a colour JPEG and an optional alpha JPEG (its red channel); either may be NULL.
Texture* createTextureFromJpeg(const char* colourPath, const char* alphaPath, RenderFlags flags);

// ---- Mipmap chains -------------------------------------------------------------------------

// Uploads `pixels` (width x height RGBA8 texels) as level 0 of `texture` and builds
// every level below it down to 1 x 1 exactly as gluBuild2DMipmaps does. Sides that are not
// powers of two, and chains the driver refuses, are left to GLU, which scales the image first.
void uploadMipmapChain(DeviceTexture texture, const unsigned char* pixels, int width, int height);
// The next level of a width x height RGBA8 image (powers of two, not both 1): each texel the
// rounded mean of a 2 x 2 block, or the truncated mean of a pair once one side is 1. `out`
// receives the smaller image.
void halveTexels(const unsigned char* in, int width, int height, unsigned char* out);

// ---- Solid and blank textures --------------------------------------------------------------

Texture* createSolidTexture(int w, int h, unsigned char r, unsigned char g, unsigned char b, unsigned char a,
                            RenderFlags flags);
Texture* createBlankTexture(int w, int h, RenderFlags flags);
// Level 0 of `t` as RGBA8 texels, row 0 first, into `rgba` (width x height x 4 bytes); the driver
// finishes what draws into it first. Leaves `t` bound on the active unit.
void readTexels(const Texture* t, unsigned char* rgba);
