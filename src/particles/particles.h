// Particles: the billboard particle renderer and the particle cloud scene.
#pragma once

#include "render/render.h"

struct Texture;

// ---- Billboard particle renderer -----------------------------------------------------------
// (declarations of drawParticles and its records go here)

// ---- Particle cloud scene ------------------------------------------------------------------

// Precalculates the cloud's tables at load time (the show's first random draws).
void particleCloudSetup();
void particleCloudScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
