// Particles: the billboard particle renderer and the particle cloud scene.
#pragma once

#include "render/render.h"

struct Texture;

// ---- Billboard particle renderer -----------------------------------------------------------

constexpr int maxParticles = 262144;      // particles one drawParticles call may pass
constexpr int particleBatchSize = 1024;  // particles per indexed draw

// One entry of the renderer's key buffer: how far in front of the eye a particle lies (1.0 in
// the camera target's plane, 0 or less at or behind the eye) and which particle it is.
struct ParticleKey {
  float depth;  // distance along the view direction, in units of |target - eye|
  int index;    // particle number
};

// Draws n particles (positions: 3 floats each; sizes: 1 float each or nullptr; colours: RGBA
// each or nullptr) as screen-facing textured squares of half-diagonal size x sizes[i], coloured
// colours[i] x colourScale; those at or behind the camera's eye plane are dropped, the rest go
// out last input first, in batches of particleBatchSize. flags: render state and binding mode.
void drawParticles(Texture* texture, const float* positions, const float* sizes, const float* colours, int n,
                   const Camera* camera, float size, float colourScale, RenderFlags flags);
// Draws `count` (at most particleBatchSize) of the particles, picked by `numbers`, as squares
// spanned by the screen axes `right` and `up` (unit vectors in the positions' coordinates).
void drawParticleBatch(const float* positions, const float* sizes, const float* colours, const int* numbers,
                       int count, const float right[3], const float up[3], float size, float colourScale);

// ---- Particle cloud scene ------------------------------------------------------------------

// Precalculates the cloud's tables at load time (the show's first random draws).
void particleCloudSetup();
void particleCloudScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
