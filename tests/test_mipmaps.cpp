// Our mipmap chains against GLU's: the same images built both ways, every level read back from
// the driver and compared byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/gl.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

class Mipmaps : public GlTest {};

struct Level {
  int width, height;
  std::vector<unsigned char> texels;
};

// Every defined level of the texture, from level 0 to the first without a width.
std::vector<Level> readLevels(GLuint name) {
  std::vector<Level> levels;
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int level = 0;; level++) {
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    if (width == 0) break;
    Level l = {width, height, std::vector<unsigned char>((size_t)width * height * 4)};
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, l.texels.data());
    levels.push_back(std::move(l));
  }
  return levels;
}

GLuint newTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  return name;
}

// Builds `pixels` with GLU and with uploadMipmapChain and expects the same levels.
void expectSameChainAsGlu(const std::vector<unsigned char>& pixels, int width, int height) {
  SCOPED_TRACE(testing::Message() << width << " x " << height);
  GLuint glu = newTexture();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()), 0);
  GLuint ours = newTexture();
  uploadMipmapChain(ours, pixels.data(), width, height);
  std::vector<Level> expected = readLevels(glu), got = readLevels(ours);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t level = 0; level < expected.size(); level++) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    EXPECT_EQ(got[level].width, expected[level].width);
    EXPECT_EQ(got[level].height, expected[level].height);
    EXPECT_TRUE(got[level].texels == expected[level].texels);
  }
  glDeleteTextures(1, &glu);
  glDeleteTextures(1, &ours);
}

std::vector<unsigned char> randomImage(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> pixels((size_t)width * height * 4);
  for (unsigned char& byte : pixels) byte = (unsigned char)(random() >> 24);
  return pixels;
}

}  // namespace

// The texture sizes of the show's pictures (square, wide and tall), the smallest images, and
// single rows and columns, each with random texels.
TEST_F(Mipmaps, ChainsMatchGluForEveryLevel) {
  const int sizes[][2] = {{256, 256}, {512, 512}, {1024, 512}, {2048, 512}, {1024, 2048}, {1024, 1024},
                          {1, 1},     {2, 1},     {1, 2},      {2, 2},      {16, 16},     {1, 16},
                          {32, 1},    {8, 2},     {4, 64}};
  unsigned seed = 1;
  for (const auto& size : sizes) expectSameChainAsGlu(randomImage(size[0], size[1], seed++), size[0], size[1]);
}

// Blocks whose sums sit just below, at and above the rounding points, and the extremes.
TEST_F(Mipmaps, RoundingMatchesGluAtTheEdges) {
  const int width = 64, height = 32;
  std::vector<unsigned char> pixels((size_t)width * height * 4);
  const unsigned char values[] = {0, 1, 2, 3, 127, 128, 254, 255};
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = values[(i * 7 + i / 256) % 8];
  expectSameChainAsGlu(pixels, width, height);
  std::vector<unsigned char> row = {0, 1, 254, 255, 1, 2, 255, 0, 3, 3, 128, 127, 4, 4, 129, 128};
  expectSameChainAsGlu(row, 4, 1);
  expectSameChainAsGlu(row, 1, 4);
}

// Images GLU scales first, sides that are not powers of two (solid textures may have them) and
// chains the driver refuses, are left to GLU.
TEST_F(Mipmaps, ImagesGluScalesAreLeftToGlu) {
  expectSameChainAsGlu(randomImage(3, 5, 98), 3, 5);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (maxSize >= 32768) GTEST_SKIP() << "the driver takes 65536 texels in a row at level 1";
  expectSameChainAsGlu(randomImage(65536, 1, 99), 65536, 1);
}
