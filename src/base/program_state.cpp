#include "base/base.h"

#include <cstring>

// Defaults before the dialog runs: full screen at 1024 x 768; the dialog and the window code
// fill in the rest.
DisplaySettings displaySettings = {1, 0, 0, 0, 4.0f / 3.0f, 0.75f, 1024, 768, 0, 0};
std::atomic<int> quitFlag{0};
int showStarted = 0;
int targetWidth = 0;
int targetHeight = 0;

namespace {
SwapBuffersHook swapHook = nullptr;
LoadingStepHook loadingStepHook = nullptr;
}  // namespace

void setLoadingStepHook(LoadingStepHook hook) { loadingStepHook = hook; }

void loadingStep() {
  if (loadingStepHook) loadingStepHook();
}

void setSwapBuffersHook(SwapBuffersHook hook) { swapHook = hook; }

void swapBuffers() {
  if (swapHook) swapHook();
}

bool monitorAspectOf(const char* shape, float* aspect) {
  if (std::strcmp(shape, "4:3") == 0) *aspect = 4.0f / 3.0f;
  else if (std::strcmp(shape, "16:10") == 0) *aspect = 1.6f;
  else if (std::strcmp(shape, "16:9") == 0) *aspect = 16.0f / 9.0f;
  else return false;
  return true;
}
