#include "render/render.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/base.h"

namespace {

struct TempArena {
  unsigned char* start;
  unsigned size;       // bytes
  unsigned char* top;  // nullptr until the first allocation: the start
};

alignas(tempAlignment) unsigned char mainBytes[tempArenaSize];
TempArena mainArena{mainBytes, tempArenaSize, nullptr};

// A thread's own arena, which tempUseOwnArena gives it; freed when the thread ends.
struct OwnArena {
  TempArena arena{nullptr, 0, nullptr};
  ~OwnArena() { std::free(arena.start); }
};
thread_local OwnArena ownArena;

TempArena& currentArena() { return ownArena.arena.start ? ownArena.arena : mainArena; }

unsigned char* arenaTop() {
  TempArena& arena = currentArena();
  return arena.top ? arena.top : arena.start;
}

// A top outside the arena is left by a reported bad tmpfree under the developer override.
bool topInArena(const unsigned char* top) {
  const TempArena& arena = currentArena();
  uintptr_t start = (uintptr_t)arena.start, at = (uintptr_t)top;
  return at >= start && at - start <= arena.size;
}

// Bytes between `top` and the arena's end; none for a top outside the arena, where the plain
// difference would wrap round to a huge unsigned count.
unsigned bytesLeftAbove(const unsigned char* top) {
  const TempArena& arena = currentArena();
  return topInArena(top) ? (unsigned)(arena.start + arena.size - top) : 0u;
}

}  // namespace

void* tempmalloc(unsigned size) {
  TempArena& arena = currentArena();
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
  currentArena().top = (unsigned char*)p;
}

const void* tempTop() { return arenaTop(); }

unsigned tempBytesLeft() { return bytesLeftAbove(arenaTop()); }

void tempPrefault(unsigned bytes) {
  unsigned left = tempBytesLeft();
  std::memset(arenaTop(), 0, bytes < left ? bytes : left);
}

bool tempUseOwnArena(unsigned bytes) {
  if (ownArena.arena.start) return true;
  void* block = std::aligned_alloc(tempAlignment, (bytes + tempAlignment - 1) / tempAlignment * tempAlignment);
  if (!block) return false;
  std::memset(block, 0, bytes);
  ownArena.arena = {(unsigned char*)block, bytes, nullptr};
  return true;
}
