// The web sound layer on its manual clock, run under node: the decoding verdicts, the play time
// with seeks, loops and the end notice, and the spectrum of the samples played. The tones are Ogg
// Vorbis files made by sox (sound_web_test.sh) in the directory given as --tones DIR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace {

constexpr int rate = 44100;  // Hz
// Set by main before the tests run; readTone puts it in front of each file name.
std::string toneDir;
int endNotices = 0;

// A null buffer is what marks the end notice; calls that carry a buffer are not counted. The count
// is a global, since the callback is registered with a null user pointer.
signed char countEnd(SoundStream*, void* buffer, int, void*) {
  if (!buffer) endNotices++;
  return 1;
}

// A file that cannot be opened gives an empty vector, which callers must check, so a missing tone
// fails with a clear message.
std::vector<unsigned char> readTone(const std::string& name) {
  std::vector<unsigned char> bytes;
  FILE* file = std::fopen((toneDir + "/" + name).c_str(), "rb");
  if (!file) return bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

class WebSound : public ::testing::Test {
 protected:
  void SetUp() override {
    endNotices = 0;
    // The output is chosen before soundInit. On the manual clock, time moves only through
    // soundManualAdvance, so the tests can expect exact milliseconds without waiting.
    soundSelectOutput(soundOutputManualClock);
    ASSERT_TRUE(soundInit(rate));
  }
  void TearDown() override {
    // The stream is closed before the sound layer it belongs to; it is null when a test opened
    // none.
    if (stream) soundStreamClose(stream);
    soundClose();
  }
  void play(const std::string& name, int loop) {
    // The bytes are kept in the fixture, so they last until TearDown has closed the stream opened
    // on them.
    file = readTone(name);
    ASSERT_FALSE(file.empty()) << name << " is missing from " << toneDir;
    stream = soundStreamOpen(file.data(), static_cast<unsigned>(file.size()), loop);
    ASSERT_NE(stream, nullptr) << name << ": error " << soundLastError();
    // Registered before playback starts, so no end can pass unnoticed.
    soundStreamSetEndCallback(stream, countEnd, nullptr);
    ASSERT_TRUE(soundStreamPlay(stream));
  }
  std::vector<unsigned char> file;
  SoundStream* stream = nullptr;
};

TEST_F(WebSound, EndNoticeOnceAndTimeStopsAtTheLength) {
  play("tone_500ms.ogg", 0);
  int length = soundStreamLength(stream);
  EXPECT_EQ(length, 500);
  for (int step = 1; step <= 4; step++) {
    soundManualAdvance(100);
    EXPECT_EQ(soundStreamGetTime(stream), step * 100);
  }
  EXPECT_EQ(endNotices, 0);
  // 400 + 150 = 550 ms passes the 500 ms end: the time is held at the length instead of running on
  // to 550.
  soundManualAdvance(150);
  EXPECT_EQ(endNotices, 1);
  EXPECT_EQ(soundStreamGetTime(stream), length);
  soundManualAdvance(1000);
  EXPECT_EQ(endNotices, 1);
  EXPECT_EQ(soundStreamGetTime(stream), length);
  // Past the end only silence is heard.
  const float* spectrum = soundSpectrum();
  EXPECT_FLOAT_EQ(*std::max_element(spectrum, spectrum + soundSpectrumBins), 0.0f);
}

TEST_F(WebSound, LoopingRestartsAtZeroAndNeverNotifies) {
  play("tone_300ms.ogg", 1);
  ASSERT_EQ(soundStreamLength(stream), 300);
  int wraps = 0, previous = 0;
  // Steps of 10 ms make each restart visible as a time lower than the one before. In 1000 ms a 300
  // ms loop restarts at 300, 600 and 900, hence three wraps.
  for (int elapsed = 10; elapsed <= 1000; elapsed += 10) {
    soundManualAdvance(10);
    int time = soundStreamGetTime(stream);
    EXPECT_NEAR(time, elapsed % 300, 1) << "after " << elapsed << " ms";
    if (time < previous) wraps++;
    previous = time;
  }
  EXPECT_EQ(wraps, 3);
  EXPECT_EQ(endNotices, 0);
}

TEST_F(WebSound, SeekThenReadTheTimeBack) {
  play("tone_20s.ogg", 0);
  int length = soundStreamLength(stream);
  ASSERT_EQ(length, 20000);
  struct Case { int seek; int expected; };
  // Seeks outside the stream are clamped to 0 or to the length. The last case follows a seek to
  // the very end, so it also shows that time runs again after going back.
  const Case cases[] = {{14769, 14769}, {1, 1}, {7385, 7385}, {0, 0}, {-250, 0}, {length + 5000, length}, {333, 333}};
  for (const Case& c : cases) {
    soundStreamSetTime(stream, c.seek);
    EXPECT_EQ(soundStreamGetTime(stream), c.expected) << "seek to " << c.seek;
    // At the end there is nothing left to play, so the time could not advance by 100.
    if (c.expected < length) {
      soundManualAdvance(100);
      EXPECT_EQ(soundStreamGetTime(stream), c.expected + 100) << "100 ms after the seek to " << c.seek;
    }
  }
}

TEST_F(WebSound, SeekBackAfterTheEndPlaysAndNotifiesAgain) {
  play("tone_200ms.ogg", 0);
  soundManualAdvance(300);
  ASSERT_EQ(endNotices, 1);
  // From 100 ms, 50 more stay inside the 200 ms tone and give no notice. The next 100 would reach
  // 250, so the end is crossed again and a second notice comes.
  soundStreamSetTime(stream, 100);
  soundManualAdvance(50);
  EXPECT_EQ(soundStreamGetTime(stream), 150);
  EXPECT_EQ(endNotices, 1);
  soundManualAdvance(100);
  EXPECT_EQ(endNotices, 2);
}

// The tones' names give the bin their frequency sits in (1024-point FFT at 44100 Hz), their peak
// amplitude and their channels.
TEST_F(WebSound, ASineOfKnownFrequencyPeaksInItsBin) {
  // Bin k is centred on k * 44100 / 1024 Hz, so bin 40 is about 1723 Hz. Mono and stereo versions
  // of a tone must give the same level.
  struct Case { const char* name; int bin; double amplitude; };
  const Case cases[] = {{"sine_bin40_amp50_stereo.ogg", 40, 0.5},
                        {"sine_bin40_amp50_mono.ogg", 40, 0.5},
                        {"sine_bin100_amp25_mono.ogg", 100, 0.25},
                        {"sine_bin7_amp25_stereo.ogg", 7, 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closed before play() overwrites both the stream pointer and the bytes it was opened on.
    if (stream) soundStreamClose(stream);
    stream = nullptr;
    play(c.name, 0);
    // 500 ms is 22050 samples, far more than the 1024 the transform needs, so its window is filled
    // with the tone.
    soundManualAdvance(500);
    const float* spectrum = soundSpectrum();
    int peak = static_cast<int>(std::max_element(spectrum, spectrum + soundSpectrumBins) - spectrum);
    EXPECT_EQ(peak, c.bin);
    EXPECT_NEAR(spectrum[c.bin], c.amplitude, 0.05 * c.amplitude);
    // A Hann window keeps the energy within a couple of bins of the peak.
    EXPECT_LT(spectrum[c.bin + 4], 0.02 * c.amplitude);
    EXPECT_LT(spectrum[c.bin + 100], 0.01 * c.amplitude);
  }
}

TEST_F(WebSound, FilesItCannotPlayGiveTheirErrors) {
  std::vector<unsigned char> good = readTone("tone_500ms.ogg");
  ASSERT_FALSE(good.empty());
  std::vector<unsigned char> broken = good;
  // The first 200 bytes stay intact so the data is still recognised as Ogg; the damage after them
  // must give soundErrFileBad, not soundErrFormat.
  for (size_t i = 200; i < std::min<size_t>(broken.size(), 4000); i++) broken[i] ^= 0x5a;
  std::vector<unsigned char> text(20000, 'x');
  std::vector<unsigned char> otherRate = readTone("tone_22050hz.ogg");
  ASSERT_FALSE(otherRate.empty());
  // The size is separate from the vector so that a case can pass good bytes with a shorter length.
  struct Case { const char* what; const std::vector<unsigned char>* bytes; unsigned size; SoundError error; };
  const Case cases[] = {
      {"not Ogg at all", &text, static_cast<unsigned>(text.size()), soundErrFormat},
      {"no bytes", &good, 0, soundErrFormat},
      {"broken headers", &broken, static_cast<unsigned>(broken.size()), soundErrFileBad},
      {"cut inside its headers", &good, 100, soundErrFileBad},
      {"another sample rate", &otherRate, static_cast<unsigned>(otherRate.size()), soundErrFormat},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soundStreamOpen(c.bytes->data(), c.size, 0), nullptr) << c.what;
    EXPECT_EQ(soundLastError(), c.error) << c.what;
  }
  // A file cut short after its headers plays what is there.
  std::vector<unsigned char> longer = readTone("tone_20s.ogg");
  // Half the bytes of a 20 s tone hold roughly 10 s, but compressed size does not follow time
  // exactly, so the bounds are wide.
  stream = soundStreamOpen(longer.data(), static_cast<unsigned>(longer.size() / 2), 0);
  ASSERT_NE(stream, nullptr) << "error " << soundLastError();
  EXPECT_GT(soundStreamLength(stream), 5000);
  EXPECT_LT(soundStreamLength(stream), 15000);
}

}  // namespace

int main(int argc, char** argv) {
  // InitGoogleTest removes its own flags from argv first, leaving the loop to look for --tones. A
  // --tones without a value is passed over and ends in the usage message.
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; i++) {
    if (std::strcmp(argv[i], "--tones") == 0) toneDir = argv[i + 1];
  }
  if (toneDir.empty()) {
    std::fprintf(stderr, "usage: sound_web_test --tones DIR\n");
    // Differs from the 1 that RUN_ALL_TESTS returns on failure, so a caller can tell wrong usage
    // from a failed test.
    return 2;
  }
  return RUN_ALL_TESTS();
}
