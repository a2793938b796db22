// The show in a web browser. The page's form stands for the setup dialog and hands its choices
// over as arguments; the page's canvas with a WebGL 2 context, drawn by the render device's
// shader backend, stands for the show window. Then, as on the desktop: loading behind the
// loading bar, the black pause, the music, and the frame loop, here on the browser's animation
// frames with the song clock taken from the audio output.
//
// The browser's thread must not block, so everything that takes long is cut into animation
// frames: loading runs one asset step per frame (the bar shows as each frame returns), and a
// still picture runs the frames before its position a slice at a time.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
#include "capture/capture.h"
#include "device/device.h"
#include "geometry/geometry.h"
#include "music/music.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "platform/web/platform_web.h"
#include "render/render.h"
#include "shell/shell.h"
#include "show/show.h"
#include "timeline/timeline.h"

// The page's canvas is the one window, never replaced.
int replacingWindow = 0;

namespace {

constexpr double composedAspect = 1.7777777777777777;  // the picture is always composed at 16:9
constexpr int maxCanvasSide = 16384;                     // pixels
// A still runs the frames before its position in slices of about this long, so that the page
// stays responsive meanwhile.
constexpr double stillSliceMs = 40.0;  // milliseconds

struct WebOptions {
  float monitorAspect;    // width / height of the monitor: 4/3, 1.6 or 16/9; 0: unset
  int loopMusic;          // 0/1
  int fullscreen;         // 0/1: the page went full screen for the show
  int width, height;      // pixels of the canvas; 0 x 0: as the page laid it out
  bool still;             // one picture on the manual clock instead of the show
  double stillPosition;   // patterns
};

enum WebStage { stageLoading, stageMusicStart, stagePlaying, stageStill, stageEnded };

struct WebShow {
  WebOptions options;
  PlatformWindow* window;
  WebStage stage;
  int nextAsset;        // the asset step the next loading frame runs
  float position;       // song position of the last frame, patterns
  long long frames;     // frames shown since the music started
  FramePlan still;      // the frames a still runs, as the capture plans them
  long nextStillFrame;  // frame number
  long long heardMs;    // milliseconds of music mixed on the manual clock
};

// The dialog's defaults: no loop, in a window until the page says otherwise; the shape 4:3, but
// for a still the size's own, as the capture takes it.
WebShow web = {{0.0f, 0, 0, 0, 0, false, 0.0}, nullptr, stageLoading, 0, 0.0f, 0, {0, 0, 0}, 0, 0};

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

void showCanvasFrame() {
  if (web.window) platformSwapBuffers(web.window);
}

// The canvas at the chosen size with a WebGL 2 context drawn by the shader backend, in place of
// the desktop's two windows and their driver checks. The render-target size follows from it as
// on the desktop.
void openCanvas() {
  DisplayMode mode;
  if (web.options.width > 0) {
    mode = DisplayMode{"canvas", web.options.width, web.options.height, 32, 0};
    platformSetModeList(&mode, 1);
  }
  if (!platformDisplayMode(0, &mode)) fatalError("Error occured while creating a window!");
  float aspect = web.options.monitorAspect;
  if (aspect <= 0) aspect = web.options.still ? (float)mode.width / (float)mode.height : 4.0f / 3.0f;
  displaySettings = DisplaySettings{web.options.fullscreen, web.options.loopMusic, 0, 0, aspect,
                                    (float)(aspect / composedAspect), mode.width, mode.height, 0, 0};
  WindowRequest request = {windowCaption, 0, 0, mode.width, mode.height, displaySettings.fullscreen, 1};
  PixelFormatRequest format = {24, 8, depthBufferBits, 0, 1, 1, 0, 0};
  WindowFailure failure = windowOk;
  web.window = platformCreateWindow(&request, &format, &failure);
  if (!web.window) fatalError("Error occured while creating a window!");
  if (!platformCreateContext(web.window))
    fatalError("This browser cannot give the show a WebGL 2 context, which it needs to draw. "
               "Try a current version of Firefox, Chrome, Edge or Safari, with hardware acceleration "
               "or WebGL turned on.");
  const char* why = "";
  if (!deviceStartShaders(true, &why)) fatalErrorf("This browser's WebGL 2 cannot run the show's shaders: %s", why);
  if (deviceAlphaBits() == 0) fatalError("Failed to initialize 32bpp mode (framebuffer alpha channel is required)");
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

// One asset step per frame; after the last the black picture, held for `pauseMs` milliseconds
// (the frames after it wait), as the desktop's loading ends. True once loading is done.
bool loadingFrame(unsigned pauseMs) {
  if (web.nextAsset < assetStepCount()) {
    loadAssetStep(web.nextAsset++);
    return false;
  }
  platformReleaseFreeMemory();
  resetGlState(opaqueBlack);
  showCanvasFrame();
  platformSleep(pauseMs);
  return true;
}

// The show's start once the black pause is over, as on the desktop.
void startShow() {
  showStarted++;
  resetGlState(opaqueBlack);
}

void frameStep() {
  handleEvents();
  if (quitFlag != 0) {
    endShow();
    return;
  }
  switch (web.stage) {
    case stageLoading:
      if (loadingFrame(loadingPauseMs)) web.stage = stageMusicStart;
      break;
    case stageMusicStart:
      startShow();
      musicStart(musicPath, songBpm, displaySettings.loopMusic);
      web.stage = stagePlaying;
      break;
    case stagePlaying: {
      float s = songPos();
      analyzeSpectrum();
      renderTimelineAt(s, musicAnalysis.band);
      showCanvasFrame();
      web.position = s;
      web.frames++;
      break;
    }
    default: break;
  }
}

// ---- A still picture -----------------------------------------------------------------------

// The frames a still runs, planned as the capture plans a still of the same position and size,
// so that it is the very frame `brelloc-capture --still` writes.
void planStill() {
  soundSelectOutput(soundOutputManualClock);
  musicStart(musicPath, songBpm, 0);
  CaptureOptions options{};
  options.mode = captureStill;
  options.width = displaySettings.screenWidth;
  options.height = displaySettings.screenHeight;
  options.fps = captureDefaultFps;
  options.still = web.options.stillPosition;
  options.monitorAspect = displaySettings.monitorAspect;
  std::string error;
  if (!planCaptureFrames(options, songPositionFromMs(musicLengthMs(), songBpm), songBpm, &web.still, &error))
    fatalErrorf("The page asked for a still picture the show cannot draw: %s", error.c_str());
}

// Frame n of a still: the music up to its moment for the spectrum, then the timeline, drawing
// nothing before the first frame the still's picture needs.
void stillFrame(long n) {
  long long ms = (long long)n * 1000 / captureDefaultFps;
  soundManualAdvance((int)(ms - web.heardMs));
  web.heardMs = ms;
  analyzeSpectrum();
  bool advanceOnly = n < web.still.firstDrawn && deviceCanDiscard();
  if (advanceOnly) deviceDiscard(true);
  renderTimelineAt(captureSongPosition(n, captureDefaultFps, songBpm), musicAnalysis.band);
  if (advanceOnly) deviceDiscard(false);
}

// Runs the frames before the first drawn one a slice per animation frame, then every drawn
// frame, the last of them the still, in one animation frame that shows it.
void stillStep() {
  switch (web.stage) {
    case stageLoading:
      if (loadingFrame(0)) web.stage = stageMusicStart;
      break;
    case stageMusicStart:
      startShow();
      web.stage = stageStill;
      break;
    case stageStill: {
      double sliceEnd = emscripten_get_now() + stillSliceMs;
      while (web.nextStillFrame < web.still.firstDrawn && emscripten_get_now() < sliceEnd)
        stillFrame(web.nextStillFrame++);
      if (web.nextStillFrame < web.still.firstDrawn) break;
      while (web.nextStillFrame <= web.still.last) stillFrame(web.nextStillFrame++);
      showCanvasFrame();
      web.position = captureSongPosition(web.still.last, captureDefaultFps, songBpm);
      web.stage = stageEnded;
      webReportStillDrawn();
      break;
    }
    default: break;  // the picture stays; the loop runs on so that the program does not end
  }
}

}  // namespace

// For the page and its tests: the song position of the last frame (patterns) and the frames
// shown since the music started.
extern "C" EMSCRIPTEN_KEEPALIVE float webSongPosition() { return web.position; }
extern "C" EMSCRIPTEN_KEEPALIVE double webFramesShown() { return (double)web.frames; }

int main(int argc, char** argv) {
  setReleaseWindowHook(releaseCanvas);
  setSwapBuffersHook(showCanvasFrame);
  if (!parseOptions(argc, argv, &web.options)) return 0;
  platformVideoInit();
  openCanvas();
  if (web.options.still) {
    planStill();
    webRunFrameLoop(stillStep);
  } else {
    webRunFrameLoop(frameStep);
  }
  return 0;
}
