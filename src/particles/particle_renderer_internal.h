// The billboard renderer's inner steps and the state it keeps across calls, for the renderer
// itself and for tests that check its culling, batching and vertex arrays without a picture.
#pragma once

#include "particles/particles.h"

// Sees each batch's particle numbers just before the batch is drawn (tests only; normally null).
using ParticleBatchObserver = void (*)(const int* numbers, int count);

struct ParticleRendererState {
  ParticleKey keys[maxParticles];        // filled by every drawParticles call
  unsigned* quadIndices;                 // 0, 1, 2, ... for the indexed draw; grows, never shrinks
  int quadIndexCount;                    // entries in quadIndices
  bool firstBatchDone;                   // the first batch's randInt draws have been made
  ParticleBatchObserver batchObserver;   // tests only
};
extern ParticleRendererState particleRenderer;

// Keys every particle against the camera's eye plane and writes the numbers of those strictly in
// front of it to `numbers`, last particle first. Returns how many; 0 when eye equals target.
int selectParticles(const float* positions, int n, const Camera* camera, int* numbers);
// The batch's vertex arrays: 4 corners (3 floats each), 4 texture coordinates (2 floats each) and
// 4 RGBA colours per particle, in the order of `numbers`.
void fillParticleBatch(const float* positions, const float* sizes, const float* colours, const int* numbers,
                       int count, const float right[3], const float up[3], float size, float colourScale,
                       float* corners, float* texCoords, float* cornerColours);
