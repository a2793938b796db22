// Mipmap chains of RGBA8 power-of-two images, built level by level with the same box filter as
// GLU's gluBuild2DMipmaps, so the texels are the same, but in one reused buffer instead of a new
// one per level, and with loops the compiler vectorises.
#include <algorithm>

#include "texture/texture.h"
#include "texture/texture_internal.h"

namespace {

bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Number of levels of the chain from width x height down to 1 x 1.
int chainLevels(int width, int height) {
  int levels = 1;
  for (int side = std::max(width, height); side > 1; side /= 2) levels++;
  return levels;
}

}  // namespace

void halveTexels(const unsigned char* __restrict in, int width, int height, unsigned char* __restrict out) {
  if (width == 1 || height == 1) {
    // One row or one column: neighbours along it are averaged in pairs, rounded down (GLU
    // rounds the 2 x 2 mean but truncates this one).
    int count = std::max(width, height) / 2 * texelBytes;
    for (int i = 0; i < count; i++) {
      int texel = i / texelBytes, component = i % texelBytes;
      const unsigned char* pair = in + texel * 2 * texelBytes + component;
      out[i] = (unsigned char)((pair[0] + pair[texelBytes]) >> 1);
    }
    return;
  }
  size_t rowBytes = (size_t)width * texelBytes;
  int outWidth = width / 2;
  for (int y = 0; y < height / 2; y++) {
    const unsigned char* top = in + 2 * y * rowBytes;
    const unsigned char* bottom = top + rowBytes;
    unsigned char* row = out + (size_t)y * outWidth * texelBytes;
    for (int x = 0; x < outWidth; x++)
      for (int c = 0; c < texelBytes; c++) {
        int left = 2 * x * texelBytes + c, right = left + texelBytes;
        row[x * texelBytes + c] = (unsigned char)((top[left] + top[right] + bottom[left] + bottom[right] + 2) >> 2);
      }
  }
}

void uploadMipmapChain(DeviceTexture texture, const unsigned char* pixels, int width, int height) {
  // GLU scales other sizes to powers of two, and shrinks what the driver refuses (it asks with a
  // proxy of level 1, as deviceMipmapsFit does).
  if (!powerOfTwo(width) || !powerOfTwo(height) || !deviceMipmapsFit(width, height)) {
    deviceUploadWithUtilityMipmaps(texture, width, height, pixels);
    return;
  }
  int levels = chainLevels(width, height);
  // With the last level known before level 0 arrives, the driver makes room for the whole chain
  // at once instead of moving level 0 into a larger allocation later. The chain ends there
  // anyway, so sampling is unchanged.
  deviceSetLastLevel(texture, levels - 1);
  deviceUploadLevel(texture, 0, TexelFormat::rgba8, width, height, pixels);
  if (levels == 1) return;

  // Odd levels go to the front of one buffer and even levels behind them; every level is no
  // larger than the one before, so each fits where it goes without touching its source.
  size_t firstTexels = (size_t)std::max(width / 2, 1) * std::max(height / 2, 1);
  size_t secondTexels = (size_t)std::max(width / 4, 1) * std::max(height / 4, 1);
  unsigned char* buffer = takeScratch(scratchMipmaps, (firstTexels + (levels > 2 ? secondTexels : 0)) * texelBytes);
  if (!buffer) {
    // Out of memory for the levels: GLU allocates less at a time.
    deviceUploadWithUtilityMipmaps(texture, width, height, pixels);
    return;
  }
  const unsigned char* source = pixels;
  for (int level = 1; level < levels; level++) {
    unsigned char* destination = buffer + (level % 2 ? 0 : firstTexels * texelBytes);
    halveTexels(source, width, height, destination);
    width = std::max(width / 2, 1);
    height = std::max(height / 2, 1);
    deviceUploadLevel(texture, level, TexelFormat::rgba8, width, height, destination);
    source = destination;
  }
  giveScratch(scratchMipmaps);
}
