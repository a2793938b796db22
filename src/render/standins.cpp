// STAND-IN until the render core lands: a black clear and no assets.
#include "platform/gl.h"
#include "render/render.h"

const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

void resetGlState(const float* colour) {
  if (!colour) return;
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void loadAssets() {}
