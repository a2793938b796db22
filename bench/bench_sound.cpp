// One frame's worth of sound-layer reads on the manual clock: the play time and the spectrum.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sound.h"
#include "support/ogg_tone.h"

namespace {

void soundFrameReads(benchmark::State& state) {
  soundSelectOutput(soundOutputManualClock);
  if (!soundInit(44100)) {
    state.SkipWithError("sound init failed");
    return;
  }
  std::vector<unsigned char> file = makeOggTone(2.0, 1000.0);
  SoundStream* stream = soundStreamOpen(file.data(), static_cast<unsigned>(file.size()), 1);
  if (!stream || !soundStreamPlay(stream)) {
    state.SkipWithError("stream failed");
    soundClose();
    return;
  }
  soundManualAdvance(100);
  for (auto _ : state) {
    int time = soundStreamGetTime(stream);
    const float* spectrum = soundSpectrum();
    benchmark::DoNotOptimize(time);
    benchmark::DoNotOptimize(spectrum[100]);
  }
  soundStreamClose(stream);
  soundClose();
}
BENCHMARK(soundFrameReads);

void soundGetTimeOnly(benchmark::State& state) {
  soundSelectOutput(soundOutputManualClock);
  soundInit(44100);
  std::vector<unsigned char> file = makeOggTone(1.0, 1000.0);
  SoundStream* stream = soundStreamOpen(file.data(), static_cast<unsigned>(file.size()), 1);
  soundStreamPlay(stream);
  soundManualAdvance(100);
  for (auto _ : state) benchmark::DoNotOptimize(soundStreamGetTime(stream));
  soundStreamClose(stream);
  soundClose();
}
BENCHMARK(soundGetTimeOnly);

// Decoding and mixing 16.7 ms of music (one 60 Hz frame's worth), which the audio thread does.
void soundDecodeFrameOfMusic(benchmark::State& state) {
  soundSelectOutput(soundOutputManualClock);
  soundInit(44100);
  std::vector<unsigned char> file = makeOggTone(4.0, 1000.0);
  SoundStream* stream = soundStreamOpen(file.data(), static_cast<unsigned>(file.size()), 1);
  soundStreamPlay(stream);
  for (auto _ : state) soundManualAdvance(17);
  soundStreamClose(stream);
  soundClose();
}
BENCHMARK(soundDecodeFrameOfMusic);

}  // namespace
