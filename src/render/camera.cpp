// The scene camera record, its application to the GL matrices, and the start-of-scene set-up.
#include "base/base.h"
#include "platform/gl.h"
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
  glViewport(rect.x, rect.y, rect.width, rect.height);

  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();

  // The dialog makes this 16/9 for every monitor shape.
  double aspect = displaySettings.monitorAspect / displaySettings.pictureFraction;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glTranslatef(camera->shiftX, camera->shiftY, 0.0f);
  gluPerspective(camera->fov, aspect, camera->near, camera->far);
  glRotatef(camera->roll, 0.0f, 0.0f, 1.0f);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(camera->eye[0], camera->eye[1], camera->eye[2], camera->centre[0], camera->centre[1],
            camera->centre[2], camera->up[0], camera->up[1], camera->up[2]);
}

void beginScene(const float* colour) {
  setRenderState(0);
  disableTextureUnits();
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glColor4f(1, 1, 1, 1);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The clear goes to the target current at the call; only then is the screen selected again.
  if (colour) clearFrame(colour);
  renderTarget = nullptr;
}

void fillColour(const float colour[4], RenderFlags flags) {
  pushGlState();
  begin2DOverlay(flags);
  disableTextureUnits();
  glColor4f(colour[0], colour[1], colour[2], colour[3]);
  glBegin(GL_POLYGON);
  glVertex2f(-1, 1);
  glVertex2f(1, 1);
  glVertex2f(1, -1);
  glVertex2f(-1, -1);
  glEnd();
  popGlState();
}

void setLinearFog(const float colour[4], float start, float end) {
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_DENSITY, 1.0f);
  glFogfv(GL_FOG_COLOR, colour);
  glFogf(GL_FOG_START, start);
  glFogf(GL_FOG_END, end);
  glHint(GL_FOG_HINT, GL_DONT_CARE);
}
