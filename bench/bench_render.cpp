// Speed of the screen-space passes at 1280 x 720 on the offscreen Mesa context, and of loading
// every asset from data/.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include "platform/gl.h"
#include "render/render.h"
#include "shell/shell.h"
#include "show/show.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

constexpr int benchWidth = 1280;   // pixels
constexpr int benchHeight = 720;   // pixels

void openContext() {
  openTestContext(benchWidth, benchHeight);
  showStarted = 1;  // no loading bar while measuring
}

// Something with bright and dark parts to blur.
void drawTestPicture() {
  resetGlState(opaqueBlack);
  begin2DOverlay(0);
  disableTextureUnits();
  glBegin(GL_QUADS);
  for (int i = 0; i < 16; i++) {
    float x = -0.9f + i * 0.11f, y = (i % 4) * 0.4f - 0.8f;
    glColor4f(1, (i % 3) * 0.5f, (i % 5) * 0.25f, 1);
    glVertex2f(x, y);
    glVertex2f(x + 0.08f, y);
    glVertex2f(x + 0.08f, y + 0.3f);
    glVertex2f(x, y + 0.3f);
  }
  glEnd();
}

void BM_Glow(benchmark::State& state) {
  openContext();
  static TargetChain* chain = createTargetChain();
  const float tint[4] = {1.0f, 0.8f, 0.6f, 1.0f};
  drawTestPicture();
  glFinish();
  for (auto _ : state) {
    chainBlur(chain, 2.0f, 5, tint);
    renderTarget = nullptr;
    chainComposite(chain, 0.7f, 0.3f, 0);
    glFinish();
  }
}
BENCHMARK(BM_Glow)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_ZoomBlur32(benchmark::State& state) {
  openContext();
  static Texture* scratch = createScreenTexture();
  drawTestPicture();
  renderTarget = scratch;
  glFinish();
  for (auto _ : state) {
    zoomBlur(scratch, 0.0f, 0.0f, 32, 1.02f);
    glFinish();
  }
  renderTarget = nullptr;
}
BENCHMARK(BM_ZoomBlur32)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A captured picture laid over the frame texel for pixel, as the scenes' captures and the echo
// flash are: ten additive passes.
void BM_TargetQuadUnscaled(benchmark::State& state) {
  openContext();
  static Texture* picture = createScreenTexture();
  drawTestPicture();
  copyToTexture(picture);
  glFinish();
  for (auto _ : state) {
    for (int k = 0; k < 10; k++) drawTargetQuad(picture, 0.1f, 1.0f, 1.0f, 1.0f, 0x400);
    glFinish();
  }
}
BENCHMARK(BM_TargetQuadUnscaled)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_LoadAssets(benchmark::State& state) {
  struct stat info;
  if (stat("data/flowthing.jpg", &info) != 0 || stat("data/flare.jpg", &info) != 0) {
    state.SkipWithError("data/ images are missing: run from the repository root after they are made");
    return;
  }
  openContext();
  for (auto _ : state) {
    loadAssets();
    glFinish();
  }
}
BENCHMARK(BM_LoadAssets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
