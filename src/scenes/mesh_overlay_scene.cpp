// The logo in chrome over whatever the other scenes left: the three logo models pressed flat and
// spinning about the vertical axis (the third against the other two), and the orb shrunk and
// tumbling slowly just behind them, all reflecting the same environment picture. It draws over
// the frame without resetting or clearing anything.
#include <cmath>

#include "geometry/geometry.h"
#include "scenes/scenes.h"
#include "texture/texture.h"

namespace {

constexpr float cameraDistance = -50.0f;  // model units; the eye sits at +50 on z
constexpr float cameraBob = 10.0f;        // model units of eye height at the top of the bob
constexpr float cameraFov = 25.0f;        // degrees
constexpr float orbDepth = -9.0f;         // model units behind the logo
constexpr float orbScale = 0.2f;
constexpr float logoDepthScale = 0.1f;    // the logo is pressed flat along z
constexpr RenderFlags sphereMapBinding = 0x4;
constexpr RenderFlags solidFlags = 0;     // opaque, depth-tested, depth written

}  // namespace

Camera meshOverlayCamera(float t) {
  Camera camera = makeCamera(cameraDistance);
  camera.eye[1] = cameraBob * (float)std::sin(programPi * t);
  camera.fov = cameraFov;
  return camera;
}

void meshOverlayScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  const float L = level ? *level : 1.0f;
  Camera camera = meshOverlayCamera(t);
  renderTarget = target;
  if (!(flags & sceneKeepCamera)) applyCamera(&camera);

  devicePushMatrix();
  deviceTranslate(0.0f, 0.0f, orbDepth);
  deviceScale(orbScale, orbScale, orbScale);
  deviceColour(L, 0.9f * L, 0.8f * L, 1.0f);
  bindTexture(enviTex, sphereMapBinding);
  deviceRotate((float)(5.0 * std::sin(0.37 * programPi * t)), 0.5f, 0.0f, 1.0f);
  deviceRotate((float)(0.6 * (float)(360.0 * t)), 0.0f, 1.0f, 0.0f);
  deviceRotate(90.0f, 1.0f, 0.0f, 0.0f);
  drawMesh(orbMesh, solidFlags);
  devicePopMatrix();

  devicePushMatrix();
  deviceScale(1.0f, 1.0f, logoDepthScale);
  deviceColour(0.6f * L, 0.5f * L, 0.4f * L, 1.0f);
  bindTexture(enviTex, sphereMapBinding);
  deviceRotate(-360.0f * t2, 0.0f, 1.0f, 0.0f);
  drawMesh(logoMesh1, solidFlags);
  drawMesh(logoMesh2, solidFlags);
  // A further two turns' worth, so the third model turns by +360 t2.
  deviceRotate(2.0f * (360.0f * t2), 0.0f, 1.0f, 0.0f);
  drawMesh(logoMesh3, solidFlags);
  devicePopMatrix();
}
