// Start-up in its fixed order, the frame loop and the shutdown.
#include <cstdio>
#include <cstdlib>

#include "geometry/geometry.h"
#include "music/music.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "render/render.h"
#include "shell/setup_dialog.h"
#include "shell/shell.h"
#include "show/show.h"
#include "timeline/timeline.h"

namespace {

// The show must be seen: SDL falls back to an invisible offscreen display when it finds no real
// one, which would play the whole show to nobody.
void requireVisibleDisplay() {
  if (!platformVideoInit())
    fatalError("No display found: the show needs a graphical display (set DISPLAY, or run it under xvfb-run).");
  else if (platformVideoIsInvisible())
    fatalError("No display found: only an invisible offscreen display is available (set DISPLAY, or run it "
               "under xvfb-run).");
}

// Another program destroyed the show window: nothing can be shown any more, not even a box, so
// the viewer learns why from stderr, and the show ends as if its window had been closed.
void reportLostWindow() {
  std::fprintf(stderr, "%s: the show window was destroyed by another program; the show ends.\n", windowCaption);
}

void swapShowBuffers() {
  PlatformWindow* window = showWindow();
  // Loading takes a while outside the frame loop: a quit request or a destroyed window ends the
  // program from the loading bar's frames, as the loop would.
  if (showStarted == 0 && platformEndPending(window)) {
    if (platformWindowLost(window)) reportLostWindow();
    closeGLWindow();
    std::exit(0);
  }
  platformSwapBuffers(window);
}

// The music is checked after the loading, before the frame loop reads any event: what would end
// the show (a quit request, Esc, the window destroyed) gives up the wait for the check instead,
// and the show then ends without a frame.
bool musicWaitEnds() {
  PlatformWindow* window = showWindow();
  if (platformEndPending(window)) {
    if (platformWindowLost(window)) reportLostWindow();
    return true;
  }
  return platformKeyWaiting(vkEscape);
}

// The loading bar and the frame loop show their frames through the base's swap hook.
const bool swapHookSet = (setSwapBuffersHook(swapShowBuffers), true);

}  // namespace

void demoSetup() {
  displaySettings.fullscreen = 1;
  displaySettings.screenWidth = 1024;
  displaySettings.screenHeight = 768;
  requireVisibleDisplay();
  if (runSetupDialog() != dialogIdOk) std::exit(0);
  // The music's check runs beside the window's making and the loading, in a copy of the program
  // made while it is still small; musicStart collects the verdict.
  musicCheckAhead(musicPath);
  openShowWindow();
}

void openShowWindow() {
  if (!createGLWindow(displaySettings.fullscreen, depthBufferBits, windowCaption, 0, 0, showWndProc))
    fatalError("Error occured while creating a window!");
  targetWidth = nextPow2(displaySettings.screenWidth);
  targetHeight = nextPow2((int)(displaySettings.screenHeight * displaySettings.pictureFraction));
  checkGLCapabilities();
  checkAlphaChannel();
}

void frameLoopStep() {
  PlatformEvent event;
  if (platformPollEvent(&event)) {
    switch (event.kind) {
      case eventQuit:
        quitFlag++;
        if (WindowProc proc = windowProcOf(0)) proc(showWindow(), wmQuit, 0, 0);
        break;
      case eventWindowClose:
        // Closing a window destroys it, and its destruction ends the show.
        if (WindowProc proc = windowProcOf(event.windowId)) proc(windowOf(event.windowId), wmDestroy, 0, 0);
        break;
      case eventWindowLost:
        if (event.windowId == platformWindowId(showWindow())) {
          reportLostWindow();
          quitFlag++;
        }
        break;
      case eventKeyDown:
        if (WindowProc proc = windowProcOf(0)) proc(showWindow(), wmKeyDown, (unsigned long)event.virtualKey, 0);
        break;
      default: break;
    }
    return;
  }
  renderTimeline();
  swapBuffers();
}

void loadShow(unsigned pauseMs) {
  loadAssets();
  platformReleaseFreeMemory();
  resetGlState(opaqueBlack);
  swapBuffers();
  platformSleep(pauseMs);
  showStarted++;
  resetGlState(opaqueBlack);
}

int runShow() {
  demoSetup();
  loadShow(loadingPauseMs);
  // The show draws one frame per display refresh; where the driver has no vsync it runs free,
  // and the flow scene's steps follow the song clock either way.
  platformSetVsync(true);
  soundSetWaitHook(musicWaitEnds);
  musicStart(musicPath, songBpm, displaySettings.loopMusic);
  while (quitFlag == 0) frameLoopStep();
  musicStop();
  closeGLWindow();
  return 0;
}
