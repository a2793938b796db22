// JPEG loading on the build's decoder (jpeg_decode_*.cpp), decoded pictures kept for reuse while
// a span of loading asks for them again, and textures made from a colour and an optional alpha
// image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "geometry/geometry.h"
#include "platform/platform.h"
#include "texture/texture.h"
#include "texture/texture_internal.h"

namespace {

constexpr int rgbBytes = 3;     // bytes per decoded pixel: R, G, B
constexpr unsigned char opaqueWhite = 255;  // padding texels are (255, 255, 255, 255)
// The largest picture accepted, counted in texels of its power-of-two texture: 64 MiB of RGBA.
// The header's declared size is checked against it before anything is allocated, so a small
// file declaring a huge picture is refused at once instead of taking gigabytes.
constexpr unsigned long long maxTextureTexels = 1ull << 24;

// The driver's texture side limit, or 0 when no GL context is current (tools, fuzzing).
int textureSideLimit() { return deviceMaxTextureSize(); }

JpegDecodeObserver decodeObserver = nullptr;
JpegDecoder chosenDecoder = nullptr;

// The build's own decoder: libjpeg on the desktop, stb_image in the web build, which has no
// libjpeg.
JpegDecoder buildDecoder() {
#ifdef __EMSCRIPTEN__
  return decodeJpegStb;
#else
  return decodeJpegLibjpeg;
#endif
}

// Decodes an open file (the caller's to close) with `pixelBytes` bytes per pixel into the memory
// `place(width, height)` gives once the declared size is accepted. False after a reported
// failure; memory placed is then the caller's to free.
bool decodeJpeg(FILE* file, const char* path, int pixelBytes, const PlaceJpegRows& place) {
  if (decodeObserver) decodeObserver(path);
  return (chosenDecoder ? chosenDecoder : buildDecoder())(file, path, pixelBytes, place);
}

// A packed RGB image (rows without padding) in memory from `allocate(bytes)`, which `release(image,
// bytes)` gives back; NULL after a reported failure.
template <class Allocate, class Release>
unsigned char* decodeRgbImage(FILE* file, const char* path, int* width, int* height, Allocate allocate,
                              Release release) {
  unsigned char* image = nullptr;
  bool decoded = decodeJpeg(file, path, rgbBytes, [&](int w, int h) {
    image = allocate((size_t)w * h * rgbBytes);
    if (!image) fatalErrorf("out of memory decoding JPEG file: %s (%d x %d pixels)", path, w, h);
    *width = w;
    *height = h;
    return JpegRows{image, (size_t)w * rgbBytes};
  });
  if (decoded) return image;
  release(image, (size_t)*width * *height * rgbBytes);
  *width = 0;
  *height = 0;
  return nullptr;
}

unsigned char* heapAllocate(size_t bytes) { return (unsigned char*)std::malloc(bytes); }
void heapRelease(unsigned char* image, size_t) { std::free(image); }
unsigned char* largeAllocate(size_t bytes) { return (unsigned char*)platformLargeAlloc(bytes); }
void largeRelease(unsigned char* image, size_t bytes) { platformLargeFree(image, bytes); }

// ---- Decoded pictures kept for reuse -------------------------------------------------------

// A kept picture lives until its span ends, in large-buffer memory: it is big and short-lived.
struct KeptImage {
  std::string path;
  unsigned char* pixels;  // RGB, as loadJpeg gives it
  int width, height;      // pixels
};

// Pictures decoded in the open texture-loading span, in order.
std::vector<KeptImage> keptImages;

const KeptImage* keptImage(const char* path) {
  for (const KeptImage& image : keptImages)
    if (image.path == path) return &image;
  return nullptr;
}

bool isKept(const unsigned char* pixels) {
  for (const KeptImage& image : keptImages)
    if (image.pixels == pixels) return true;
  return false;
}

// ---- Texels --------------------------------------------------------------------------------

bool allocateTexels(TexelImage* texels, const char* sizePath, int width, int height) {
  texels->width = width;
  texels->height = height;
  texels->texWidth = nextPow2(width);
  texels->texHeight = nextPow2(height);
  texels->data = takeScratch(scratchTexels, (size_t)texels->texWidth * texels->texHeight * texelBytes);
  if (!texels->data)
    fatalErrorf("out of memory for the texture of %s (%d x %d texels)", sizePath, texels->texWidth,
                texels->texHeight);
  return texels->data != nullptr;
}

// The colour image's texels straight from the decoder, alpha opaque; false after a reported
// failure.
bool decodeColourTexels(const char* path, TexelImage* texels) {
  FILE* file = openFileChecked(path);
  if (!file) return false;
  texels->data = nullptr;
  bool decoded = decodeJpeg(file, path, texelBytes, [&](int w, int h) {
    if (!allocateTexels(texels, path, w, h)) return JpegRows{nullptr, 0};
    return JpegRows{texels->data, (size_t)texels->texWidth * texelBytes};
  });
  std::fclose(file);
  if (!decoded) dropTexels(texels);
  return decoded;
}

// Image rows from an RGB image of the texels' image size (NULL: white), alpha opaque.
void copyColourRows(const unsigned char* rgb, TexelImage* texels) {
  size_t texRowBytes = (size_t)texels->texWidth * texelBytes;
  for (int y = 0; y < texels->height; y++) {
    unsigned char* texel = texels->data + y * texRowBytes;
    if (!rgb) {
      std::memset(texel, opaqueWhite, (size_t)texels->width * texelBytes);
      continue;
    }
    const unsigned char* pixel = rgb + (size_t)y * texels->width * rgbBytes;
    for (int x = 0; x < texels->width; x++) {
      texel[x * texelBytes] = pixel[x * rgbBytes];
      texel[x * texelBytes + 1] = pixel[x * rgbBytes + 1];
      texel[x * texelBytes + 2] = pixel[x * rgbBytes + 2];
      texel[x * texelBytes + 3] = opaqueWhite;
    }
  }
}

// Alpha from the red channel of an RGB image of the same size (NULL: left opaque), and white
// padding around the image.
void finishTexels(const unsigned char* alpha, TexelImage* texels) {
  size_t texRowBytes = (size_t)texels->texWidth * texelBytes, imageRowBytes = (size_t)texels->width * texelBytes;
  for (int y = 0; y < texels->height; y++) {
    unsigned char* texel = texels->data + y * texRowBytes;
    if (alpha) {
      const unsigned char* pixel = alpha + (size_t)y * texels->width * rgbBytes;
      for (int x = 0; x < texels->width; x++) texel[x * texelBytes + 3] = pixel[x * rgbBytes];
    }
    std::memset(texel + imageRowBytes, opaqueWhite, texRowBytes - imageRowBytes);
  }
  std::memset(texels->data + texels->height * texRowBytes, opaqueWhite,
              (size_t)(texels->texHeight - texels->height) * texRowBytes);
}

}  // namespace

unsigned char* loadJpeg(const char* path, int* width, int* height) {
  *width = 0;
  *height = 0;
  FILE* file = openFileChecked(path);
  if (!file) return nullptr;
  unsigned char* image = decodeRgbImage(file, path, width, height, heapAllocate, heapRelease);
  std::fclose(file);
  return image;
}

unsigned char* loadJpegFromStream(FILE* file, const char* name, int* width, int* height) {
  *width = 0;
  *height = 0;
  return decodeRgbImage(file, name, width, height, heapAllocate, heapRelease);
}

void setJpegDecodeObserver(JpegDecodeObserver observer) { decodeObserver = observer; }

void setJpegDecoder(JpegDecoder decoder) { chosenDecoder = decoder; }

bool acceptJpegSize(const char* path, unsigned width, unsigned height) {
  unsigned long long texWidth = nextPow2((int)width), texHeight = nextPow2((int)height);
  int sideLimit = textureSideLimit();
  bool withinDriver = sideLimit <= 0 || (texWidth <= (unsigned long long)sideLimit &&
                                         texHeight <= (unsigned long long)sideLimit);
  if (withinDriver && texWidth > 0 && texHeight > 0 && texWidth * texHeight <= maxTextureTexels) return true;
  fatalErrorf("image too large for a texture: %s is %u x %u pixels", path, width, height);
  return false;
}

void forgetKeptJpegs() {
  for (KeptImage& image : keptImages) largeRelease(image.pixels, (size_t)image.width * image.height * rgbBytes);
  keptImages.clear();
}

const unsigned char* acquireJpeg(const char* path, int* width, int* height) {
  if (!textureLoadingOpen()) return loadJpeg(path, width, height);
  if (const KeptImage* image = keptImage(path)) {
    *width = image->width;
    *height = image->height;
    return image->pixels;
  }
  // A failure is not kept: asked for again, the file is read and reported again.
  *width = 0;
  *height = 0;
  FILE* file = openFileChecked(path);
  if (!file) return nullptr;
  unsigned char* pixels = decodeRgbImage(file, path, width, height, largeAllocate, largeRelease);
  std::fclose(file);
  if (pixels) keptImages.push_back(KeptImage{path, pixels, *width, *height});
  return pixels;
}

void releaseJpeg(const unsigned char* image) {
  if (!isKept(image)) std::free(const_cast<unsigned char*>(image));
}

bool packJpegTexels(const char* colourPath, const char* alphaPath, RenderFlags flags, TexelImage* texels) {
  *texels = TexelImage{nullptr, 0, 0, 0, 0};
  if (!colourPath && !alphaPath) {
    fatalError("stoopid");
    return false;
  }
  const char* sizePath = alphaPath ? alphaPath : colourPath;
  int width = 0, height = 0;
  const unsigned char* alpha = nullptr;
  if (alphaPath) {
    alpha = acquireJpeg(alphaPath, &width, &height);
    if (!alpha) return false;
  }
  if (colourPath) {
    // A picture already kept for reuse is packed from its RGB image; any other is decoded
    // straight into the texels.
    bool decoded;
    if (const KeptImage* kept = keptImage(colourPath)) {
      decoded = allocateTexels(texels, colourPath, kept->width, kept->height);
      if (decoded) copyColourRows(kept->pixels, texels);
    } else {
      decoded = decodeColourTexels(colourPath, texels);
    }
    if (!decoded) {
      releaseJpeg(alpha);
      return false;
    }
    // Both images are indexed with one size, so a mismatch would read past the smaller one.
    if (alpha && (texels->width != width || texels->height != height)) {
      fatalErrorf("image sizes differ: colour %s is %d x %d, alpha %s is %d x %d", colourPath, texels->width,
                  texels->height, alphaPath, width, height);
      releaseJpeg(alpha);
      dropTexels(texels);
      return false;
    }
    width = texels->width;
    height = texels->height;
    sizePath = colourPath;
  }

  int texWidth = nextPow2(width), texHeight = nextPow2(height);
  int maxSize = textureSideLimit();
  // A single level cannot be scaled down to fit as the mipmap builder does.
  bool tooLargeForLevel = (flags & 0x20) && (texWidth > maxSize || texHeight > maxSize);
  if (texWidth == 0 || texHeight == 0 || tooLargeForLevel) {
    fatalErrorf("image too large for a texture: %s is %d x %d pixels", sizePath, width, height);
    releaseJpeg(alpha);
    dropTexels(texels);
    return false;
  }
  if (!texels->data) {
    if (!allocateTexels(texels, sizePath, width, height)) {
      releaseJpeg(alpha);
      return false;
    }
    copyColourRows(nullptr, texels);
  }
  finishTexels(alpha, texels);
  releaseJpeg(alpha);
  return true;
}

Texture* uploadTexels(const TexelImage* texels, RenderFlags flags) {
  RenderFlags keptFlags = flags & keptCreationFlags;
  Texture* t = (Texture*)std::calloc(1, sizeof(Texture));
  t->name = deviceCreateTexture();
  t->width = texels->texWidth;
  t->height = texels->texHeight;
  t->flags = keptFlags;
  t->sScale = (float)texels->width / (float)texels->texWidth;
  t->tScale = (float)texels->height / (float)texels->texHeight;
  t->rScale = 1.0f;
  uploadPicture(t->name, texels->data, texels->texWidth, texels->texHeight, keptFlags);
  loadingStep();
  return t;
}

void dropTexels(TexelImage* texels) {
  if (texels->data) giveScratch(scratchTexels);
  texels->data = nullptr;
}

Texture* createTextureFromJpeg(const char* colourPath, const char* alphaPath, RenderFlags flags) {
  TexelImage texels;
  if (!packJpegTexels(colourPath, alphaPath, flags, &texels)) return nullptr;
  Texture* t = uploadTexels(&texels, flags);
  dropTexels(&texels);
  return t;
}
