// The asset handles, filled once by the show's loading sequence, and the loading bar drawn after
// each object is made.
#include "base/base.h"
#include "platform/gl.h"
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

}  // namespace

void progressStep() {
  if (showStarted != 0) return;
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  TargetRect rect = targetRect();
  glViewport(rect.x, rect.y, rect.width, rect.height);
  glColor4f(1, 1, 1, 1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(-1, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_BLEND);
  glDisable(GL_FOG);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);

  float x = (float)progressCount / progressFullSteps * 2.0f - 1.0f;
  glBegin(GL_QUADS);
  glVertex2f(-1, progressHalfHeight);
  glVertex2f(x, progressHalfHeight);
  glVertex2f(x, -progressHalfHeight);
  glVertex2f(-1, -progressHalfHeight);
  glEnd();
  swapBuffers();
  progressCount++;
}

