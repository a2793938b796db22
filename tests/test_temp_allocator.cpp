#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "render/render.h"
#include "support/gl_context.h"

namespace {

class TempAllocator : public ::testing::Test {
 protected:
  void SetUp() override { start = const_cast<void*>(tempTop()); }
  void TearDown() override { tmpfree(start); }
  void* start;
};

}  // namespace

TEST_F(TempAllocator, BlocksAreAlignedAndZeroSizedOnesTakeNothing) {
  void* a = tempmalloc(1);
  void* b = tempmalloc(1);
  EXPECT_EQ((uintptr_t)a % 16, 0u);
  EXPECT_EQ((char*)b - (char*)a, 16);
  void* c = tempmalloc(0);
  void* d = tempmalloc(0);
  EXPECT_EQ(c, d);
  EXPECT_EQ((uintptr_t)c % 16, 0u);
}

TEST_F(TempAllocator, FreeingTheFirstBlockReleasesEveryLaterOne) {
  void* first = tempmalloc(100);
  tempmalloc(5000);
  tempmalloc(7);
  tmpfree(first);
  EXPECT_EQ(tempmalloc(3), first);
}

TEST_F(TempAllocator, ExactFitSucceedsAndOneByteMoreFails) {
  CapturedMessages messages;
  void* top = tempmalloc(0);
  unsigned left = tempBytesLeft();
  void* exact = tempmalloc(left);
  EXPECT_EQ(exact, top);
  EXPECT_TRUE(messages.texts().empty());
  tmpfree(exact);
  EXPECT_EQ(tempmalloc(left + 1), nullptr);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], "out of tempmalloc");
}

TEST_F(TempAllocator, FreeingAboveTheTopIsReported) {
  CapturedMessages messages;
  void* a = tempmalloc(64);
  tmpfree(a);
  tmpfree((char*)a + 64);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], "tmpfree error");
}

// A bad tmpfree under the developer override may leave the top outside the arena; from there
// nothing may be handed out and no bytes are left, whatever the size asked for.
TEST_F(TempAllocator, ATopOutsideTheArenaHandsOutNothing) {
  CapturedMessages messages;
  unsigned char* arenaStart = (unsigned char*)start;
  unsigned char* end = arenaStart + tempBytesLeft();
  struct Case {
    const char* name;
    unsigned char* top;
  } cases[] = {{"one byte past the end", end + 1},
               {"an aligned block past the end", end + 4096},
               {"far past the end", end + (1u << 30)},
               {"below the start", arenaStart - 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    tmpfree(c.top);  // reported when above the top; the top moves there all the same
    EXPECT_EQ(tempBytesLeft(), 0u);
    for (unsigned size : {0u, 1u, 16u, 1u << 20}) {
      messages.clear();
      EXPECT_EQ(tempmalloc(size), nullptr) << size;
      ASSERT_EQ(messages.texts().size(), 1u);
      EXPECT_EQ(messages.texts()[0], "out of tempmalloc");
    }
    tmpfree(start);
  }
  EXPECT_EQ(tempmalloc(16), start);
}

// A thread with an arena of its own takes its blocks there: the main arena's top stays where it
// was, and the thread's arena has the size it asked for.
TEST_F(TempAllocator, AThreadWithItsOwnArenaLeavesTheMainOneAlone) {
  void* mainTop = tempmalloc(32);
  const void* before = tempTop();
  void* threadBlock = nullptr;
  unsigned threadLeft = 0, afterOwn = 0;
  std::thread worker([&] {
    ASSERT_TRUE(tempUseOwnArena(4096));
    threadLeft = tempBytesLeft();
    threadBlock = tempmalloc(1000);
    afterOwn = tempBytesLeft();
    tmpfree(threadBlock);
  });
  worker.join();
  EXPECT_EQ(threadLeft, 4096u);
  EXPECT_EQ(afterOwn, 4096u - 1000u);
  EXPECT_EQ(tempTop(), before);
  EXPECT_TRUE((char*)threadBlock < (char*)mainTop || (char*)threadBlock >= (char*)mainTop + tempArenaSize);
  EXPECT_EQ(tempmalloc(0), (char*)mainTop + 32);
}
