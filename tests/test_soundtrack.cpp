// The committed soundtrack data/80s.ogg: format, length, headroom, and a real hit on every row
// where the picture flashes.
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double patternSeconds = 60.0 * 16.0 / 130.0;  // seconds; 16 beats at 130 BPM
constexpr double rowSeconds = patternSeconds / 64.0;    // seconds
constexpr int expectedRate = 44100;                     // Hz
constexpr double hitWindow = 0.045;                     // seconds compared on each side of a hit
constexpr double blackAt = 24.75 * patternSeconds;      // seconds: the picture is black from here

// Starts of the timed flashes: the flash at row i starts at pattern P / k.
struct FlashStart {
  double k;
  double p;
};
const FlashStart flashStarts[] = {
  {4, 16},     {4, 18},     {64, 380},   {64, 381},   {64, 382},   {64, 383},   {4, 24},
  {8, 56},     {32, 253},   {32, 254},   {32, 254.5}, {32, 255},   {32, 255.5}, {4, 32},
  {8, 72},     {12, 117},   {4, 40},     {8, 88},     {12, 141},   {16, 192},   {4, 48.5},
  {4, 52.5},   {4, 56.5},   {4, 60.5},   {16, 254},   {16, 255},   {16, 256},   {16, 257},
  {8, 129},    {32, 516},   {32, 517},   {32, 518},   {32, 519},   {4, 65},     {4, 65.5},
  {4, 73.5},   {12, 241.5}, {3, 61.125}, {4, 85.5},
};

struct DecodedSong {
  bool opened = false;
  long rate = 0;            // Hz
  int channels = 0;
  std::vector<float> mono;  // (left + right) / 2 per frame
  float peak = 0;           // largest magnitude of any sample of any channel
};

class Soundtrack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    song = new DecodedSong;
    std::string path = std::string(BRELLOC_SOURCE_DIR) + "/data/80s.ogg";
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return;
    song->opened = true;
    vorbis_info* info = ov_info(&file, -1);
    song->rate = info->rate;
    song->channels = info->channels;
    int section = 0;
    for (;;) {
      float** pcm = nullptr;
      long frames = ov_read_float(&file, &pcm, 4096, &section);
      if (frames <= 0) break;
      for (long i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < song->channels; ++c) {
          sum += pcm[c][i];
          song->peak = std::max(song->peak, std::fabs(pcm[c][i]));
        }
        song->mono.push_back(sum / float(song->channels));
      }
    }
    ov_clear(&file);
  }

  static void TearDownTestSuite() {
    delete song;
    song = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(song->opened) << "data/80s.ogg cannot be decoded"; }

  static double seconds() { return double(song->mono.size()) / expectedRate; }

  // Mean energy of the mono signal over [from, to) seconds.
  static double energy(double from, double to) {
    long a = std::max(0L, long(std::lround(from * expectedRate)));
    long b = std::min(long(song->mono.size()), long(std::lround(to * expectedRate)));
    double sum = 0;
    for (long i = a; i < b; ++i) sum += double(song->mono[i]) * song->mono[i];
    return b > a ? sum / double(b - a) : 0.0;
  }

  // Energy just after a moment over the energy just before it, in dB.
  static double riseDb(double at) {
    return 10.0 * std::log10((energy(at, at + hitWindow) + 1e-12) /
                             (energy(at - hitWindow, at) + 1e-12));
  }

  static DecodedSong* song;
};

DecodedSong* Soundtrack::song = nullptr;

TEST_F(Soundtrack, IsStereoAt44100Hz) {
  EXPECT_EQ(song->rate, expectedRate);
  EXPECT_EQ(song->channels, 2);
}

TEST_F(Soundtrack, LastsUntilThePictureIsBlackAndEndsWithinTwoSecondsOfIt) {
  EXPECT_GE(seconds(), blackAt);
  EXPECT_LE(seconds(), blackAt + 2.0);
}

TEST_F(Soundtrack, KeepsHeadroomWithoutClipping) {
  // Peak below -0.5 dBFS after decoding, so no sample reaches full scale.
  EXPECT_LT(song->peak, 0.944f);
  EXPECT_GT(song->peak, 0.5f) << "the mix is far too quiet";
}

TEST_F(Soundtrack, PlaysUnderThePosterAndFadesToSilenceAtTheEnd) {
  double end = seconds();
  EXPECT_GT(10.0 * std::log10(energy(24.0 * patternSeconds, 24.75 * patternSeconds)), -40.0);
  EXPECT_LT(10.0 * std::log10(energy(end - 0.05, end) + 1e-12), -70.0);
}

TEST_F(Soundtrack, EveryHalfMinuteOfTheMainBodyBuildsAndDrops) {
  // Loudness of 400 ms stretches every 100 ms; over any 30 s from the tunnel (4.5) to the end of
  // the chain (20.375) the 95th percentile stands at least 4 dB above the 10th: a flat mix of
  // repeated loops measures about 1.5 dB.
  std::vector<double> middles, levels;
  for (double at = 0; at + 0.4 <= seconds(); at += 0.1) {
    middles.push_back(at + 0.2);
    levels.push_back(10.0 * std::log10(energy(at, at + 0.4) + 1e-12));
  }
  auto percentile = [](std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::size_t(q * double(v.size() - 1) + 0.5)];
  };
  for (double from = 4.5 * patternSeconds; from + 30.0 <= 20.375 * patternSeconds; from += 1.0) {
    std::vector<double> stretch;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (middles[i] >= from && middles[i] < from + 30.0) stretch.push_back(levels[i]);
    }
    EXPECT_GE(percentile(stretch, 0.95) - percentile(stretch, 0.10), 4.0) << "30 s from " << from << " s";
  }
}

TEST_F(Soundtrack, EveryFlashStartsOnAHit) {
  for (const FlashStart& f : flashStarts) {
    double at = f.p / f.k * patternSeconds;
    EXPECT_GT(riseDb(at), 3.0) << "flash at pattern " << f.p / f.k;
  }
}

TEST_F(Soundtrack, KickLandsOnEveryBeatOfTheMainSections) {
  // Four-on-the-floor sections: 8 to 12 and the climax; a drifting tempo fails here.
  for (double beat = 8 * 16; beat < 12 * 16; beat += 1) {
    EXPECT_GT(riseDb(beat * 4 * rowSeconds), 3.0) << "beat " << beat;
  }
  for (double beat = 16.5 * 16; beat < 20 * 16; beat += 1) {
    EXPECT_GT(riseDb(beat * 4 * rowSeconds), 3.0) << "beat " << beat;
  }
}

}  // namespace
