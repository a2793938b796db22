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
// As drawParticles, leaving out the particles whose colour x colourScale is black. Only for a
// draw where a black particle changes no pixel: a blend that keeps the target under a black
// source (additive, screen-like), no depth writes, and a target whose alpha is full.
void drawLitParticles(Texture* texture, const float* positions, const float* sizes, const float* colours, int n,
                      const Camera* camera, float size, float colourScale, RenderFlags flags);
// Draws `count` (at most particleBatchSize) of the particles, picked by `numbers`, as squares
// spanned by the screen axes `right` and `up` (unit vectors in the positions' coordinates).
void drawParticleBatch(const float* positions, const float* sizes, const float* colours, const int* numbers,
                       int count, const float right[3], const float up[3], float size, float colourScale);

// ---- Particle cloud scene ------------------------------------------------------------------
// 4160 particles fly out of a point into a floor of dotted tiles under five dashed rings and
// twinkle in colours that march one particle per beat; a light above the centre streams rays
// into a window that shows another scene's picture.

constexpr int cloudParticleCount = 4160;  // floor dots and ring dots
constexpr int cloudFloorCount = 2560;     // particles 0 .. 2559 form the floor, the rest the rings
constexpr int cloudTableSize = 2048;      // entries of the scene's random table (a power of two)
constexpr int lightRayRows = 64;          // rays across the window's height
constexpr int lightRayColumns = 96;       // rays across its width
constexpr int lightRayCount = lightRayRows * lightRayColumns;

// The cloud's program-wide tables. particleCloudSetup allocates the four arrays on the heap and
// they are never freed; particle p has its entries at 3p, 4p or p.
struct ParticleCloud {
  float* formation;               // x, y, z: the resting position, set at load
  float* blend;                   // x, y, z: the positions while flying in, rewritten per frame
  float* colours;                 // red, green, blue, alpha, rewritten per frame
  float* sizes;                   // size factor, set at load; 0 hides the particle
  float table[cloudTableSize];    // randFloat values, filled on the scene's first call
  int tableFilled;                // 1 once the table holds them
};
extern ParticleCloud particleCloud;

// What the scene shows through at scene time t: its camera and background colour.
struct CloudView {
  Camera camera;
  float background[4];  // red, green, blue, alpha
};

// Precalculates the formation and sizes at load time: the show's first 8320 random draws.
void particleCloudSetup();
// The camera (circling, rise, close-up cuts, swing, telephoto end) and the background with its
// violet flashes at scene time t (patterns) and formation amount u (0 .. 1).
CloudView particleCloudView(float t, float u);
// One frame's particle data: the marching colours (three random draws per particle) and, while
// u < 1, the blend positions between the burst sphere and the formation.
void particleCloudUpdate(float t, float u);
// The scene: t is the scene time (patterns), *level the formation amount u; t2 and mode unused.
void particleCloudScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
// The light flare above the centre, the window showing `window` and the rays from the light to
// it, seen through `camera` (one random draw, for the flare's flicker).
void windowLightRays(const Camera* camera, Texture* window);
// windowLightRays with the choice made: with `leaveOutClear` the window's texels are read back and
// the rays that sample only clear texels are not drawn. They would change nothing: the texture
// modulates their colour to (0, 0, 0, 0), which the screen-like blend adds while keeping the
// target, and they write no depth. Taken only for a single-level texture and without fog.
void drawWindowLightRays(const Camera* camera, Texture* window, bool leaveOutClear);
// The rays' vertex arrays: two vertices per ray (the light, then a point of the window), 3
// position floats, 2 texture coordinates and 3 colour floats per vertex, rows of the window
// outer and columns inner.
void fillLightRays(float* positions, float* texCoords, float* colours);
// The vertex numbers of the rays that can light anything, in ray order, into `indices` (two per
// ray); returns how many. A ray is left out when every texel its texture coordinates (`texCoords`
// as fillLightRays makes them) could sample from the window's `width` x `height` RGBA8 `texels` is
// clear, (0, 0, 0, 0): the linear sample's two texels each way, and the next one where the sample
// lies within 1/32 texel of a step, under the texture matrix's scales and with both repeating and
// clamped edges.
int lightRaysToDraw(const unsigned char* texels, int width, int height, float sScale, float tScale,
                    const float* texCoords, unsigned* indices);
