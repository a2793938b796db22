// The base of the program: program-wide state and settings, the one failure-reporting path and
// whole-file reading.
// It sits below every other module except the platform layer, so that any module may read the
// settings and report a failure without knowing the program's shell. The shell registers what
// only it can do (release the window, show a frame) as hooks.
#pragma once

#include <atomic>
#include <cstdio>

// ---- Program-wide state (written by the shell and the show's start-up; read everywhere) ----

// The setup dialog's choices plus the size of the chosen display mode.
struct DisplaySettings {
  int fullscreen;         // 0/1
  int loopMusic;          // 0/1
  int antiAlias;          // 0/1; cleared when the driver lacks multisampling
  int modeIndex;          // display-mode number of the chosen mode
  float monitorAspect;    // width / height of the monitor: 4/3, 1.6 or 16/9
  float pictureFraction;  // share of the window height the 16:9 picture uses
  int screenWidth;        // pixels the show draws across: the chosen mode's size on the drawable
  int screenHeight;       // pixels (more than the mode's on a scaled desktop)
  int screenX;            // pixels from the drawable's left edge to that area (0 unless it is
  int screenY;            // pixels from the bottom edge; centred in a larger full-screen window)
};

extern DisplaySettings displaySettings;
// The monitor aspect of one of the dialog's shape names ("4:3", "16:10", "16:9"), as the dialog
// stores it; false for any other text.
bool monitorAspectOf(const char* shape, float* aspect);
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

// ---- Hooks the shell registers -------------------------------------------------------------

// Releases the show window, shows the cursor and restores the display mode; run by a fatal
// report before the process ends.
using ReleaseWindowHook = void (*)();
void setReleaseWindowHook(ReleaseWindowHook hook);
// Shows the back buffer of the show window.
using SwapBuffersHook = void (*)();
void setSwapBuffersHook(SwapBuffersHook hook);

// Shows the back buffer of the show window; nothing while no window code is registered.
void swapBuffers();

// One step of the loading bar after an object is made; the render core registers the drawing.
using LoadingStepHook = void (*)();
void setLoadingStepHook(LoadingStepHook hook);
// Draws a step of the loading bar; nothing while none is registered.
void loadingStep();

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

// ---- Files ---------------------------------------------------------------------------------

// The whole file in a new heap buffer (free with std::free); fatal "error opening file: %s" when
// it cannot be opened or read. The size comes from fileSize.
void* readWholeFile(const char* path);
// Like readWholeFile, with the size in `size` (bytes); a file larger than `maxBytes` is refused
// with a fatal "file too large" message naming it.
void* readWholeFileUpTo(const char* path, long long maxBytes, long long* size);
// Like readWholeFileUpTo, but a file that cannot be read (or is too large) gives NULL without a
// message: for a reader ahead of time, whose caller reads the file again and reports.
void* readWholeFileQuietly(const char* path, long long maxBytes, long long* size);
// The file opened for binary reading; fatal when it cannot be opened. Only regular files open:
// a FIFO, device or directory is reported as a file that cannot be opened.
FILE* openFileChecked(const char* path);
// The file's size in bytes (INT_MAX for larger files); fatal when it cannot be opened.
int fileSize(const char* path);
