// The render target and its rectangle, the shared 2-D state helpers, the frame clear and the reset.
#include "base/base.h"
#include "render/render.h"
#include "texture/texture.h"

Texture* renderTarget = nullptr;
const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

namespace {

// The first clears after the show starts also blank the letterbox bars of every back buffer.
constexpr int fullWindowClears = 8;

int fullWindowClearCount = 0;

}  // namespace

TargetRect targetRect() {
  if (renderTarget) {
    return {0, 0, (int)(renderTarget->width * renderTarget->sScale),
            (int)(renderTarget->height * renderTarget->tScale)};
  }
  int w = displaySettings.screenWidth, h = displaySettings.screenHeight;
  float f = displaySettings.pictureFraction;
  return {0, (int)(h * (1.0f - f) * 0.5f), w, (int)(h * f)};
}

void disableTextureUnits() { deviceUnitsOff(0, 3); }

void begin2D() {
  TargetRect rect = targetRect();
  deviceViewport(rect.x, rect.y, rect.width, rect.height);
  deviceMatrixMode(MatrixStack::projection);
  deviceLoadIdentity();
  deviceOrtho(-1, 1, -1, 1, 1, -1);
  deviceMatrixMode(MatrixStack::modelview);
  deviceLoadIdentity();
}

void begin2DOverlay(RenderFlags flags) {
  setRenderState(flags | 0x140);
  deviceOverlayDefaults();
  begin2D();
}

void drawFullScreenQuad() {
  static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  static const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  VertexBatch quad = vertexBatch(Primitive::quads, 4, &corners[0][0], 2);
  setTexCoords(&quad, 0, &texCoords[0][0], 2);
  setTexCoords(&quad, 1, &texCoords[0][0], 2);
  deviceDraw(quad);
}

void clearFrame(const float colour[4]) {
  bool scissorWasOn = deviceState.draw.scissor;
  if (showStarted == 1) {
    if (fullWindowClearCount++ < fullWindowClears) {
      deviceViewport(0, 0, displaySettings.screenWidth, displaySettings.screenHeight);
      deviceScissorOff();
      deviceClear(true, false);
    }
  }

  TargetRect rect = targetRect();
  deviceViewport(rect.x, rect.y, rect.width, rect.height);
  // A clear ignores the viewport; the scissor box limits it to the target rectangle, so the
  // letterbox bars are only touched by the first full-window clears.
  deviceScissor(rect.x, rect.y, rect.width, rect.height);
  deviceClear(true, true);
  if (!scissorWasOn) deviceScissorOff();
  if (colour == opaqueBlack) return;

  pushGlState();
  begin2D();
  deviceFog(FogState{});
  deviceUnitsOff(deviceState.selectedUnit, deviceState.selectedUnit);
  deviceCullOff();
  deviceDepthTest(false);
  deviceBlend(BlendFactor::one, BlendFactor::one);
  deviceColour(colour[0], colour[1], colour[2], colour[3]);
  drawFullScreenQuad();
  popGlState();
}

void resetGlState(const float* colour) {
  deviceDefaults(displaySettings.antiAlias == 1);
  if (colour) clearFrame(colour);
  renderTarget = nullptr;
}
