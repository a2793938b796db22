// The program shell: the GL windows and their capability checks, the keys and the setup dialog.
// Program-wide state and failure reporting live in the base below it; the start-up sequence
// and the frame loop in the show layer above it.
#pragma once

#include "base/base.h"

struct PlatformWindow;

// ---- Windows and capability checks ---------------------------------------------------------

// Window messages the window procedure handles.
enum WindowMessage { wmDestroy = 0x0002, wmKeyDown = 0x0100, wmQuit = 0x0012 };
using WindowProc = long (*)(PlatformWindow* window, unsigned message, unsigned long wParam, long lParam);

// 1 only while the first window is being replaced, so that its destruction does not end the show.
extern int replacingWindow;

// Where the show draws in its window: pixels from the drawable's bottom-left corner.
struct ScreenArea {
  int x, y;           // pixels
  int width, height;  // pixels
};
// The mode's size at `scale` drawable pixels per window unit, shrunk to fit the drawable with
// its shape kept, centred in it (the whole drawable when they match). A drawable of unknown size
// (0) gives the scaled mode at the corner.
ScreenArea screenAreaFor(int modeWidth, int modeHeight, int drawableWidth, int drawableHeight, float scale);
// Opens the first window (plain pixel format) in the chosen mode and places the show's area in
// it (displaySettings' screen size and position); NULL on failure.
PlatformWindow* createGLWindow(int fullscreen, int depthBits, const char* title, int x, int y, WindowProc proc);
// The renderer the show window is opened for: automatic takes shaders where the driver offers
// OpenGL 3.3 core or OpenGL ES 3.0, else fixed function.
enum class RendererChoice { automatic, fixedFunction, shaders };
// Reads the environment's BRELLOC_RENDERER ("shaders" or "fixed"; automatic when unset or
// empty); false for any other value, with the value in `wrong`.
bool rendererChoiceFromEnvironment(RendererChoice* choice, const char** wrong);
// Checks the driver through the first window's context, then opens the show window for the
// renderer BRELLOC_RENDERER asks for (fatal for an unknown one) and starts it.
void checkGLCapabilities();
// Replaces the first window by the show window with the chosen framebuffer; 1 or 0.
int createGLWindowARB(int fullscreen, int depthBits, const char* title, int x, int y, WindowProc proc,
                      int multisample);
// Fatal unless the current framebuffer has alpha bits.
void checkAlphaChannel();
// Releases the show window, shows the cursor and restores the display mode. Safe at any time.
void closeGLWindow();
// The show window (NULL before it exists).
PlatformWindow* showWindow();
// The window procedure and window behind a platform window id (0: the current window); NULL
// for a window that no longer exists.
WindowProc windowProcOf(unsigned windowId);
PlatformWindow* windowOf(unsigned windowId);

// ---- Input ---------------------------------------------------------------------------------

// The window procedure of both GL windows: the keys and window destruction.
long showWndProc(PlatformWindow* window, unsigned message, unsigned long wParam, long lParam);
// Asks the frame loop to end, as the system's quit message does.
void postQuitMessage();

// ---- Setup dialog --------------------------------------------------------------------------

// The setup dialog; returns 1 after "Run", 0 after "Exit".
int runSetupDialog();
