// brelloc-capture: renders the show off screen to an MP4, numbered PNGs or one PNG.
#include <cstdio>

#include "capture/capture.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // The capture writes its own outputs and nothing else: no driver caches either.
  platformKeepDriverCachesOff();
  platformKeepFreedMemory();
  CaptureOptions options;
  std::string error;
  switch (parseCaptureOptions(argc, argv, &options, &error)) {
    case captureParseHelp:
      std::fputs(captureUsage(), stdout);
      return 0;
    case captureParseError:
      std::fprintf(stderr, "brelloc-capture: %s\nTry 'brelloc-capture --help'.\n", error.c_str());
      return captureExitUsage;
    case captureParseOk: break;
  }
  return runCapture(options);
}
