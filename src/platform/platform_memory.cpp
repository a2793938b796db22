// Large short-lived buffers straight from the kernel, backed by huge pages where it offers them.
#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"

namespace {

constexpr size_t hugePageBytes = 2u << 20;  // a transparent huge page on x86-64

size_t roundToHugePages(size_t bytes) { return (bytes + hugePageBytes - 1) & ~(hugePageBytes - 1); }

}  // namespace

void* platformLargeAlloc(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
  size_t length = roundToHugePages(bytes);
  // One huge page more than needed, so that the buffer can start on a huge-page boundary.
  size_t mapped = length + hugePageBytes;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t rawStart = (uintptr_t)raw, start = (rawStart + hugePageBytes - 1) & ~(uintptr_t)(hugePageBytes - 1);
  if (start > rawStart) munmap(raw, start - rawStart);
  uintptr_t end = start + length, rawEnd = rawStart + mapped;
  if (rawEnd > end) munmap((void*)end, rawEnd - end);
  // Only advice: where the kernel has no huge pages to give, the buffer works the same.
  madvise((void*)start, length, MADV_HUGEPAGE);
  return (void*)start;
}

void platformLargeFree(void* buffer, size_t bytes) {
  if (buffer) munmap(buffer, roundToHugePages(bytes));
}
