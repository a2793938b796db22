// Stand-ins for the scene functions that have not landed yet. Each takes the scene call and does
// what the real scene does to the frame before it draws: the scenes that start with a clean
// slate clear the frame to black (unless told to keep it), then make the target the render
// target. None of them draws anything. Delete a stand-in when its scene lands.
#include "particles/particles.h"
#include "render/render.h"
#include "scenes/scenes.h"

namespace {

// A scene that owns the picture: without its clear the glow would feed on the last frame.
void blankScene(int flags, Texture* target, bool usesFrameSetUp) {
  if (!(flags & sceneKeepState)) {
    if (usesFrameSetUp)
      beginScene(opaqueBlack);
    else
      resetGlState(opaqueBlack);
  }
  renderTarget = target;
}

}  // namespace

// STAND-IN until the scene lands: clears, draws nothing.
void particleCloudScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  blankScene(flags, target, false);
}

// STAND-IN until the particle cloud lands: does nothing.
void particleCloudSetup() {}
