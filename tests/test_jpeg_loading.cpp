/*
 * Runs JPEG decoding and texture creation against small pictures written on the spot, the show's
 * own pictures and deliberately broken files, inside a real GL context. Decoded pixels are read
 * straight from the returned buffer, while textures are read back from GL and compared texel by
 * texel with the padded layout they should have. Failures are checked through the captured message
 * boxes: their number, their text and their icon. The decode observer, the chosen decoder, the
 * texture-loading span and showStarted are global state, so a test that changes one puts it back
 * before it ends. Later helpers patch bytes of a real JPEG to reach header and table errors that
 * an encoder would not write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "platform/gl.h"
#include "render/render.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "support/jpeg_fixture.h"
#include "texture/texture.h"
#include "texture/texture_internal.h"

namespace {

// Adds nothing to GlTest but a suite name, so these tests get the GL context that texture creation
// and readback need.
class JpegLoading : public GlTest {};

// Writes three bytes, so it fits only pictures made with three components; the one-component
// callbacks set out[0] themselves.
void fill(unsigned char* out, unsigned char r, unsigned char g, unsigned char b) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
}

// Level 0 of the texture as RGBA rows, row 0 first.
std::vector<unsigned char> texels(const Texture* t) {
  // Sized by the padded texture, not by the picture: a 200 x 100 image in a 256 x 128 texture
  // gives 131072 bytes.
  std::vector<unsigned char> data((size_t)t->width * t->height * 4);
  // The texture stays bound after the return, and a caller may go on to query its other levels
  // without binding it again.
  glBindTexture(GL_TEXTURE_2D, t->name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  return data;
}

// Steps by the texture's width, since the rows include padding. The pointer leads into data, so it
// goes stale once that vector is assigned anew.
const unsigned char* texel(const std::vector<unsigned char>& data, const Texture* t, int x, int y) {
  return &data[((size_t)y * t->width + x) * 4];
}

}  // namespace

TEST_F(JpegLoading, DecodesRgbRowsTopRowFirst) {
  // The colours change at row 8 and the checks look at rows 0 and 15, well away from the edge
  // where lossy compression blends them. An upside-down result would swap red and blue.
  std::string path = writeJpeg("rows", 16, 16, 3, [](int, int y, unsigned char* out) {
    if (y < 8) fill(out, 255, 0, 0); else fill(out, 0, 0, 255);
  });
  int width = 0, height = 0;
  unsigned char* image = loadJpeg(path.c_str(), &width, &height);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  EXPECT_GT(image[0], 240);                        // top row red
  EXPECT_LT(image[2], 15);
  // Row 15, column 3: (15 * 16 + 3) * 3 = 729 is that pixel's red, so 731 is its blue.
  EXPECT_GT(image[(15 * 16 + 3) * 3 + 2], 240);    // bottom row blue
  // The caller owns the decoded buffer and releases it with free, not delete.
  std::free(image);
}

TEST_F(JpegLoading, GreyscaleFilesLoadAsRgb) {
  // One component per pixel goes in, yet the result is indexed with three bytes per pixel, so the
  // grey has to appear in all three channels.
  std::string path = writeJpeg("grey", 8, 8, 1, [](int x, int, unsigned char* out) { out[0] = x < 4 ? 40 : 200; });
  int width = 0, height = 0;
  unsigned char* image = loadJpeg(path.c_str(), &width, &height);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(width, 8);
  for (int c = 0; c < 3; c++) {
    // Pixel 0 lies in the dark half and pixel 7 in the light one; the margin of 3 allows for JPEG
    // loss.
    EXPECT_NEAR(image[c], 40, 3);
    EXPECT_NEAR(image[7 * 3 + c], 200, 3);
  }
  std::free(image);
}

TEST_F(JpegLoading, ColourImageIsPaddedToPowersOfTwoWithOpaqueWhite) {
  std::string path = writeJpeg("200x100", 200, 100, 3, [](int, int, unsigned char* out) { fill(out, 0, 128, 255); });
  Texture* t = createTextureFromJpeg(path.c_str(), nullptr, 0x400 | 0x2 | 0x20);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 256);
  EXPECT_EQ(t->height, 128);
  // The scales are the part of the texture the picture covers: 200 / 256 and 100 / 128 are both
  // 0.78125.
  EXPECT_FLOAT_EQ(t->sScale, 0.78125f);
  EXPECT_FLOAT_EQ(t->tScale, 0.78125f);
  EXPECT_FLOAT_EQ(t->rScale, 1.0f);
  EXPECT_EQ(t->flags, 0x20u);  // only the creation bits are kept
  std::vector<unsigned char> data = texels(t);
  // The last texel of the picture, right next to the padding on both sides, so a copy that stops a
  // row or column short shows here.
  const unsigned char* inside = texel(data, t, 199, 99);
  EXPECT_NEAR(inside[1], 128, 3);
  EXPECT_NEAR(inside[2], 255, 3);
  EXPECT_EQ(inside[3], 255);
  // The points are the first column past the picture, the right edge halfway down, the first row
  // below the picture and the far corner.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{200, 0}, {255, 50}, {0, 100}, {255, 127}}) {
    const unsigned char* pad = texel(data, t, x, y);
    // The sum reaches 1020 only when all four channels are 255, so one comparison covers both
    // white and opaque.
    EXPECT_EQ(pad[0] + pad[1] + pad[2] + pad[3], 4 * 255) << x << ", " << y;
  }
  GLint level1 = 0;
  // Queries the texture that texels() left bound. GL reports width 0 for a level that was not
  // specified.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
  EXPECT_EQ(level1, 0);  // single level with 0x20

  Texture* mipmapped = createTextureFromJpeg(path.c_str(), nullptr, 0);
  glBindTexture(GL_TEXTURE_2D, mipmapped->name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
  // Without 0x20 the mipmaps exist, and level 1 is half of the padded 256, not half of the
  // picture's 200.
  EXPECT_EQ(level1, 128);
}

TEST_F(JpegLoading, AlphaImageGivesItsRedChannelAsAlpha) {
  // Cyan against red tells the red channel from brightness: cyan is the brighter of the two, so
  // alpha taken from luminance or from green would come out the wrong way round.
  std::string alphaPath = writeJpeg("alpha", 16, 8, 3, [](int x, int, unsigned char* out) {
    if (x < 8) fill(out, 0, 255, 255); else fill(out, 255, 0, 0);
  });
  Texture* alphaOnly = createTextureFromJpeg(nullptr, alphaPath.c_str(), 0x20);
  ASSERT_NE(alphaOnly, nullptr);
  EXPECT_EQ(alphaOnly->width, 16);
  EXPECT_EQ(alphaOnly->height, 8);
  std::vector<unsigned char> data = texels(alphaOnly);
  const unsigned char* left = texel(data, alphaOnly, 2, 3);
  const unsigned char* right = texel(data, alphaOnly, 13, 3);
  // With no colour image the RGB is white throughout and the picture shows only in alpha.
  EXPECT_EQ(left[0] + left[1] + left[2], 3 * 255);  // white
  EXPECT_LT(left[3], 10);
  EXPECT_EQ(right[0] + right[1] + right[2], 3 * 255);
  EXPECT_GT(right[3], 245);

  std::string colourPath = writeJpeg("colour16x8", 16, 8, 3, [](int, int, unsigned char* out) { fill(out, 0, 0, 255); });
  Texture* both = createTextureFromJpeg(colourPath.c_str(), alphaPath.c_str(), 0x20);
  ASSERT_NE(both, nullptr);
  data = texels(both);
  // Both pointers must be fetched again, because the assignment to data may have replaced the
  // storage they pointed into.
  left = texel(data, both, 2, 3);
  right = texel(data, both, 13, 3);
  EXPECT_LT(left[0], 10);
  EXPECT_GT(left[2], 245);
  EXPECT_LT(left[3], 10);
  EXPECT_GT(right[3], 245);
}

TEST_F(JpegLoading, BadInputIsReportedWithTheFileNamed) {
  CapturedMessages messages;
  // Starting from 7 shows that a failed load sets the width to 0 and does not just leave it alone.
  int width = 7, height = 7;
  EXPECT_EQ(loadJpeg("data/no_such_image.jpg", &width, &height), nullptr);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(createTextureFromJpeg("data/no_such_image.jpg", nullptr, 0), nullptr);
  // One message for the direct load and one for the texture. The count is an ASSERT because the
  // next line indexes the list.
  ASSERT_EQ(messages.texts().size(), 2u);
  EXPECT_EQ(messages.texts()[0], "error opening file: data/no_such_image.jpg");

  // Not a JPEG at all, and a JPEG cut off inside its header.
  std::string textPath = "/tmp/brelloc_test_not_a_jpeg.jpg";
  FILE* file = std::fopen(textPath.c_str(), "wb");
  std::fputs("this is plain text, not an image\n", file);
  std::fclose(file);
  std::string good = writeJpeg("to_cut", 32, 32, 3, [](int x, int y, unsigned char* out) { fill(out, x * 8, y * 8, 0); });
  std::string cutPath = "/tmp/brelloc_test_cut.jpg";
  FILE* whole = std::fopen(good.c_str(), "rb");
  FILE* cut = std::fopen(cutPath.c_str(), "wb");
  unsigned char head[40];
  size_t got = std::fread(head, 1, sizeof head, whole);
  std::fwrite(head, 1, got, cut);
  std::fclose(whole);
  std::fclose(cut);
  for (const std::string& bad : {textPath, cutPath}) {
    // Clearing here makes entry 0 the message for this file and keeps the count at one per pass.
    messages.clear();
    EXPECT_EQ(loadJpeg(bad.c_str(), &width, &height), nullptr);
    ASSERT_EQ(messages.texts().size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test. The decoder's own
    // wording inside the parentheses is left unchecked.
    EXPECT_EQ(messages.texts()[0].rfind("error decoding JPEG file: " + bad + " (", 0), 0u) << messages.texts()[0];
    // Icon 0 goes with a load that failed; a damaged picture that still loads is reported with
    // icon 1.
    EXPECT_EQ(messages.icons()[0], 0);
  }

  messages.clear();
  std::string wide = writeJpeg("wide", 24, 8, 3, [](int, int, unsigned char* out) { fill(out, 9, 9, 9); });
  std::string alpha = writeJpeg("alpha16x8", 16, 8, 3, [](int, int, unsigned char* out) { fill(out, 9, 9, 9); });
  // Only the widths differ, 24 against 16. That is enough to refuse the pair, and the single
  // message names both files with their sizes.
  EXPECT_EQ(createTextureFromJpeg(wide.c_str(), alpha.c_str(), 0x20), nullptr);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], "image sizes differ: colour " + wide + " is 24 x 8, alpha " + alpha + " is 16 x 8");

  messages.clear();
  EXPECT_EQ(createTextureFromJpeg(nullptr, nullptr, 0), nullptr);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], "stoopid");
}

TEST_F(JpegLoading, SingleLevelImagesBeyondTheDriversTextureSizeAreReported) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // libjpeg writes at most 65500 pixels a side, so from this driver limit on, a picture one pixel
  // too wide could not be made.
  if (maxSize >= 65500) GTEST_SKIP() << "the driver takes every JPEG width";
  int width = maxSize + 1;
  std::string path = writeJpeg("too_wide", width, 8, 3, [](int, int, unsigned char* out) { fill(out, 1, 2, 3); });
  CapturedMessages messages;
  EXPECT_EQ(createTextureFromJpeg(path.c_str(), nullptr, 0x20), nullptr);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0],
            "image too large for a texture: " + path + " is " + std::to_string(width) + " x 8 pixels");
}

TEST_F(JpegLoading, FileOperationsReadWholeFilesAndReportMissingOnes) {
  std::string path = "/tmp/brelloc_test_bytes.bin";
  std::vector<unsigned char> bytes(1000);
  // 7 is odd, so i * 7 runs through all 256 byte values before repeating. The data therefore holds
  // zeros and line-end bytes, which string or text-mode reading would cut or change.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (unsigned char)(i * 7);
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  EXPECT_EQ(fileSize(path.c_str()), 1000);
  unsigned char* read = (unsigned char*)readWholeFile(path.c_str());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(read, read + 1000), bytes);
  std::free(read);
  FILE* opened = openFileChecked(path.c_str());
  ASSERT_NE(opened, nullptr);
  // Byte 0 of the pattern is 0, so this shows the stream is handed over at the start of the file;
  // an empty read would give EOF, which is negative.
  EXPECT_EQ(std::fgetc(opened), 0);
  std::fclose(opened);

  CapturedMessages messages;
  const char* missing = "data/no_such_file.ogg";
  EXPECT_EQ(readWholeFile(missing), nullptr);
  EXPECT_EQ(fileSize(missing), 0);
  EXPECT_EQ(openFileChecked(missing), nullptr);
  // All three functions report a missing file themselves, once each and in the same words.
  ASSERT_EQ(messages.texts().size(), 3u);
  for (const std::string& text : messages.texts()) EXPECT_EQ(text, "error opening file: data/no_such_file.ogg");
}

namespace {

// A file that can't be opened gives an empty vector and no message.
std::vector<unsigned char> fileBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  // An int, not a char, so that the byte 0xFF, common in JPEG markers, is not mistaken for EOF.
  int c;
  while (file && (c = std::fgetc(file)) != EOF) bytes.push_back((unsigned char)c);
  if (file) std::fclose(file);
  return bytes;
}

// The path depends on the name alone, so writing the same name again replaces the earlier file.
std::string writeBytes(const std::string& name, const std::vector<unsigned char>& bytes) {
  std::string path = "/tmp/brelloc_test_" + name + ".jpg";
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// A small real JPEG whose frame header claims another size.
std::string jpegDeclaring(const std::string& name, unsigned width, unsigned height) {
  std::vector<unsigned char> bytes = fileBytes(
      writeJpeg("declared_base", 16, 16, 3, [](int x, int y, unsigned char* out) { fill(out, x * 16, y * 16, 7); }));
  // Starts after the two-byte start marker, and the bound keeps i + 8 inside the file. If no
  // baseline header were found, the bytes would be written out unchanged.
  for (size_t i = 2; i + 9 < bytes.size(); i++) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {  // baseline frame header: height, then width
      // JPEG stores sizes high byte first: 60000 is 0xEA60, so 0xEA goes in before 0x60.
      bytes[i + 5] = (unsigned char)(height >> 8);
      bytes[i + 6] = (unsigned char)height;
      bytes[i + 7] = (unsigned char)(width >> 8);
      bytes[i + 8] = (unsigned char)width;
      break;
    }
  }
  return writeBytes(name, bytes);
}

}  // namespace

// The declared size is refused from the header alone, before a byte of the picture is allocated,
// on every path: plain decoding, single-level and mipmapped textures.
TEST_F(JpegLoading, OversizedDeclaredPicturesAreRefusedFromTheHeader) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // The 8192 x 4096 case has to be refused whatever limit the driver reports, so the driver's
  // maximum is not the only bound for mipmapped textures. The last case is one pixel past that
  // maximum in width alone.
  struct Case {
    unsigned width, height;
    RenderFlags flags;
    bool texture;  // through createTextureFromJpeg, else loadJpeg
  } cases[] = {{60000, 60000, 0, false}, {60000, 60000, 0x20, true}, {16000, 16000, 0, true},
               {8192, 4096, 0, true},    {(unsigned)maxSize + 1, 8, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::string path = jpegDeclaring("declared", c.width, c.height);
    // Made anew in each pass, so the count and entry 0 belong to this case only.
    CapturedMessages messages;
    if (c.texture) {
      EXPECT_EQ(createTextureFromJpeg(path.c_str(), nullptr, c.flags), nullptr);
    } else {
      int width = 0, height = 0;
      EXPECT_EQ(loadJpeg(path.c_str(), &width, &height), nullptr);
    }
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(messages.texts()[0], "image too large for a texture: " + path + " is " + std::to_string(c.width) +
                                       " x " + std::to_string(c.height) + " pixels");
    EXPECT_EQ(messages.icons()[0], 0);
  }
}

// A picture cut inside its scan still loads (libjpeg fills the rest with grey), but the viewer
// is warned with the file named, and the show goes on.
TEST_F(JpegLoading, APictureCutInItsScanLoadsWithAWarningNamingIt) {
  std::vector<unsigned char> bytes = fileBytes(writeJpeg(
      "cut_scan_base", 64, 64, 3, [](int x, int y, unsigned char* out) { fill(out, x * 4, y * 4, (x ^ y) * 4); }));
  // Keeps the first two thirds of the bytes: the headers survive, so the size is still known, and
  // the picture data ends early.
  bytes.resize(bytes.size() * 2 / 3);
  std::string path = writeBytes("cut_scan", bytes);
  CapturedMessages messages;
  int width = 0, height = 0;
  unsigned char* image = loadJpeg(path.c_str(), &width, &height);
  ASSERT_NE(image, nullptr);
  std::free(image);
  EXPECT_EQ(width, 64);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0].rfind("damaged JPEG file: " + path + " (", 0), 0u) << messages.texts()[0];
  EXPECT_EQ(messages.icons()[0], 1);
  // An intact picture gives no box.
  messages.clear();
  image = loadJpeg("data/flare.jpg", &width, &height);
  std::free(image);
  EXPECT_TRUE(messages.texts().empty());
}

namespace {

// Level 0 of `t` against the decoded images: RGB from `colour` (NULL: white), alpha from the red
// of `alpha` (NULL: opaque), both width x height; every texel outside the image opaque white.
void expectTexelsOfImages(const Texture* t, const unsigned char* colour, const unsigned char* alpha, int width,
                          int height) {
  std::vector<unsigned char> data = texels(t);
  // Mismatches are counted and checked once at the end, so a wrong layout gives one failure and
  // not thousands.
  size_t wrong = 0;
  for (int y = 0; y < t->height; y++)
    for (int x = 0; x < t->width; x++) {
      const unsigned char* got = texel(data, t, x, y);
      // Starts as the padding colour; the picture's bytes then replace only what an image
      // supplies. A missing colour or alpha image and the area outside thus need no branch of
      // their own.
      unsigned char expected[4] = {255, 255, 255, 255};
      if (x < width && y < height) {
        // Steps by the picture's width and three bytes, unlike the texel lookup above, which steps
        // by the texture's width and four. Mixing the two would skew the rows.
        size_t pixel = ((size_t)y * width + x) * 3;
        if (colour) std::copy(colour + pixel, colour + pixel + 3, expected);
        // The offset points at the start of an RGB triple, so this byte is the red one.
        if (alpha) expected[3] = alpha[pixel];
      }
      wrong += !std::equal(expected, expected + 4, got);
    }
  EXPECT_EQ(wrong, 0u) << "texels differing from the decoded images";
}

// recordDecode receives nothing but a path, so it stores into this shared list. The list outlives
// a test, and the test using it clears it first.
std::vector<std::string> decodedPaths;
void recordDecode(const char* path) { decodedPaths.push_back(path); }

}  // namespace

// Texture texels hold exactly what loadJpeg decodes, whether the colour image is decoded straight
// into the texels or packed from a picture kept for reuse: odd sizes, greyscale, subsampled
// colour, the show's wide and tall pictures, with and without an alpha image.
TEST_F(JpegLoading, TexelsHoldExactlyTheDecodedPixels) {
  // Neither 37 nor 21 is a multiple of 8, so the last blocks are only partly used, and the texture
  // is padded to 64 x 32.
  std::string odd = writeJpeg("odd37x21", 37, 21, 3, [](int x, int y, unsigned char* out) {
    fill(out, (x * 37 + y * 11) % 256, (x * y) % 256, (255 - x * 5) % 256);
  });
  std::string grey = writeJpeg("grey13x7", 13, 7, 1, [](int x, int y, unsigned char* out) { out[0] = x * 19 + y; });
  // Green and blue are fixed at 3 and 250 while red varies, so alpha read from the wrong channel
  // can't match.
  std::string alpha = writeJpeg("alpha37x21", 37, 21, 3, [](int x, int y, unsigned char* out) {
    fill(out, (x * 7 + y * 13) % 256, 3, 250);
  });
  struct Case {
    std::string colour, alpha;
  } cases[] = {{odd, ""},  {grey, ""},  {odd, alpha}, {"", alpha}, {"data/brllogo_big.jpg", ""},
               {"data/brl07poster.jpg", ""}, {"data/quorvel80_color.jpg", "data/quorvel80_alpha.jpg"}};
  showStarted = 1;  // no loading bar between the textures
  for (const Case& c : cases) {
    const char* colourPath = c.colour.empty() ? nullptr : c.colour.c_str();
    const char* alphaPath = c.alpha.empty() ? nullptr : c.alpha.c_str();
    SCOPED_TRACE(c.colour + " / " + c.alpha);
    int width = 0, height = 0, alphaWidth = 0, alphaHeight = 0;
    // The reference pictures are decoded before the span below opens, and both passes are compared
    // with the same buffers.
    unsigned char* colour = colourPath ? loadJpeg(colourPath, &width, &height) : nullptr;
    unsigned char* alphaImage = alphaPath ? loadJpeg(alphaPath, &alphaWidth, &alphaHeight) : nullptr;
    // With no colour image, the alpha image alone sets the picture's size.
    if (!colourPath) width = alphaWidth, height = alphaHeight;
    for (bool kept : {false, true}) {
      SCOPED_TRACE(kept ? "packed from a kept picture" : "decoded into the texels");
      if (kept) {
        beginTextureLoading();
        int w, h;
        // Acquiring and releasing at once leaves the picture held by the open span, so the texture
        // calls below find it already decoded.
        if (colourPath) releaseJpeg(acquireJpeg(colourPath, &w, &h));
      }
      for (RenderFlags flags : {0x20u, 0u}) {
        Texture* t = createTextureFromJpeg(colourPath, alphaPath, flags);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, nextPow2(width));
        EXPECT_EQ(t->height, nextPow2(height));
        expectTexelsOfImages(t, colour, alphaImage, width, height);
        glDeleteTextures(1, &t->name);
      }
      if (kept) endTextureLoading();
    }
    std::free(colour);
    std::free(alphaImage);
  }
  // Put back because the flag is global and would carry over into later tests.
  showStarted = 0;
}

// Within a texture-loading span a picture is decoded once however often it is asked for, textures
// included; a failure is not kept, so it is reported each time; the span's end lets go.
TEST_F(JpegLoading, APictureAskedForAgainInASpanIsNotDecodedAgain) {
  std::string path = writeJpeg("kept", 16, 8, 3, [](int x, int, unsigned char* out) { fill(out, x * 16, 0, 0); });
  decodedPaths.clear();
  setJpegDecodeObserver(recordDecode);
  CapturedMessages messages;
  beginTextureLoading();
  beginTextureLoading();  // spans nest
  int width = 0, height = 0;
  const unsigned char* first = acquireJpeg(path.c_str(), &width, &height);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(width, 16);
  const unsigned char* again = acquireJpeg(path.c_str(), &width, &height);
  // The same pointer, not merely equal pixels: both requests share one buffer, and each is matched
  // by its own release.
  EXPECT_EQ(again, first);
  releaseJpeg(first);
  releaseJpeg(again);
  // Closes only the inner span. The picture stays kept, although both of its users have released
  // it.
  endTextureLoading();
  Texture* t = createTextureFromJpeg(path.c_str(), path.c_str(), 0x20);
  ASSERT_NE(t, nullptr);
  // Two acquires plus a texture using the file as both colour and alpha make four requests, yet
  // one decode is recorded.
  EXPECT_EQ(decodedPaths, std::vector<std::string>{path});
  EXPECT_EQ(acquireJpeg("data/no_such_image.jpg", &width, &height), nullptr);
  EXPECT_EQ(acquireJpeg("data/no_such_image.jpg", &width, &height), nullptr);
  EXPECT_EQ(messages.texts().size(), 2u);
  endTextureLoading();
  releaseJpeg(acquireJpeg(path.c_str(), &width, &height));
  setJpegDecodeObserver(nullptr);
  // One decode inside the span and one after it. The two requests for the missing file add no
  // entry.
  EXPECT_EQ(decodedPaths.size(), 2u);  // decoded anew after the span
}

namespace {

// What one decoder made of one file. A failed load leaves pixels empty, which the tests below use
// to tell whether the picture loaded.
struct Decoded {
  std::vector<std::string> messages;
  std::vector<int> icons;
  std::vector<unsigned char> pixels;  // RGB
  int width = 0, height = 0;
};

Decoded decodeWith(JpegDecoder decoder, const std::string& path) {
  Decoded result;
  CapturedMessages messages;
  // The choice of decoder is global, so it is set just around the load and cleared again before
  // anything else can decode.
  setJpegDecoder(decoder);
  unsigned char* image = loadJpeg(path.c_str(), &result.width, &result.height);
  setJpegDecoder(nullptr);
  // Copies the pixels out before the buffer is freed; width and height were filled in by the load
  // itself.
  if (image) result.pixels.assign(image, image + (size_t)result.width * result.height * 3);
  std::free(image);
  result.messages = messages.texts();
  result.icons = messages.icons();
  return result;
}

// A message up to its parenthesised detail, which is each library's own wording.
std::string withoutDetail(const std::string& text) { return text.substr(0, text.find(" (")); }

}  // namespace

// The web build decodes with stb_image: the same pictures as libjpeg within the rounding of two
// integer transforms, colour conversions and chroma upsamplers, and the same reports for missing,
// broken, cut and oversized files.
TEST_F(JpegLoading, TheWebDecoderGivesTheDesktopsPicturesAndReports) {
  std::string grey = writeJpeg("web_grey", 13, 7, 1, [](int x, int y, unsigned char* out) { out[0] = x * 19 + y; });
  std::string odd = writeJpeg("web_odd", 37, 21, 3, [](int x, int y, unsigned char* out) {
    fill(out, (x * 37 + y * 11) % 256, (x * y) % 256, (255 - x * 5) % 256);
  });
  const std::string flow = "data/flowthing.jpg";
  for (const std::string& path : {grey, odd, std::string("data/flare.jpg"), std::string("data/envi.jpg"),
                                  std::string("data/brl07poster.jpg"), std::string("data/quorvel80_alpha.jpg"), flow}) {
    SCOPED_TRACE(path);
    Decoded desktop = decodeWith(decodeJpegLibjpeg, path), web = decodeWith(decodeJpegStb, path);
    EXPECT_TRUE(web.messages.empty()) << (web.messages.empty() ? "" : web.messages[0]);
    // The flow swarm is seeded where the flow picture's red is above 250; the same pixels there
    // keep the web show's random draws, and so every later scene, in step with the desktop's.
    ASSERT_EQ(web.width, desktop.width);
    ASSERT_EQ(web.height, desktop.height);
    ASSERT_EQ(web.pixels.size(), desktop.pixels.size());
    if (path == flow) {
      // Steps through red bytes only. What must agree is the side of the threshold: 251 against
      // 255 passes, 250 against 251 does not.
      for (size_t i = 0; i < web.pixels.size(); i += 3) {
        ASSERT_EQ(web.pixels[i] > 250, desktop.pixels[i] > 250) << "pixel " << i / 3;
      }
    }
    // The two bounds catch different faults. An error of 1 in all channels passes the limit of 8
    // but gives a mean of 1 and fails; a few badly wrong pixels hardly move the mean but break the
    // limit.
    double sum = 0;
    int largest = 0;
    for (size_t i = 0; i < web.pixels.size(); i++) {
      int difference = std::abs(web.pixels[i] - desktop.pixels[i]);
      sum += difference;
      largest = std::max(largest, difference);
    }
    EXPECT_LT(sum / web.pixels.size(), 0.5) << "mean difference per channel";
    EXPECT_LE(largest, 8);
  }

  std::vector<unsigned char> whole = fileBytes(writeJpeg(
      "web_cut_base", 64, 64, 3, [](int x, int y, unsigned char* out) { fill(out, x * 4, y * 4, (x ^ y) * 4); }));
  std::string text = writeBytes("web_text", std::vector<unsigned char>(100, 'x'));
  std::string empty = writeBytes("web_empty", {});
  std::string cutHeader = writeBytes("web_cut_header", std::vector<unsigned char>(whole.begin(), whole.begin() + 40));
  std::string cutScan =
      writeBytes("web_cut_scan", std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() * 2 / 3));
  std::string declared = jpegDeclaring("web_declared", 60000, 60000);
  // A Huffman table claiming 16 x 255 codes, more than any table holds.
  std::vector<unsigned char> overfull = whole;
  for (size_t i = 2; i + 21 < overfull.size(); i++)
    if (overfull[i] == 0xFF && overfull[i + 1] == 0xC4) {
      // After the marker come two length bytes and one table number, so the sixteen code counts
      // sit at i + 5 to i + 20. All set to 255, they claim 4080 codes, where a table holds at most
      // 256.
      std::fill(overfull.begin() + i + 5, overfull.begin() + i + 21, 0xFF);
      break;
    }
  std::string huffman = writeBytes("web_huffman", overfull);
  // A scan that decodes with tables never defined.
  std::vector<unsigned char> undefinedTables = whole;
  for (size_t i = 2; i + 6 < undefinedTables.size(); i++)
    if (undefinedTables[i] == 0xFF && undefinedTables[i + 1] == 0xDA) {
      // Marker, length, component count and component id come first, which puts the table numbers
      // at i + 6. The high half picks the DC table and the low half the AC table, so 0x33 asks for
      // number 3 of both.
      undefinedTables[i + 6] = 0x33;  // the first component's DC and AC table numbers
      break;
    }
  std::string undefined = writeBytes("web_undefined_tables", undefinedTables);
  struct Case {
    std::string path, message;  // the message up to its detail
    int icon;
    bool loads;
  } cases[] = {
      {"data/no_such_image.jpg", "error opening file: data/no_such_image.jpg", 0, false},
      {text, "error decoding JPEG file: " + text, 0, false},
      {empty, "error decoding JPEG file: " + empty, 0, false},
      {huffman, "error decoding JPEG file: " + huffman, 0, false},
      {undefined, "error decoding JPEG file: " + undefined, 0, false},
      {cutHeader, "error decoding JPEG file: " + cutHeader, 0, false},
      {declared, "image too large for a texture: " + declared + " is 60000 x 60000 pixels", 0, false},
      {cutScan, "damaged JPEG file: " + cutScan, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Decoded desktop = decodeWith(decodeJpegLibjpeg, c.path), web = decodeWith(decodeJpegStb, c.path);
    for (const Decoded* decoded : {&desktop, &web}) {
      ASSERT_EQ(decoded->messages.size(), 1u);
      // Messages without a parenthesis, such as those for a missing or oversized file, pass
      // through withoutDetail whole, since find gives npos and substr then keeps everything.
      EXPECT_EQ(withoutDetail(decoded->messages[0]), c.message) << decoded->messages[0];
      EXPECT_EQ(decoded->icons[0], c.icon);
      EXPECT_EQ(decoded->pixels.empty(), !c.loads);
    }
  }
  // Where the web decoder looks first itself (stb_image would overrun its table), the details
  // are libjpeg's too.
  for (const std::string& path : {empty, huffman, undefined})
    EXPECT_EQ(decodeWith(decodeJpegStb, path).messages, decodeWith(decodeJpegLibjpeg, path).messages);
  // A scan cut short is filled in alike: the rows that were read agree.
  Decoded desktop = decodeWith(decodeJpegLibjpeg, cutScan), web = decodeWith(decodeJpegStb, cutScan);
  EXPECT_EQ(web.messages, desktop.messages);
  // Only the top 16 of the 64 rows are compared, 3072 bytes, which lie well before the cut. The
  // tolerance of 8 is the one used for intact pictures.
  size_t firstRows = (size_t)16 * 64 * 3, differing = 0;
  for (size_t i = 0; i < firstRows; i++) differing += std::abs(web.pixels[i] - desktop.pixels[i]) > 8;
  EXPECT_EQ(differing, 0u);
}
