#include "render/render.h"

#include <cstdint>
#include <cstring>

#include "base/base.h"

namespace {

struct TempArena {
  alignas(tempAlignment) unsigned char bytes[tempArenaSize];
  unsigned char* top;
};
TempArena arena;

unsigned char* arenaTop() { return arena.top ? arena.top : arena.bytes; }

// A top outside the arena is left by a reported bad tmpfree under the developer override.
bool topInArena(const unsigned char* top) {
  uintptr_t start = (uintptr_t)arena.bytes, at = (uintptr_t)top;
  return at >= start && at - start <= tempArenaSize;
}

// Bytes between `top` and the arena's end; none for a top outside the arena, where the plain
// difference would wrap round to a huge unsigned count.
unsigned bytesLeftAbove(const unsigned char* top) {
  return topInArena(top) ? (unsigned)(arena.bytes + tempArenaSize - top) : 0u;
}

}  // namespace

void* tempmalloc(unsigned size) {
  uintptr_t raised = ((uintptr_t)arenaTop() + (tempAlignment - 1)) & ~(uintptr_t)(tempAlignment - 1);
  arena.top = (unsigned char*)raised;
  if (!topInArena(arena.top) || bytesLeftAbove(arena.top) < size) {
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

unsigned tempBytesLeft() { return bytesLeftAbove(arenaTop()); }

void tempPrefault(unsigned bytes) {
  unsigned left = tempBytesLeft();
  std::memset(arenaTop(), 0, bytes < left ? bytes : left);
}
