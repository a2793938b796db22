// The asset handles, the fixed loading sequence and the loading bar drawn after each object.
#include "geometry/geometry.h"
#include "geometry/model_data.h"
#include "particles/particles.h"
#include "platform/gl.h"
#include "render/render.h"
#include "shell/shell.h"
#include "text/text.h"
#include "texture/texture.h"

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

// The embedded models are built flat: their caps and sides share vertices.
Mesh* buildModel(const ModelData& model) {
  return buildMesh(model.triangles, model.positions, model.texCoords, model.header[0], model.header[1],
                   meshBuildFlat);
}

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

void loadAssets() {
  screenTexA = createScreenTexture();
  screenTexB = createScreenTexture();
  blurChain = createTargetChain();
  smallTarget = createBlankTexture(256, 256, 0x20);
  flareTex = createTextureFromJpeg("data/flare.jpg", nullptr, 0);
  flare2Tex = createTextureFromJpeg("data/flare2.jpg", nullptr, 0);
  metalTex = createTextureFromJpeg("data/metal.jpg", nullptr, 0);
  sunsetTex = createTextureFromJpeg("data/sunset.jpg", nullptr, 0);
  gradientTex = createTextureFromJpeg("data/gradient.jpg", nullptr, 0);
  logoTex = createTextureFromJpeg("data/brllogo_big.jpg", nullptr, 0);
  posterTex = createTextureFromJpeg("data/brl07poster.jpg", nullptr, 0x20);
  enviTex = createTextureFromJpeg("data/envi.jpg", nullptr, 0);
  whiteTex = createSolidTexture(16, 16, 255, 255, 255, 255, 0x20);
  colourFont = createFont("data/quorvel80_color.jpg", "data/quorvel80_alpha.jpg", fontAlphabet);
  plainFont = createFont("data/quorvel80_alpha.jpg", "data/quorvel80_alpha.jpg", fontAlphabet);
  colourFont2 = createFont("data/quorvel80_color2.jpg", "data/quorvel80_alpha.jpg", fontAlphabet);
  particleCloudSetup();
  flowImage = loadJpeg("data/flowthing.jpg", &flowImageWidth, &flowImageHeight);
  cubeMesh = makeCube(1.0f, 0);
  sphereMesh = makeSphere(16, 16, 0);
  wrapSphereMesh = makeWrapSphere(16, 16, 0);
  gridMesh = makeGrid(16, 16, 1.0f, 1.0f, 0);
  tubeMesh = makeTube(32, 8, 0);
  domeMesh = makeDome(32, 32, 0);
  logoMesh1 = buildModel(logoModel1);
  logoMesh2 = buildModel(logoModel2);
  logoMesh3 = buildModel(logoModel3);
  orbMesh = buildModel(orbModel);
}
