// The song clock on the sound layer's manual output: positions, pause, seeks, keys, end notice.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "music/music.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "shell/shell.h"
#include "support/child_signals.h"
#include "support/gl_context.h"
#include "support/ogg_tone.h"

namespace {

constexpr const char* tonePath = "/tmp/brelloc-music-clock-tone.ogg";

// An 80-second tone played on the manual clock, so that time only moves when the test says so.
class MusicClock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(writeOggTone(tonePath, 80.0, 220.0)); }
  void SetUp() override {
    quitFlag = 0;
    pausePos = 0.0f;
    soundSelectOutput(soundOutputManualClock);
    musicStart(tonePath, 130.0f, 0);
  }
  void TearDown() override {
    musicStop();
    pausePos = 0.0f;
    quitFlag = 0;
  }
  void playTo(float position) { musicSeek(position); }
  void key(int virtualKey) { showWndProc(nullptr, wmKeyDown, (unsigned long)virtualKey, 0); }
};

}  // namespace

TEST(SongPosition, ConvertsStreamMillisecondsAtTheTempo) {
  EXPECT_EQ(songPositionFromMs(0, 130.0f), 0.0);
  EXPECT_GT((float)songPositionFromMs(7385, 130.0f), 1.0f);
  EXPECT_LT(songPositionFromMs(7384, 130.0f), 1.0);
  // Seeks round up to whole milliseconds, so the time read back is never before the target.
  EXPECT_EQ(msFromSongPosition(2.0f, 130.0f), 14770);
  EXPECT_EQ(msFromSongPosition(1.0f, 130.0f), 7385);
  EXPECT_EQ(msFromSongPosition(0.0f, 130.0f), 0);
  // Page Up in the first pattern asks for a time before the start: it goes to 0.
  EXPECT_EQ(msFromSongPosition(-1.0f, 130.0f), 0);
}

TEST(SoundErrors, EveryCodeHasItsText) {
  EXPECT_STREQ(fmodErrorText(0), "No errors");
  EXPECT_STREQ(fmodErrorText(3), "Error initializing output device.");
  EXPECT_STREQ(fmodErrorText(12), "Not enough memory ");
  EXPECT_STREQ(fmodErrorText(18), "Required Mediaplayer codec is not installed");
  EXPECT_STREQ(fmodErrorText(19), "Unknown error");
  EXPECT_STREQ(fmodErrorText(0xFFFFFFFFu), "Unknown error");
}

TEST_F(MusicClock, StartsAtZeroAndFollowsThePlayTime) {
  EXPECT_EQ(songPos(), 0.0f);
  soundManualAdvance(7386);
  EXPECT_GT(songPos(), 1.0f);
  EXPECT_LT(songPos(), 1.0002f);
}

TEST_F(MusicClock, SeekingLandsOnTheFirstMillisecondOfTheTarget) {
  musicSeek(2.0f);
  EXPECT_FLOAT_EQ(songPos(), (float)songPositionFromMs(14770, 130.0f));
  EXPECT_GE(songPos(), 2.0f);
}

// Key repeat acts again: presses within one frame (the clock does not move between them) each
// move one whole pattern.
TEST_F(MusicClock, RepeatedPageKeysInOneFrameMoveOnePatternEach) {
  struct Case {
    float from;
    int key;
    int presses;
    float expected;
  } cases[] = {{0.0f, vkNext, 10, 10.0f}, {3.7f, vkNext, 3, 6.0f}, {1.0f, vkNext, 1, 2.0f},
               {0.0f, vkNext, 1, 1.0f},   {9.5f, vkPrior, 3, 6.0f}, {4.0f, vkPrior, 4, 0.0f},
               {2.0f, vkPrior, 1, 1.0f},  {2.0f, vkPrior, 5, 0.0f}};
  for (const Case& c : cases) {
    playTo(c.from);
    for (int i = 0; i < c.presses; i++) key(c.key);
    EXPECT_GE(songPos(), c.expected) << "from " << c.from << ", " << c.presses << " x key " << c.key;
    EXPECT_LT(songPos(), c.expected + 0.0002f) << "from " << c.from << ", " << c.presses << " x key " << c.key;
  }
}

TEST_F(MusicClock, PageKeysMoveToWholePatternStarts) {
  struct Case {
    float from;
    int key;
    float expected;
  } cases[] = {{3.7f, vkNext, 4.0f}, {3.7f, vkPrior, 2.0f}, {0.5f, vkPrior, 0.0f}, {3.7f, vkHome, 0.0f}};
  for (const Case& c : cases) {
    playTo(c.from);
    key(c.key);
    EXPECT_NEAR(songPos(), c.expected, 0.0002f) << "from " << c.from << " key " << c.key;
  }
}

TEST_F(MusicClock, PauseHoldsThePositionExactlyAndResumesThere) {
  playTo(2.5f);
  soundManualAdvance(300);
  float held = songPos();
  key(vkPause);
  EXPECT_EQ(pausePos, held);
  soundManualAdvance(2000);
  EXPECT_EQ(songPos(), held);  // and the stream is put back to the held point
  // Seeking while paused moves the stream, but the next frame puts it back.
  key(vkNext);
  EXPECT_EQ(songPos(), held);
  key(vkPause);
  EXPECT_EQ(pausePos, 0.0f);
  EXPECT_NEAR(songPos(), held, 0.0002f);
}

TEST_F(MusicClock, EscapeAndWindowDestructionEndTheShow) {
  key(vkEscape);
  EXPECT_NE(quitFlag.load(), 0);
  quitFlag = 0;
  // Destroying the first window while it is being replaced posts nothing.
  replacingWindow = 1;
  showWndProc(nullptr, wmDestroy, 0, 0);
  replacingWindow = 0;
  PlatformEvent event;
  EXPECT_FALSE(platformPollEvent(&event));
  showWndProc(nullptr, wmDestroy, 0, 0);
  ASSERT_TRUE(platformPollEvent(&event));
  EXPECT_EQ(event.kind, eventQuit);
  // Any other key does nothing.
  key(0x41);
  EXPECT_EQ(quitFlag.load(), 0);
}

TEST_F(MusicClock, TheEndOfTheMusicEndsTheShowOnce) {
  musicSeek(10.5f);  // 77.5 s of the 80 s tone
  soundManualAdvance(2000);
  EXPECT_EQ(quitFlag.load(), 0);
  soundManualAdvance(2000);
  EXPECT_EQ(quitFlag.load(), 1);
  soundManualAdvance(5000);
  EXPECT_EQ(quitFlag.load(), 1);
}

TEST(MusicFile, AMissingFileIsNamedInTheMessage) {
  CapturedMessages messages;
  soundSelectOutput(soundOutputManualClock);
  musicStart("data/no-such-music.ogg", 130.0f, 0);
  musicStop();
  ASSERT_FALSE(messages.texts().empty());
  EXPECT_EQ(messages.texts()[0], "error opening file: data/no-such-music.ogg");
}

TEST(MusicFile, AFileThatIsNotVorbisIsReportedNotPlayed) {
  const char* path = "/tmp/brelloc-not-music.ogg";
  FILE* file = std::fopen(path, "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("this is not an ogg vorbis stream at all, just text", file);
  std::fclose(file);
  CapturedMessages messages;
  soundSelectOutput(soundOutputManualClock);
  musicStart(path, 130.0f, 0);
  musicStop();
  ASSERT_FALSE(messages.texts().empty());
  EXPECT_NE(messages.texts()[0].find(path), std::string::npos) << messages.texts()[0];
}

// Only a regular file of a sensible size is read: a FIFO would block the show for ever, a
// directory cannot be read, and a huge file would be read whole into memory.
TEST(MusicFile, OnlyRegularFilesOfASensibleSizeAreRead) {
  const std::string fifo = "/tmp/brelloc-music-fifo.ogg";
  const std::string directory = "/tmp/brelloc-music-directory.ogg";
  const std::string huge = "/tmp/brelloc-music-huge.ogg";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  mkdir(directory.c_str(), 0700);
  // Sparse: 5 GiB, past what a 32-bit size can hold, without taking disk space.
  FILE* file = std::fopen(huge.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(ftruncate(fileno(file), 5ll << 30), 0);
  std::fclose(file);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {fifo, "error opening file: " + fifo},
      {directory, "error opening file: " + directory},
      {huge, "file too large: " + huge + " is 5368709120 bytes, at most 134217728 bytes are read"},
  };
  for (const Case& c : cases) {
    CapturedMessages messages;
    soundSelectOutput(soundOutputManualClock);
    musicStart(c.path.c_str(), 130.0f, 0);
    musicStop();
    ASSERT_FALSE(messages.texts().empty()) << c.path;
    EXPECT_EQ(messages.texts()[0], c.message);
  }
  unlink(fifo.c_str());
  rmdir(directory.c_str());
  unlink(huge.c_str());
}

// What keeps the check from giving its verdict is not blamed on the file: a check killed from
// outside, a process the system refuses ("Not enough memory" before), a wait the program gives up.
TEST(MusicFile, ACheckKilledFromOutsideIsNotBlamedOnTheFile) {
  const std::string song = std::string(BRELLOC_SOURCE_DIR) + "/data/80s.ogg";
  CapturedMessages messages;
  // The kill may miss a check that ends first on an idle machine: the music then plays.
  for (int attempt = 0; attempt < 3 && messages.texts().empty(); attempt++) {
    ASSERT_TRUE(runWhileSignallingChildren(SIGKILL, [&] {
      soundSelectOutput(soundOutputManualClock);
      musicStart(song.c_str(), 130.0f, 0);
    }));
    musicStop();
  }
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], "cannot check music file " + song +
                                     ": the process checking it was ended by signal 9 (Killed) from outside; the "
                                     "file itself was not found at fault");
}

void printFatal(const char* text, int) { std::fprintf(stderr, "[box] %s\n", text); }

// Starts the music where the system allows this user no new process; the show's fatal report
// ends the process.
void startMusicWithoutNewProcesses(const char* path) {
  setMessageSink(printFatal);
  // Root is above the limit, so the test runs as nobody.
  if (getuid() == 0 && setuid(65534) != 0) std::exit(4);
  rlimit none{0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) std::exit(5);
  soundSelectOutput(soundOutputManualClock);
  musicStart(path, 130.0f, 0);
  std::exit(3);
}

TEST(MusicFile, AProcessTheSystemRefusesIsNamedAsSuch) {
  const char* path = "/tmp/brelloc-music-no-process.ogg";
  ASSERT_TRUE(writeOggTone(path, 1.0, 440.0));
  chmod(path, 0644);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(startMusicWithoutNewProcesses(path), ::testing::ExitedWithCode(0),
      "\\[box\\] cannot play music file /tmp/brelloc-music-no-process.ogg: the system refused a process: "
      "Resource temporarily unavailable");
}

bool giveUpWaiting() { return true; }

TEST(MusicFile, AWaitGivenUpByTheProgramEndsTheShowWithoutAMessage) {
  CapturedMessages messages;
  quitFlag = 0;
  soundSelectOutput(soundOutputManualClock);
  soundSetWaitHook(giveUpWaiting);
  musicStart((std::string(BRELLOC_SOURCE_DIR) + "/data/80s.ogg").c_str(), 130.0f, 0);
  soundSetWaitHook(nullptr);
  musicStop();
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(quitFlag.load(), 1);
  quitFlag = 0;
}

TEST(SpectrumBands, SumTheirBinsWithTheBoundariesBetweenBands) {
  // A tone centred on the first bin of a band spills into the last bin of the band below, so a
  // band edge one bin off changes both sums.
  const char* path = "/tmp/brelloc-music-band-tone.ogg";
  const int bandRanges[4][2] = {{0, 15}, {16, 63}, {64, 127}, {128, 511}};
  for (int edge : {16, 64, 128}) {
    SCOPED_TRACE(edge);
    ASSERT_TRUE(writeOggTone(path, 2.0, edge * 44100.0 / 1024.0));
    soundSelectOutput(soundOutputManualClock);
    musicStart(path, 130.0f, 0);
    soundManualAdvance(500);
    analyzeSpectrum();
    const float* spectrum = soundSpectrum();
    ASSERT_GT(spectrum[edge - 1], 0.05f);
    ASSERT_GT(spectrum[edge], 0.05f);
    for (int b = 0; b < 4; b++) {
      float sum = 0.0f;
      for (int bin = bandRanges[b][0]; bin <= bandRanges[b][1]; bin++) sum += spectrum[bin];
      EXPECT_EQ(musicAnalysis.band[b], sum) << "band " << b;
    }
    musicStop();
  }
}
