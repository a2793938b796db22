// The platform layer: windows, GL contexts, display modes, events, message boxes and the rest
// of the operating-system services the shell needs, over SDL 2. Only src/platform includes SDL.
#pragma once

#include <cstddef>

// ---- Display modes -------------------------------------------------------------------------

struct DisplayMode {
  char deviceName[64];  // the display's name
  int width;            // pixels
  int height;           // pixels
  int bitsPerPixel;     // bytes per pixel x 8
  int frequency;        // Hz, 0 when unknown
};

// The mode number of the desktop's own mode (display 0 as the desktop runs it), beside the
// display's modes numbered from 0.
constexpr int desktopModeNumber = -2;

// Makes sure the video subsystem is up (idempotent). Returns false when no display exists.
// Unless SDL_VIDEODRIVER names a driver, a Wayland session (WAYLAND_DISPLAY set) gets the Wayland
// driver and anything else SDL's own choice (X11 first); GTK's dialogs are sent to the same one
// unless GDK_BACKEND names another.
bool platformVideoInit();
// Mode number `index` of display 0, numbered from 0, or the desktop's own mode for
// desktopModeNumber; false past the last mode.
bool platformDisplayMode(int index, DisplayMode* mode);
// Replaces the real mode list (nullptr restores it): the offline capture offers exactly the
// size it renders at; tests offer the modes they need.
void platformSetModeList(const DisplayMode* modes, int count);
// Test seam: the same as platformSetModeList.
void platformSetModeListForTest(const DisplayMode* modes, int count);
// The desktop's size on display 0 in pixels; false when it is not known.
bool platformDesktopSize(int* width, int* height);
// Test seam: the desktop size platformDesktopSize gives (0 x 0: unknown); a negative width
// brings the real one back.
void platformSetDesktopSizeForTest(int width, int height);
// Test seam: replaces the desktop's mode (nullptr: the real one again; while a mode list is
// replaced and no desktop is given, there is none).
void platformSetDesktopModeForTest(const DisplayMode* desktop);
// True when SDL fell back to its offscreen driver although no driver was asked for by name.
bool platformVideoIsInvisible();

// Results of display-mode changes, with the values the system reports them by.
enum DisplayChangeResult {
  displayChangeSuccessful = 0,
  displayChangeRestart = 1,
  displayChangeFailed = -1,
  displayChangeBadMode = -2,
  displayChangeNotUpdated = -3,
  displayChangeBadFlags = -4,
};

// True when full screen can switch the display's mode (X11). Wayland compositors keep their own:
// a full-screen window there always covers the desktop at its size, whatever mode was chosen.
bool platformSwitchesModes();
// Switches the display to mode `index` for full-screen windows made from now on.
int platformChangeDisplayMode(int index);
// Puts the desktop mode back: every window leaves full screen.
int platformRestoreDisplayMode();

// ---- Windows and GL contexts ---------------------------------------------------------------

struct PlatformWindow;  // an SDL window; opaque to the rest of the program

// What a window's GL framebuffer must have; set before the window is made.
struct PixelFormatRequest {
  int colourBits;      // bits for red + green + blue, e.g. 24
  int alphaBits;       // 0 or 8
  int depthBits;       // 16
  int stencilBits;     // 0
  int doubleBuffer;    // 1
  int accelerated;     // 1: hardware or Mesa's own renderer, never a software fallback outside it
  int sampleBuffers;   // 0 or 1
  int samples;         // 0 or 4
};

enum WindowFailure { windowOk = 0, windowNotCreated = 1, windowNoPixelFormat = 2 };

struct WindowRequest {
  const char* title;
  int x, y;            // pixels, top-left of the outer window (ignored in full screen)
  int width, height;   // window units (pixels unless the desktop is scaled)
  int fullscreen;      // 1: full screen in the mode set by platformChangeDisplayMode, or over the
                       // whole desktop where modes are not switched
  int visible;         // 0: hidden (tests)
};

// Makes a window whose GL framebuffer follows `format`. On a scaled desktop (high-DPI) its
// drawable has the desktop's pixels, more than the window's units. NULL on failure, with the reason.
PlatformWindow* platformCreateWindow(const WindowRequest* request, const PixelFormatRequest* format,
                                     WindowFailure* failure);
void platformDestroyWindow(PlatformWindow* window);
// Creates a GL context on the window and makes it current; false when the driver refuses.
bool platformCreateContext(PlatformWindow* window);
// The kinds of GL context: compatibility (fixed function, what platformCreateContext makes),
// OpenGL 3.3 core and OpenGL ES 3.0 (the shader renderer).
enum class ContextKind { compatibility, core33, es30 };
// Creates a context of `kind` (at least that version) on the window and makes it current.
bool platformCreateContextOf(PlatformWindow* window, ContextKind kind);
// Whether the window can have a context of `kind`: one is made and released again, and the
// window's own context is current afterwards.
bool platformProbeContext(PlatformWindow* window, ContextKind kind);
// Releases the window's context (making nothing current first).
void platformDeleteContext(PlatformWindow* window);
bool platformHasContext(const PlatformWindow* window);
// Shows the back buffer; does nothing on a window that another program destroyed.
void platformSwapBuffers(PlatformWindow* window);
// True once another program has destroyed the window (its X window is gone).
bool platformWindowLost(const PlatformWindow* window);
// Whether swaps of the current context wait for the display's vertical blank; false when the
// driver cannot do what was asked.
bool platformSetVsync(bool on);
// The framebuffer the context really got (bits and samples), for checks after creation.
void platformQueryFormat(PixelFormatRequest* got);
// Drawable and outer window geometry, pixels.
void platformWindowGeometry(const PlatformWindow* window, int* x, int* y, int* width, int* height);
// Drawable pixels per window unit: 1 unless the desktop is scaled (2 at 200 %).
float platformWindowPixelScale(const PlatformWindow* window);
unsigned platformWindowId(const PlatformWindow* window);
bool platformWindowIsFullscreen(const PlatformWindow* window);

// Looks a GL entry point up by name in the current driver; NULL when it has none.
void* glEntryPoint(const char* name);
// True when the driver's extension string lists `name` as a whole word.
bool hasExtension(const char* name);
// True when the driver draws on the CPU (Mesa's llvmpipe, softpipe or swrast): there a texture is
// read back by a copy, while a thin line costs the work of every block of pixels it crosses.
bool rasterisesOnCpu();

// ---- Events --------------------------------------------------------------------------------

enum PlatformEventKind {
  eventNone = 0,
  eventQuit,         // the application is asked to end (signal, session end)
  eventWindowClose,  // the user closed a window
  eventKeyDown,      // a key went down, or repeats
  eventWindowLost,   // another program destroyed a window of ours
  eventOther,
};

// Virtual-key codes of the keys the show reacts to.
enum VirtualKey { vkPause = 0x13, vkEscape = 0x1B, vkPrior = 0x21, vkNext = 0x22, vkHome = 0x24 };

struct PlatformEvent {
  PlatformEventKind kind;
  unsigned windowId;   // for eventWindowClose and eventWindowLost
  int virtualKey;      // for eventKeyDown: one of VirtualKey, or 0 for any other key
  int repeat;          // 1 for a key repeat
};

// Takes the next pending event; false when the queue is empty.
bool platformPollEvent(PlatformEvent* event);
// True when the program is asked to end (a signal, the session) or `window` was destroyed by
// another program, without taking any other event from the queue. For long work outside the
// frame loop.
bool platformEndPending(const PlatformWindow* window);
// True when a key-down of `virtualKey` (one of VirtualKey) waits in the queue; it stays there.
bool platformKeyWaiting(int virtualKey);
// Test seam: queues an event as if it came from the system.
void platformPushEvent(const PlatformEvent* event);

// ---- Large buffers -------------------------------------------------------------------------

// A buffer of `bytes` for large short-lived work, contents undefined, NULL when memory runs out.
// The kernel is asked to back it with huge pages: where it does, the first touch of the memory
// faults once per 2 MiB instead of once per 4 KiB page, which on some virtual machines costs far
// more than writing the memory.
void* platformLargeAlloc(size_t bytes);
// Returns a buffer from platformLargeAlloc made for `bytes`; NULL is ignored.
void platformLargeFree(void* buffer, size_t bytes);

// ---- Message boxes, cursor, time, environment ----------------------------------------------

enum MessageIcon { messageError = 0, messageWarning = 1 };
// A modal box; the same text always goes to stderr too (the only place when no box can be shown).
void platformMessageBox(const char* caption, const char* text, MessageIcon icon);
void platformShowCursor(int show);
void platformSleep(unsigned milliseconds);
unsigned long long platformMilliseconds();
// True when the environment variable exists, whatever its value.
bool platformHasEnvironment(const char* name);
// Turns the GL driver's on-disk shader cache off for this process unless the user chose
// otherwise; call first thing in main, before any GL library reads its environment.
void platformKeepDriverCachesOff();
// Makes the C library keep memory that is freed and allocated again frame after frame, instead
// of returning it to the system and faulting it in again every frame; call first thing in main.
void platformKeepFreedMemory();
// Gives the system back the free memory that the C library still holds (after the loading).
void platformReleaseFreeMemory();
// Makes `bytes` of free heap memory present in one step, for a library about to allocate about
// that much from the heap and write all of it (a software GL driver's texture storage): it then
// finds its pages in place instead of faulting them in one by one, which on some virtual
// machines costs far more than writing them. What it leaves unused stays free in the heap until
// platformReleaseFreeMemory.
void platformPrefaultHeap(size_t bytes);
