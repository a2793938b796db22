// Byte-for-byte check that a change to the code left the show's output alone. It writes, or
// compares against, a list of hashes:
//   - the flow simulation after every step of the opening at 60 steps per second of song time
//     (particles, the six fluid grids, render positions, sizes and colours);
//   - the metaball scene's surface (positions, normals, values, triangles) at every 60 fps frame
//     of its first four patterns of scene time;
//   - read-back frames of the whole show at a table of song positions (the swarm is advanced one
//     step per 60 fps frame up to each opening position, as the show and the capture do).
//
//   check_frames --write FILE [--size WxH]     record the hashes of today's code
//   check_frames --check FILE [--size WxH]     compare, report the first differences, exit 1 on any
//   check_frames --pacing                      the swarm at s = 3.5 after 60 and after 144 frames per
//                                              second of song time: identical, or exit 1
//
// Run from the repository root (it reads data/). Keep reference files outside the repository:
// they belong to one machine's Mesa build.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "metaballs/metaballs.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "show/show.h"
#include "support/gl_context.h"
#include "texture/texture.h"
#include "timeline/timeline.h"

namespace {

constexpr double stepsPerSecond = 60.0;
constexpr double secondsPerPattern = 16.0 * 60.0 / 130.0;  // 16 beats at 130 beats per minute
constexpr double openingEnd = 4.5;                         // patterns
const float bands[4] = {1.0f, 0.5f, 0.3f, 0.2f};
// Song positions of the frames compared, patterns: the opening's phases, then every later row.
const double framePositions[] = {0.0,   0.5,  1.5,  2.5,  3.5,   3.9,  4.2,  4.45, 4.75,   5.5,  6.4,  7.9,
                                 8.5,   10.5, 12.25, 13.0, 14.6, 15.63, 16.5, 18.0, 20.375, 21.0, 24.0, 24.75};

struct Hash {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  void add(const void* data, size_t bytes) {
    const unsigned char* p = (const unsigned char*)data;
    for (size_t i = 0; i < bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
  }
  void add(FloatGrid g) {
    for (int y = 0; y < g.h; y++) add(g.data + (size_t)y * g.stride, sizeof(float) * g.w);
  }
};

float songPatterns(long frame) { return (float)(frame / stepsPerSecond / secondsPerPattern); }

void resetSwarm() {
  flowSwarm.seeded = 0;
  randSeed = 0;
}

// Every step of the opening, driven directly so that each step's output can be hashed.
void hashSimulation(std::vector<std::pair<std::string, uint64_t>>* out) {
  resetSwarm();
  std::vector<float> sizes(flowParticleCount), colours(4 * flowParticleCount);
  for (long k = 0; songPatterns(k) < openingEnd; k++) {
    if (!flowStep(songPatterns(k), sizes.data(), colours.data())) {
      std::fprintf(stderr, "flow step %ld failed\n", k);
      std::exit(2);
    }
    FlowGrids g = flowGrids();
    Hash h;
    h.add(flowSwarm.particles, sizeof(float) * 2 * flowParticleCount);
    for (FloatGrid grid : {g.U, g.V, g.B, g.Kx, g.Ky, g.R}) h.add(grid);
    h.add(flowSwarm.positions, sizeof flowSwarm.positions);
    h.add(sizes.data(), sizeof(float) * sizes.size());
    h.add(colours.data(), sizeof(float) * colours.size());
    char name[32];
    std::snprintf(name, sizeof name, "step%05ld", k);
    out->push_back({name, h.h});
  }
}

// The metaball scene's surface at every 60 fps frame of scene time 0 .. 4 patterns.
void hashMetaballSurfaces(std::vector<std::pair<std::string, uint64_t>>* out) {
  Metaball balls[metaballSceneBallCount];
  int mostVertices = 0, mostTriangles = 0;
  for (long k = 0; songPatterns(k) < 4.0f; k++) {
    metaballSceneBalls(songPatterns(k), balls);
    metaballs(balls, metaballSceneBallCount, metaballTexCoordValues, metaballPolygonise);
    const MetaballSurface& s = metaballSurface;
    mostVertices = std::max(mostVertices, s.vertexCount);
    mostTriangles = std::max(mostTriangles, s.triangleCount);
    Hash h;
    h.add(&s.vertexCount, sizeof s.vertexCount);
    h.add(&s.triangleCount, sizeof s.triangleCount);
    h.add(s.positions, sizeof(float) * 3 * s.vertexCount);
    h.add(s.normals, sizeof(float) * 3 * s.vertexCount);
    h.add(s.values, sizeof(float) * 4 * s.vertexCount);
    h.add(s.triangles, sizeof(int) * 3 * s.triangleCount);
    char name[32];
    std::snprintf(name, sizeof name, "surface%05ld", k);
    out->push_back({name, h.h});
  }
  std::printf("largest metaball surface: %d vertices, %d triangles\n", mostVertices, mostTriangles);
}

uint64_t frameHash() {
  int w, h;
  std::vector<unsigned char> pixels = readWindowPixels(&w, &h);
  Hash hash;
  hash.add(pixels.data(), pixels.size());
  return hash.h;
}

void drawFrame(float s) {
  resetGlState(opaqueBlack);
  renderTimelineAt(s, bands);
}

// The show's frames; the frame before each compared one is drawn too, so the echo has a picture.
void hashFrames(std::vector<std::pair<std::string, uint64_t>>* out) {
  resetSwarm();
  Texture* l0 = &blurChain->levels[0];
  size_t next = 0, count = sizeof framePositions / sizeof framePositions[0];
  // In the opening every 60 fps frame steps the swarm; only the compared frames are drawn.
  for (long k = 0; songPatterns(k) < openingEnd; k++) {
    float s = songPatterns(k);
    bool compared = next < count && songPatterns(k) >= framePositions[next];
    bool before = next < count && songPatterns(k + 1) >= framePositions[next] && !compared;
    if (compared || before)
      drawFrame(s);
    else
      flowScene(s, s, nullptr, nullptr, sceneDrawNothing, l0);
    if (compared) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%07.4f", framePositions[next]);
      out->push_back({name, frameHash()});
      next++;
    }
  }
  const float framePatterns = (float)(1.0 / stepsPerSecond / secondsPerPattern);
  for (; next < count; next++) {
    float s = (float)framePositions[next];
    drawFrame(s - framePatterns);
    drawFrame(s);
    char name[32];
    std::snprintf(name, sizeof name, "frame%07.4f", framePositions[next]);
    out->push_back({name, frameHash()});
  }
}

// The swarm at `until` after frames at `fps` of song time, each taking the steps due.
std::vector<float> swarmAfter(double fps, double until) {
  resetSwarm();
  std::vector<float> sizes(flowParticleCount), colours(4 * flowParticleCount);
  for (long k = 0;; k++) {
    float s = (float)(k / fps / secondsPerPattern);
    if (s > until) break;
    if (!flowAdvanceTo(s, sizes.data(), colours.data())) std::exit(2);
  }
  if (!flowAdvanceTo((float)until, sizes.data(), colours.data())) std::exit(2);  // every run ends there
  return std::vector<float>(flowSwarm.particles, flowSwarm.particles + 2 * flowParticleCount);
}

int checkPacing() {
  flowImage = loadJpeg("data/flowthing.jpg", &flowImageWidth, &flowImageHeight);
  if (!flowImage) return 2;
  const double until = 3.5;  // patterns
  long steps60 = 0, steps144 = 0;
  std::vector<float> at60 = swarmAfter(60.0, until);
  steps60 = flowSwarm.nextStep;
  std::vector<float> at144 = swarmAfter(144.0, until);
  steps144 = flowSwarm.nextStep;
  bool same = at60 == at144;
  std::printf("swarm at s = %.2f: %ld steps at 60 fps, %ld steps at 144 fps, %s\n", until, steps60, steps144,
              same ? "identical" : "DIFFERENT");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "--pacing")) return checkPacing();
  std::string mode, file;
  int width = 512, height = 384;
  for (int i = 1; i < argc; i++) {
    if ((!std::strcmp(argv[i], "--write") || !std::strcmp(argv[i], "--check")) && i + 1 < argc) {
      mode = argv[i];
      file = argv[++i];
    } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) mode.clear();
    } else {
      mode.clear();
      break;
    }
  }
  if (mode.empty()) {
    std::fprintf(stderr, "usage: check_frames --write FILE | --check FILE [--size WxH]\n");
    return 2;
  }
  openTestContext(width, height);
  showStarted = 1;  // no loading bar
  loadAssets();

  std::vector<std::pair<std::string, uint64_t>> hashes;
  hashSimulation(&hashes);
  hashMetaballSurfaces(&hashes);
  hashFrames(&hashes);

  if (mode == "--write") {
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f) return 2;
    for (auto& [name, h] : hashes) std::fprintf(f, "%s %016" PRIx64 "\n", name.c_str(), h);
    std::fclose(f);
    std::printf("%zu hashes written to %s\n", hashes.size(), file.c_str());
    return 0;
  }
  std::map<std::string, uint64_t> reference;
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return 2;
  }
  char name[64];
  uint64_t h;
  while (std::fscanf(f, "%63s %" SCNx64, name, &h) == 2) reference[name] = h;
  std::fclose(f);
  int differing = 0, missing = 0;
  for (auto& [n, value] : hashes) {
    auto it = reference.find(n);
    if (it == reference.end()) {
      missing++;
    } else if (it->second != value) {
      if (differing < 10) std::printf("differs: %s\n", n.c_str());
      differing++;
    }
  }
  std::printf("%zu compared, %d differ, %d missing from the reference\n", hashes.size(), differing, missing);
  return differing == 0 && missing == 0 && reference.size() == hashes.size() ? 0 : 1;
}
