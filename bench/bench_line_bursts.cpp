// The line bursts and the scenes built on them: one fully grown burst (traced only, and handed
// to GL), and one frame of each burst scene at its busiest. The main-thread CPU time is the
// figure that counts; the variants that end in glFinish also wait for the rasteriser.
#include <benchmark/benchmark.h>

#include "platform/gl.h"
#include "render/render.h"
#include "scenes/line_burst_internal.h"
#include "shell/shell.h"
#include "show/show.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

constexpr int windowWidth = 512, windowHeight = 384;  // pixels; the picture is 512 x 288

void dropStrand(const BurstStrand* strand) { benchmark::DoNotOptimize(strand->vertices[0]); }

void openShow() {
  static bool open = false;
  if (open) return;
  openTestContext(windowWidth, windowHeight);
  showStarted = 1;  // no loading bar
  loadAssets();
  open = true;
}

// The targets exist only once the assets are loaded.
Texture* pictureTarget() { return &blurChain->levels[0]; }
Texture* smallPicture() { return smallTarget; }

void burstView() {
  setTestView(60.0, 0.1, 200.0, 0, 10, 60);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace

// Tracing a fully grown lineBurst: strands, hairs and the batches, without GL.
static void lineBurstTraceOnly(benchmark::State& state) {
  openShow();
  burstCalls.strand = dropStrand;
  for (auto _ : state) lineBurst(1.0f, 0, 0, 0, 5, 1.0f);
  burstCalls = realBurstCalls;
}
BENCHMARK(lineBurstTraceOnly)->Unit(benchmark::kMillisecond);

// The same burst handed to GL (the driver's vertex work on this thread, not the rasteriser's).
static void lineBurstSubmitted(benchmark::State& state) {
  openShow();
  burstView();
  for (auto _ : state) lineBurst(1.0f, 0, 0, 0, 5, 1.0f);
  glFinish();
}
BENCHMARK(lineBurstSubmitted)->Unit(benchmark::kMillisecond);

// Drawn to the end.
static void lineBurstFinished(benchmark::State& state) {
  openShow();
  burstView();
  for (auto _ : state) {
    lineBurst(1.0f, 0, 0, 0, 5, 1.0f);
    glFinish();
  }
}
BENCHMARK(lineBurstFinished)->Unit(benchmark::kMillisecond);

// A frame of a scene at song-free scene time t, as the timeline calls it.
static void sceneFrame(benchmark::State& state, SceneFunction scene, float t, float level, int mode, int flags,
                       Texture* (*targetOf)(), bool finish) {
  openShow();
  Texture* target = targetOf();
  scene(t, t, &level, &mode, flags, target);  // tables and chains are made on the first call
  for (auto _ : state) {
    scene(t, t, &level, &mode, flags, target);
    if (finish) glFinish();
  }
  glFinish();
}

// Chain A with four bursts at once, three of them fully grown (v = 5.99).
BENCHMARK_CAPTURE(sceneFrame, burstChainSceneA, burstChainSceneA, 5.99f / 4, 1.0f, 0, 0,
                  pictureTarget, false)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(sceneFrame, burstChainSceneAFinished, burstChainSceneA, 5.99f / 4, 1.0f, 0, 0,
                  pictureTarget, true)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
// Chain B with three bursts, captured into the small target as the timeline does.
BENCHMARK_CAPTURE(sceneFrame, burstChainSceneB, burstChainSceneB, 5.99f / 4, 1.0f, 0, 0x10, smallPicture, false)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
// The block field with a fully grown burst and the spark bursts of t = 2.24.
BENCHMARK_CAPTURE(sceneFrame, blockFieldScene, blockFieldScene, 2.24f, 1.0f, 0, 0, pictureTarget, false)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(sceneFrame, blockFieldSceneFinished, blockFieldScene, 2.24f, 1.0f, 0, 0, pictureTarget,
                  true)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
// The same frame with the camera frozen and no line burst: sky, blocks and sparks only.
BENCHMARK_CAPTURE(sceneFrame, blockFieldSceneWithoutBurst, blockFieldScene, 2.24f, 1.0f, 1, 0, pictureTarget, false)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
