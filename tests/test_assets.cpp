/*
 * Runs loadAssets against complete, empty and partly filled data directories, then checks the
 * globals it fills and the messages it reports. Picture paths are relative, so the missing-file
 * tests change the working directory around the call. Tests that need the real pictures are
 * skipped when one is absent. The results land in globals that outlive a test, so their values can
 * come from an earlier one unless they are reset.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "platform/gl.h"
#include "render/render.h"
#include "shell/shell.h"
#include "show/show.h"
#include "support/gl_context.h"
#include "text/text.h"
#include "texture/texture.h"
#include "texture/texture_internal.h"

namespace {

class Assets : public GlTest {};

// stat follows symbolic links, so a link to a missing picture counts as absent.
bool fileExists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

// Serves both as the skip check and as the base of the expected decode list. The font pictures are
// not in it, so a missing one does not skip a test.
const char* const imageFiles[] = {"data/flare.jpg",   "data/flare2.jpg",       "data/metal.jpg",
                                  "data/sunset.jpg",  "data/gradient.jpg",     "data/brllogo_big.jpg",
                                  "data/brl07poster.jpg", "data/envi.jpg",     "data/flowthing.jpg"};

}  // namespace

TEST_F(Assets, LoadingWithoutImageFilesStopsAtTheFirstWithItsPath) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  std::string empty = "/tmp/brelloc_test_no_data";
  // The result is ignored because the directory may remain from an earlier run; the chdir check
  // catches a real failure.
  mkdir(empty.c_str(), 0755);
  ASSERT_EQ(chdir(empty.c_str()), 0);
  CapturedMessages messages;
  loadAssets();
  // Goes back before the assertions: a failed ASSERT leaves the test at once, and later tests
  // would then look for data/ in the wrong place.
  ASSERT_EQ(chdir(here), 0);
  ASSERT_FALSE(messages.texts().empty());
  EXPECT_EQ(messages.texts()[0], "error opening file: data/flare.jpg");
  // The render targets come before the first file.
  EXPECT_NE(screenTexA, nullptr);
  EXPECT_NE(screenTexB, nullptr);
  ASSERT_NE(blurChain, nullptr);
  EXPECT_EQ(blurChain->count, 7);
  EXPECT_NE(smallTarget, nullptr);
  EXPECT_EQ(smallTarget->width, 256);
  EXPECT_EQ(flareTex, nullptr);
}

TEST_F(Assets, EveryAssetLoadsFromTheDataDirectory) {
  for (const char* path : imageFiles) {
    if (!fileExists(path)) GTEST_SKIP() << path << " is not there yet";
  }
  CapturedMessages messages;
  loadAssets();
  EXPECT_TRUE(messages.texts().empty()) << messages.texts()[0];
  for (Texture* t : {screenTexA, screenTexB, smallTarget, flareTex, flare2Tex, metalTex, sunsetTex, gradientTex,
                     logoTex, posterTex, enviTex, whiteTex}) {
    ASSERT_NE(t, nullptr);
    EXPECT_GT(t->width, 0);
  }
  EXPECT_EQ(posterTex->flags, 0x20u);
  EXPECT_EQ(flareTex->flags, 0u);
  EXPECT_EQ(whiteTex->width, 16);
  ASSERT_NE(flowImage, nullptr);
  EXPECT_GT(flowImageWidth, 0);
  EXPECT_GT(flowImageHeight, 0);
}

namespace {

// Lives at namespace scope because recordDecode receives only the path and has no parameter for a
// test's own list.
std::vector<std::string> decodedPaths;
void recordDecode(const char* path) { decodedPaths.push_back(path); }

}  // namespace

// Every picture is decoded exactly once, the alpha image the three fonts share included.
TEST_F(Assets, LoadingDecodesEveryPictureOnce) {
  for (const char* path : imageFiles) {
    if (!fileExists(path)) GTEST_SKIP() << path << " is not there yet";
  }
  decodedPaths.clear();
  setJpegDecodeObserver(recordDecode);
  loadAssets();
  // Removes the observer so that decodes in later tests are not recorded.
  setJpegDecodeObserver(nullptr);
  std::vector<std::string> expected(std::begin(imageFiles), std::end(imageFiles));
  for (const char* font : {"data/quorvel80_color.jpg", "data/quorvel80_alpha.jpg", "data/quorvel80_color2.jpg"})
    expected.push_back(font);
  // Sorting makes the load order irrelevant but keeps duplicates: 9 pictures and 3 font images
  // give 12 entries, and decoding the alpha image twice would give 13 and fail.
  std::sort(expected.begin(), expected.end());
  std::sort(decodedPaths.begin(), decodedPaths.end());
  EXPECT_EQ(decodedPaths, expected);
}

TEST_F(Assets, AMissingFlowPictureStopsLoadingAfterTheFonts) {
  for (const char* path : imageFiles) {
    if (!fileExists(path)) GTEST_SKIP() << path << " is not there yet";
  }
  const char* const others[] = {"flare.jpg",  "flare2.jpg",       "metal.jpg",           "sunset.jpg",
                                "gradient.jpg", "brllogo_big.jpg", "brl07poster.jpg",     "envi.jpg",
                                "quorvel80_color.jpg", "quorvel80_alpha.jpg", "quorvel80_color2.jpg"};
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  std::string dir = "/tmp/brelloc_test_no_flow";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/data").c_str(), 0755);
  // A picture left under this name would let loading succeed, so it is removed first.
  unlink((dir + "/data/flowthing.jpg").c_str());
  for (const char* name : others) {
    std::string link = dir + "/data/" + name;
    // symlink fails on an existing name, so a link from an earlier run has to go first. The
    // targets are absolute and still resolve after the chdir.
    unlink(link.c_str());
    ASSERT_EQ(symlink((std::string(here) + "/data/" + name).c_str(), link.c_str()), 0) << name;
  }
  // Clears what earlier tests may have loaded, so that the non-null checks below prove this call
  // created them.
  colourFont = plainFont = colourFont2 = nullptr;
  cubeMesh = nullptr;
  ASSERT_EQ(chdir(dir.c_str()), 0);
  CapturedMessages messages;
  loadAssets();
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], "error opening file: data/flowthing.jpg");
  EXPECT_NE(colourFont, nullptr);
  EXPECT_NE(plainFont, nullptr);
  EXPECT_NE(colourFont2, nullptr);
  EXPECT_EQ(flowImage, nullptr);
  EXPECT_NE(cubeMesh, nullptr);  // the developer override lets loading go on past the report
}
