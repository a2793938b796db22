// Renders the show on the offscreen GL context and prints the CPU time, wall time and page faults
// of the start-up (the context, the loading with its bar as the show draws it, the first frame),
// then, per pattern of song time, the frame's wall time, the process CPU time per frame (all
// threads, llvmpipe's included) and our own CPU time per frame (everything but llvmpipe's
// rasteriser threads: our code, our helper threads and Mesa's front end on the calling thread),
// and at a few positions the fill-bound ratio: the frame's process CPU time over that of a plain
// loop drawing the same number of full-picture passes, each an additive pass of a single-level,
// picture-sized texture sampled texel for pixel, as the frame's own passes sample the pictures
// they capture.
//
//   bench_frames [--size WxH] [--frames-per-pattern N] [--until PATTERNS] [--after-opening]
//                [--fill-only] [--no-loading-bar] [--at P1,P2,...] [--whole-show [--from P] [--until P]]
//                [--no-gl-work] [--renderer fixed|shaders|both]
//
// A pass is a whole picture's worth of drawing: the scene's own picture and every screen-space
// pass, inside the scenes too (each level the glow's composite adds, each ray copy, the glow's
// blur by the area of its quads). --fill-only prints only the fill-bound ratios; --at takes the
// ratios at the given positions (patterns, ascending) in place of the usual few. The loading
// draws and swaps its bar after each asset as the show does, unless --no-loading-bar (run it with
// SDL_VIDEODRIVER=x11 on a display to include the copy to the window).
//
// The opening is rendered at 60 frames per second of song time (the flow scene steps once per
// frame; the row of pattern 4 covers its opening half); later patterns at N evenly spaced frames
// each (default 60). --whole-show renders every frame of the show at 60 frames per second, to
// the music's end (or from --from to --until), and prints per pattern the median and worst of
// our own CPU time per frame, then the worst frames of the whole show and where they are. Every
// frame ends with glFinish, so its times cover the drawing. (Mesa's GALLIUM_NOOP=1 is no way to
// leave the drawing out: Debian 12's Mesa then writes into the client vertex arrays it is given,
// and stops at the first metaball frame, whose texture coordinates are read-only data.) The columns call_cpu give the calling thread's CPU alone (our own helper
// threads, such as the swarm's, work beside it). --no-gl-work makes the GL calls that draw, clear,
// copy, read back or wait do nothing after the first frame (no_gl_work.cpp), so the own CPU
// columns measure our code without Mesa's drawing front end (vertex processing, binning, copies);
// it drops the fill-bound ratios. Run from the repository root (it reads data/), with
// SDL_VIDEODRIVER=offscreen; scripts/bench_frames runs both show sizes. --renderer shaders draws
// with the shader backend on a GL 3.3 core context (the fill-bound loops stay fixed-function
// passes); --renderer both runs the program once per backend and adds a table of their process
// CPU per frame per pattern side by side.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/resource.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "music/music.h"
#include "no_gl_work.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "show/show.h"
#include "support/gl_context.h"
#include "texture/texture.h"
#include "timeline/timeline.h"

namespace {

constexpr double secondsPerPattern = 16.0 * 60.0 / songBpm;
constexpr double openingEnd = 4.5;  // patterns
constexpr double showEnd = 25.0;    // patterns; the music ends before
constexpr int fillRepeats = 15;
const float bands[4] = {1.0f, 0.5f, 0.3f, 0.2f};
const std::vector<double> defaultFillPositions = {2.0, 4.2, 5.0, 10.0, 14.0, 22.0};  // patterns

// Positions from a comma-separated list; empty when the list is not ascending numbers.
std::vector<double> parsePositions(const char* list) {
  std::vector<double> positions;
  for (const char* p = list; *p;) {
    char* end = nullptr;
    double at = std::strtod(p, &end);
    if (end == p || !std::isfinite(at) || at < 0 || (!positions.empty() && at <= positions.back())) return {};
    positions.push_back(at);
    if (*end == ',') end++;
    else if (*end) return {};
    p = end;
  }
  return positions;
}

double cpuClock(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
double processCpu() { return cpuClock(CLOCK_PROCESS_CPUTIME_ID); }
double threadCpu() { return cpuClock(CLOCK_THREAD_CPUTIME_ID); }

// Page faults of the process so far that needed no disk read: mostly first touches of new memory,
// which cost far more than the writes themselves on some virtual machines.
long pageFaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double wallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// CPU seconds of the process's llvmpipe rasteriser threads, from the nanosecond run times in
// /proc (schedstat; the tick counts of stat are 10 ms coarse). A thread's name is read once.
double rasteriserCpu() {
  static std::map<std::string, bool> isRasteriser;
  double total = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string base = std::string("/proc/self/task/") + e->d_name;
    auto known = isRasteriser.find(e->d_name);
    if (known == isRasteriser.end()) {
      char name[64] = {0};
      if (FILE* f = std::fopen((base + "/comm").c_str(), "r")) {
        if (!std::fgets(name, sizeof name, f)) name[0] = 0;
        std::fclose(f);
      }
      known = isRasteriser.emplace(e->d_name, std::strncmp(name, "llvmpipe", 8) == 0).first;
    }
    if (!known->second) continue;
    if (FILE* f = std::fopen((base + "/schedstat").c_str(), "r")) {
      unsigned long long ns = 0;
      if (std::fscanf(f, "%llu", &ns) == 1) total += ns * 1e-9;
      std::fclose(f);
    }
  }
  closedir(dir);
  return total;
}

PlatformWindow* benchWindow = nullptr;
void swapBenchWindow() { platformSwapBuffers(benchWindow); }

struct FrameTimes {
  double wall, process, own;  // seconds
  double calling;             // seconds of the calling thread alone
};

// Times `draw` followed by glFinish. The rasteriser threads are read outside the process CPU
// window, so the reading's own cost is in neither figure (the threads idle after glFinish).
template <typename Draw>
FrameTimes timeFrame(Draw draw) {
  double r0 = rasteriserCpu(), w0 = wallNow(), p0 = processCpu(), t0 = threadCpu();
  draw();
  glFinish();
  double t1 = threadCpu(), p1 = processCpu(), w1 = wallNow(), r1 = rasteriserCpu();
  return {w1 - w0, p1 - p0, (p1 - p0) - (r1 - r0), t1 - t0};
}

FrameTimes drawFrame(float s) {
  return timeFrame([s] {
    resetGlState(opaqueBlack);
    renderTimelineAt(s, bands);
  });
}

// Counts the fragments drawn between two calls: the first (with a non-null `pictures`) starts a
// samples-passed query, the second ends it and stores the count in pictures of the show's size.
// A call with nullptr resolves the query's entry points.
void pictureFragments(double* pictures) {
  static PFNGLGENQUERIESPROC genQueries;
  static PFNGLBEGINQUERYPROC beginQuery;
  static PFNGLENDQUERYPROC endQuery;
  static PFNGLGETQUERYOBJECTUIVPROC queryResult;
  static GLuint query;
  static bool running;
  if (!pictures) {
    genQueries = (PFNGLGENQUERIESPROC)glEntryPoint("glGenQueries");
    beginQuery = (PFNGLBEGINQUERYPROC)glEntryPoint("glBeginQuery");
    endQuery = (PFNGLENDQUERYPROC)glEntryPoint("glEndQuery");
    queryResult = (PFNGLGETQUERYOBJECTUIVPROC)glEntryPoint("glGetQueryObjectuiv");
    if (genQueries) genQueries(1, &query);
    return;
  }
  if (!beginQuery || !endQuery || !queryResult) return;
  if (!running) {
    beginQuery(GL_SAMPLES_PASSED, query);
    running = true;
    return;
  }
  endQuery(GL_SAMPLES_PASSED);
  running = false;
  GLuint samples = 0;
  queryResult(query, GL_QUERY_RESULT, &samples);
  const Texture& level0 = blurChain->levels[0];
  *pictures = samples / ((double)level0.width * level0.sScale * level0.height * level0.tScale);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr RenderFlags additiveBlend = 0x400;

// A plain frame of `passes` additive passes of a single-level, picture-sized texture (a screen
// texture), texel for pixel as the frame's passes draw captured pictures.
FrameTimes fillBoundFrame(int passes) {
  return timeFrame([passes] {
    resetGlState(opaqueBlack);
    renderTarget = &blurChain->levels[0];
    for (int k = 0; k < passes; k++) drawTargetQuad(screenTexA, 0.5f, 1.0f, 1.0f, 1.0f, additiveBlend);
  });
}

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// One row of the table; nothing for a pattern without frames (a run that renders nothing).
void printPattern(int pattern, const std::vector<FrameTimes>& frames) {
  if (frames.empty()) return;
  std::vector<double> wall, process, own, calling;
  for (const FrameTimes& f : frames) {
    wall.push_back(f.wall * 1e3);
    process.push_back(f.process * 1e3);
    own.push_back(f.own * 1e3);
    calling.push_back(f.calling * 1e3);
  }
  double sumProcess = 0;
  for (double p : process) sumProcess += p;
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%7d %6zu %9.2f %9.2f %11.2f %11.2f %10.2f %10.2f %11.2f %11.2f %7.1f\n", pattern, frames.size(),
              median(wall), worst(wall), median(process), sumProcess / frames.size(), median(own), worst(own),
              median(calling), worst(calling), usage.ru_maxrss / 1024.0);
}

const char* tableHeader =
    "pattern frames wall_med wall_max proc_cpu_med proc_cpu_avg own_cpu_med own_cpu_max call_cpu_med call_cpu_max"
    " peak_mb   (ms per frame; peak_mb: the process's peak resident memory so far)\n";

// Every frame of the show at 60 per second to the music's end: our own CPU per pattern, then the
// worst frames and where they are.
void wholeShow(double from, double until) {
  soundSelectOutput(soundOutputManualClock);
  musicStart(musicPath, songBpm, 0);
  double musicEnd = std::min(until, songPositionFromMs(musicLengthMs(), songBpm));
  musicStop();
  struct Frame {
    long number;
    double at;       // patterns
    double own;      // ms
    double calling;  // ms
  };
  std::vector<Frame> all;
  std::vector<FrameTimes> pattern;
  int current = 0;
  std::printf("whole show: %.3f patterns, every frame at 60 per second from %.3f\n%s", musicEnd, from, tableHeader);
  std::vector<float> sizes(flowParticleCount), colours(4 * flowParticleCount);
  for (long k = 1;; k++) {  // frame 0 is the start-up's
    double s = k / flowStepsPerSecond / secondsPerPattern;
    if (s > musicEnd) break;
    // Before `from` the swarm is brought to its state frame by frame, as the show would; a start
    // after the opening does without it.
    if (s < from) {
      if (from < openingEnd) flowAdvanceTo((float)s, sizes.data(), colours.data());
      continue;
    }
    if ((int)s != current) {
      printPattern(current, pattern);
      pattern.clear();
      current = (int)s;
    }
    pattern.push_back(drawFrame((float)s));
    all.push_back({k, s, pattern.back().own * 1e3, pattern.back().calling * 1e3});
  }
  printPattern(current, pattern);
  if (all.empty()) return;
  // The worst frames by our own CPU time on all our threads, then on the calling thread alone.
  for (double Frame::*measure : {&Frame::own, &Frame::calling}) {
    const char* name = measure == &Frame::own ? "own CPU (all our threads)" : "own CPU on the calling thread";
    std::vector<double> times;
    for (const Frame& f : all) times.push_back(f.*measure);
    std::sort(all.begin(), all.end(), [measure](const Frame& a, const Frame& b) { return a.*measure > b.*measure; });
    std::printf("\n%zu frames, %s: median %.3f ms, worst %.3f ms at frame %ld (pattern %.4f, %.2f s)\n", all.size(),
                name, median(times), all[0].*measure, all[0].number, all[0].at, all[0].at * secondsPerPattern);
    std::printf("next worst:");
    for (size_t i = 1; i < all.size() && i < 10; i++) std::printf(" %.3f ms at %.4f;", all[i].*measure, all[i].at);
    std::printf("\n");
  }
}

}  // namespace

namespace {

// --renderer both: this program run once per backend with the same other arguments, and the
// per-pattern rows of process CPU per frame printed side by side.
int bothRenderers(int argc, char** argv) {
  std::map<std::string, std::map<int, std::string>> rows;  // backend -> pattern -> median
  for (const char* renderer : {"fixed", "shaders"}) {
    std::string command = "'" + std::string(argv[0]) + "' --renderer " + renderer;
    for (int i = 1; i < argc; i++)
      if (std::strcmp(argv[i], "--renderer") == 0)
        i++;
      else
        command += " '" + std::string(argv[i]) + "'";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return 1;
    char line[512];
    bool table = false;
    while (std::fgets(line, sizeof line, child)) {
      std::fputs(line, stdout);
      if (std::strncmp(line, "pattern frames", 14) == 0) table = true;
      int pattern = 0, frames = 0;
      double wallMedian, wallMax, cpuMedian;
      if (table && std::sscanf(line, "%d %d %lf %lf %lf", &pattern, &frames, &wallMedian, &wallMax, &cpuMedian) == 5)
        rows[renderer][pattern] = std::to_string(cpuMedian);
    }
    if (pclose(child) != 0) return 1;
  }
  std::printf("\nprocess CPU per frame, median, ms: fixed function and shaders side by side\n");
  std::printf("pattern    fixed  shaders  shaders/fixed\n");
  for (const auto& [pattern, fixedCpu] : rows["fixed"]) {
    double a = std::atof(fixedCpu.c_str());
    double b = rows["shaders"].count(pattern) ? std::atof(rows["shaders"][pattern].c_str()) : 0;
    std::printf("%7d %8.2f %8.2f %14.2f\n", pattern, a, b, a > 0 ? b / a : 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The backend: fixed function (the default) or shaders on a GL 3.3 core context, or both.
  for (int i = 1; i + 1 < argc; i++) {
    if (std::strcmp(argv[i], "--renderer") != 0) continue;
    if (std::strcmp(argv[i + 1], "both") == 0) return bothRenderers(argc, argv);
    setenv("BRELLOC_TEST_CONTEXT", std::strcmp(argv[i + 1], "shaders") == 0 ? "core" : "", 1);
  }
  double startWall = wallNow(), startCpu = processCpu();
  long startFaults = pageFaults();
  platformKeepFreedMemory();  // as the show's main does
  int width = 1280, height = 720, perPattern = 60;
  double until = showEnd, from = 0;
  bool afterOpening = false, fillOnly = false, loadingBar = true, whole = false, noGlWork = false;
  std::vector<double> fillPositions = defaultFillPositions;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--size") && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2)
      i++;
    else if (!std::strcmp(argv[i], "--frames-per-pattern") && i + 1 < argc)
      perPattern = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--after-opening"))
      afterOpening = true;
    else if (!std::strcmp(argv[i], "--fill-only"))
      fillOnly = true;
    else if (!std::strcmp(argv[i], "--no-loading-bar"))
      loadingBar = false;
    else if (!std::strcmp(argv[i], "--whole-show"))
      whole = true;
    else if (!std::strcmp(argv[i], "--renderer") && i + 1 < argc)
      i++;  // read above
    else if (!std::strcmp(argv[i], "--no-gl-work"))
      noGlWork = true;
    else if (!std::strcmp(argv[i], "--from") && i + 1 < argc)
      from = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--until") && i + 1 < argc)
      until = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--at") && i + 1 < argc && !(fillPositions = parsePositions(argv[i + 1])).empty())
      i++;
    else {
      std::fprintf(stderr, "usage: bench_frames [--size WxH] [--frames-per-pattern N] [--until PATTERNS] "
                           "[--after-opening] [--fill-only] [--no-loading-bar] [--at P1,P2,...] [--whole-show [--from P] "
                           "[--until P]] [--no-gl-work] [--renderer fixed|shaders|both]\n");
      return 2;
    }
  }
  // The whole show plays the music on the manual clock; its check starts here, before the context
  // and the loading, as the show starts it after its dialog. Started by musicStart after the
  // loading, the check's copy of the program would leave every page written so far
  // copy-on-write, and the first frames that write them again (the first after frame 0, the
  // first metaball frame) would take their faults.
  if (whole) musicCheckAhead(musicPath);
  benchWindow = openTestContext(width, height);
  setSwapBuffersHook(swapBenchWindow);
  showStarted = loadingBar ? 0 : 1;
  double loadWall = wallNow(), loadCpu = processCpu();
  long loadFaults = pageFaults();
  loadAssets();
  platformReleaseFreeMemory();  // as the show's loading does
  std::printf("loadAssets%s: %.3f s wall, %.3f s process CPU, %ld page faults\n", loadingBar ? " with its bar" : "",
              wallNow() - loadWall, processCpu() - loadCpu, pageFaults() - loadFaults);
  showStarted = 1;
  FrameTimes first = drawFrame(0.0f);
  std::printf("start-up to the first frame (context, loading, frame 0): %.3f s wall, %.3f s process CPU, %ld page "
              "faults; frame 0 alone %.3f s CPU; before main (the system loading the program and its libraries) "
              "%.3f s CPU\n",
              wallNow() - startWall, processCpu() - startCpu, pageFaults() - startFaults, first.process, startCpu);

  std::printf("window %d x %d, picture %d x %d\n", width, height, (int)(blurChain->levels[0].width * blurChain->levels[0].sScale),
              (int)(blurChain->levels[0].height * blurChain->levels[0].tScale));
  if (noGlWork) {
    benchSkipGlWork = true;
    std::printf("no GL work: from here on Mesa draws, clears, copies and reads back nothing (state calls still "
                "reach it); the times are our own code's\n");
  }
  if (whole) {
    wholeShow(from, until < showEnd ? until : HUGE_VAL);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\npeak resident memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
  }
  std::printf("%s", tableHeader);
  std::vector<FrameTimes> frames;
  int pattern = 0;
  if (fillOnly) until = showEnd, afterOpening = true;
  for (long k = 1;; k++) {  // frame 0 was drawn above
    double s = k / flowStepsPerSecond / secondsPerPattern;
    if (s >= openingEnd || s >= until || afterOpening) break;
    if ((int)s != pattern) {
      printPattern(pattern, frames);
      frames.clear();
      pattern = (int)s;
    }
    frames.push_back(drawFrame((float)s));
  }
  if (afterOpening)
    pattern = (int)openingEnd;
  else
    printPattern(pattern, frames);  // the pattern the opening ended in, or the last one asked for
  for (pattern++; pattern < (int)until && !fillOnly; pattern++) {
    frames.clear();
    for (int n = 0; n < perPattern; n++) frames.push_back(drawFrame((float)(pattern + (double)n / perPattern)));
    printPattern(pattern, frames);
  }

  // The fill-bound loops are fixed-function passes: they measure against the reference backend.
  if (until >= showEnd && !noGlWork && deviceRenderer() == Renderer::fixedFunction) {
    // A second count of the same frames: every fragment drawn (a query of the samples that pass),
    // in pictures, with its own plain loop. It sees the overdraw of particles and lines that the
    // pass count takes for one picture.
    pictureFragments(nullptr);
    std::printf("\nfill-bound ratios: process CPU of the frame over that of its plain loop (all threads), ms per frame\n");
    std::printf("position passes frame_cpu fill_cpu ratio   fragment_pictures fill_cpu ratio\n");
    // Each frame is followed by its plain loops, so that all see the machine in the same state;
    // the ratio is the median of the pairs' ratios, the times the medians of each.
    long swarmFrame = 0;
    std::vector<float> sizes(flowParticleCount), colours(4 * flowParticleCount);
    for (double at : fillPositions) {
      std::vector<double> frames, fills, ratios, fragmentFills, fragmentRatios;
      // Without the rendered opening before it, the swarm is brought to its state at the
      // position frame by frame, as the show would.
      for (; fillOnly && swarmFrame / flowStepsPerSecond / secondsPerPattern < std::min(at, openingEnd); swarmFrame++)
        flowAdvanceTo((float)(swarmFrame / flowStepsPerSecond / secondsPerPattern), sizes.data(), colours.data());
      // Consecutive frames, so that in the opening each takes its simulation step.
      int passes = 0, fragmentPasses = 0;
      for (int r = 0; r < fillRepeats; r++) {
        double before = screenPassPictures;
        double fragments = 0;
        pictureFragments(&fragments);
        frames.push_back(drawFrame((float)(at + r / flowStepsPerSecond / secondsPerPattern)).process);
        pictureFragments(&fragments);
        passes = 1 + (int)std::lround(screenPassPictures - before);  // and the scene's own picture
        fills.push_back(fillBoundFrame(passes).process);
        ratios.push_back(frames.back() / fills.back());
        fragmentPasses = (int)std::lround(fragments);
        fragmentFills.push_back(fillBoundFrame(fragmentPasses).process);
        fragmentRatios.push_back(frames.back() / fragmentFills.back());
      }
      std::printf("%8.2f %6d %9.2f %8.2f %5.2f   %17d %8.2f %5.2f\n", at, passes, median(frames) * 1e3,
                  median(fills) * 1e3, median(ratios), fragmentPasses, median(fragmentFills) * 1e3,
                  median(fragmentRatios));
    }
  }
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak resident memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
