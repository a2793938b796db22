// Message boxes, cursor, time and environment over SDL 2.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

void platformMessageBox(const char* caption, const char* text, MessageIcon icon) {
  Uint32 flags = icon == messageError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
  // Without a display no box can be shown; the text must still reach the viewer.
  if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) != 0)
    std::fprintf(stderr, "%s: %s: %s\n", caption, icon == messageError ? "error" : "warning", text);
}

void platformShowCursor(int show) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void platformSleep(unsigned milliseconds) { SDL_Delay(milliseconds); }

unsigned long long platformMilliseconds() { return SDL_GetTicks64(); }

bool platformHasEnvironment(const char* name) { return std::getenv(name) != nullptr; }
