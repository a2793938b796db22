// Heap memory made present ahead of a large allocation (as before each texture a software driver
// stores in the program's memory): the allocation that follows writes into pages already there
// instead of faulting them in one by one.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults taken while a new block of `bytes` is written whole.
long faultsWritingNewBlock(size_t bytes) {
  long before = minorFaults();
  char* block = static_cast<char*>(std::malloc(bytes));
  std::memset(block, 1, bytes);
  asm volatile("" : : "r"(block) : "memory");  // the writes happen: the block is not optimised away
  long faults = minorFaults() - before;
  std::free(block);
  return faults;
}

TEST(PlatformMemory, ABlockTakenFromAPrefaultedHeapFaultsNoPageIn) {
  constexpr size_t bytes = 8 << 20;  // a render target of 2048 x 1024 texels
  platformKeepFreedMemory();
  malloc_trim(0);  // nothing free left in the heap: a new block comes from fresh pages
  long cold = faultsWritingNewBlock(bytes);
  if (cold < (long)(bytes / 4096 / 2))
    GTEST_SKIP() << "the system backs the heap with huge pages: " << cold << " faults for 8 MiB already";
  malloc_trim(0);
  platformPrefaultHeap(bytes + (1 << 20));
  long prefaulted = faultsWritingNewBlock(bytes);
  EXPECT_LT(prefaulted, cold / 20) << cold << " faults without the prefault";
  platformReleaseFreeMemory();
}

}  // namespace
