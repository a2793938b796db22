// The fluid's cost per frame: one multigrid projection of a 128 x 128 field with the show's
// sweep count (with its weights made once, and made in the call), and one whole simulation step of the flow scene without drawing (picture grids,
// wind, crowding, four projections, advection of 16384 particles, render data).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "render/render.h"
#include "scenes/flow_advect_internal.h"
#include "scenes/scenes.h"
#include "texture/texture.h"

namespace {

std::string dataPath(const char* name) {
#ifdef BRELLOC_SOURCE_DIR
  return std::string(BRELLOC_SOURCE_DIR) + "/data/" + name;
#else
  return std::string("data/") + name;
#endif
}

bool loadFlowPicture() {
  if (flowImage) return true;
  flowImage = loadJpeg(dataPath("flowthing.jpg").c_str(), &flowImageWidth, &flowImageHeight);
  // As the show's loading does.
  flowPrepare();
  return flowImage != nullptr;
}

// A random 128 x 128 field and weights, as the projection benchmarks start from.
struct RandomField {
  static constexpr int n = flowGridSize;
  std::vector<float> u0, v0, u, v, kx, ky, r;
  RandomField() : u0(n * n), v0(n * n), u(n * n), v(n * n), kx(n * n), ky(n * n), r(n * n, -0.015f) {
    unsigned seed = 1;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (float)(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < n * n; i++) {
      u0[i] = 2 * next() - 1;
      v0[i] = 2 * next() - 1;
      kx[i] = next();
      ky[i] = next();
    }
  }
  FloatGrid grid(std::vector<float>& cells) { return {n, n, n, cells.data()}; }
};

// The projection as the flow scene makes it: the weights made once, outside the timing.
void striimProjectWeighted128(benchmark::State& state) {
  RandomField f;
  StriimWeights weights;
  if (!striimWeightsMake(f.grid(f.kx), f.grid(f.ky), &weights)) {
    state.SkipWithError("no memory for the weights");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    f.u = f.u0;
    f.v = f.v0;
    state.ResumeTiming();
    striimProjectWeighted(f.grid(f.u), f.grid(f.v), weights, f.grid(f.r), 2);
    benchmark::DoNotOptimize(f.u.data());
    benchmark::DoNotOptimize(f.v.data());
  }
  striimWeightsFree(&weights);
}
BENCHMARK(striimProjectWeighted128)->Unit(benchmark::kMicrosecond);

// The projection with its weights made in every call.
void striimProject128(benchmark::State& state) {
  RandomField f;
  for (auto _ : state) {
    state.PauseTiming();
    f.u = f.u0;
    f.v = f.v0;
    state.ResumeTiming();
    striimProject(f.grid(f.u), f.grid(f.v), f.grid(f.kx), f.grid(f.ky), f.grid(f.r), 2);
    benchmark::DoNotOptimize(f.u.data());
    benchmark::DoNotOptimize(f.v.data());
  }
}
BENCHMARK(striimProject128)->Unit(benchmark::kMicrosecond);

void flowSimulationStep(benchmark::State& state) {
  if (!loadFlowPicture()) {
    state.SkipWithError("data/flowthing.jpg not found");
    return;
  }
  std::vector<float> sizes(flowParticleCount), colours(4 * flowParticleCount);
  // The first step seeds the swarm; let it pour out for a second of show time before timing.
  float t = 0.0f;
  const float frame = 1.0f / (60.0f * 16.0f * 60.0f / 130.0f);  // patterns per frame at 60 Hz
  for (int k = 0; k < 60; k++, t += frame) flowStep(t, sizes.data(), colours.data());
  for (auto _ : state) {
    flowStep(t, sizes.data(), colours.data());
    benchmark::DoNotOptimize(colours.data());
    t += frame;
    if (t >= 4.5f) t = 0.0f;
  }
}
// The advection runs on helper threads: wall time and the CPU time of all threads are measured.
BENCHMARK(flowSimulationStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The advection alone, on one thread, of the swarm and fluid of a step a second into the show
// (wide form where the processor has it): the same particles moved again at each iteration.
void flowAdvection(benchmark::State& state) {
  if (!loadFlowPicture()) {
    state.SkipWithError("data/flowthing.jpg not found");
    return;
  }
  std::vector<float> sizes(flowParticleCount), colours(4 * flowParticleCount);
  const float frame = 1.0f / (60.0f * 16.0f * 60.0f / 130.0f);  // patterns per frame at 60 Hz
  flowSwarm.seeded = 0;
  for (int k = 0; k < 120; k++) flowStep(k * frame, sizes.data(), colours.data());
  FlowGrids grids = flowGrids();
  std::vector<float> start(flowSwarm.particles, flowSwarm.particles + 2 * flowParticleCount), moved = start;
  for (auto _ : state) {
    state.PauseTiming();
    moved = start;
    state.ResumeTiming();
    if (!advectRangeWide(moved.data(), 0, flowParticleCount, grids.U, grids.V))
      advectRangeScalar(moved.data(), 0, flowParticleCount, grids.U, grids.V);
    benchmark::DoNotOptimize(moved.data());
  }
}
BENCHMARK(flowAdvection)->Unit(benchmark::kMicrosecond);

// The swarm's cost changes as it spreads through the picture: the whole opening, 1994 steps from
// a fresh seeding, with the mean time of one step as a counter.
void flowSimulationWholeOpening(benchmark::State& state) {
  if (!loadFlowPicture()) {
    state.SkipWithError("data/flowthing.jpg not found");
    return;
  }
  std::vector<float> sizes(flowParticleCount), colours(4 * flowParticleCount);
  const double framesPerPattern = 60.0 * 16.0 * 60.0 / 130.0;
  const int frames = (int)(4.5 * framesPerPattern) + 1;
  std::vector<double> stepMs;
  int worstStep = 0;
  for (auto _ : state) {
    flowSwarm.seeded = 0;
    for (int k = 0; k < frames; k++) {
      auto start = std::chrono::steady_clock::now();
      flowStep((float)(k / framesPerPattern), sizes.data(), colours.data());
      stepMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (stepMs.back() > stepMs[worstStep]) worstStep = k;
    }
    benchmark::DoNotOptimize(colours.data());
  }
  std::sort(stepMs.begin(), stepMs.end());
  state.counters["median_ms"] = stepMs[stepMs.size() / 2];
  state.counters["p95_ms"] = stepMs[stepMs.size() * 95 / 100];
  state.counters["worst_ms"] = stepMs.back();
  state.counters["worst_step"] = worstStep;
  state.counters["steps"] = frames;
  state.counters["per_step"] =
      benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(flowSimulationWholeOpening)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
