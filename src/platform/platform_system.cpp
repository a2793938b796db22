// Message boxes, cursor, time and environment over SDL 2.
#include <SDL2/SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <string>

#include "platform/child_process.h"
#include "platform/dialog_internal.h"
#include "platform/platform.h"

namespace {

// Every frame frees and allocates again blocks of the same sizes (the driver's vertex and bin
// buffers, the scenes' arrays). Left to its defaults, glibc gives the top of the heap and the
// blocks it mapped on their own back to the system on free, and every frame then faults the same
// pages in again: on a virtual machine tens of milliseconds of CPU a frame. Blocks below this
// size come from the heap, and the heap is given back only when this much is free at its top.
constexpr int ownMappingBytes = 32 << 20;  // bytes; glibc's largest allowed
constexpr int heapTrimBytes = 64 << 20;    // bytes
bool freedMemoryKept = false;              // the two settings above are in force

// SDL's own box needs core X fonts or a helper program that a machine may lack; GTK's module,
// which the setup dialog needs anyway, can show the same box. False when it cannot.
bool gtkMessageBox(const char* caption, const char* text, MessageIcon icon) {
  const DialogModule* gtk = loadDialogModule();
  if (!gtk) {
    std::fprintf(stderr, "The message box cannot be shown: %s\n", platformDialogModuleProblem().c_str());
    return false;
  }
  return gtk->messageBox(caption, text, icon == messageError);
}

// A GTK box is shown by this program's executable started afresh: the report may be that memory
// ran out, and GTK, which ends the process when it cannot allocate, then needs memory the
// program no longer has. In the box's process the variable holds the program's id and the icon.
constexpr const char* boxVariable = "BRELLOC_MESSAGE_BOX";
constexpr const char* boxCaptionVariable = "BRELLOC_MESSAGE_CAPTION";
constexpr const char* boxTextVariable = "BRELLOC_MESSAGE_TEXT";
constexpr int boxNotShown = 3;       // the box process's exit code when GTK has no display
constexpr int boxQuitCheckMs = 100;  // how often the program looks for a quit request meanwhile

// In a process started to show a box: shows it and ends the process. Anywhere else it does nothing.
bool showBoxIfStartedForIt() {
  const char* setting = std::getenv(boxVariable);
  if (!setting) return false;
  char* iconName = nullptr;
  tieToProgram((pid_t)std::strtol(setting, &iconName, 10));
  const char* caption = std::getenv(boxCaptionVariable);
  const char* text = std::getenv(boxTextVariable);
  MessageIcon icon = std::string(iconName) == ":warning" ? messageWarning : messageError;
  _exit(gtkMessageBox(caption ? caption : "", text ? text : "", icon) ? 0 : boxNotShown);
}

const bool boxChild = showBoxIfStartedForIt();

// Shows the box in a process of its own and waits until it is answered; a quit request closes it.
// False when no such process could be started.
bool boxInChild(const char* caption, const char* text, MessageIcon icon) {
  std::string setting = std::to_string(getpid()) + (icon == messageError ? ":error" : ":warning");
  pid_t child = startProgramAfresh("brelloc-message",
                                   {{boxVariable, setting}, {boxCaptionVariable, caption}, {boxTextVariable, text}}, -1);
  if (child < 0) return false;
  for (;;) {
    pid_t ended = waitpid(child, nullptr, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) return true;
    if (platformEndPending(nullptr)) {
      killChild(child);
      return true;
    }
    SDL_Delay(boxQuitCheckMs);
  }
}

}  // namespace

void platformMessageBox(const char* caption, const char* text, MessageIcon icon) {
  // Every message also goes to stderr: without a display no box can be shown, and whoever runs
  // the show from a console or a log keeps a record of what the box said.
  std::fprintf(stderr, "%s: %s: %s\n", caption, icon == messageError ? "error" : "warning", text);
  Uint32 flags = icon == messageError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
  if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) == 0) return;
  // Only where no process can be started does the program load GTK itself.
  if (!boxInChild(caption, text, icon)) gtkMessageBox(caption, text, icon);
}

void platformShowCursor(int show) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void platformSleep(unsigned milliseconds) { SDL_Delay(milliseconds); }

unsigned long long platformMilliseconds() { return SDL_GetTicks64(); }

bool platformHasEnvironment(const char* name) { return std::getenv(name) != nullptr; }

void platformKeepDriverCachesOff() {
  // Mesa keeps compiled shaders in ~/.cache and opens its index for writing on every run. The
  // show writes nothing to disk; a user who set either variable keeps the choice.
  if (!platformHasEnvironment("MESA_SHADER_CACHE_DISABLE") && !platformHasEnvironment("MESA_GLSL_CACHE_DISABLE"))
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

void platformKeepFreedMemory() {
  freedMemoryKept = mallopt(M_MMAP_THRESHOLD, ownMappingBytes) == 1 && mallopt(M_TRIM_THRESHOLD, heapTrimBytes) == 1;
}

void platformReleaseFreeMemory() { malloc_trim(0); }

void platformPrefaultHeap(size_t bytes) {
  // Left to its defaults, the C library would map such pieces on their own and unmap them on free.
  if (!freedMemoryKept) return;
  // Pieces below the own-mapping size come from the heap; freed, they join its free top again,
  // kept there while less than the trim size.
  constexpr size_t pieceBytes = ownMappingBytes / 2;
  constexpr size_t maxPieces = heapTrimBytes / pieceBytes - 1;
  void* pieces[maxPieces];
  size_t count = 0;
  for (size_t done = 0; done < bytes && count < maxPieces; done += pieceBytes) {
    size_t size = bytes - done < pieceBytes ? bytes - done : pieceBytes;
    if (!(pieces[count] = std::malloc(size))) break;
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE), at = (uintptr_t)pieces[count];
    uintptr_t start = (at + page - 1) & ~(page - 1), end = (at + size) & ~(page - 1);
    // Only advice: a kernel without it (before Linux 5.14) leaves the pages to be faulted in.
    if (end > start) madvise((void*)start, end - start, MADV_POPULATE_WRITE);
    count++;
  }
  for (size_t i = 0; i < count; i++) std::free(pieces[i]);
}
