// Speed of the loading path's pieces: one mipmap level halved on the CPU, and a whole mipmap
// chain of a 1024 x 1024 font-sized image uploaded by GLU and by our builder.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/gl.h"
#include "render/render.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

constexpr int imageSide = 1024;  // texels

const std::vector<unsigned char>& randomImage() {
  static std::vector<unsigned char> pixels;
  if (pixels.empty()) {
    std::mt19937 random(7);
    pixels.resize((size_t)imageSide * imageSide * 4);
    for (unsigned char& byte : pixels) byte = (unsigned char)(random() >> 24);
  }
  return pixels;
}

void BM_HalveTexels(benchmark::State& state) {
  const std::vector<unsigned char>& pixels = randomImage();
  std::vector<unsigned char> half(pixels.size() / 4);
  for (auto _ : state) {
    halveTexels(pixels.data(), imageSide, imageSide, half.data());
    benchmark::DoNotOptimize(half.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)pixels.size());
}
BENCHMARK(BM_HalveTexels)->Unit(benchmark::kMicrosecond);

// One texture made, filled with the whole chain and deleted per iteration.
template <bool useGlu>
void BM_MipmapChain(benchmark::State& state) {
  openTestContext(256, 192);
  const std::vector<unsigned char>& pixels = randomImage();
  for (auto _ : state) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (useGlu)
      gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, imageSide, imageSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    else
      uploadMipmapChain(name, pixels.data(), imageSide, imageSide);
    glFinish();
    glDeleteTextures(1, &name);
  }
}
BENCHMARK_TEMPLATE(BM_MipmapChain, true)->Name("BM_MipmapChainGlu")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_MipmapChain, false)->Name("BM_MipmapChainOwn")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
