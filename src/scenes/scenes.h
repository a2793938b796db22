// Scenes: the multigrid fluid operations and the scene functions that the timeline calls.
#pragma once

#include "render/render.h"

struct Texture;

// The scene call and its flag word are declared with the render core, so that scenes kept in
// lower modules (the particle cloud) share them.

// ---- Multigrid fluid (striim) --------------------------------------------------------------
// Staggered 2-D grids on a torus: every index wraps, so row -1 is row h - 1 and column w is
// column 0. U[y][x] is the velocity through the left face of cell (x, y), V[y][x] through its top
// face; Kx and Ky are the openness weights of those faces (1 open, 0 closed); R is the target
// divergence of a cell, (U[y][x + 1] - U[y][x]) + (V[y + 1][x] - V[y][x]).

// A grid of floats that does not own its storage. G[y][x] is data[y * stride + x].
struct FloatGrid {
  int w;        // cells
  int h;        // cells
  int stride;   // floats between rows, at least w
  float* data;  // row 0 first
};

// d receives the periodic [1 2 1] x [1 2 1] / 16 blur of s, plus `add` (rows of d taken modulo d.h).
void striimBlur(FloatGrid d, FloatGrid s, float add);
// d (twice the size of s) receives the x-velocities of s doubled, shared between each pair of
// fine faces by the weights ds; fatal unless d.w == 2 s.w, d.h == 2 s.h and ds has d's size.
void striimProlongX(FloatGrid d, FloatGrid ds, FloatGrid s);
// The same for y-velocities.
void striimProlongY(FloatGrid d, FloatGrid ds, FloatGrid s);
// Makes (U, V) approach divergence R in every cell, through faces weighted by Kx and Ky: blur,
// `sweeps`-based relaxation, then the remainder is solved on a grid of half the size. Kx, Ky
// and R are only read. Grids of one cell in width or height come back unchanged.
void striimProject(FloatGrid U, FloatGrid V, FloatGrid Kx, FloatGrid Ky, FloatGrid R, int sweeps);

// What the projection works out from the face weights alone, for each of its levels: made once
// for a pair of weight grids and read by every projection through them (the flow's weights
// come from its picture, so one making serves the whole opening).
struct StriimLevel {
  FloatGrid Kx, Ky;            // the level's face weights; below the top, made from the level above
  FloatGrid ratioX, ratioY;    // K / (blur(K) + epsilon), the smoothed start field's factors
  FloatGrid sum;               // each cell's four face weights plus epsilon
  FloatGrid spreadX, spreadY;  // coarse level's size: 2 / (a + b + epsilon) of the fine face pair under each face
};
constexpr int striimMaxLevels = 32;  // a level per halving of an int size, and the last
struct StriimWeights {
  int levels;                          // level[0] has the weights' size, each next half the one above
  StriimLevel level[striimMaxLevels];
  void* block;                         // the storage of every grid, from malloc
};
// Makes the weights of Kx and Ky (same size) into *w, or returns false after a fatal report (out
// of memory, grids of different sizes). The grids are copied: they may change afterwards.
bool striimWeightsMake(FloatGrid Kx, FloatGrid Ky, StriimWeights* w);
// Gives back what striimWeightsMake took; *w is left empty.
void striimWeightsFree(StriimWeights* w);
// striimProject through weights made by striimWeightsMake: the same results, bit for bit.
void striimProjectWeighted(FloatGrid U, FloatGrid V, const StriimWeights& weights, FloatGrid R, int sweeps);

// ---- Scene functions -----------------------------------------------------------------------

void flowScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);

// ---- Metaball scene and mesh overlay ---------------------------------------------------------

struct Metaball;
constexpr int metaballSceneBallCount = 32;

// How far the metaballs have shrunk at scene time t (patterns): 0 up to 2, 1 from 4.
float metaballShrink(float t);
// The metaball view's tumble at scene time t, degrees about (0.3, 1, 0): 0 up to 2.
float metaballTumble(float t);
// The metaball scene's camera at scene time t.
Camera metaballCamera(float t);
// The metaball scene's 32 balls at scene time t.
void metaballSceneBalls(float t, Metaball* balls);
// The glow's centre in -1..1 picture units at scene time t; it moves out with the brightness.
void metaballGlowCentre(float t, float brightness, float* gx, float* gy);
// The mesh overlay's camera at time t: eye 50 units out on z, bobbing up and down.
Camera meshOverlayCamera(float t);

// ---- Flow scene ----------------------------------------------------------------------------
// 16384 particles pour out of a patch of the flow picture (bright = open water, dark = wall) and
// are carried through it by the fluid above. The simulation steps at a fixed rate of song time,
// so the opening looks the same at any frame rate: step n belongs to song time n / 60 s, and a
// frame takes the steps that fell due since the last one, at most flowMaxStepsPerFrame.

constexpr int flowGridSize = 128;         // cells per side of the fluid grids and of the flow picture
constexpr int flowParticleCount = 16384;  // particles of the swarm
constexpr double flowStepsPerSecond = 60.0;  // simulation steps per second of song time
// Catch-up steps one frame takes at most: below 15 frames per second the opening slows down
// instead of spending ever longer on each frame.
constexpr int flowMaxStepsPerFrame = 4;

// The swarm: the only state the scene carries from frame to frame.
struct FlowSwarm {
  float* particles;                        // x, y per particle, grid cells, 0 <= x, y < 128; heap
  int seeded;                              // 1 once the table holds every particle
  long nextStep;                           // number of the next simulation step (0 when seeded)
  float positions[flowParticleCount * 3];  // render positions: the picture plane about the origin
};
extern FlowSwarm flowSwarm;

// The scene's fades at song position t (patterns), each 0 .. 1.
struct FlowFades {
  float logo;   // the logo model's light, 0 until 3.875, 1 from 4.125
  float swing;  // the camera's swing round the picture, 1 until 0.5, 0 from 2.5
  float tilt;   // the camera's tilt and roll, 1 until 1, 0 from about 4
  float keep;   // 1 until 4, then falling to 0 at 4.5
  float close;  // 1 - keep
};
FlowFades flowFades(float t);
// The scene's camera record at song position t.
Camera flowCamera(float t);
// One simulation step without GL: seeds the swarm on the first call, builds the grids from the
// flow picture and the wind, projects, advects every particle and fills the render positions,
// `sizes` (one float each) and `colours` (RGBA each). False, after a fatal report, when the
// flow picture is not 128 x 128 or its seeding patch has too few bright pixels.
bool flowStep(float t, float* sizes, float* colours);
// How many steps are due by song position t (patterns): 1 at t = 0, one more per 1/60 s.
long flowStepsDue(float t);
// The song position (patterns) of step n, whose wind the step uses.
float flowStepTime(long n);
// Takes the steps due by song position t (none when the clock stood still, one when it went
// back, at most flowMaxStepsPerFrame), each with its own time's wind, then fills the render
// data as flowStep does for position t. False, after a fatal report, as flowStep.
bool flowAdvanceTo(float t, float* sizes, float* colours);
// Starts the advection's helper threads and maps the grids and the scratch memory of a step, so
// that the first step costs what the others do (run behind the loading bar), and works out the
// first two steps of an unseeded swarm ahead, which flowAdvanceTo takes when the swarm and the
// random state are still where they started. It leaves the random state and the swarm's
// seeded flag as it found them.
void flowPrepare();
// Carries `count` particles (x, y pairs) through the staggered 128 x 128 field (U, V) over one
// unit of time in midpoint steps of at most 0.3 cells, then wraps them into 0 .. 128.
void flowAdvect(float* particles, int count, FloatGrid U, FloatGrid V);
// The fluid grids as the last step worked out left them, for checks that the step's output is
// unchanged (flowStep always works its step out).
struct FlowGrids {
  FloatGrid U, V, B, Kx, Ky, R;
};
FlowGrids flowGrids();
void metaballScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void blockFieldScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void burstChainSceneA(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void burstChainSceneB(float t, float t2, const float* level, const int* mode, int flags, Texture* target);
void meshOverlayScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);

// ---- Ring tunnel scene ---------------------------------------------------------------------
// The camera flies, faster and faster, down a winding tunnel of 50 wobbling line rings at fixed
// depths, 0.3 apart, with 100 purple sparks on a circle of radius 7 around each ring.

constexpr int tunnelRingCount = 50;
constexpr int tunnelRingVertices = 64;   // vertices of a ring at positive depth
constexpr int tunnelSparksPerRing = 100;
constexpr int tunnelSparkCount = tunnelRingCount * tunnelSparksPerRing;

// The sparks: slot j * 100 + k holds spark k of ring j. Zero at start; a frame rewrites only the
// slots of rings at positive depth, the others keep what they held.
struct TunnelSparks {
  float positions[tunnelSparkCount * 3];  // x, y, z relative to the camera's depth
  float colours[tunnelSparkCount * 4];    // RGBA
};
extern TunnelSparks tunnelSparks;

// One frame's rings, nearest first.
struct TunnelRings {
  float depth[tunnelRingCount];                               // z along the tunnel, multiples of 0.3
  float colour[tunnelRingCount][4];                           // RGBA
  int vertexCount[tunnelRingCount];                           // 64 at positive depth, else 0
  float vertices[tunnelRingCount][tunnelRingVertices][3];     // relative to the camera's depth
};

// Distance D travelled along +z at scene time t (patterns): 90 (t - 0.25)^1.25, odd about 0.25.
float ringTunnelTravel(float t);
// Centre (x, y) of the tunnel at depth z.
void ringTunnelCentre(float z, float centre[2]);
// The camera record at scene time t: 0.1 behind the tunnel's centre at depth D, looking along +z.
Camera ringTunnelCamera(float t);
// The sparks' colour scale at scene time t: 0 until 0.5, rising to 1 at 1.
float ringTunnelSparkScale(float t);
// Fills `rings` for travel D and brightness L and rewrites the spark slots of the rings at
// positive depth.
void ringTunnelBuild(float travel, float level, TunnelRings* rings);
void ringTunnelScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target);

// ---- Line bursts ---------------------------------------------------------------------------
// A burst is a firework of curling strands with side hairs, fixed in shape by its index, drawn
// as additive smooth lines that are depth-tested without depth writes. Positions are relative to
// the origin (x, y, z).

// 16 strands of up to 256 points, fully grown from grow = 0.125; brightness fades to the tips.
void lineBurst(float grow, float x, float y, float z, int index, float brightness);
// 10 finer strands, fully grown at grow = 1, strand 5 marked. With measure != 0 nothing is drawn
// and `end` receives where the marked strand ends (grow and brightness do not matter); with
// measure == 0 `end` is not touched and may be null.
void lineBurstChainA(float grow, float x, float y, float z, int index, float brightness, float* end, int measure);
// 6 strands of up to 128 points, strand 3 marked; otherwise as lineBurstChainA.
void lineBurstChainB(float grow, float x, float y, float z, int index, float brightness, float* end, int measure);
// Fills the three burst functions' tables of hair sines (no random draws) before the show, so
// that no frame does it.
void lineBurstPrepare();
