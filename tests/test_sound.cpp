// The sound layer on its manual clock and on SDL's dummy audio device (SDL_AUDIODRIVER=dummy).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound.h"
#include "support/ogg_tone.h"

namespace {

// Drives the sound layer through generated Ogg tones and checks time, end notices, spectrum and
// error codes. Most tests use the manual clock, where playback moves only through
// soundManualAdvance and the expected milliseconds can be stated outright. The device tests run
// against real time, so they poll and allow margins. An output is selected before soundInit, and a
// stream is closed before soundClose; the fixture keeps that order. End notices reach the tests
// through the atomics below.
constexpr int rate = 44100;  // Hz

// Atomic because with device output the notice comes from the audio thread while the test thread
// polls the counter.
std::atomic<int> endNotices{0};
// A latch: one notice with a non-null buffer clears it for the rest of the run.
std::atomic<bool> noticeWithNullBuffer{true};

// Clears the flag before raising the counter, so a test that sees the new count also sees the flag
// belonging to it.
signed char countEnd(SoundStream*, void* buffer, int, void*) {
  if (buffer) noticeWithNullBuffer = false;
  endNotices++;
  return 1;
}

// Frequency at the centre of spectrum bin `bin` (1024-point FFT at 44100 Hz).
double binFrequency(int bin) { return bin * static_cast<double>(rate) / 1024.0; }

// Holds at most one stream, which TearDown closes before the sound layer itself. A test that
// closes it early must set the pointer back to null, or it would be closed twice. Device output is
// selected again at the end so a manual-clock choice does not carry over to the next test.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override { endNotices = 0; }
  void TearDown() override {
    if (stream) soundStreamClose(stream);
    soundClose();
    soundSelectOutput(soundOutputDevice);
  }
  void openManual() {
    soundSelectOutput(soundOutputManualClock);
    ASSERT_TRUE(soundInit(rate));
  }
  void play(const std::vector<unsigned char>& data, int loop) {
    // Callers pass temporaries, so the bytes are copied into the fixture, where they stay in place
    // until after TearDown has closed the stream.
    file = data;
    ASSERT_FALSE(file.empty());
    stream = soundStreamOpen(file.data(), static_cast<unsigned>(file.size()), loop);
    ASSERT_NE(stream, nullptr) << "error " << soundLastError();
    // Registered before playback starts, so that even a very short stream on the device cannot end
    // unnoticed.
    soundStreamSetEndCallback(stream, countEnd, nullptr);
    ASSERT_TRUE(soundStreamPlay(stream));
  }
  std::vector<unsigned char> file;
  SoundStream* stream = nullptr;
};

TEST_F(SoundTest, VersionAndInitErrors) {
  EXPECT_FLOAT_EQ(soundVersion(), 3.75f);
  unsigned char bytes[64] = {};
  // Nothing has been initialised yet, so the error must concern the missing soundInit and not the
  // contents of the buffer.
  EXPECT_EQ(soundStreamOpen(bytes, sizeof bytes, 0), nullptr);
  EXPECT_EQ(soundLastError(), soundErrUninitialised);
  openManual();
  EXPECT_FALSE(soundInit(rate));
  EXPECT_EQ(soundLastError(), soundErrInitialised);
}

TEST_F(SoundTest, NoAudioDeviceIsErrorThree) {
  const char* previous = std::getenv("SDL_AUDIODRIVER");
  // Copied because the pointer from getenv may become invalid once setenv changes the variable.
  std::string saved = previous ? previous : "";
  setenv("SDL_AUDIODRIVER", "nonexistent", 1);
  soundSelectOutput(soundOutputDevice);
  bool opened = soundInit(rate);
  // Read straight after the failed call and kept, so the environment can be restored before any
  // check runs.
  SoundError error = soundLastError();
  if (previous) setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, soundErrInit);
  EXPECT_EQ(static_cast<int>(error), 3);
  // A later init on a working driver succeeds: the failure left nothing half open.
  EXPECT_TRUE(soundInit(rate));
}

TEST_F(SoundTest, ManualClockEndNoticeOnceAndTimeStopsAtLength) {
  openManual();
  play(makeOggTone(0.5, 440.0), 0);
  int length = soundStreamLength(stream);
  EXPECT_EQ(length, 500);
  for (int step = 1; step <= 4; step++) {
    soundManualAdvance(100);
    EXPECT_EQ(soundStreamGetTime(stream), step * 100);
  }
  EXPECT_EQ(endNotices, 0);
  // The clock stands at 400 ms of 500, so this step overshoots the end by 50 ms. The time must
  // stop at 500 rather than show 550, and the notice arrives within this step.
  soundManualAdvance(150);
  EXPECT_EQ(endNotices, 1);
  EXPECT_TRUE(noticeWithNullBuffer);
  EXPECT_EQ(soundStreamGetTime(stream), length);
  soundManualAdvance(1000);
  EXPECT_EQ(endNotices, 1);
  EXPECT_EQ(soundStreamGetTime(stream), length);
  // After the end only silence is played.
  const float* spectrum = soundSpectrum();
  // The largest bin is zero, so no bin holds any energy.
  EXPECT_FLOAT_EQ(*std::max_element(spectrum, spectrum + soundSpectrumBins), 0.0f);
}

TEST_F(SoundTest, LoopingStreamRestartsAtZeroAndNeverNotifies) {
  openManual();
  play(makeOggTone(0.3, 440.0), 1);
  ASSERT_EQ(soundStreamLength(stream), 300);
  int wraps = 0;
  int previous = 0;
  for (int elapsed = 10; elapsed <= 1000; elapsed += 10) {
    // At 44100 Hz, 10 ms is exactly 441 frames and the 300 ms tone is 30 such steps, so each
    // restart falls on a step boundary.
    soundManualAdvance(10);
    int time = soundStreamGetTime(stream);
    EXPECT_NEAR(time, elapsed % 300, 1) << "after " << elapsed << " ms";
    // Time drops only at a restart: at 300, 600 and 900 ms, three times within the 1000 ms.
    if (time < previous) wraps++;
    previous = time;
  }
  EXPECT_EQ(wraps, 3);
  EXPECT_EQ(endNotices, 0);
}

TEST_F(SoundTest, SeekThenReadTimeBack) {
  openManual();
  play(makeOggTone(20.0, 440.0), 0);
  int length = soundStreamLength(stream);
  ASSERT_EQ(length, 20000);
  struct Case { int seek; int expected; };
  // Odd values expose rounding between milliseconds and frames: 14769 ms is 651312.9 frames, and
  // truncating both ways would read back 14768. Negative seeks clamp to 0 and seeks past the end
  // clamp to the length. The last case shows that a stream parked at its end can still be moved
  // back.
  const Case cases[] = {{14769, 14769}, {1, 1}, {7385, 7385}, {0, 0}, {-250, 0}, {length + 5000, length}, {333, 333}};
  for (const Case& c : cases) {
    soundStreamSetTime(stream, c.seek);
    EXPECT_EQ(soundStreamGetTime(stream), c.expected) << "seek to " << c.seek;
    // At the end the time no longer advances, so the extra 100 ms is checked only for earlier
    // positions.
    if (c.expected < length) {
      soundManualAdvance(100);
      EXPECT_EQ(soundStreamGetTime(stream), c.expected + 100) << "100 ms after seek to " << c.seek;
    }
  }
}

TEST_F(SoundTest, SeekBackAfterTheEndPlaysAndNotifiesAgain) {
  openManual();
  play(makeOggTone(0.2, 440.0), 0);
  soundManualAdvance(300);
  ASSERT_EQ(endNotices, 1);
  // Seeking back arms the notice again: 100 + 50 = 150 ms is still inside the 200 ms tone, and the
  // next 100 ms crosses its end a second time.
  soundStreamSetTime(stream, 100);
  soundManualAdvance(50);
  EXPECT_EQ(soundStreamGetTime(stream), 150);
  EXPECT_EQ(endNotices, 1);
  soundManualAdvance(100);
  EXPECT_EQ(endNotices, 2);
}

TEST_F(SoundTest, SineOfKnownFrequencyPeaksInItsBin) {
  struct Case { int bin; double amplitude; int channels; };
  const Case cases[] = {{40, 1.0, 2}, {40, 0.5, 1}, {100, 1.0, 1}, {7, 0.25, 2}};
  for (const Case& c : cases) {
    openManual();
    // Tones sit exactly on a bin centre, so bin 40 means 40 * 44100 / 1024, about 1722.7 Hz.
    // Off-centre tones would spread into neighbouring bins and lower the peak.
    play(makeOggTone(1.0, binFrequency(c.bin), c.amplitude, c.channels), 0);
    // Halfway into a one-second tone, well away from its start and end.
    soundManualAdvance(500);
    const float* spectrum = soundSpectrum();
    int peak = static_cast<int>(std::max_element(spectrum, spectrum + soundSpectrumBins) - spectrum);
    EXPECT_EQ(peak, c.bin) << "bin " << c.bin;
    // The spectrum is scaled to amplitude, not power, and does not depend on the channel count: a
    // stereo tone of 0.25 must read 0.25 within 0.0125.
    EXPECT_NEAR(spectrum[c.bin], c.amplitude, 0.05 * c.amplitude) << "bin " << c.bin;
    // A Hann window keeps the energy within a couple of bins of the peak.
    EXPECT_LT(spectrum[c.bin + 4], 0.02 * c.amplitude);
    EXPECT_LT(spectrum[c.bin + 100], 0.01 * c.amplitude);
    soundStreamClose(stream);
    // The next round opens a new stream, and TearDown must not close this one again.
    stream = nullptr;
    soundClose();
  }
}

TEST_F(SoundTest, BadBuffersGiveErrorCodes) {
  openManual();
  std::vector<unsigned char> good = makeOggTone(2.0, 440.0);
  std::vector<unsigned char> random(20000);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 generator(7);
  for (unsigned char& byte : random) byte = static_cast<unsigned char>(generator());
  // Eight bytes: a valid capture pattern, but short of the 27 bytes an Ogg page header needs.
  std::vector<unsigned char> oggCaptureOnly = {'O', 'g', 'g', 'S', 0, 2, 0, 0};
  // The expected code depends on how far the data is usable. Without complete headers, or with an
  // unsupported rate or channel count, it is a format error; with good headers but a missing end,
  // it is a bad file.
  struct Case { const char* name; std::vector<unsigned char> data; SoundError expected; };
  const Case cases[] = {
      {"empty", {}, soundErrFormat},
      {"random bytes", random, soundErrFormat},
      {"page marker only", oggCaptureOnly, soundErrFormat},
      {"cut in the middle", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2), soundErrFileBad},
      {"cut just before the end", std::vector<unsigned char>(good.begin(), good.end() - 10), soundErrFileBad},
      {"cut inside the headers", std::vector<unsigned char>(good.begin(), good.begin() + 100), soundErrFormat},
      {"22050 Hz", makeOggTone(0.5, 440.0, 0.5, 2, 22050), soundErrFormat},
      {"three channels", makeOggTone(0.5, 440.0, 0.5, 3), soundErrFormat},
  };
  for (const Case& c : cases) {
    SoundStream* bad = soundStreamOpen(c.data.empty() ? nullptr : c.data.data(), static_cast<unsigned>(c.data.size()), 0);
    EXPECT_EQ(bad, nullptr) << c.name;
    EXPECT_EQ(soundLastError(), c.expected) << c.name;
    if (bad) soundStreamClose(bad);
  }
  // The bytes are valid here, but a length of zero must be treated like the empty buffer.
  EXPECT_EQ(soundStreamOpen(good.data(), 0, 0), nullptr);
  EXPECT_EQ(soundLastError(), soundErrFormat);
}

// The stream ends with its end-of-stream page: what follows is neither played nor scanned.
TEST_F(SoundTest, TheEndOfStreamPageEndsTheFile) {
  openManual();
  std::vector<unsigned char> tone = makeOggTone(0.5, 440.0);
  std::vector<unsigned char> random(300000);
  std::mt19937 generator(11);
  for (unsigned char& byte : random) byte = static_cast<unsigned char>(generator());
  struct Case { const char* name; std::vector<unsigned char> tail; };
  // Tails that could mislead a search for the last page. A length read from the second stream
  // would not be 500, and the bare marker carries flag 4, the Ogg end-of-stream bit, without a
  // whole page behind it.
  const Case cases[] = {
      {"zeros", std::vector<unsigned char>(8 << 20, 0)},
      {"random bytes", random},
      {"a second stream", makeOggTone(2.0, 880.0)},
      {"page markers", {'O', 'g', 'g', 'S', 0, 4, 0, 0, 'O', 'g', 'g', 'S'}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> data = tone;
    data.insert(data.end(), c.tail.begin(), c.tail.end());
    SoundStream* opened = soundStreamOpen(data.data(), static_cast<unsigned>(data.size()), 0);
    ASSERT_NE(opened, nullptr) << c.name << ": error " << soundLastError();
    EXPECT_EQ(soundStreamLength(opened), 500) << c.name;
    soundStreamClose(opened);
  }
}

TEST_F(SoundTest, DamagedPagesInTheMiddleAreSkippedAndTheEndStillArrives) {
  openManual();
  std::vector<unsigned char> damaged = makeOggTone(8.0, 440.0);
  // Past the headers (the codebooks take a few kilobytes), before the last pages.
  size_t from = damaged.size() / 2;
  ASSERT_GT(from, 5000u);
  std::mt19937 generator(3);
  // Overwrites 1000 bytes in place, so the size and the closing pages stay as they were.
  for (size_t i = from; i < from + 1000; i++) damaged[i] = static_cast<unsigned char>(generator());
  play(damaged, 0);
  int previous = 0;
  // Up to 200 steps of 50 ms give 10 seconds for an 8-second tone, so the loop ends even if the
  // notice does not come.
  for (int step = 0; step < 200 && endNotices == 0; step++) {
    soundManualAdvance(50);
    int time = soundStreamGetTime(stream);
    // Skipping damaged pages may make the time jump forward, but it must not run backwards.
    EXPECT_GE(time, previous);
    previous = time;
  }
  EXPECT_EQ(endNotices, 1);
  EXPECT_LE(previous, soundStreamLength(stream));
}

TEST_F(SoundTest, DeviceEndNoticeOnceFromTheAudioThread) {
  soundSelectOutput(soundOutputDevice);
  ASSERT_TRUE(soundInit(rate));
  play(makeOggTone(0.2, 440.0), 0);
  auto start = std::chrono::steady_clock::now();
  // The three-second limit turns a missing notice into a failed check instead of a hang.
  while (endNotices == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(endNotices, 1);
  // Looser than the 200 ms tone, since the device takes audio in whole buffers and may finish with
  // the data somewhat early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  // Leaves time for a wrong second notice to arrive before the count is checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(endNotices, 1);
  EXPECT_EQ(soundStreamGetTime(stream), soundStreamLength(stream));
}

TEST_F(SoundTest, DeviceTimeIsSmoothAndMonotonic) {
  soundSelectOutput(soundOutputDevice);
  ASSERT_TRUE(soundInit(rate));
  play(makeOggTone(3.0, 440.0), 0);
  soundStreamSetTime(stream, 1000);
  std::set<int> distinct;
  int previous = soundStreamGetTime(stream);
  int first = previous;
  int backwards = 0;
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
    int time = soundStreamGetTime(stream);
    if (time < previous) backwards++;
    distinct.insert(time);
    previous = time;
    // A frame loop at a few thousand frames per second; it leaves the audio thread its core.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // About 23.2 ms, for a device buffer of 1024 frames.
  double bufferMs = 1024 * 1000.0 / rate;
  EXPECT_EQ(backwards, 0);
  EXPECT_GT(previous, first);
  // A time that moved only at device callbacks would take one value per callback.
  double callbacks = (previous - first) / bufferMs + 1;
  // With 300 ms played, the estimate is 300 / 23.2 + 1, about 14 callbacks, so some 42 different
  // times must have been seen. That requires the time to be interpolated between callbacks.
  EXPECT_GT(distinct.size(), 3 * callbacks) << (previous - first) << " ms played in " << wallMs << " ms";
  // Never ahead of the wall clock by more than one buffer (behind it only when the audio
  // thread itself is starved).
  EXPECT_LE(previous - first, wallMs + bufferMs);
}

}  // namespace
