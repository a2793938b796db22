// The back-lit metaballs: 32 metal blobs before a dark violet background. A red-orange glow and
// the blobs in black are drawn first and smeared outwards from the glow by the zoom blur, so the
// light streams out around the silhouettes; then the blobs are added again in environment-mapped
// metal. Towards the end the blobs shrink to nothing while the view tumbles.
#include <cmath>

#include "geometry/geometry.h"
#include "metaballs/metaballs.h"
#include "scenes/scenes.h"
#include "texture/texture.h"

namespace {

constexpr float cameraDistance = 12.0f;        // grid units
constexpr float cameraBob = 4.0f;              // grid units of eye height at the top of the bob
constexpr float ballRadius = 6.0f;             // grid units, before the shrink
constexpr float ballSwing = 5.0f;              // grid units from the centre at most
constexpr float shrinkShift = 3.0f;            // grid units the shrunk balls drift on every axis
constexpr float tumbleAxis[3] = {0.3f, 1.0f, 0.0f};
constexpr float glowHalfWidth = 0.5f;          // -1..1 picture units
constexpr float glowHalfHeight = 0.8888889f;   // 16/9 of the width: square on the 16:9 picture
constexpr float glowColour[4] = {4.0f, 0.3f, 0.25f, 1.0f};
constexpr int rayCopies = 32;
constexpr float rayZoom = 1.02f;

constexpr RenderFlags backgroundFlags = 0x100;  // no depth test
constexpr RenderFlags glowFlags = 0x400;        // additive
constexpr RenderFlags silhouetteFlags = metaballPolygonise | metaballDraw;  // polygonise, draw opaque
constexpr RenderFlags metalFlags = metaballDraw | 0x400;                    // draw again, additive
constexpr RenderFlags plainBinding = 0;
constexpr RenderFlags sphereMapBinding = 0x4;

Metaball sceneBalls[metaballSceneBallCount];  // rewritten in every call

// The camera the scene's caller set, kept when the scene is told to keep the camera: the glow's
// 2-D overlay and the zoom blur replace the matrices, so each ball pass puts them back.
struct KeptView {
  float projection[16];
  float modelview[16];
  int viewport[4];
};

KeptView keepView() {
  KeptView v;
  deviceGetMatrix(MatrixStack::projection, v.projection);
  deviceGetMatrix(MatrixStack::modelview, v.modelview);
  deviceGetViewport(v.viewport);
  return v;
}

// The view of a ball pass: the scene's camera (or the kept one), then the tumble. Both passes
// need the same view, so that the metal lies exactly on the silhouettes and passes their depth.
void ballView(const Camera& camera, const KeptView& kept, int flags, float tumble) {
  if (flags & sceneKeepCamera) {
    deviceViewport(kept.viewport[0], kept.viewport[1], kept.viewport[2], kept.viewport[3]);
    deviceMatrixMode(MatrixStack::projection);
    deviceLoadMatrix(kept.projection);
    deviceMatrixMode(MatrixStack::modelview);
    deviceLoadMatrix(kept.modelview);
  } else {
    applyCamera(&camera);
  }
  deviceRotate(tumble, tumbleAxis[0], tumbleAxis[1], tumbleAxis[2]);
}

void drawGlowQuad(float gx, float gy) {
  static const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const float corners[4][2] = {{gx - glowHalfWidth, gy - glowHalfHeight},
                               {gx + glowHalfWidth, gy - glowHalfHeight},
                               {gx + glowHalfWidth, gy + glowHalfHeight},
                               {gx - glowHalfWidth, gy + glowHalfHeight}};
  VertexBatch quad = vertexBatch(Primitive::quads, 4, &corners[0][0], 2);
  setTexCoords(&quad, 0, &texCoords[0][0], 2);
  deviceDraw(quad);
}

}  // namespace

float metaballShrink(float t) {
  float e = (t - 2.0f) * 0.5f;
  e = e < 0.0f ? 0.0f : e > 1.0f ? 1.0f : e;
  return (float)std::pow(e, 3.0);
}

float metaballTumble(float t) {
  float turn = 0.5f * t - 1.0f;
  if (turn < 0.0f) turn = 0.0f;
  return 180.0f * turn * turn;
}

Camera metaballCamera(float t) {
  Camera camera = makeCamera(cameraDistance);
  camera.eye[1] = cameraBob * (float)std::sin(programPi * t);
  return camera;
}

void metaballSceneBalls(float t, Metaball* balls) {
  float g = metaballShrink(t);
  float shift = shrinkShift * g;
  for (int i = 0; i < metaballSceneBallCount; i++) {
    Metaball& b = balls[i];
    b.centre[0] = ballSwing * (float)std::sin(5.748 * i + 9.175 * t) - shift;
    b.centre[1] = ballSwing * (float)std::sin(6.625 * t + 7.177 * i) - shift;
    b.centre[2] = ballSwing * (float)std::sin(5.985 * t + 4.197 * i) - shift;
    b.radius = ballRadius - ballRadius * g;
    b.sign = 0;
    b.shape = 0;
    for (float& c : b.colour) c = 1.0f;
  }
}

void metaballGlowCentre(float t, float brightness, float* gx, float* gy) {
  *gx = (float)((0.75 * std::sin(4.27142 * t) + 0.25 * std::cos(7.3 * t)) * brightness);
  *gy = (float)((0.5 * std::sin(5.91823 * t) - 0.125 * std::cos(9.3 * t)) * brightness);
}

void metaballScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  const float L = level ? *level : 1.0f;
  if (!(flags & sceneKeepState)) resetGlState(opaqueBlack);

  Camera camera = metaballCamera(t);
  renderTarget = target;
  KeptView kept{};
  if (flags & sceneKeepCamera)
    kept = keepView();
  else
    applyCamera(&camera);
  drawColourQuad(0.0325f * L, 0.025f * L, 0.05f * L, 1.0f, backgroundFlags);

  metaballSceneBalls(t, sceneBalls);
  const float tumble = metaballTumble(t);
  float gx, gy;
  metaballGlowCentre(t, L, &gx, &gy);

  // The glow and the black silhouettes, in the scratch target's rectangle.
  deviceColour(glowColour[0], glowColour[1], glowColour[2], glowColour[3]);
  renderTarget = screenTexA;
  begin2DOverlay(glowFlags);
  bindTexture(flare2Tex, plainBinding);
  drawGlowQuad(gx, gy);
  ballView(camera, kept, flags, tumble);
  deviceColour(0.0f, 0.0f, 0.0f, 0.0f);
  metaballs(sceneBalls, metaballSceneBallCount, metaballTexCoordValues, silhouetteFlags);

  // Rays: the glow streams out from its centre past the silhouettes.
  renderTarget = target;
  zoomBlur(screenTexA, gx, gy, rayCopies, rayZoom);

  // The metal, added on top of the same surface.
  ballView(camera, kept, flags, tumble);
  deviceColour(L, L, L, 1.0f);
  bindTexture(metalTex, sphereMapBinding);
  metaballs(sceneBalls, metaballSceneBallCount, metaballTexCoordValues, metalFlags);

  // Without a target there is nothing to capture into.
  if ((flags & sceneCapture) && target) copyToTexture(target);
}
