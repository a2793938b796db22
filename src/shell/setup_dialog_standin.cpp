// STAND-IN until the setup dialog exists: answers "Run" with the dialog's defaults (full screen,
// no loop, no anti-aliasing, 4:3) and the first qualifying display mode.
#include "platform/platform.h"
#include "shell/shell.h"

int runSetupDialog() {
  DisplayMode mode;
  bool anySize = developerMode();
  for (int i = 0; platformDisplayMode(i, &mode); i++) {
    bool sizeFits = mode.width >= 640 && mode.width <= 1280 && mode.height >= 480 && mode.height <= 1024;
    if (mode.bitsPerPixel > 31 && (sizeFits || anySize)) {
      displaySettings.modeIndex = i;
      displaySettings.fullscreen = 1;
      displaySettings.loopMusic = 0;
      displaySettings.antiAlias = 0;
      displaySettings.monitorAspect = 4.0f / 3.0f;
      displaySettings.pictureFraction = (float)(displaySettings.monitorAspect / 1.7777777777777777);
      return 1;
    }
  }
  fatalError("Could not find any suitable display modes");
  return 0;
}
