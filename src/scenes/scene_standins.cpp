// Stand-ins for the scene functions that have not landed yet. Each takes the scene call, makes
// its target the render target as the real scene would, and draws nothing. Delete a stand-in
// when its scene lands.
#include "particles/particles.h"
#include "scenes/scenes.h"

// STAND-IN until the scene lands: draws nothing.
void ringTunnelScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  renderTarget = target;
}

// STAND-IN until the scene lands: draws nothing.
void metaballScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  renderTarget = target;
}

// STAND-IN until the scene lands: draws nothing.
void blockFieldScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  renderTarget = target;
}

// STAND-IN until the scene lands: draws nothing.
void burstChainSceneA(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  renderTarget = target;
}

// STAND-IN until the scene lands: draws nothing.
void burstChainSceneB(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  renderTarget = target;
}

// STAND-IN until the scene lands: draws nothing.
void meshOverlayScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  renderTarget = target;
}

// STAND-IN until the scene lands: draws nothing.
void particleCloudScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  renderTarget = target;
}

// STAND-IN until the particle cloud lands: does nothing.
void particleCloudSetup() {}
