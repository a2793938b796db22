// The program shell: shared program state, failure reporting, the GL windows and their
// capability checks, the keys, and the start-up sequence with its frame loop.
#pragma once

#include <atomic>

struct PlatformWindow;

// ---- Program-wide state (written by the shell; read everywhere) ----------------------------

// The setup dialog's choices plus the size of the chosen display mode.
struct DisplaySettings {
  int fullscreen;         // 0/1
  int loopMusic;          // 0/1
  int antiAlias;          // 0/1; cleared when the driver lacks multisampling
  int modeIndex;          // display-mode number of the chosen mode
  float monitorAspect;    // width / height of the monitor: 4/3, 1.6 or 16/9
  float pictureFraction;  // share of the window height the 16:9 picture uses
  int screenWidth;        // pixels, from the chosen mode
  int screenHeight;       // pixels, from the chosen mode
};

extern DisplaySettings displaySettings;
// Any non-zero value ends the frame loop; raised from the audio thread too.
extern std::atomic<int> quitFlag;
// 0 while assets load, 1 once the show runs.
extern int showStarted;
// Render-target size: powers of two covering the screen width and the picture height.
extern int targetWidth;   // texels
extern int targetHeight;  // texels

constexpr const char* windowCaption = "Brelloc Summer 2007 invitation";
constexpr const char* musicPath = "data/80s.ogg";
constexpr float songBpm = 130.0f;            // beats per minute
constexpr int depthBufferBits = 16;          // bits
constexpr unsigned loadingPauseMs = 2000;    // milliseconds

// Shows the back buffer of the show window.
void swapBuffers();

// ---- Failure reporting ---------------------------------------------------------------------

constexpr int reportBufferSize = 8000;  // characters, for each formatted message

// Reports a failure that stops the program: error box, then the window is released, the display
// mode restored and the process ends with code 0. Returns only when "FUCK_NOLT" exists.
void fatalError(const char* text);
void fatalErrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Reports a problem and goes on: warning box.
void warning(const char* text);
void warningf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Exit code of the process after a fatal error: 0 for the show; the capture program reports
// failures with 1.
void setFatalExitCode(int code);
// True when the developer variable "FUCK_NOLT" exists (read afresh each time).
bool developerMode();

// Test seam: every box goes to `sink` instead of the screen while it is set (nullptr restores).
using MessageSink = void (*)(const char* text, int icon);
void setMessageSink(MessageSink sink);

// ---- Windows and capability checks ---------------------------------------------------------

// Window messages the window procedure handles.
enum WindowMessage { wmDestroy = 0x0002, wmKeyDown = 0x0100, wmQuit = 0x0012 };
using WindowProc = long (*)(PlatformWindow* window, unsigned message, unsigned long wParam, long lParam);

// 1 only while the first window is being replaced, so that its destruction does not end the show.
extern int replacingWindow;

// Opens the first window (plain pixel format) in the chosen mode; NULL on failure.
PlatformWindow* createGLWindow(int fullscreen, int depthBits, const char* title, int x, int y, WindowProc proc);
// Checks the driver through the first window's context, then opens the show window.
void checkGLCapabilities();
// Replaces the first window by the show window with the chosen framebuffer; 1 or 0.
int createGLWindowARB(int fullscreen, int depthBits, const char* title, int x, int y, WindowProc proc,
                      int multisample);
// Fatal unless the current framebuffer has alpha bits.
void checkAlphaChannel();
// Releases the show window, shows the cursor and restores the display mode. Safe at any time.
void closeGLWindow();
// True when the driver's extension string lists `name` as a whole word.
bool hasExtension(const char* name);
// The show window (NULL before it exists).
PlatformWindow* showWindow();

// ---- Input ---------------------------------------------------------------------------------

// The window procedure of both GL windows: the keys and window destruction.
long showWndProc(PlatformWindow* window, unsigned message, unsigned long wParam, long lParam);
// Asks the frame loop to end, as the system's quit message does.
void postQuitMessage();

// ---- Start-up and frame loop ---------------------------------------------------------------

// Steps 1 to 6 of the start-up: dialog, windows, render-target size, checks.
void demoSetup();
// Steps 3 to 6: the windows for the chosen mode, the render-target size and the driver checks.
void openShowWindow();
// Steps 7 to 10: loading with its bar, the black frame, a pause of `pauseMs` milliseconds, then
// the show counts as started.
void loadShow(unsigned pauseMs);
// The whole program: start-up, loading, pause, music, frame loop, shutdown. Returns 0.
int runShow();
// One pass of the frame loop: handles one pending message, or draws a frame when none is pending.
void frameLoopStep();
// The setup dialog; returns 1 after "Run", 0 after "Exit".
int runSetupDialog();
