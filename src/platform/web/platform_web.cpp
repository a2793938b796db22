// The platform layer in a web browser, over emscripten's HTML5 API: the page's canvas stands for
// the window, a WebGL 2 context for the GL context, the page's keys for the window's messages,
// the page's message area for message boxes, and the browser's animation frames for the loop.
//
// The browser's thread must never block: it also runs the page, and a frame appears only once
// control returns to it. So platformSleep holds the animation frames back for that long instead
// of waiting, and the loop that the show runs on is the browser's, not a loop of its own.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/web/platform_web.h"

namespace {

constexpr const char* canvasTarget = "#canvas";
constexpr int eventQueueSize = 256;  // events; more than a frame ever gathers
constexpr unsigned webWindowId = 1;  // the canvas is the one window

struct PlatformWindowState {
  bool exists;
  int width, height;  // pixels of the drawing buffer
  PixelFormatRequest format;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context;
  bool lost;          // the browser took the context away
};

struct WebPlatform {
  PlatformEvent queue[eventQueueSize];
  int queueStart, queueCount;
  bool quitPending;
  const DisplayMode* modeOverride;
  int modeOverrideCount;
  double holdUntil;  // milliseconds on the page's clock; frames wait until then
  bool desktopOverride;
  int desktopWidth, desktopHeight;  // pixels, for tests
  WebFrameStep step;
};

}  // namespace

struct PlatformWindow {
  PlatformWindowState state;
};

namespace {

WebPlatform web;
PlatformWindow canvasWindow;

EM_JS(void, pageShowMessage, (const char* caption, const char* text, int icon), {
  if (Module['brellocMessage']) Module['brellocMessage'](UTF8ToString(caption), UTF8ToString(text), icon);
});

EM_JS(void, pageShowEnded, (), {
  if (Module['brellocEnded']) Module['brellocEnded']();
});

EM_JS(void, pageShowStillDrawn, (), {
  if (Module['brellocStillDrawn']) Module['brellocStillDrawn']();
});

EM_JS(void, pageSetCursor, (int show), {
  var canvas = document.getElementById('canvas');
  if (canvas) canvas.style.cursor = show ? 'auto' : 'none';
});

// The stage around the canvas goes full screen, so that the page's letterbox keeps the canvas's
// shape; the browser allows it only during a user's gesture.
EM_JS(void, pageToggleFullscreen, (), {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(function() {});
  } else {
    var stage = document.getElementById('stage') || document.getElementById('canvas');
    if (stage && stage.requestFullscreen) stage.requestFullscreen().catch(function() {});
  }
});

EM_JS(int, pageScreenWidth, (), { return Math.round(screen.width * (window.devicePixelRatio || 1)); });
EM_JS(int, pageScreenHeight, (), { return Math.round(screen.height * (window.devicePixelRatio || 1)); });

EM_JS(void, pageLeaveFullscreen, (), {
  if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
});

void pushEvent(const PlatformEvent& event) {
  if (web.queueCount == eventQueueSize) return;  // a full queue drops the newest, as a busy system would
  web.queue[(web.queueStart + web.queueCount) % eventQueueSize] = event;
  web.queueCount++;
}

// The keys the show reacts to, by the key's name in the page's keyboard event.
int virtualKeyOf(const EmscriptenKeyboardEvent* key) {
  struct Named {
    const char* name;
    int code;
  };
  static const Named keys[] = {
      {"Pause", vkPause}, {"Escape", vkEscape}, {"PageUp", vkPrior}, {"PageDown", vkNext}, {"Home", vkHome},
  };
  for (const Named& named : keys) {
    if (std::strcmp(key->key, named.name) == 0 || std::strcmp(key->code, named.name) == 0) return named.code;
  }
  return 0;
}

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* key, void*) {
  int code = virtualKeyOf(key);
  pushEvent(PlatformEvent{eventKeyDown, webWindowId, code, key->repeat ? 1 : 0});
  // The show's keys do not also scroll the page; every other key keeps its meaning in the browser.
  return code != 0;
}

EM_BOOL onDoubleClick(int, const EmscriptenMouseEvent*, void*) {
  webToggleFullscreen();
  return 1;
}

EM_BOOL onContextLost(int, const void*, void*) {
  canvasWindow.state.lost = true;
  pushEvent(PlatformEvent{eventWindowLost, webWindowId, 0, 0});
  return 1;
}

void listenToPage() {
  static bool listening = false;
  if (listening) return;
  listening = true;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, 1, onKeyDown);
  emscripten_set_dblclick_callback(canvasTarget, nullptr, 1, onDoubleClick);
  emscripten_set_webglcontextlost_callback(canvasTarget, nullptr, 1, onContextLost);
}

void frameLoopBody() {
  if (webFramesHeld() || !web.step) return;
  web.step();
}

}  // namespace

// ---- Display modes -------------------------------------------------------------------------

bool platformVideoInit() {
  listenToPage();
  return true;
}

bool platformDisplayMode(int index, DisplayMode* mode) {
  if (web.modeOverride) {
    if (index < 0 || index >= web.modeOverrideCount) return false;
    *mode = web.modeOverride[index];
    return true;
  }
  // The one mode of a page is its canvas as the page laid it out.
  if (index != 0) return false;
  *mode = DisplayMode{};
  std::snprintf(mode->deviceName, sizeof mode->deviceName, "%s", "canvas");
  webCanvasSize(&mode->width, &mode->height);
  mode->bitsPerPixel = 32;
  return mode->width > 0 && mode->height > 0;
}

void platformSetModeList(const DisplayMode* modes, int count) {
  web.modeOverride = modes;
  web.modeOverrideCount = modes ? count : 0;
}

void platformSetModeListForTest(const DisplayMode* modes, int count) { platformSetModeList(modes, count); }

// The page's desktop is its screen, in device pixels.
bool platformDesktopSize(int* width, int* height) {
  if (web.desktopOverride) {
    *width = web.desktopWidth;
    *height = web.desktopHeight;
  } else {
    *width = pageScreenWidth();
    *height = pageScreenHeight();
  }
  return *width > 0 && *height > 0;
}

void platformSetDesktopSizeForTest(int width, int height) {
  web.desktopOverride = width >= 0;
  web.desktopWidth = width;
  web.desktopHeight = height;
}

bool platformVideoIsInvisible() { return false; }

// The page enters full screen itself, during the start button's click: a browser allows it only
// then.
int platformChangeDisplayMode(int) { return displayChangeSuccessful; }

int platformRestoreDisplayMode() {
  pageLeaveFullscreen();
  return displayChangeSuccessful;
}

// ---- Windows and GL contexts ---------------------------------------------------------------

PlatformWindow* platformCreateWindow(const WindowRequest* request, const PixelFormatRequest* format,
                                     WindowFailure* failure) {
  listenToPage();
  PlatformWindowState& state = canvasWindow.state;
  if (state.exists || request->width <= 0 || request->height <= 0) {
    if (failure) *failure = windowNotCreated;
    return nullptr;
  }
  if (emscripten_set_canvas_element_size(canvasTarget, request->width, request->height) != EMSCRIPTEN_RESULT_SUCCESS) {
    if (failure) *failure = windowNotCreated;
    return nullptr;
  }
  state = PlatformWindowState{true, request->width, request->height, *format, 0, false};
  if (failure) *failure = windowOk;
  return &canvasWindow;
}

void platformDestroyWindow(PlatformWindow* window) {
  if (!window) return;
  platformDeleteContext(window);
  window->state.exists = false;
}

bool platformCreateContext(PlatformWindow* window) {
  if (!window || !window->state.exists) return false;
  const PixelFormatRequest& format = window->state.format;
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  attributes.minorVersion = 0;
  attributes.alpha = format.alphaBits > 0;
  attributes.depth = format.depthBits > 0;
  attributes.stencil = format.stencilBits > 0;
  attributes.antialias = format.sampleBuffers > 0;
  attributes.premultipliedAlpha = 0;  // the picture's alpha is the show's own, not the page's blend
  attributes.preserveDrawingBuffer = 0;
  attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
  attributes.failIfMajorPerformanceCaveat = 0;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(canvasTarget, &attributes);
  if (context <= 0) return false;
  if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
    emscripten_webgl_destroy_context(context);
    return false;
  }
  window->state.context = context;
  window->state.lost = false;
  return true;
}

void platformDeleteContext(PlatformWindow* window) {
  if (!window || window->state.context <= 0) return;
  emscripten_webgl_make_context_current(0);
  emscripten_webgl_destroy_context(window->state.context);
  window->state.context = 0;
}

bool platformHasContext(const PlatformWindow* window) { return window && window->state.context > 0; }

// The browser shows the drawing buffer when the animation frame returns, and blends it over the
// page by its alpha, which the show uses for its own passes; a desktop window shows the colour
// alone. So the frame's alpha is made opaque here, with the GL state the device set put back.
void platformSwapBuffers(PlatformWindow* window) {
  if (!window || window->state.context <= 0 || window->state.lost) return;
  GLint framebuffer = 0;
  GLboolean mask[4], scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLfloat clearColour[4];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (scissor) glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)framebuffer);
}

bool platformWindowLost(const PlatformWindow* window) { return window && window->state.lost; }

// Animation frames follow the display's refresh; there is nothing else to choose.
bool platformSetVsync(bool on) { return on; }

void platformQueryFormat(PixelFormatRequest* got) {
  *got = PixelFormatRequest{};
  GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0, sampleBuffers = 0, samples = 0;
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_GREEN_BITS, &green);
  glGetIntegerv(GL_BLUE_BITS, &blue);
  glGetIntegerv(GL_ALPHA_BITS, &alpha);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
  glGetIntegerv(GL_SAMPLES, &samples);
  got->colourBits = red + green + blue;
  got->alphaBits = alpha;
  got->depthBits = depth;
  got->stencilBits = stencil;
  got->doubleBuffer = 1;
  got->accelerated = 1;
  got->sampleBuffers = sampleBuffers;
  got->samples = samples;
}

void platformWindowGeometry(const PlatformWindow* window, int* x, int* y, int* width, int* height) {
  *x = 0;
  *y = 0;
  *width = window ? window->state.width : 0;
  *height = window ? window->state.height : 0;
}

unsigned platformWindowId(const PlatformWindow* window) { return window ? webWindowId : 0; }

bool platformWindowIsFullscreen(const PlatformWindow*) {
  EmscriptenFullscreenChangeEvent status;
  return emscripten_get_fullscreen_status(&status) == EMSCRIPTEN_RESULT_SUCCESS && status.isFullscreen;
}

// WebGL 2's functions are linked in, not looked up: the web has no entry points to resolve.
void* glEntryPoint(const char*) { return nullptr; }

// True when the browser offers the context the extension `name`, by its WebGL name (for example
// "EXT_color_buffer_float"); asking turns it on, which WebGL needs before its first use.
bool hasExtension(const char* name) {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
  return context > 0 && name && *name && emscripten_webgl_enable_extension(context, name);
}

// The browser hides which rasteriser draws (a GPU or its software fallback), so the show takes
// it for a GPU.
bool rasterisesOnCpu() { return false; }

// ---- Events --------------------------------------------------------------------------------

bool platformKeyWaiting(int virtualKey) {
  for (int i = 0; i < web.queueCount; i++) {
    const PlatformEvent& event = web.queue[(web.queueStart + i) % eventQueueSize];
    if (event.kind == eventKeyDown && event.virtualKey == virtualKey) return true;
  }
  return false;
}

bool platformPollEvent(PlatformEvent* event) {
  if (web.queueCount == 0) return false;
  *event = web.queue[web.queueStart];
  web.queueStart = (web.queueStart + 1) % eventQueueSize;
  web.queueCount--;
  if (event->kind == eventQuit) web.quitPending = false;
  return true;
}

bool platformEndPending(const PlatformWindow* window) { return web.quitPending || platformWindowLost(window); }

void platformPushEvent(const PlatformEvent* event) {
  if (event->kind == eventQuit) web.quitPending = true;
  pushEvent(*event);
}

// ---- Large buffers -------------------------------------------------------------------------

// The browser's memory has no pages to ask for: a plain allocation.
void* platformLargeAlloc(size_t bytes) { return bytes ? std::malloc(bytes) : nullptr; }

void platformLargeFree(void* buffer, size_t) { std::free(buffer); }

// ---- Message boxes, cursor, time, environment ----------------------------------------------

void platformMessageBox(const char* caption, const char* text, MessageIcon icon) {
  // As on the desktop, every message also goes to the error stream: the browser's console.
  std::fprintf(stderr, "%s: %s: %s\n", caption, icon == messageError ? "error" : "warning", text);
  pageShowMessage(caption, text, icon);
}

void platformShowCursor(int show) { pageSetCursor(show); }

void platformSleep(unsigned milliseconds) {
  double until = emscripten_get_now() + milliseconds;
  if (until > web.holdUntil) web.holdUntil = until;
}

unsigned long long platformMilliseconds() { return (unsigned long long)emscripten_get_now(); }

bool platformHasEnvironment(const char* name) { return std::getenv(name) != nullptr; }

// A browser keeps no driver cache of ours and manages its own memory.
void platformKeepDriverCachesOff() {}
void platformKeepFreedMemory() {}
void platformReleaseFreeMemory() {}
void platformPrefaultHeap(size_t) {}

// ---- The web's own -------------------------------------------------------------------------

void webRunFrameLoop(WebFrameStep step) {
  web.step = step;
  // 0 frames per second: the browser's animation frames. Returns at once; the browser runs it.
  emscripten_set_main_loop(frameLoopBody, 0, 0);
}

void webStopFrameLoop() {
  web.step = nullptr;
  emscripten_cancel_main_loop();
}

bool webFramesHeld() { return emscripten_get_now() < web.holdUntil; }

void webReportEnded() { pageShowEnded(); }

void webReportStillDrawn() { pageShowStillDrawn(); }

void webCanvasSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  emscripten_get_canvas_element_size(canvasTarget, width, height);
}

void webToggleFullscreen() { pageToggleFullscreen(); }
