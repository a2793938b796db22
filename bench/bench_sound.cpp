// One frame's worth of sound-layer reads on the manual clock: the play time and the spectrum.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sound.h"
#include "support/ogg_tone.h"

namespace {

// A looping tone of `seconds` playing on the manual clock, or NULL (with the benchmark marked
// failed) when the layer cannot play it. The tone's bytes live in `file`.
SoundStream* startTone(benchmark::State& state, std::vector<unsigned char>& file, double seconds) {
  soundSelectOutput(soundOutputManualClock);
  if (!soundInit(44100)) {
    state.SkipWithError("sound init failed");
    return nullptr;
  }
  file = makeOggTone(seconds, 1000.0);
  SoundStream* stream = soundStreamOpen(file.data(), static_cast<unsigned>(file.size()), 1);
  if (!stream || !soundStreamPlay(stream)) {
    state.SkipWithError("stream failed");
    soundClose();
    return nullptr;
  }
  return stream;
}

void stopTone(SoundStream* stream) {
  soundStreamClose(stream);
  soundClose();
}

void soundFrameReads(benchmark::State& state) {
  std::vector<unsigned char> file;
  SoundStream* stream = startTone(state, file, 2.0);
  if (!stream) return;
  soundManualAdvance(100);
  for (auto _ : state) {
    int time = soundStreamGetTime(stream);
    const float* spectrum = soundSpectrum();
    benchmark::DoNotOptimize(time);
    benchmark::DoNotOptimize(spectrum[100]);
  }
  stopTone(stream);
}
BENCHMARK(soundFrameReads);

void soundGetTimeOnly(benchmark::State& state) {
  std::vector<unsigned char> file;
  SoundStream* stream = startTone(state, file, 1.0);
  if (!stream) return;
  soundManualAdvance(100);
  for (auto _ : state) benchmark::DoNotOptimize(soundStreamGetTime(stream));
  stopTone(stream);
}
BENCHMARK(soundGetTimeOnly);

// Decoding and mixing 16.7 ms of music (one 60 Hz frame's worth), which the audio thread does.
void soundDecodeFrameOfMusic(benchmark::State& state) {
  std::vector<unsigned char> file;
  SoundStream* stream = startTone(state, file, 4.0);
  if (!stream) return;
  for (auto _ : state) soundManualAdvance(17);
  stopTone(stream);
}
BENCHMARK(soundDecodeFrameOfMusic);

}  // namespace
