// The billboard renderer with the flow scene's particle count, and building every mesh of the
// loading sequence.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/model_data.h"
#include "particles/particle_renderer_internal.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

// Times the billboard renderer on one random particle set in two ways, and times the building of
// the show's meshes. The first particle benchmark calls the renderer's selection and batch filling
// directly and needs no GL context, while the second goes through drawParticles and waits for the
// picture. Both take their particles and camera from the same helpers, so their figures can be set
// side by side. The mesh benchmark frees what it built while the clock is paused.
constexpr int flowParticleCount = 16384;

// Parallel arrays indexed by particle: three floats of position, one size and four colour
// components each, so particle i starts at 3i, i and 4i.
struct ParticleSet {
  std::vector<float> positions, sizes, colours;
};

ParticleSet makeParticleSet(int n) {
  ParticleSet set;
  for (int i = 0; i < n; i++) {
    set.positions.push_back(randFloat() * 4.0f - 2.0f);
    set.positions.push_back(randFloat() * 3.0f - 1.5f);
    set.positions.push_back(randFloat() * 2.0f - 1.0f);
    set.sizes.push_back(0.5f + randFloat());
    for (int c = 0; c < 4; c++) set.colours.push_back(randFloat());
  }
  return set;
}

Camera benchCamera() {
  Camera camera = makeCamera(5.0f);
  camera.eye[0] = 0, camera.eye[1] = 0, camera.eye[2] = 5;
  camera.centre[0] = 0, camera.centre[1] = 0, camera.centre[2] = 0;
  return camera;
}

// The GL view has its eye at the same (0, 0, 5) as benchCamera, so culling and drawing agree;
// change the two together.
void setView() { setTestView(60.0, 0.1, 100.0, 0, 0, 5); }

}  // namespace

// The renderer's CPU work for 16384 particles: keys, culling and the corner arrays of every batch.
static void particlesCpuSide16384(benchmark::State& state) {
  ParticleSet set = makeParticleSet(flowParticleCount);
  Camera camera = benchCamera();
  // Screen axes for a camera on the z axis looking at the origin, given by hand because no GL view
  // is set here.
  const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  std::vector<int> numbers(flowParticleCount);
  // Room for one full batch of quads: four corners per particle, with 3 position, 2 texture and 4
  // colour floats each.
  std::vector<float> corners(12 * particleBatchSize), uv(8 * particleBatchSize), rgba(16 * particleBatchSize);
  for (auto _ : state) {
    int kept = selectParticles(set.positions.data(), flowParticleCount, &camera, numbers.data());
    for (int start = 0; start < kept; start += particleBatchSize) {
      // The last batch may be short: 10 kept particles in batches of 4 would give 4, 4 and 2.
      int count = kept - start < particleBatchSize ? kept - start : particleBatchSize;
      fillParticleBatch(set.positions.data(), set.sizes.data(), set.colours.data(), numbers.data() + start, count,
                        right, up, 0.02f, 0.3f, corners.data(), uv.data(), rgba.data());
    }
    benchmark::DoNotOptimize(corners.data());
    benchmark::ClobberMemory();
  }
  // Counts culled particles too, so the rate is per particle submitted, not per particle drawn.
  state.SetItemsProcessed(state.iterations() * flowParticleCount);
}
BENCHMARK(particlesCpuSide16384)->Unit(benchmark::kMicrosecond);

// The whole drawParticles call as the flow scene makes it, finished by the Mesa draw.
static void drawParticlesMesa16384(benchmark::State& state) {
  openTestContext();
  showStarted = 1;
  // Static because the library may call this function several times; it must follow
  // openTestContext, since making a texture needs a context.
  static Texture* sprite = createSolidTexture(16, 16, 255, 255, 255, 255, 0x20);
  ParticleSet set = makeParticleSet(flowParticleCount);
  Camera camera = benchCamera();
  setView();
  for (auto _ : state) {
    drawParticles(sprite, set.positions.data(), set.sizes.data(), set.colours.data(), flowParticleCount, &camera,
                  0.02f, 0.3f, 0x40200);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * flowParticleCount);
}
BENCHMARK(drawParticlesMesa16384)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The six shapes and the four embedded models, as loading builds them (without the loading bar).
static void buildAllMeshes(benchmark::State& state) {
  openTestContext();
  showStarted = 1;
  const ModelData* models[] = {&logoModel1, &logoModel2, &logoModel3, &orbModel};
  for (auto _ : state) {
    Mesh* shapes[] = {makeCube(1.0f, 0),     makeSphere(16, 16, 0), makeWrapSphere(16, 16, 0),
                      makeGrid(16, 16, 1.0f, 1.0f, 0), makeTube(32, 8, 0), makeDome(32, 32, 0)};
    Mesh* built[4];
    for (int i = 0; i < 4; i++)
      built[i] = buildMesh(models[i]->triangles, models[i]->positions, models[i]->texCoords, models[i]->header[0],
                           models[i]->header[1], meshBuildFlat);
    // Waits for pending GL work so that it falls inside the timed part.
    glFinish();
    state.PauseTiming();
    // The show keeps its meshes for the whole run; the benchmark gives them back.
    for (Mesh* m : shapes) {
      std::free(const_cast<float*>(m->positions));
      std::free(const_cast<float*>(m->texCoords));
      std::free(const_cast<int*>(m->triangles));
    }
    // The model meshes were built from the embedded models' own arrays, so only their lists,
    // normals and structs are released.
    for (Mesh* m : shapes) glDeleteLists(m->buffer, 1), std::free(m->normals), std::free(m);
    for (Mesh* m : built) glDeleteLists(m->buffer, 1), std::free(m->normals), std::free(m);
    state.ResumeTiming();
  }
}
BENCHMARK(buildAllMeshes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
