// Temporary texel and mipmap buffers, kept from one texture to the next while textures load: on
// some machines the first touch of fresh memory costs far more than writing it, so each picture
// reuses the pages the one before it touched, and the buffers come in huge pages where the
// system has them.
#include "platform/platform.h"
#include "texture/texture.h"
#include "texture/texture_internal.h"

namespace {

struct ScratchBuffer {
  unsigned char* data;
  size_t capacity;  // bytes
};

struct Scratch {
  int loadingDepth;  // open texture-loading spans
  ScratchBuffer buffers[scratchUseCount];
};
Scratch scratch;

void freeBuffer(ScratchBuffer* buffer) {
  platformLargeFree(buffer->data, buffer->capacity);
  *buffer = ScratchBuffer{nullptr, 0};
}

}  // namespace

unsigned char* takeScratch(ScratchUse use, size_t bytes) {
  ScratchBuffer* buffer = &scratch.buffers[use];
  if (buffer->capacity < bytes) {
    // The contents need not survive, so a larger buffer replaces the old one.
    freeBuffer(buffer);
    unsigned char* data = (unsigned char*)platformLargeAlloc(bytes);
    if (!data) return nullptr;
    *buffer = ScratchBuffer{data, bytes};
  }
  return buffer->data;
}

void giveScratch(ScratchUse use) {
  if (scratch.loadingDepth == 0) freeBuffer(&scratch.buffers[use]);
}

void beginTextureLoading() { scratch.loadingDepth++; }

void endTextureLoading() {
  if (scratch.loadingDepth == 0 || --scratch.loadingDepth > 0) return;
  for (ScratchBuffer& buffer : scratch.buffers) freeBuffer(&buffer);
  forgetKeptJpegs();
}

bool textureLoadingOpen() { return scratch.loadingDepth > 0; }
