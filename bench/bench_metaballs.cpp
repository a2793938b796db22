// The metaballs: one polygonisation of the scene's 32 balls (field, surface, smoothing, normals)
// and its stages, the scene's CPU work per frame, and the whole scene and overlay on llvmpipe.
#include <benchmark/benchmark.h>

#include <cstring>

#include "geometry/geometry.h"
#include "geometry/model_data.h"
#include "metaballs/metaballs.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

Metaball balls[metaballSceneBallCount];

void countSurface(benchmark::State& state) {
  state.counters["vertices"] = metaballSurface.vertexCount;
  state.counters["triangles"] = metaballSurface.triangleCount;
}

void fieldOnly() {
  fieldEvaluate(balls, metaballSceneBallCount);
}

}  // namespace

// One polygonisation of the scene's balls at scene time t / 10.
static void polygoniseSceneBalls(benchmark::State& state) {
  metaballSceneBalls(state.range(0) / 10.0f, balls);
  for (auto _ : state) metaballs(balls, metaballSceneBallCount, metaballTexCoordValues, metaballPolygonise);
  countSurface(state);
}
BENCHMARK(polygoniseSceneBalls)->Arg(5)->Arg(15)->Arg(30)->Unit(benchmark::kMicrosecond);

// The stages of the polygonisation at t = 0.5: the octree field pass; the marching tetrahedra;
// smoothing and normals.
static void stageField(benchmark::State& state) {
  metaballSceneBalls(0.5f, balls);
  for (auto _ : state) fieldOnly();
}
BENCHMARK(stageField)->Unit(benchmark::kMicrosecond);

static void stageTetrahedra(benchmark::State& state) {
  metaballSceneBalls(0.5f, balls);
  fieldOnly();
  for (auto _ : state) {
    metaballSurface.vertexCount = 0;
    metaballSurface.triangleCount = 0;
    polygonise();
    polygonisationStamp++;
  }
  countSurface(state);
}
BENCHMARK(stageTetrahedra)->Unit(benchmark::kMicrosecond);

static void stageSmoothingAndNormals(benchmark::State& state) {
  metaballSceneBalls(0.5f, balls);
  metaballs(balls, metaballSceneBallCount, metaballTexCoordValues, metaballPolygonise);
  for (auto _ : state) {
    smoothVertices();
    fieldNormals(balls, metaballSceneBallCount);
  }
  countSurface(state);
}
BENCHMARK(stageSmoothingAndNormals)->Unit(benchmark::kMicrosecond);

// The scene's CPU work of one frame: the ball table and the polygonisation, frames over the
// scene's first window (t from 0 to 4 in steps of 1/64).
static void sceneCpuPerFrame(benchmark::State& state) {
  int frame = 0;
  for (auto _ : state) {
    float t = (frame++ % 256) / 64.0f;
    metaballSceneBalls(t, balls);
    metaballs(balls, metaballSceneBallCount, metaballTexCoordValues, metaballPolygonise);
  }
}
BENCHMARK(sceneCpuPerFrame)->Unit(benchmark::kMicrosecond);

// The whole scene and the overlay on the offscreen Mesa context (llvmpipe draws on the CPU too),
// at a 512 x 288 picture, finished with glFinish.
static void sceneAndOverlayOnLlvmpipe(benchmark::State& state) {
  openTestContext(512, 384);
  showStarted = 1;
  static bool loaded = false;
  if (!loaded) {
    screenTexA = createScreenTexture();
    flare2Tex = createTextureFromJpeg("data/flare2.jpg", nullptr, 0);
    metalTex = createTextureFromJpeg("data/metal.jpg", nullptr, 0);
    enviTex = createTextureFromJpeg("data/envi.jpg", nullptr, 0);
    logoMesh1 = buildMesh(logoModel1.triangles, logoModel1.positions, logoModel1.texCoords, logoModel1.header[0],
                          logoModel1.header[1], meshBuildFlat);
    logoMesh2 = buildMesh(logoModel2.triangles, logoModel2.positions, logoModel2.texCoords, logoModel2.header[0],
                          logoModel2.header[1], meshBuildFlat);
    logoMesh3 = buildMesh(logoModel3.triangles, logoModel3.positions, logoModel3.texCoords, logoModel3.header[0],
                          logoModel3.header[1], meshBuildFlat);
    orbMesh = buildMesh(orbModel.triangles, orbModel.positions, nullptr, orbModel.header[0], orbModel.header[1],
                        meshBuildFlat);
    loaded = true;
  }
  Texture* target = createScreenTexture();
  const float level = 1.0f;
  const int mode = 1;
  int frame = 0;
  for (auto _ : state) {
    float t = (frame++ % 256) / 64.0f;
    metaballScene(t, 0.0f, &level, &mode, 0, target);
    glClear(GL_DEPTH_BUFFER_BIT);
    meshOverlayScene(2.0f * t, 2.0f * t, &level, nullptr, 0, target);
    glFinish();
  }
}
BENCHMARK(sceneAndOverlayOnLlvmpipe)->Unit(benchmark::kMillisecond)->Iterations(64)->UseRealTime()->MeasureProcessCPUTime();
