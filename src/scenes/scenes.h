// Scenes: the multigrid fluid operations and the scene functions that the timeline calls.
#pragma once

#include "render/render.h"

struct Texture;

// ---- The scene call ------------------------------------------------------------------------

// Bits of the scene flag word.
enum SceneFlag {
  sceneKeepState = 0x01,   // keep GL state and the picture: no reset, no clear
  sceneKeepCamera = 0x02,  // keep the camera that is set
  sceneCapture = 0x10,     // capture the result into the target texture
  sceneDrawNothing = 0x40, // advance, but draw nothing
};

// Every scene takes: its own time t, a second time t2 (usually the song position), an optional
// level and mode read at entry, the scene flag word and the texture it renders for.
using SceneFunction = void (*)(float t, float t2, const float* level, const int* mode, int flags,
                               Texture* target);

// ---- Scene functions -----------------------------------------------------------------------

void flowScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void ringTunnelScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void metaballScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void blockFieldScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void burstChainSceneA(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void burstChainSceneB(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void meshOverlayScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
