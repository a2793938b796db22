// The show's asset table: every texture, font, mesh and table of the show, made once in a fixed
// order behind the loading bar.
#include "geometry/geometry.h"
#include "geometry/model_data.h"
#include "metaballs/metaballs.h"
#include "particles/particles.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "show/show.h"
#include "text/text.h"
#include "texture/texture.h"

namespace {

// The embedded models are built flat: their caps and sides share vertices.
Mesh* buildModel(const ModelData& model) {
  return buildMesh(model.triangles, model.positions, model.texCoords, model.header[0], model.header[1],
                   meshBuildFlat);
}

// The loading sequence, one object (or table) per step, in the fixed order. The bar steps as
// each texture and mesh is made; the texture-loading span covers them all.
using AssetStep = void (*)();
const AssetStep assetSteps[] = {
    [] {
      beginTextureLoading();
      screenTexA = createScreenTexture();
    },
    [] { screenTexB = createScreenTexture(); },
    [] { blurChain = createTargetChain(); },
    [] { smallTarget = createBlankTexture(256, 256, 0x20); },
    [] { flareTex = createTextureFromJpeg("data/flare.jpg", nullptr, 0); },
    [] { flare2Tex = createTextureFromJpeg("data/flare2.jpg", nullptr, 0); },
    [] { metalTex = createTextureFromJpeg("data/metal.jpg", nullptr, 0); },
    [] { sunsetTex = createTextureFromJpeg("data/sunset.jpg", nullptr, 0); },
    [] { gradientTex = createTextureFromJpeg("data/gradient.jpg", nullptr, 0); },
    [] { logoTex = createTextureFromJpeg("data/brllogo_big.jpg", nullptr, 0); },
    [] { posterTex = createTextureFromJpeg("data/brl07poster.jpg", nullptr, 0x20); },
    [] { enviTex = createTextureFromJpeg("data/envi.jpg", nullptr, 0); },
    [] { whiteTex = createSolidTexture(16, 16, 255, 255, 255, 255, 0x20); },
    [] { colourFont = createFont("data/quorvel80_color.jpg", "data/quorvel80_alpha.jpg", fontAlphabet); },
    [] { plainFont = createFont("data/quorvel80_alpha.jpg", "data/quorvel80_alpha.jpg", fontAlphabet); },
    [] { colourFont2 = createFont("data/quorvel80_color2.jpg", "data/quorvel80_alpha.jpg", fontAlphabet); },
    [] { particleCloudSetup(); },
    [] { flowImage = loadJpeg("data/flowthing.jpg", &flowImageWidth, &flowImageHeight); },
    [] { flowPrepare(); },
    [] { fieldGridInit(); },
    [] { lineBurstPrepare(); },
    [] { cubeMesh = makeCube(1.0f, 0); },
    [] { sphereMesh = makeSphere(16, 16, 0); },
    [] { wrapSphereMesh = makeWrapSphere(16, 16, 0); },
    [] { gridMesh = makeGrid(16, 16, 1.0f, 1.0f, 0); },
    [] { tubeMesh = makeTube(32, 8, 0); },
    [] { domeMesh = makeDome(32, 32, 0); },
    [] { logoMesh1 = buildModel(logoModel1); },
    [] { logoMesh2 = buildModel(logoModel2); },
    [] { logoMesh3 = buildModel(logoModel3); },
    [] {
      orbMesh = buildModel(orbModel);
      endTextureLoading();
    },
};

}  // namespace

int assetStepCount() { return (int)(sizeof assetSteps / sizeof assetSteps[0]); }

void loadAssetStep(int step) {
  if (step >= 0 && step < assetStepCount()) assetSteps[step]();
}

void loadAssets() {
  for (int step = 0; step < assetStepCount(); step++) loadAssetStep(step);
}
