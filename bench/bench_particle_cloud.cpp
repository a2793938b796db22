// The particle cloud's per-frame work: the CPU side alone (camera, colours, blend positions and
// the renderer's culling and corner arrays) at scene times 0.5 (flying in) and 2.0 (settled), the
// rays' vertex arrays (built once and kept), and the whole scene call finished by the Mesa draw.
#include <benchmark/benchmark.h>

#include <vector>

#include "geometry/geometry.h"
#include "particles/particle_renderer_internal.h"
#include "particles/particles.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

void prepareCloud() {
  if (!particleCloud.formation) particleCloudSetup();
  if (!particleCloud.tableFilled) {
    for (float& entry : particleCloud.table) entry = randFloat();
    particleCloud.tableFilled = 1;
  }
}

// The formation amount the timeline hands the scene at scene time t.
float levelAt(float t) { return cosEase(t - 0.1f); }

}  // namespace

// One frame's CPU work: camera, colours (12480 draws), blend positions while u < 1, and the
// renderer's key pass and corner arrays for the 4160 particles, without GL.
static void cloudFrameCpu(benchmark::State& state) {
  prepareCloud();
  const float t = (float)state.range(0) / 10.0f, u = levelAt(t);
  std::vector<int> numbers(cloudParticleCount);
  std::vector<float> corners(12 * particleBatchSize), uv(8 * particleBatchSize), rgba(16 * particleBatchSize);
  // The screen axes of a typical view; their values do not change the work.
  const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  for (auto _ : state) {
    CloudView view = particleCloudView(t, u);
    particleCloudUpdate(t, u);
    const float* positions = u < 1.0f ? particleCloud.blend : particleCloud.formation;
    int kept = selectParticles(positions, cloudParticleCount, &view.camera, numbers.data());
    for (int start = 0; start < kept; start += particleBatchSize) {
      int count = kept - start < particleBatchSize ? kept - start : particleBatchSize;
      fillParticleBatch(positions, particleCloud.sizes, particleCloud.colours, numbers.data() + start, count, right,
                        up, (0.5f * u + 0.5f) * 0.6f, 1.0f, corners.data(), uv.data(), rgba.data());
    }
    benchmark::DoNotOptimize(corners.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * cloudParticleCount);
}
BENCHMARK(cloudFrameCpu)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);

// The 6144 rays' vertices, texture coordinates and colours; the scene builds them once.
static void lightRayArrays(benchmark::State& state) {
  std::vector<float> positions(lightRayCount * 6), texCoords(lightRayCount * 4), colours(lightRayCount * 6);
  for (auto _ : state) {
    fillLightRays(positions.data(), texCoords.data(), colours.data());
    benchmark::DoNotOptimize(positions.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * lightRayCount);
}
BENCHMARK(lightRayArrays)->Unit(benchmark::kMicrosecond);

// The whole scene call as the timeline makes it, into the glow's first target, finished by the
// Mesa draw (llvmpipe rasterises on this machine's cores, so this is not CPU work of the scene).
static void cloudSceneMesa(benchmark::State& state) {
  openTestContext(512, 384);
  showStarted = 1;
  if (!flareTex) flareTex = createTextureFromJpeg("data/flare.jpg", nullptr, 0);
  if (!smallTarget) smallTarget = createBlankTexture(256, 256, 0x20);
  if (!blurChain) blurChain = createTargetChain();
  prepareCloud();
  const float t = (float)state.range(0) / 10.0f, u = levelAt(t);
  for (auto _ : state) {
    particleCloudScene(t, t + 12.0f, &u, nullptr, 0, &blurChain->levels[0]);
    glFinish();
  }
}
BENCHMARK(cloudSceneMesa)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
