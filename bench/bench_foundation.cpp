// The shared math helpers and the song clock's per-frame work.
#include <benchmark/benchmark.h>

#include <cmath>

#include "geometry/geometry.h"
#include "music/music.h"
#include "platform/sound.h"
#include "support/ogg_tone.h"

static void tableSinPhases(benchmark::State& state) {
  float phase = 0.0f, sum = 0.0f;
  for (auto _ : state) {
    sum += tableSin(phase);
    phase += 0.0013f;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(tableSinPhases);

static void librarySinRadians(benchmark::State& state) {
  float phase = 0.0f, sum = 0.0f;
  for (auto _ : state) {
    sum += std::sin(phase * 6.2831853f);
    phase += 0.0013f;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(librarySinRadians);

// One frame's reading of the clock and the spectrum bands while a stream plays (manual clock,
// advanced by a 60 Hz frame each iteration so the spectrum is recomputed from new samples).
static void songPosAndSpectrumPerFrame(benchmark::State& state) {
  const char* path = "/tmp/brelloc-bench-tone.ogg";
  writeOggTone(path, 60.0, 440.0);
  soundSelectOutput(soundOutputManualClock);
  musicStart(path, 130.0f, 1);
  float sum = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    soundManualAdvance(16);
    state.ResumeTiming();
    sum += songPos();
    analyzeSpectrum();
    sum += musicAnalysis.band[0];
    benchmark::DoNotOptimize(sum);
  }
  musicStop();
}
BENCHMARK(songPosAndSpectrumPerFrame);
