// The sound layer's feed: whatever order the output asks for frames in (seeks forward and back,
// seeks within what was just played, loops), it gets exactly the samples of a decoding from the
// start, on clean and on damaged streams; a decoding child that dies leaves the show's clock
// running. The check of a stream always ends, whatever happens to its child, and says why.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "support/child_signals.h"
#include "support/ogg_tone.h"

namespace {

constexpr int rate = 44100;  // Hz

// A tone whose middle pages are overwritten: decoding skips them, so frame numbers after the
// damage no longer match the stream's own positions.
std::vector<unsigned char> damagedTone() {
  std::vector<unsigned char> data = makeOggTone(8.0, 440.0);
  std::mt19937 generator(3);
  for (size_t i = data.size() / 2; i < data.size() / 2 + 1000; i++) data[i] = static_cast<unsigned char>(generator());
  return data;
}

// Every frame of the stream, taken in order from the start.
std::vector<unsigned char> showSong() {
  std::ifstream file(std::string(BRELLOC_SOURCE_DIR) + "/data/80s.ogg", std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<int16_t> linearSamples(const std::vector<unsigned char>& data, const StreamCheck& check) {
  SoundError error;
  SampleFeed* feed = feedOpen(data.data(), (long long)data.size(), rate, check, false, &error);
  std::vector<int16_t> samples(2 * check.frames);
  long long at = 0;
  while (at < check.frames) {
    int got = feedTake(feed, at, samples.data() + 2 * at, 4000, true);
    if (got <= 0) break;
    at += got;
  }
  feedClose(feed);
  EXPECT_EQ(at, check.frames);
  return samples;
}

struct StreamCase {
  const char* name;
  std::vector<unsigned char> data;
  bool exactSeek;  // whether the child may use the decoder's own seek
};

TEST(SoundFeed, SeeksAndLoopsDeliverTheFramesOfADecodingFromTheStart) {
  const StreamCase streams[] = {
      {"clean tone", makeOggTone(8.0, 440.0), true},
      {"damaged tone", damagedTone(), false},
      {"the show's song", showSong(), true},
  };
  for (const StreamCase& c : streams) {
    SCOPED_TRACE(c.name);
    StreamCheck check{};
    ASSERT_EQ(checkStream(c.data.data(), (long long)c.data.size(), rate, false, &check), soundErrNone);
    EXPECT_EQ(check.exactSeek, c.exactSeek);
    std::vector<int16_t> expected = linearSamples(c.data, check);
    ASSERT_FALSE(HasFailure());
    long long length = check.frames;
    SoundError error;
    SampleFeed* feed = feedOpen(c.data.data(), (long long)c.data.size(), rate, check, true, &error);
    ASSERT_NE(feed, nullptr) << "error " << error;
    // Runs of frames as the output asks for them: far forward, back, back by a little (inside
    // what the ring keeps), across the end of a looping stream, and on from there.
    struct Run { long long first; long long frames; };
    const Run runs[] = {{length / 2 + 17, 9000}, {1234, 5000}, {1234 + 5000 - 700, 3000}, {length - 2500, 6000},
                        {length - 2500 - 44000, 100}, {0, 20000}, {length / 3, 50000}};
    std::vector<int16_t> got(2 * 4096);
    for (const Run& run : runs) {
      long long frame = run.first;
      for (long long done = 0; done < run.frames;) {
        int ask = (int)std::min<long long>({1024, run.frames - done, length - frame});
        int n = feedTake(feed, frame, got.data(), ask, true);
        ASSERT_EQ(n, ask) << "at frame " << frame;
        for (int i = 0; i < 2 * n; i++)
          ASSERT_EQ(got[i], expected[2 * frame + i]) << "sample " << i << " of the run at frame " << frame;
        done += n;
        frame = (frame + n) % length;
      }
    }
    feedClose(feed);
  }
}

TEST(SoundFeed, ADecodingChildThatDiesLeavesSilenceAndTheClockRunning) {
  soundSelectOutput(soundOutputManualClock);
  ASSERT_TRUE(soundInit(rate));
  std::vector<unsigned char> data = makeOggTone(4.0, 440.0);
  std::vector<pid_t> before = childProcesses();
  SoundStream* stream = soundStreamOpen(data.data(), (unsigned)data.size(), 0);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(soundStreamPlay(stream));
  soundManualAdvance(500);
  EXPECT_EQ(soundStreamGetTime(stream), 500);
  std::vector<pid_t> after = childProcesses();
  ASSERT_EQ(after.size(), before.size() + 1) << "one decoding child while the stream is open";
  for (pid_t child : after)
    if (std::find(before.begin(), before.end(), child) == before.end()) kill(child, SIGKILL);
  // Far from what the ring holds, so the feed must ask the child that is gone.
  soundStreamSetTime(stream, 3000);
  soundManualAdvance(300);
  EXPECT_EQ(soundStreamGetTime(stream), 3300);
  const float* spectrum = soundSpectrum();
  EXPECT_FLOAT_EQ(*std::max_element(spectrum, spectrum + soundSpectrumBins), 0.0f);
  soundStreamClose(stream);
  EXPECT_EQ(childProcesses().size(), before.size()) << "closing the stream ends its child";
  soundClose();
  soundSelectOutput(soundOutputDevice);
}

// The check's child, stopped or killed from outside while it decodes the show's song (about 0.4 s
// of work): the wait ends at once, the error says the check did not finish rather than blaming
// the file, and no child is left. A crash is the decoder's verdict on the file.
TEST(StreamCheck, AChildStoppedOrKilledFromOutsideEndsTheWaitWithoutBlamingTheFile) {
  soundSelectOutput(soundOutputManualClock);
  ASSERT_TRUE(soundInit(rate));
  std::vector<unsigned char> song = showSong();
  struct Case {
    int signal;
    SoundError error;
    const char* detail;
  };
  const Case cases[] = {
      {SIGSTOP, soundErrCheckEnded, "the process checking it was stopped by signal 19"},
      {SIGKILL, soundErrCheckEnded, "the process checking it was ended by signal 9 (Killed) from outside"},
      {SIGTERM, soundErrCheckEnded, "the process checking it was ended by signal 15"},
      {SIGSEGV, soundErrFileBad, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    std::vector<pid_t> before = childProcesses();
    SoundStream* stream = nullptr;
    // The signal may miss a check that ends first on an idle machine: the open then succeeds.
    for (int attempt = 0; attempt < 3 && (attempt == 0 || stream); attempt++) {
      if (stream) soundStreamClose(stream);
      ASSERT_TRUE(runWhileSignallingChildren(c.signal, [&] {
        stream = soundStreamOpen(song.data(), (unsigned)song.size(), 0);
      })) << "the open still waited after 30 s";
    }
    ASSERT_EQ(stream, nullptr) << "the check ended before the signal three times";
    EXPECT_EQ(soundLastError(), c.error);
    EXPECT_EQ(std::string(soundLastErrorDetail()).substr(0, std::strlen(c.detail)), c.detail)
        << soundLastErrorDetail();
    EXPECT_EQ(childProcesses(), before);
  }
  soundClose();
  soundSelectOutput(soundOutputDevice);
}

// A check started ahead of the open is the open's check: the open waits for that child's
// verdict, on the bytes as they were when it started, and makes no check of its own (so the
// bytes must not change in between: here they are overwritten to show whose verdict counts).
// An open of other bytes ends it and checks its own. No child is left either way.
TEST(StreamCheck, ACheckStartedAheadIsTakenOverByTheOpenOfTheSameBytes) {
  std::vector<unsigned char> tone = makeOggTone(2.0, 440.0);
  StreamCheck direct{};
  ASSERT_EQ(checkStream(tone.data(), (long long)tone.size(), rate, false, &direct), soundErrNone);
  std::vector<pid_t> before = childProcesses();

  checkStreamAhead(tone.data(), (long long)tone.size(), rate);
  EXPECT_EQ(childProcesses().size(), before.size() + 1) << "the check runs from the start";
  std::fill(tone.begin(), tone.end(), 0);
  StreamCheck ahead{};
  EXPECT_EQ(checkStream(tone.data(), (long long)tone.size(), rate, false, &ahead), soundErrNone);
  EXPECT_EQ(ahead.frames, direct.frames);
  EXPECT_EQ(ahead.exactSeek, direct.exactSeek);
  EXPECT_EQ(childProcesses(), before);

  std::vector<unsigned char> other = makeOggTone(1.0, 440.0);
  checkStreamAhead(other.data(), (long long)other.size(), rate);
  StreamCheck zeros{};
  EXPECT_EQ(checkStream(tone.data(), (long long)tone.size(), rate, false, &zeros), soundErrFormat)
      << "the open checks its own bytes, not those checked ahead";
  EXPECT_EQ(childProcesses(), before);
}

bool giveUp() { return true; }

TEST(StreamCheck, AWaitHookThatGivesUpEndsTheCheckAndItsChild) {
  soundSelectOutput(soundOutputManualClock);
  ASSERT_TRUE(soundInit(rate));
  std::vector<unsigned char> song = showSong();
  std::vector<pid_t> before = childProcesses();
  soundSetWaitHook(giveUp);
  SoundStream* stream = soundStreamOpen(song.data(), (unsigned)song.size(), 0);
  soundSetWaitHook(nullptr);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(soundLastError(), soundErrCancelled);
  EXPECT_EQ(childProcesses(), before);
  soundClose();
  soundSelectOutput(soundOutputDevice);
}

// The fuzzing seam runs the check in this process: every decoder it opens must be closed again,
// or a fuzzer stops at its first leak report. Heap in use after a few hundred checks of playable,
// refused and damaged streams is what it was after the first round.
TEST(StreamCheck, TheInProcessCheckFreesWhatItOpens) {
  soundSelectOutput(soundOutputManualClock);
  ASSERT_TRUE(soundInit(rate));
  soundDecodeInProcessForFuzzing(true);
  std::vector<unsigned char> random(4000);
  std::mt19937 generator(5);
  for (unsigned char& byte : random) byte = static_cast<unsigned char>(generator());
  const std::vector<unsigned char> inputs[] = {makeOggTone(0.5, 440.0), makeOggTone(0.3, 440.0, 0.5, 2, 22050),
                                               damagedTone(), random};
  auto heapInUse = [] {
    struct mallinfo2 info = mallinfo2();
    return (long long)(info.uordblks + info.hblkhd);
  };
  auto round = [&] {
    for (const std::vector<unsigned char>& input : inputs) {
      SoundStream* stream = soundStreamOpen(input.data(), (unsigned)input.size(), 0);
      EXPECT_EQ(stream, nullptr) << "the fuzzing seam refuses every stream";
    }
  };
  round();
  long long before = heapInUse();
  for (int i = 0; i < 75; i++) round();
  long long grown = heapInUse() - before;
  soundDecodeInProcessForFuzzing(false);
  soundClose();
  soundSelectOutput(soundOutputDevice);
  // One decoder left open holds tens of kilobytes; 300 of them would hold megabytes.
  EXPECT_LT(grown, 64 << 10) << "heap grew by " << grown << " bytes over 300 checks";
}

}  // namespace
