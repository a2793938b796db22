// Message boxes, cursor, time and environment over SDL 2.
#include <SDL2/SDL.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

#include "platform/platform.h"

namespace {

// Every frame frees and allocates again blocks of the same sizes (the driver's vertex and bin
// buffers, the scenes' arrays). Left to its defaults, glibc gives the top of the heap and the
// blocks it mapped on their own back to the system on free, and every frame then faults the same
// pages in again: on a virtual machine tens of milliseconds of CPU a frame. Blocks below this
// size come from the heap, and the heap is given back only when this much is free at its top.
constexpr int ownMappingBytes = 32 << 20;  // bytes; glibc's largest allowed
constexpr int heapTrimBytes = 64 << 20;    // bytes

// SDL's own box needs core X fonts or a helper program that a machine may lack; GTK, which the
// setup dialog needs anyway, can show the same box.
bool gtkMessageBox(const char* caption, const char* text, MessageIcon icon) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                          icon == messageError ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), caption);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace

void platformMessageBox(const char* caption, const char* text, MessageIcon icon) {
  // Every message also goes to stderr: without a display no box can be shown, and whoever runs
  // the show from a console or a log keeps a record of what the box said.
  std::fprintf(stderr, "%s: %s: %s\n", caption, icon == messageError ? "error" : "warning", text);
  Uint32 flags = icon == messageError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
  if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) == 0) return;
  gtkMessageBox(caption, text, icon);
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
  mallopt(M_MMAP_THRESHOLD, ownMappingBytes);
  mallopt(M_TRIM_THRESHOLD, heapTrimBytes);
}

void platformReleaseFreeMemory() { malloc_trim(0); }
