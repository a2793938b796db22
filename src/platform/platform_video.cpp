// Windows, GL contexts, display modes and events over SDL 2.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/gl.h"
#include "platform/platform.h"

struct PlatformWindow {
  SDL_Window* window;
  SDL_GLContext context;
  bool wantsFullscreen;
  unsigned long xWindow;  // the X window behind it, 0 off X
  wl_display* wlDisplay;  // the Wayland connection behind it, nullptr off Wayland
  bool lost;              // destroyed by someone else: nothing may be drawn to it any more
};

namespace {

constexpr int noSwitchedMode = -1;  // full-screen windows keep the desktop's mode

struct VideoState {
  bool initialised;
  int switchedMode;                  // mode number for full-screen windows, or noSwitchedMode
  const DisplayMode* testModes;      // replaces the real list when set
  int testModeCount;
  const DisplayMode* testDesktop;    // replaces the desktop's mode when set
  std::deque<PlatformEvent> pushed;  // events queued by tests
  PlatformWindow* windows[4];        // windows alive, for mode restoring
  int testDesktopWidth;              // pixels; replaces the real desktop size when >= 0
  int testDesktopHeight;             // pixels
};
VideoState video = {false, noSwitchedMode, nullptr, 0, nullptr, {}, {}, -1, 0};

void rememberWindow(PlatformWindow* window) {
  for (auto& slot : video.windows)
    if (!slot) {
      slot = window;
      return;
    }
}

void forgetWindow(PlatformWindow* window) {
  for (auto& slot : video.windows)
    if (slot == window) slot = nullptr;
}

bool sdlDisplayMode(int index, SDL_DisplayMode* mode) {
  if (index == desktopModeNumber) return SDL_GetDesktopDisplayMode(0, mode) == 0;
  if (index < 0 || index >= SDL_GetNumDisplayModes(0)) return false;
  return SDL_GetDisplayMode(0, index, mode) == 0;
}

bool driverIs(const char* name) {
  const char* driver = video.initialised ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver && std::strcmp(driver, name) == 0;
}

bool userNamedDriver() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked && *asked;
}

// SDL 2 tries X11 before Wayland, so a Wayland desktop with XWayland would run the show on
// XWayland while GTK's dialog runs natively.
bool startVideo() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!userNamedDriver() && wayland && *wayland) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (started) return true;
  }
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// GTK picks Wayland before X11 by itself; a user who asked SDL for X11 gets the dialog there too.
void sendDialogsToDriver() {
  const char* backend = std::getenv("GDK_BACKEND");
  if (backend && *backend) return;
  if (driverIs("wayland") || driverIs("x11")) setenv("GDK_BACKEND", SDL_GetCurrentVideoDriver(), 1);
}

bool errorIsPixelFormat(const char* error) {
  return std::strstr(error, "visual") || std::strstr(error, "Visual") || std::strstr(error, "config") ||
         std::strstr(error, "pixel format");
}

// ---- Windows taken away by other programs ----
// Another X client may destroy the show window or kill the program's X connection. Xlib's
// defaults end the process with code 1 and no word, and drawing on goes into a window that is
// gone (Mesa crashes on it). Errors about a window that is gone are noted instead, and a lost
// connection ends the program with a message and code 0, like any other orderly end.

XErrorHandler previousXErrorHandler = nullptr;

PlatformWindow* windowOfX(unsigned long xWindow) {
  for (PlatformWindow* window : video.windows)
    if (window && window->xWindow == xWindow) return window;
  return nullptr;
}

int onXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    if (PlatformWindow* window = windowOfX(error->resourceid)) window->lost = true;
    return 0;
  }
  return previousXErrorHandler ? previousXErrorHandler(display, error) : 0;
}

// Nothing that needs the display can run any more, not even the orderly end: the reason goes to
// stderr and the process ends at once.
[[noreturn]] void endForLostDisplay() {
  static const char message[] =
      "Brelloc Summer 2007 invitation: the connection to the display was lost; the show ends.\n";
  ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  _exit(0);
}

// Xlib ends the process when this returns.
int onXConnectionLost(Display*) { endForLostDisplay(); }

// SDL turns a Wayland connection that failed (the compositor ended, or dropped the program) into
// a quit request like any other; the connection's error tells them apart.
bool waylandConnectionLost() {
  for (PlatformWindow* window : video.windows)
    if (window && window->wlDisplay && wl_display_get_error(window->wlDisplay) != 0) return true;
  return false;
}

// Installed once the dialog (GTK, with handlers of its own) is over and the show's windows come.
void watchForeignActions(SDL_Window* window, PlatformWindow* record) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return;
  if (info.subsystem == SDL_SYSWM_WAYLAND) record->wlDisplay = info.info.wl.display;
  if (info.subsystem != SDL_SYSWM_X11) return;
  record->xWindow = info.info.x11.window;
  static bool installed = false;
  if (installed) return;
  installed = true;
  previousXErrorHandler = XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXConnectionLost);
  // DestroyNotify reaches the program only as a raw system event.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// A window destroyed by someone else: marks it and tells which one it was (0 for none of ours).
unsigned windowLostBy(const SDL_SysWMmsg* message) {
  if (!message || message->subsystem != SDL_SYSWM_X11) return 0;
  const XEvent& event = message->msg.x11.event;
  if (event.type != DestroyNotify) return 0;
  PlatformWindow* window = windowOfX(event.xdestroywindow.window);
  if (!window) return 0;
  window->lost = true;
  return SDL_GetWindowID(window->window);
}

int virtualKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_PAUSE: return vkPause;
    case SDLK_ESCAPE: return vkEscape;
    case SDLK_PAGEUP: return vkPrior;
    case SDLK_PAGEDOWN: return vkNext;
    case SDLK_HOME: return vkHome;
    default: return 0;
  }
}

}  // namespace

bool platformVideoInit() {
  if (video.initialised) return true;
  if (!startVideo()) return false;
  video.initialised = true;
  sendDialogsToDriver();
  return true;
}

bool platformVideoIsInvisible() {
  if (!video.initialised || userNamedDriver()) return false;
  return driverIs("offscreen") || driverIs("dummy");
}

bool platformDesktopSize(int* width, int* height) {
  *width = *height = 0;
  if (video.testDesktopWidth >= 0) {
    *width = video.testDesktopWidth;
    *height = video.testDesktopHeight;
  } else if (video.testDesktop) {
    *width = video.testDesktop->width;
    *height = video.testDesktop->height;
  } else {
    SDL_DisplayMode desktop;
    if (!video.initialised || SDL_GetDesktopDisplayMode(0, &desktop) != 0) return false;
    *width = desktop.w;
    *height = desktop.h;
  }
  return *width > 0 && *height > 0;
}

void platformSetDesktopSizeForTest(int width, int height) {
  video.testDesktopWidth = width;
  video.testDesktopHeight = height;
}

bool platformSwitchesModes() { return !driverIs("wayland"); }

void platformSetModeList(const DisplayMode* modes, int count) {
  video.testModes = modes;
  video.testModeCount = count;
}

void platformSetModeListForTest(const DisplayMode* modes, int count) { platformSetModeList(modes, count); }

void platformSetDesktopModeForTest(const DisplayMode* desktop) { video.testDesktop = desktop; }

bool platformDisplayMode(int index, DisplayMode* mode) {
  if (index == desktopModeNumber && video.testDesktop) {
    *mode = *video.testDesktop;
    return true;
  }
  if (video.testModes) {
    if (index < 0 || index >= video.testModeCount) return false;
    *mode = video.testModes[index];
    return true;
  }
  if (!platformVideoInit()) return false;
  SDL_DisplayMode sdlMode;
  if (!sdlDisplayMode(index, &sdlMode)) return false;
  const char* name = SDL_GetDisplayName(0);
  std::snprintf(mode->deviceName, sizeof mode->deviceName, "%s", name ? name : "display");
  mode->width = sdlMode.w;
  mode->height = sdlMode.h;
  mode->bitsPerPixel = SDL_BYTESPERPIXEL(sdlMode.format) * 8;
  mode->frequency = sdlMode.refresh_rate;
  return true;
}

int platformChangeDisplayMode(int index) {
  SDL_DisplayMode sdlMode;
  if (!platformVideoInit() || !sdlDisplayMode(index, &sdlMode)) return displayChangeBadMode;
  video.switchedMode = index;
  // Where modes stay as they are, full-screen windows already cover the desktop.
  if (!platformSwitchesModes()) return displayChangeSuccessful;
  // Windows made for full screen before the switch cover the screen from now on.
  for (PlatformWindow* window : video.windows) {
    if (!window || !window->wantsFullscreen) continue;
    if (SDL_SetWindowDisplayMode(window->window, &sdlMode) != 0 ||
        SDL_SetWindowFullscreen(window->window, SDL_WINDOW_FULLSCREEN) != 0)
      return displayChangeFailed;
  }
  return displayChangeSuccessful;
}

int platformRestoreDisplayMode() {
  int result = displayChangeSuccessful;
  video.switchedMode = noSwitchedMode;
  for (PlatformWindow* window : video.windows)
    if (window && SDL_SetWindowFullscreen(window->window, 0) != 0) result = displayChangeFailed;
  return result;
}

PlatformWindow* platformCreateWindow(const WindowRequest* request, const PixelFormatRequest* format,
                                     WindowFailure* failure) {
  *failure = windowNotCreated;
  if (!platformVideoInit()) return nullptr;
  int channelBits = format->colourBits >= 24 ? 8 : format->colourBits / 3;
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channelBits);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channelBits);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channelBits);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format->alphaBits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format->depthBits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format->stencilBits);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format->doubleBuffer);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, format->sampleBuffers);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, format->samples);
  // Only a request for acceleration is passed on: 0 would ask for a slow visual, not for any.
  if (format->accelerated) SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

  // The drawable gets every pixel of a scaled desktop; the caller sizes its picture by it.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  int width = request->width, height = request->height;
  // Without a mode switch a full-screen window is made at the desktop's size from the start: its
  // drawable then has its final size at once, not after the compositor has answered.
  bool desktopFullscreen = request->fullscreen && !platformSwitchesModes();
  SDL_DisplayMode desktop;
  if (desktopFullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
    width = desktop.w;
    height = desktop.h;
  }
  if (desktopFullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  bool fullscreen = request->fullscreen && (desktopFullscreen || video.switchedMode != noSwitchedMode);
  int x = fullscreen ? 0 : request->x;
  int y = fullscreen ? 0 : request->y;
  SDL_Window* sdlWindow = SDL_CreateWindow(request->title, x, y, width, height, flags);
  if (!sdlWindow) {
    *failure = errorIsPixelFormat(SDL_GetError()) ? windowNoPixelFormat : windowNotCreated;
    return nullptr;
  }
  if (fullscreen && !desktopFullscreen) {
    SDL_DisplayMode sdlMode;
    if (!sdlDisplayMode(video.switchedMode, &sdlMode) || SDL_SetWindowDisplayMode(sdlWindow, &sdlMode) != 0 ||
        SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN) != 0) {
      SDL_DestroyWindow(sdlWindow);
      return nullptr;
    }
  }
  if (request->visible) SDL_ShowWindow(sdlWindow);
  auto* window = new PlatformWindow{sdlWindow, nullptr, request->fullscreen != 0, 0, nullptr, false};
  rememberWindow(window);
  watchForeignActions(sdlWindow, window);
  *failure = windowOk;
  return window;
}

void platformDestroyWindow(PlatformWindow* window) {
  if (!window) return;
  platformDeleteContext(window);
  forgetWindow(window);
  SDL_DestroyWindow(window->window);
  delete window;
}

namespace {

// SDL's context attributes for a kind; they apply to the next context made.
void setContextAttributes(ContextKind kind) {
  switch (kind) {
    case ContextKind::compatibility:
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
      break;
    case ContextKind::core33:
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
      break;
    case ContextKind::es30:
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
      break;
  }
}

}  // namespace

bool platformCreateContext(PlatformWindow* window) { return platformCreateContextOf(window, ContextKind::compatibility); }

bool platformCreateContextOf(PlatformWindow* window, ContextKind kind) {
  setContextAttributes(kind);
  window->context = SDL_GL_CreateContext(window->window);
  setContextAttributes(ContextKind::compatibility);
  if (!window->context) return false;
  if (SDL_GL_MakeCurrent(window->window, window->context) != 0) return false;
  // The loading bar's swaps must not wait for the display; the show turns vsync on when it starts.
  platformSetVsync(false);
  return true;
}

bool platformProbeContext(PlatformWindow* window, ContextKind kind) {
  setContextAttributes(kind);
  SDL_GLContext probe = SDL_GL_CreateContext(window->window);
  setContextAttributes(ContextKind::compatibility);
  if (probe) SDL_GL_DeleteContext(probe);
  if (window->context) SDL_GL_MakeCurrent(window->window, window->context);
  return probe != nullptr;
}

void platformDeleteContext(PlatformWindow* window) {
  if (!window || !window->context) return;
  SDL_GL_MakeCurrent(window->window, nullptr);
  SDL_GL_DeleteContext(window->context);
  window->context = nullptr;
}

bool platformHasContext(const PlatformWindow* window) { return window && window->context; }

void platformSwapBuffers(PlatformWindow* window) {
  if (window && !window->lost) SDL_GL_SwapWindow(window->window);
}

bool platformWindowLost(const PlatformWindow* window) { return window && window->lost; }
bool platformSetVsync(bool on) { return SDL_GL_SetSwapInterval(on ? 1 : 0) == 0; }

void platformQueryFormat(PixelFormatRequest* got) {
  int r = 0, g = 0, b = 0;
  SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
  SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
  SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
  got->colourBits = r + g + b;
  SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &got->alphaBits);
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &got->depthBits);
  SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &got->stencilBits);
  SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &got->doubleBuffer);
  SDL_GL_GetAttribute(SDL_GL_ACCELERATED_VISUAL, &got->accelerated);
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &got->sampleBuffers);
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &got->samples);
}

void platformWindowGeometry(const PlatformWindow* window, int* x, int* y, int* width, int* height) {
  SDL_GetWindowPosition(window->window, x, y);
  SDL_GL_GetDrawableSize(window->window, width, height);
}

float platformWindowPixelScale(const PlatformWindow* window) {
  int units = 0, unitsHigh = 0, pixels = 0, pixelsHigh = 0;
  SDL_GetWindowSize(window->window, &units, &unitsHigh);
  SDL_GL_GetDrawableSize(window->window, &pixels, &pixelsHigh);
  return units > 0 && pixels > 0 ? (float)pixels / (float)units : 1.0f;
}

unsigned platformWindowId(const PlatformWindow* window) { return window ? SDL_GetWindowID(window->window) : 0; }

bool platformWindowIsFullscreen(const PlatformWindow* window) {
  return window && (SDL_GetWindowFlags(window->window) & SDL_WINDOW_FULLSCREEN);
}

void* glEntryPoint(const char* name) {
  if (!platformVideoInit()) return nullptr;
  return SDL_GL_GetProcAddress(name);
}

bool hasExtension(const char* name) {
  const char* list = (const char*)glGetString(GL_EXTENSIONS);
  if (!list || !*list) return false;
  size_t nameLength = std::strlen(name);
  while (*list) {
    size_t tokenLength = std::strcspn(list, " ");
    if (tokenLength == nameLength && std::strncmp(list, name, tokenLength) == 0) return true;
    list += tokenLength;
    if (*list) list++;
  }
  return false;
}

bool rasterisesOnCpu() {
  const char* renderer = (const char*)glGetString(GL_RENDERER);
  if (!renderer) return false;
  for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"})
    if (std::strstr(renderer, name)) return true;
  return false;
}

bool platformEndPending(const PlatformWindow* window) {
  if (!video.initialised) return false;
  SDL_PumpEvents();
  SDL_Event events[16];
  int count;
  // Only raw system events are taken here: nothing else reads them, and keys stay queued.
  while ((count = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT)) > 0)
    for (int i = 0; i < count; i++) windowLostBy(events[i].syswm.msg);
  if (window && window->lost) return true;
  if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) <= 0) return false;
  if (waylandConnectionLost()) endForLostDisplay();
  return true;
}

bool platformKeyWaiting(int virtualKey) {
  for (const PlatformEvent& event : video.pushed)
    if (event.kind == eventKeyDown && event.virtualKey == virtualKey) return true;
  if (!video.initialised) return false;
  SDL_PumpEvents();
  SDL_Event events[64];
  int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
  for (int i = 0; i < count; i++)
    if (virtualKeyOf(events[i].key.keysym.sym) == virtualKey) return true;
  return false;
}

void platformPushEvent(const PlatformEvent* event) { video.pushed.push_back(*event); }

bool platformPollEvent(PlatformEvent* event) {
  if (!video.pushed.empty()) {
    *event = video.pushed.front();
    video.pushed.pop_front();
    return true;
  }
  if (!video.initialised) return false;
  SDL_Event sdlEvent;
  if (!SDL_PollEvent(&sdlEvent)) return false;
  *event = PlatformEvent{eventOther, 0, 0, 0};
  switch (sdlEvent.type) {
    case SDL_QUIT:
      if (waylandConnectionLost()) endForLostDisplay();
      event->kind = eventQuit;
      break;
    case SDL_WINDOWEVENT:
      if (sdlEvent.window.event == SDL_WINDOWEVENT_CLOSE) {
        event->kind = eventWindowClose;
        event->windowId = sdlEvent.window.windowID;
      }
      break;
    case SDL_SYSWMEVENT:
      if (unsigned id = windowLostBy(sdlEvent.syswm.msg)) {
        event->kind = eventWindowLost;
        event->windowId = id;
      }
      break;
    case SDL_KEYDOWN:
      event->kind = eventKeyDown;
      event->virtualKey = virtualKeyOf(sdlEvent.key.keysym.sym);
      event->repeat = sdlEvent.key.repeat;
      break;
    default: break;
  }
  return true;
}
