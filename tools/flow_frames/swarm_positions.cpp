// Runs the opening swarm through the flow picture as the show does (one simulation step per
// sixtieth of a second of song time) without drawing, and writes where every particle is and
// how lit it is at the chosen seconds, for the measuring scripts:
//
//   swarm_positions OUT_DIR SECONDS...   (in increasing order)
//
// Run from the repository root (it reads data/flowthing.jpg). OUT_DIR/swarm-S.f32 holds, per
// particle, 4 little-endian floats: picture column, picture row, red colour as drawn (fade
// included, before the scene's colour scale) and sprite size. The seeding takes its random
// numbers from a fresh stream, not after the show's loading, so single particles differ from
// the show's; the swarm as a whole moves the same way.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scenes/scenes.h"
#include "texture/texture.h"

namespace {

constexpr double secondsPerPattern = 16.0 * 60.0 / 130.0;  // 16 beats at 130 beats per minute
constexpr double framesPerSecond = 60.0;

bool writeSwarm(const std::string& path, const std::vector<float>& sizes, const std::vector<float>& colours) {
  std::vector<float> rows((size_t)flowParticleCount * 4);
  for (int i = 0; i < flowParticleCount; i++) {
    rows[4 * i] = flowSwarm.particles[2 * i];
    rows[4 * i + 1] = flowSwarm.particles[2 * i + 1];
    rows[4 * i + 2] = colours[4 * i];
    rows[4 * i + 3] = sizes[i];
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(rows.data(), sizeof(float), rows.size(), f) == rows.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: swarm_positions OUT_DIR SECONDS...\n");
    return 2;
  }
  flowImage = loadJpeg("data/flowthing.jpg", &flowImageWidth, &flowImageHeight);
  if (!flowImage) return 1;
  flowPrepare();
  std::vector<float> sizes(flowParticleCount), colours(4 * (size_t)flowParticleCount);
  long frame = 0;
  for (int a = 2; a < argc; a++) {
    double second = std::atof(argv[a]);
    // Frame by frame at 60 per second, as the show's frames take the steps.
    for (; frame / framesPerSecond < second; frame++)
      if (!flowAdvanceTo((float)(frame / framesPerSecond / secondsPerPattern), sizes.data(), colours.data())) return 1;
    if (!flowAdvanceTo((float)(second / secondsPerPattern), sizes.data(), colours.data())) return 1;
    char name[64];
    std::snprintf(name, sizeof name, "/swarm-%.2f.f32", second);
    if (!writeSwarm(argv[1] + std::string(name), sizes, colours)) {
      std::fprintf(stderr, "swarm_positions: cannot write %s%s\n", argv[1], name);
      return 1;
    }
  }
  return 0;
}
