// The window procedure: the keys that pause, move and end the show, and window destruction.
#include <cmath>

#include "music/music.h"
#include "platform/platform.h"
#include "shell/shell.h"

void postQuitMessage() {
  PlatformEvent quit = {eventQuit, 0, 0, 0};
  platformPushEvent(&quit);
}

long showWndProc(PlatformWindow* window, unsigned message, unsigned long wParam, long lParam) {
  (void)window;
  (void)lParam;
  if (message == wmDestroy) {
    if (replacingWindow == 0) postQuitMessage();
  } else if (message == wmKeyDown) {
    switch (wParam) {
      case vkPause:
        // pausePos is both flag and value: 0.0f means running, anything else is the song position
        // held by the pause.
        if (pausePos == 0.0f)
          pausePos = songPos();
        else
          pausePos = 0.0f;
        break;
      case vkEscape: quitFlag++; break;
      // Taking the floor first lands on whole positions: from 12.7 this seeks to 11 and vkNext to
      // 13. A bare cast would round negative positions toward zero.
      case vkPrior: musicSeek((float)((int)std::floor(songPos()) - 1)); break;
      case vkNext: musicSeek((float)((int)std::floor(songPos()) + 1)); break;
      case vkHome: musicSeek(0.0f); break;
      default: break;
    }
  }
  return 0;
}
