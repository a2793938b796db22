// The show in a web browser. The page's form stands for the setup dialog and hands its choices
// over as arguments; the page's canvas with a WebGL 2 context stands for the show window. Then,
// as on the desktop: the black pause, the music, and the frame loop, here on the browser's
// animation frames with the song clock taken from the audio output.
//
// Drawing is not part of this build yet: the render device's shader backend, which the web's
// WebGL 2 needs, is still to come. Where it plugs in, the start-up loads the assets behind the
// loading bar and every frame calls the timeline; until then the canvas stays black while the
// music, the clock, the keys and every failure message work as they will with it.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "geometry/geometry.h"
#include "music/music.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "platform/web/platform_web.h"
#include "shell/shell.h"

// The page's canvas is the one window, never replaced.
int replacingWindow = 0;

namespace {

constexpr double composedAspect = 1.7777777777777777;  // the picture is always composed at 16:9
constexpr int maxCanvasSide = 16384;                     // pixels

struct WebOptions {
  float monitorAspect;    // width / height of the monitor: 4/3, 1.6 or 16/9
  int loopMusic;          // 0/1
  int fullscreen;         // 0/1: the page went full screen for the show
  int width, height;      // pixels of the canvas; 0 x 0: as the page laid it out
  bool still;             // one picture on the manual clock instead of the show
  double stillPosition;   // patterns
};

enum WebStage { stageBlackPause, stageMusicStart, stagePlaying, stageEnded };

struct WebShow {
  WebOptions options;
  PlatformWindow* window;
  WebStage stage;
  float position;       // song position of the last frame, patterns
  long long frames;     // frames shown since the music started
};

// The dialog's defaults: 4:3, no loop, in a window until the page says otherwise.
WebShow web = {{4.0f / 3.0f, 0, 0, 0, 0, false, 0.0}, nullptr, stageBlackPause, 0.0f, 0};

bool parseSize(const char* text, int* width, int* height) {
  char tail = 0;
  return std::sscanf(text, "%dx%d%c", width, height, &tail) == 2 && *width >= 1 && *height >= 1 &&
         *width <= maxCanvasSide && *height <= maxCanvasSide;
}

bool parsePosition(const char* text, double* position) {
  char* end = nullptr;
  *position = std::strtod(text, &end);
  return end != text && *end == 0 && std::isfinite(*position) && *position >= 0.0;
}

// The page's arguments: --aspect 4:3|16:10|16:9, --loop, --fullscreen, --size WxH, --still S.
// The page checks what it hands over; anything else is a fault of the page, reported as such.
bool parseOptions(int argc, char** argv, WebOptions* options) {
  for (int i = 1; i < argc; i++) {
    const char* name = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (std::strcmp(name, "--loop") == 0) {
      options->loopMusic = 1;
      continue;
    } else if (std::strcmp(name, "--fullscreen") == 0) {
      options->fullscreen = 1;
      continue;
    } else if (!value) {
      ok = false;
    } else if (std::strcmp(name, "--aspect") == 0) {
      ok = monitorAspectOf(value, &options->monitorAspect);
    } else if (std::strcmp(name, "--size") == 0) {
      ok = parseSize(value, &options->width, &options->height);
    } else if (std::strcmp(name, "--still") == 0) {
      options->still = true;
      ok = parsePosition(value, &options->stillPosition);
    } else {
      ok = false;
    }
    if (!ok) {
      fatalErrorf("The page started the show with a bad option: %s %s", name, value ? value : "");
      return false;
    }
    i++;
  }
  return true;
}

// Also the release hook of a fatal error: the frames stop at once, since the browser's loop would
// otherwise keep the program running past its exit.
void releaseCanvas() {
  webStopFrameLoop();
  if (web.window) platformDestroyWindow(web.window);
  web.window = nullptr;
  platformShowCursor(1);
  platformRestoreDisplayMode();
}

// The canvas at the chosen size with a WebGL 2 context, in place of the desktop's two windows
// and their driver checks. The render-target size follows from it as on the desktop.
void openCanvas() {
  DisplayMode mode;
  if (web.options.width > 0) {
    mode = DisplayMode{"canvas", web.options.width, web.options.height, 32, 0};
    platformSetModeList(&mode, 1);
  }
  if (!platformDisplayMode(0, &mode)) fatalError("Error occured while creating a window!");
  float aspect = web.options.monitorAspect;
  displaySettings = DisplaySettings{web.options.fullscreen, web.options.loopMusic, 0, 0, aspect,
                                    (float)(aspect / composedAspect), mode.width, mode.height};
  WindowRequest request = {windowCaption, 0, 0, mode.width, mode.height, displaySettings.fullscreen, 1};
  PixelFormatRequest format = {24, 8, depthBufferBits, 0, 1, 1, 0, 0};
  WindowFailure failure = windowOk;
  web.window = platformCreateWindow(&request, &format, &failure);
  if (!web.window) fatalError("Error occured while creating a window!");
  if (!platformCreateContext(web.window))
    fatalError("This browser cannot give the show a WebGL 2 context, which it needs to draw. "
               "Try a current version of Firefox, Chrome, Edge or Safari, with hardware acceleration "
               "or WebGL turned on.");
  targetWidth = nextPow2(displaySettings.screenWidth);
  targetHeight = nextPow2((int)(displaySettings.screenHeight * displaySettings.pictureFraction));
  if (displaySettings.fullscreen) platformShowCursor(0);
}

void endShow() {
  web.stage = stageEnded;
  musicStop();
  releaseCanvas();
  webReportEnded();
}

void handleEvents() {
  PlatformEvent event;
  while (platformPollEvent(&event)) {
    switch (event.kind) {
      case eventQuit: quitFlag++; break;
      case eventWindowLost:
        std::fprintf(stderr, "%s: the browser took the show's WebGL context away; the show ends.\n", windowCaption);
        quitFlag++;
        break;
      case eventKeyDown: showWndProc(web.window, wmKeyDown, (unsigned long)event.virtualKey, 0); break;
      default: break;
    }
  }
}

void frameStep() {
  handleEvents();
  if (quitFlag != 0) {
    endShow();
    return;
  }
  switch (web.stage) {
    case stageBlackPause:
      // The assets are loaded behind the loading bar here, once the renderer is in this build.
      platformSleep(loadingPauseMs);
      web.stage = stageMusicStart;
      break;
    case stageMusicStart:
      showStarted++;
      musicStart(musicPath, songBpm, displaySettings.loopMusic);
      web.stage = stagePlaying;
      break;
    case stagePlaying:
      // The frame's song position and spectrum bands, as the timeline reads them first; the
      // timeline draws the frame here once the renderer is in this build.
      web.position = songPos();
      analyzeSpectrum();
      web.frames++;
      break;
    case stageEnded: break;
  }
}

}  // namespace

// For the page and its tests: the song position of the last frame (patterns) and the frames
// shown since the music started.
extern "C" EMSCRIPTEN_KEEPALIVE float webSongPosition() { return web.position; }
extern "C" EMSCRIPTEN_KEEPALIVE double webFramesShown() { return (double)web.frames; }

int main(int argc, char** argv) {
  setReleaseWindowHook(releaseCanvas);
  if (!parseOptions(argc, argv, &web.options)) return 0;
  platformVideoInit();
  openCanvas();
  if (web.options.still) {
    // A still plays the music on the manual clock to its position and draws that one frame.
    soundSelectOutput(soundOutputManualClock);
    fatalError("This web build cannot draw still pictures yet: the show's renderer for WebGL 2 is still to come.");
    return 0;
  }
  webRunFrameLoop(frameStep);
  return 0;
}
