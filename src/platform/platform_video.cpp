// Windows, GL contexts, display modes and events over SDL 2.
#include <SDL2/SDL.h>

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
};

PFNGLTEXIMAGE3DPROC glEntryTexImage3D;
PFNGLMULTITEXCOORD2FARBPROC glEntryMultiTexCoord2fARB;
PFNGLACTIVETEXTUREARBPROC glEntryActiveTextureARB;
PFNGLCLIENTACTIVETEXTUREARBPROC glEntryClientActiveTextureARB;

namespace {

struct VideoState {
  bool initialised;
  int switchedMode;                  // mode index for full-screen windows, -1 for the desktop
  const DisplayMode* testModes;      // replaces the real list when set
  int testModeCount;
  std::deque<PlatformEvent> pushed;  // events queued by tests
  PlatformWindow* windows[4];        // windows alive, for mode restoring
};
VideoState video = {false, -1, nullptr, 0, {}, {}};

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
  if (index < 0 || index >= SDL_GetNumDisplayModes(0)) return false;
  return SDL_GetDisplayMode(0, index, mode) == 0;
}

bool errorIsPixelFormat(const char* error) {
  return std::strstr(error, "visual") || std::strstr(error, "Visual") || std::strstr(error, "config") ||
         std::strstr(error, "pixel format");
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
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  video.initialised = true;
  return true;
}

bool platformVideoIsInvisible() {
  if (!video.initialised) return false;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

void platformSetModeList(const DisplayMode* modes, int count) {
  video.testModes = modes;
  video.testModeCount = count;
}

void platformSetModeListForTest(const DisplayMode* modes, int count) { platformSetModeList(modes, count); }

bool platformDisplayMode(int index, DisplayMode* mode) {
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
  video.switchedMode = -1;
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

  bool fullscreen = request->fullscreen && video.switchedMode >= 0;
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  int x = fullscreen ? 0 : request->x;
  int y = fullscreen ? 0 : request->y;
  SDL_Window* sdlWindow = SDL_CreateWindow(request->title, x, y, request->width, request->height, flags);
  if (!sdlWindow) {
    *failure = errorIsPixelFormat(SDL_GetError()) ? windowNoPixelFormat : windowNotCreated;
    return nullptr;
  }
  if (fullscreen) {
    SDL_DisplayMode sdlMode;
    if (!sdlDisplayMode(video.switchedMode, &sdlMode) || SDL_SetWindowDisplayMode(sdlWindow, &sdlMode) != 0 ||
        SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN) != 0) {
      SDL_DestroyWindow(sdlWindow);
      return nullptr;
    }
  }
  if (request->visible) SDL_ShowWindow(sdlWindow);
  auto* window = new PlatformWindow{sdlWindow, nullptr, request->fullscreen != 0};
  rememberWindow(window);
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

bool platformCreateContext(PlatformWindow* window) {
  window->context = SDL_GL_CreateContext(window->window);
  if (!window->context) return false;
  if (SDL_GL_MakeCurrent(window->window, window->context) != 0) return false;
  // The loading bar's swaps must not wait for the display; the show turns vsync on when it starts.
  platformSetVsync(false);
  return true;
}

void platformDeleteContext(PlatformWindow* window) {
  if (!window || !window->context) return;
  SDL_GL_MakeCurrent(window->window, nullptr);
  SDL_GL_DeleteContext(window->context);
  window->context = nullptr;
}

bool platformHasContext(const PlatformWindow* window) { return window && window->context; }

void platformSwapBuffers(PlatformWindow* window) {
  if (window) SDL_GL_SwapWindow(window->window);
}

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

unsigned platformWindowId(const PlatformWindow* window) { return window ? SDL_GetWindowID(window->window) : 0; }

bool platformWindowIsFullscreen(const PlatformWindow* window) {
  return window && (SDL_GetWindowFlags(window->window) & SDL_WINDOW_FULLSCREEN);
}

void* glEntryPoint(const char* name) {
  if (!platformVideoInit()) return nullptr;
  return SDL_GL_GetProcAddress(name);
}

bool resolveGlEntryPoints() {
  glEntryTexImage3D = (PFNGLTEXIMAGE3DPROC)glEntryPoint("glTexImage3D");
  glEntryMultiTexCoord2fARB = (PFNGLMULTITEXCOORD2FARBPROC)glEntryPoint("glMultiTexCoord2fARB");
  glEntryActiveTextureARB = (PFNGLACTIVETEXTUREARBPROC)glEntryPoint("glActiveTextureARB");
  glEntryClientActiveTextureARB = (PFNGLCLIENTACTIVETEXTUREARBPROC)glEntryPoint("glClientActiveTextureARB");
  return glEntryTexImage3D && glEntryMultiTexCoord2fARB && glEntryActiveTextureARB && glEntryClientActiveTextureARB;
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
    case SDL_QUIT: event->kind = eventQuit; break;
    case SDL_WINDOWEVENT:
      if (sdlEvent.window.event == SDL_WINDOWEVENT_CLOSE) {
        event->kind = eventWindowClose;
        event->windowId = sdlEvent.window.windowID;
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
