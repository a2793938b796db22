// The ring tunnel's CPU work per frame (ring vertices and colours, spark slots, and the particle
// renderer's selection and corner arrays for the 5000 sparks), and the whole scene on Mesa.
#include <benchmark/benchmark.h>

#include <vector>

#include "particles/particle_renderer_internal.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

// Scene times spread over the flight, so that the work is measured at many depths.
constexpr int frameCount = 64;
float frameTime(long i) { return 0.3f + 1.2f * (float)(i % frameCount) / frameCount; }

}  // namespace

// Everything the scene computes on the CPU for one frame, without GL.
static void ringTunnelCpuFrame(benchmark::State& state) {
  static TunnelRings rings;
  std::vector<int> numbers(tunnelSparkCount);
  std::vector<float> corners(12 * particleBatchSize), uv(8 * particleBatchSize), rgba(16 * particleBatchSize);
  const float right[3] = {-1, 0, 0}, up[3] = {0, 1, 0};
  long frame = 0;
  for (auto _ : state) {
    float t = frameTime(frame++);
    ringTunnelBuild(ringTunnelTravel(t), 1.0f, &rings);
    Camera camera = ringTunnelCamera(t);
    int kept = selectParticles(tunnelSparks.positions, tunnelSparkCount, &camera, numbers.data());
    for (int start = 0; start < kept; start += particleBatchSize) {
      int count = kept - start < particleBatchSize ? kept - start : particleBatchSize;
      fillParticleBatch(tunnelSparks.positions, nullptr, tunnelSparks.colours, numbers.data() + start, count, right,
                        up, 0.15f, ringTunnelSparkScale(t), corners.data(), uv.data(), rgba.data());
    }
    benchmark::DoNotOptimize(rings.vertices);
    benchmark::DoNotOptimize(corners.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ringTunnelCpuFrame)->Unit(benchmark::kMicrosecond);

// The rings and spark slots alone.
static void ringTunnelBuildOnly(benchmark::State& state) {
  static TunnelRings rings;
  long frame = 0;
  for (auto _ : state) {
    ringTunnelBuild(ringTunnelTravel(frameTime(frame++)), 1.0f, &rings);
    benchmark::DoNotOptimize(rings.vertices);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ringTunnelBuildOnly)->Unit(benchmark::kMicrosecond);

// The whole scene call on the offscreen Mesa context at the test size, finished by the draw.
static void ringTunnelSceneMesa(benchmark::State& state) {
  openTestContext();
  showStarted = 1;
  if (!flareTex) flareTex = createTextureFromJpeg("data/flare.jpg", nullptr, 0);
  if (!blurChain) blurChain = createTargetChain();
  long frame = 0;
  for (auto _ : state) {
    float level = 1.0f;
    float t = frameTime(frame++);
    ringTunnelScene(t, t + 4.5f, &level, nullptr, 0, &blurChain->levels[0]);
    glFinish();
  }
}
BENCHMARK(ringTunnelSceneMesa)->Unit(benchmark::kMillisecond);
