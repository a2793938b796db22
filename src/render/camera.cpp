// The scene camera record, its application to the device's matrices, and the start-of-scene set-up.
#include "base/base.h"
#include "render/render.h"

namespace {

constexpr float defaultNear = 0.1f;
constexpr float defaultFar = 1000.0f;
constexpr float defaultFov = 90.0f;  // degrees

}  // namespace

Camera makeCamera(float d) {
  Camera camera = {};
  camera.eye[2] = -d;
  camera.up[1] = 1.0f;
  camera.near = defaultNear;
  camera.far = defaultFar;
  camera.fov = defaultFov;
  return camera;
}

void applyCamera(const Camera* camera) {
  TargetRect rect = targetRect();
  deviceViewport(rect.x, rect.y, rect.width, rect.height);

  deviceMatrixMode(MatrixStack::texture);
  deviceLoadIdentity();

  // The dialog makes this 16/9 for every monitor shape.
  double aspect = displaySettings.monitorAspect / displaySettings.pictureFraction;
  deviceMatrixMode(MatrixStack::projection);
  deviceLoadIdentity();
  deviceTranslate(camera->shiftX, camera->shiftY, 0.0f);
  devicePerspective(camera->fov, aspect, camera->near, camera->far);
  deviceRotate(camera->roll, 0.0f, 0.0f, 1.0f);

  deviceMatrixMode(MatrixStack::modelview);
  deviceLoadIdentity();
  deviceLookAt(camera->eye[0], camera->eye[1], camera->eye[2], camera->centre[0], camera->centre[1],
            camera->centre[2], camera->up[0], camera->up[1], camera->up[2]);
}

void beginScene(const float* colour) {
  setRenderState(0);
  disableTextureUnits();
  deviceFog(FogState{});
  deviceColour(1, 1, 1, 1);
  deviceColourMask(true, true, true, true);
  // The clear goes to the target current at the call; only then is the screen selected again.
  if (colour) clearFrame(colour);
  renderTarget = nullptr;
}

void fillColour(const float colour[4], RenderFlags flags) {
  pushGlState();
  begin2DOverlay(flags);
  disableTextureUnits();
  deviceColour(colour[0], colour[1], colour[2], colour[3]);
  static const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  deviceDraw(vertexBatch(Primitive::polygon, 4, &corners[0][0], 2));
  popGlState();
}

void setLinearFog(const float colour[4], float start, float end) {
  FogState fog = {true, {colour[0], colour[1], colour[2], colour[3]}, start, end};
  deviceFog(fog);
}
