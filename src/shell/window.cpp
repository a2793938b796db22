// The two GL windows: a first one with a plain pixel format to read the driver's capabilities,
// then the show window with the chosen framebuffer; the display-mode switch and its undoing.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/device.h"
#include "platform/platform.h"
#include "render/render.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"

int replacingWindow = 0;

namespace {

constexpr const char* firstWindowClass = "NOLT";
constexpr const char* showWindowClass = "Brelloc Summer 2007 invitation ";
constexpr int requiredTextureUnits = 4;

struct GlWindow {
  PlatformWindow* window;
  WindowProc proc;
};

struct WindowState {
  GlWindow first;
  GlWindow show;
};
WindowState windows;

int defaultTextureUnits() { return deviceTextureUnitCount(); }
bool defaultCanChooseFormat() { return true; }

CapabilitySource capabilities = {defaultTextureUnits, glEntryPoint, defaultCanChooseFormat};

// The pixel format of both windows before the show window asks for more: colour bits of the
// mode, the requested depth, nothing else.
PixelFormatRequest plainFormat(int colourBits, int depthBits) {
  return PixelFormatRequest{colourBits >= 24 ? 24 : colourBits, 0, depthBits, 0, 1, 0, 0, 0};
}

PixelFormatRequest arbFormat(int depthBits, int multisample) {
  return PixelFormatRequest{24, 8, depthBits, 0, 1, 1, multisample ? 1 : 0, multisample ? 4 : 0};
}

// Window of the given class: in a window at (x, y) with the frame's extra size, in full screen
// a borderless window covering the mode. A window that cannot be made at all is reported here;
// one whose pixel format cannot be had is left to the caller.
PlatformWindow* createWindowWithClass(const char* className, const char* title, int fullscreen, int x, int y,
                                      const DisplayMode& mode, const PixelFormatRequest* format,
                                      WindowFailure* failure) {
  (void)className;  // the class name only tells the two windows apart
  WindowRequest request = {title, fullscreen ? 0 : x, fullscreen ? 0 : y, mode.width, mode.height, fullscreen, 1};
  PlatformWindow* window = platformCreateWindow(&request, format, failure);
  if (!window && *failure == windowNotCreated) warning("RegisterClass failed");
  return window;
}

// The show draws in the mode's size on the drawable: full resolution on a scaled desktop, and in
// a full-screen window larger than the mode (no mode switch) a centred area of the mode's shape.
void placeScreenArea(const PlatformWindow* window, const DisplayMode& mode) {
  int x, y, drawableWidth, drawableHeight;
  platformWindowGeometry(window, &x, &y, &drawableWidth, &drawableHeight);
  ScreenArea area = screenAreaFor(mode.width, mode.height, drawableWidth, drawableHeight,
                                  platformWindowPixelScale(window));
  displaySettings.screenX = area.x;
  displaySettings.screenY = area.y;
  displaySettings.screenWidth = area.width;
  displaySettings.screenHeight = area.height;
}

}  // namespace

ScreenArea screenAreaFor(int modeWidth, int modeHeight, int drawableWidth, int drawableHeight, float scale) {
  int width = (int)std::lround(modeWidth * (double)scale);
  int height = (int)std::lround(modeHeight * (double)scale);
  if (drawableWidth <= 0 || drawableHeight <= 0) return ScreenArea{0, 0, width, height};
  if (width > drawableWidth || height > drawableHeight) {
    double fit = std::min((double)drawableWidth / modeWidth, (double)drawableHeight / modeHeight);
    width = std::min(drawableWidth, (int)(modeWidth * fit));
    height = std::min(drawableHeight, (int)(modeHeight * fit));
  }
  return ScreenArea{(drawableWidth - width) / 2, (drawableHeight - height) / 2, width, height};
}

// Replaces the first window by the show window with a context of `kind`; 1 or 0.
int openShowWindowOf(int fullscreen, int depthBits, const char* title, int x, int y, WindowProc proc, int multisample,
                     ContextKind kind);

void setCapabilitySourceForTest(const CapabilitySource* source) {
  capabilities = source ? *source : CapabilitySource{defaultTextureUnits, glEntryPoint, defaultCanChooseFormat};
}

PlatformWindow* showWindow() { return windows.show.window; }

WindowProc windowProcOf(unsigned windowId) {
  if (windows.show.window && platformWindowId(windows.show.window) == windowId) return windows.show.proc;
  if (windows.first.window && platformWindowId(windows.first.window) == windowId) return windows.first.proc;
  // Id 0 is a message for the application (quit, keys): the current window takes it. A message
  // for a window that no longer exists goes nowhere.
  if (windowId == 0) return windows.show.proc ? windows.show.proc : windows.first.proc;
  return nullptr;
}

PlatformWindow* windowOf(unsigned windowId) {
  if (windows.first.window && platformWindowId(windows.first.window) == windowId) return windows.first.window;
  return windows.show.window;
}

namespace {

// A fatal report releases the window through this hook. It is set while the program
// initialises, before anything can fail, wherever the window code is linked in; a program
// without it has no window to release.
const bool releaseHookSet = (setReleaseWindowHook(closeGLWindow), true);

}  // namespace

PlatformWindow* createGLWindow(int fullscreen, int depthBits, const char* title, int x, int y, WindowProc proc) {
  DisplayMode mode;
  if (!platformDisplayMode(displaySettings.modeIndex, &mode)) return nullptr;
  displaySettings.screenWidth = mode.width;
  displaySettings.screenHeight = mode.height;

  PixelFormatRequest format = plainFormat(mode.bitsPerPixel, depthBits);
  WindowFailure failure;
  PlatformWindow* window =
      createWindowWithClass(firstWindowClass, title, fullscreen, x, y, mode, &format, &failure);
  if (!window) return nullptr;
  windows.first = GlWindow{window, proc};
  if (fullscreen && platformChangeDisplayMode(displaySettings.modeIndex) != displayChangeSuccessful) return nullptr;
  placeScreenArea(window, mode);

  platformShowCursor(fullscreen ? 0 : 1);
  if (!platformCreateContext(window)) return nullptr;
  deviceContextCreated();
  return window;
}

bool rendererChoiceFromEnvironment(RendererChoice* choice, const char** wrong) {
  const char* name = std::getenv("BRELLOC_RENDERER");
  *choice = RendererChoice::automatic;
  if (!name || !*name) return true;
  if (!std::strcmp(name, "shaders")) {
    *choice = RendererChoice::shaders;
    return true;
  }
  if (!std::strcmp(name, "fixed")) {
    *choice = RendererChoice::fixedFunction;
    return true;
  }
  *wrong = name;
  return false;
}

namespace {

// Multisampling as the driver allows it, checked on the first window's context.
void checkMultisample() {
  if (displaySettings.antiAlias == 1 && !hasExtension("GL_ARB_multisample")) {
    displaySettings.antiAlias = 0;
    warning("Your display adapter does not support GL_ARB_multisample, FSAA is disabled");
  }
  if (!capabilities.canChooseFormat()) {
    displaySettings.antiAlias = 0;
    warning("Error fetching address for wglChoosePixelFormatARB");
  }
}

// Opens the show window on a core or ES context and starts the shader renderer; false, with the
// first window left as it was, when the driver offers neither context.
bool startShaderRenderer() {
  PlatformWindow* first = windows.first.window;
  // BRELLOC_SHADER_CONTEXT=es skips the core profile, so that the GLES 3.0 path (a phone's, a
  // browser's) can be run and compared on a desktop driver; "core" asks for the core profile only.
  const char* only = std::getenv("BRELLOC_SHADER_CONTEXT");
  std::string limit = only ? only : "";
  if (!limit.empty() && limit != "es" && limit != "core")
    fatalErrorf("BRELLOC_SHADER_CONTEXT is \"%s\": give \"core\" or \"es\"", only);
  ContextKind kind = ContextKind::core33;
  if (limit == "es" || !platformProbeContext(first, kind)) {
    kind = ContextKind::es30;
    if (limit == "core" || !platformProbeContext(first, kind)) return false;
  }
  checkMultisample();
  int antiAlias = displaySettings.antiAlias;
  const char* title = antiAlias ? showWindowClass : windowCaption;
  if (!openShowWindowOf(displaySettings.fullscreen, depthBufferBits, title, 0, 0, showWndProc, antiAlias, kind))
    fatalError(antiAlias ? "Multisample init failed!" : "window init failed");
  const char* why = "";
  if (!deviceStartShaders(kind == ContextKind::es30, &why))
    fatalErrorf("The shader renderer cannot start: %s. Set BRELLOC_RENDERER=fixed to draw with fixed function.", why);
  // BRELLOC_MERGE_PASSES=1 or 0 overrides the choice by rasteriser (for measuring both).
  const char* merge = std::getenv("BRELLOC_MERGE_PASSES");
  mergeScreenPasses = merge && *merge ? std::strcmp(merge, "0") != 0 : !rasterisesOnCpu();
  return true;
}

}  // namespace

void checkGLCapabilities() {
  RendererChoice choice;
  const char* wrong = "";
  if (!rendererChoiceFromEnvironment(&choice, &wrong))
    fatalErrorf("BRELLOC_RENDERER is \"%s\": give \"shaders\" or \"fixed\"", wrong);
  if (choice != RendererChoice::fixedFunction) {
    if (startShaderRenderer()) return;
    if (choice == RendererChoice::shaders)
      fatalError("The shader renderer needs OpenGL 3.3 (core profile) or OpenGL ES 3.0, which this display adapter "
                 "does not offer. Set BRELLOC_RENDERER=fixed to draw with fixed function.");
    std::fprintf(stderr, "brelloc: no OpenGL 3.3 core or OpenGL ES 3.0 context; drawing with fixed function\n");
  }
  deviceUseFixedFunction();
  if (!hasExtension("GL_ARB_multitexture"))
    fatalError("Your display adapter does not support the required extension GL_ARB_multitexture!");
  if (!hasExtension("GL_ARB_texture_env_combine"))
    fatalError("Your display adapter does not support the required extension  GL_ARB_texture_env_combine!");
  int units = capabilities.textureUnits();
  if (units < requiredTextureUnits)
    fatalErrorf("Your display adapter has only %i multitexturing units, and %i is needed", units,
                requiredTextureUnits);
  if (!deviceResolveEntries(EntryGroup::texture3D, capabilities.entryPoint))
    fatalError("wglGetProcAddress error on basic opengl 1.2 functions - what the fuck is wrong with your drivers? "
               "I need 3d textures!");
  if (!deviceResolveEntries(EntryGroup::multitexture, capabilities.entryPoint))
    fatalError("wglGetProcAddress error on multitexture!");
  // Optional: render targets are zeroed by an upload without it.
  deviceResolveEntries(EntryGroup::clearTexture, capabilities.entryPoint);
  checkMultisample();
  int antiAlias = displaySettings.antiAlias;
  const char* title = antiAlias ? showWindowClass : windowCaption;
  if (!createGLWindowARB(displaySettings.fullscreen, depthBufferBits, title, 0, 0, showWndProc, antiAlias))
    fatalError(antiAlias ? "Multisample init failed!" : "window init failed");
}

int createGLWindowARB(int fullscreen, int depthBits, const char* title, int x, int y, WindowProc proc,
                      int multisample) {
  return openShowWindowOf(fullscreen, depthBits, title, x, y, proc, multisample, ContextKind::compatibility);
}

int openShowWindowOf(int fullscreen, int depthBits, const char* title, int x, int y, WindowProc proc, int multisample,
                     ContextKind kind) {
  if (windows.first.window) {
    platformDeleteContext(windows.first.window);
    replacingWindow = 1;
    if (windows.first.proc) windows.first.proc(windows.first.window, wmDestroy, 0, 0);
    platformDestroyWindow(windows.first.window);
    replacingWindow = 0;
    windows.first = GlWindow{nullptr, nullptr};
  }
  DisplayMode mode;
  if (!platformDisplayMode(displaySettings.modeIndex, &mode)) return 0;

  PixelFormatRequest format = arbFormat(depthBits, multisample);
  WindowFailure failure;
  PlatformWindow* window = createWindowWithClass(showWindowClass, title, fullscreen, x, y, mode, &format, &failure);
  if (!window && failure == windowNoPixelFormat) {
    fatalError(multisample ? "Did not find any suitable pixelformats with multisampling, try without FSAA"
                           : "Did not find any suitable pixelformats without multisampling, try with FSAA");
    return 0;
  }
  if (!window) return 0;
  windows.show = GlWindow{window, proc};
  if (!platformCreateContextOf(window, kind)) return 0;
  deviceContextCreated();
  return 1;
}

void checkAlphaChannel() {
  if (deviceAlphaBits() == 0) fatalError("Failed to initialize 32bpp mode (framebuffer alpha channel is required)");
}

void closeGLWindow() {
  if (windows.show.window) {
    platformDeleteContext(windows.show.window);
    platformDestroyWindow(windows.show.window);
    windows.show = GlWindow{nullptr, nullptr};
  }
  platformShowCursor(1);
  if (displaySettings.fullscreen == 1) {
    int result = platformRestoreDisplayMode();
    if (result != displayChangeSuccessful) {
      const char* name = "unknown";
      switch (result) {
        case displayChangeRestart: name = "DISP_CHANGE_RESTART"; break;
        case displayChangeBadFlags: name = "DISP_CHANGE_BADFLAGS"; break;
        case displayChangeFailed: name = "DISP_CHANGE_FAILED"; break;
        case displayChangeBadMode: name = "DISP_CHANGE_BADMODE"; break;
        case displayChangeNotUpdated: name = "DISP_CHANGE_NOTUPDATED"; break;
      }
      warningf("Error restoring display mode: %s", name);
    }
  }
}
