#include "render/render.h"

#include <cstdint>

#include "base/base.h"

namespace {

struct TempArena {
  alignas(tempAlignment) unsigned char bytes[tempArenaSize];
  unsigned char* top;
};
TempArena arena;

unsigned char* arenaTop() { return arena.top ? arena.top : arena.bytes; }

}  // namespace

void* tempmalloc(unsigned size) {
  uintptr_t raised = ((uintptr_t)arenaTop() + (tempAlignment - 1)) & ~(uintptr_t)(tempAlignment - 1);
  arena.top = (unsigned char*)raised;
  unsigned left = (unsigned)(arena.bytes + tempArenaSize - arena.top);
  if (left < size) {
    fatalError("out of tempmalloc");
    return nullptr;
  }
  void* block = arena.top;
  arena.top += size;
  return block;
}

void tmpfree(void* p) {
  if ((unsigned char*)p > arenaTop()) fatalError("tmpfree error");
  arena.top = (unsigned char*)p;
}

const void* tempTop() { return arenaTop(); }

unsigned tempBytesLeft() { return (unsigned)(arena.bytes + tempArenaSize - arenaTop()); }
