// Plays the flow scene from song position 0 to 4.5 patterns, one simulation step per frame at 60
// frames per second of song time, into the picture-sized block of the glow's first target, as
// the timeline calls it, and writes the picture at the chosen positions as PNG.
//
//   render_flow_frames [output directory] [--only-captured]
//
// Run from the repository root (it reads data/). --only-captured draws just the frames it
// writes; the others still advance the swarm (flag 0x40).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/model_data.h"
#include "platform/gl.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "support/gl_context.h"
#include "texture/texture.h"

namespace {

constexpr int windowWidth = 512, windowHeight = 384;  // pixels
constexpr double framesPerSecond = 60.0;
constexpr double secondsPerPattern = 16.0 * 60.0 / 130.0;  // 16 beats at 130 beats per minute
constexpr double showEnd = 4.5;                            // patterns
const double capturePositions[] = {0.5, 1.5, 2.5, 3.5, 4.2};

void loadSceneAssets() {
  showStarted = 1;  // no loading bar
  flareTex = createTextureFromJpeg("data/flare.jpg", nullptr, 0);
  flare2Tex = createTextureFromJpeg("data/flare2.jpg", nullptr, 0);
  metalTex = createTextureFromJpeg("data/metal.jpg", nullptr, 0);
  gradientTex = createTextureFromJpeg("data/gradient.jpg", nullptr, 0);
  flowImage = loadJpeg("data/flowthing.jpg", &flowImageWidth, &flowImageHeight);
  logoMesh1 = buildMesh(logoModel1.triangles, logoModel1.positions, logoModel1.texCoords, logoModel1.header[0],
                        logoModel1.header[1], meshBuildFlat);
  blurChain = createTargetChain();
}

// The picture-sized block in the window's lower left corner, where the scene drew.
bool writePicture(const std::string& path, const Texture* target) {
  int width = (int)(target->width * target->sScale), height = (int)(target->height * target->tScale);
  std::vector<unsigned char> pixels((size_t)width * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return writeRgbaPng(path, pixels.data(), width, height, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir = "/tmp/flow_frames";
  bool onlyCaptured = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--only-captured") == 0)
      onlyCaptured = true;
    else
      outDir = argv[i];
  }
  openTestContext(windowWidth, windowHeight);
  loadSceneAssets();
  Texture* target = &blurChain->levels[0];

  size_t next = 0;
  int frames = 0;
  auto start = std::chrono::steady_clock::now();
  for (long frame = 0;; frame++) {
    double s = frame / framesPerSecond / secondsPerPattern;
    if (s >= showEnd) break;
    bool capture = next < sizeof capturePositions / sizeof capturePositions[0] && s >= capturePositions[next];
    int flags = onlyCaptured && !capture ? sceneDrawNothing : 0;
    flowScene((float)s, (float)s, nullptr, nullptr, flags, target);
    glFinish();
    frames++;
    if (capture) {
      char name[64];
      std::snprintf(name, sizeof name, "/flow_s%.1f.png", capturePositions[next]);
      std::string path = outDir + name;
      std::printf("frame %ld, s = %.4f: %s %s\n", frame, s, path.c_str(), writePicture(path, target) ? "" : "(failed)");
      next++;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d frames in %.1f s (%.1f ms per frame)\n", frames, seconds, 1000.0 * seconds / frames);
  return 0;
}
