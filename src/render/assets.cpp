// The asset handles, filled once by the show's loading sequence, and the loading bar drawn after
// each object is made.
#include "base/base.h"
#include "render/render.h"

Texture* screenTexA = nullptr;
Texture* screenTexB = nullptr;
TargetChain* blurChain = nullptr;
Texture* smallTarget = nullptr;
Texture* flareTex = nullptr;
Texture* flare2Tex = nullptr;
Texture* metalTex = nullptr;
Texture* sunsetTex = nullptr;
Texture* gradientTex = nullptr;
Texture* logoTex = nullptr;
Texture* posterTex = nullptr;
Texture* enviTex = nullptr;
Texture* whiteTex = nullptr;
unsigned char* flowImage = nullptr;
int flowImageWidth = 0;
int flowImageHeight = 0;

namespace {

// The bar's full width stands for this many steps; loading makes fewer, so it never fills.
constexpr int progressFullSteps = 28;
constexpr float progressHalfHeight = 0.05f;  // -1..1 picture units

int progressCount = 0;

// Textures and meshes, made below the render core, step the bar through the base's hook.
const bool loadingStepHookSet = (setLoadingStepHook(progressStep), true);

}  // namespace

void progressStep() {
  if (showStarted != 0) return;
  deviceClear(true, false);
  TargetRect rect = targetRect();
  deviceViewport(rect.x, rect.y, rect.width, rect.height);
  deviceColour(1, 1, 1, 1);
  deviceMatrixMode(MatrixStack::projection);
  deviceLoadIdentity();
  deviceOrtho(-1, 1, -1, 1, -1, 1);
  deviceMatrixMode(MatrixStack::modelview);
  deviceLoadIdentity();
  deviceBlendOff();
  deviceFog(FogState{});
  deviceUnitsOff(deviceState.selectedUnit, deviceState.selectedUnit);

  float x = (float)progressCount / progressFullSteps * 2.0f - 1.0f;
  const float corners[4][2] = {
      {-1, progressHalfHeight}, {x, progressHalfHeight}, {x, -progressHalfHeight}, {-1, -progressHalfHeight}};
  deviceDraw(vertexBatch(Primitive::quads, 4, &corners[0][0], 2));
  swapBuffers();
  progressCount++;
}

