// The opening scene: a swarm poured from a patch of the flow picture and carried through it by
// the multigrid fluid, under a rolling camera, until the logo's first letter fades in.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FLOW_X86 1
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/base.h"
#include "geometry/geometry.h"
#include "particles/particles.h"
#include "scenes/flow_advect_internal.h"
#include "scenes/scenes.h"
#include "texture/texture.h"

FlowSwarm flowSwarm;

namespace {

constexpr int gridCells = flowGridSize * flowGridSize;
constexpr int gridMask = flowGridSize - 1;  // indices wrap with a mask: the side is a power of two
static_assert((flowGridSize & gridMask) == 0, "the flow grid side must be a power of two");
constexpr int flowPixelBytes = 3;  // RGB

// Seeding: candidates come from columns 38 .. 44 and rows 0 .. 6 of the picture (the ranges of
// px = (0.05 r + 0.3) 128 and py = 0.05 r 128 for the draws r = 0 .. 1.000466).
constexpr float seedSpan = 0.05f;
constexpr float seedLeft = 0.3f;
constexpr int seedColumnFirst = 38, seedColumnLast = 44;
constexpr int seedRowFirst = 0, seedRowLast = 6;
constexpr int seedBrightness = 250;  // a candidate needs a red byte above this
// The bound on candidates: enough for a patch where one pixel in 50 is bright.
constexpr long seedTryLimit = 1024L * flowParticleCount;

constexpr float crowdingPush = 0.015f;    // divergence asked for by one particle in full light
constexpr float crowdingFloor = 0.01f;    // keeps the push finite in the dark
constexpr float baseDivergence = -0.015f;  // every cell draws flow in a little
constexpr float brightPushSubStep = 0.5f;  // dark-to-bright push before each projection
constexpr float brightPushFinal = 0.05f;   // and once more after the last
constexpr int projectionSubSteps = 4;
constexpr int projectionSweeps = 2;
// A frame's scratch in the opening, rounded up: the render data (5 floats a particle, 320 KiB)
// and the projection's grids (about 0.7 MiB over all levels).
constexpr unsigned stepScratchBytes = 2u << 20;  // bytes

// Song time per pattern: 16 beats at the song's tempo.
constexpr double secondsPerPattern = 16.0 * 60.0 / songBpm;  // seconds
constexpr double stepTolerance = 1e-3;                         // steps

constexpr RenderFlags sphereMapBinding = 0x4;
constexpr RenderFlags addSecondUnit = 0x400;
constexpr RenderFlags swarmFlags = 0x40200;     // screen-like blend, depth test without writes
constexpr RenderFlags darkenFlags = 0x800;      // multiplies the frame by one minus the quad
constexpr RenderFlags logoFlags = 0;            // opaque, depth-tested
constexpr RenderFlags noDepthTest = 0x100;

// The fluid grids, row y, column x: U, V velocities; B picture brightness; Kx, Ky face weights;
// R target divergence.
float gridU[gridCells], gridV[gridCells], gridB[gridCells], gridKx[gridCells], gridKy[gridCells], gridR[gridCells];

FloatGrid asGrid(float* data) { return {flowGridSize, flowGridSize, flowGridSize, data}; }
inline int cell(int x, int y) { return (y & gridMask) * flowGridSize + (x & gridMask); }
inline float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

bool flowPictureUsable() {
  if (flowImage && flowImageWidth == flowGridSize && flowImageHeight == flowGridSize) return true;
  fatalErrorf("data/flowthing.jpg: the flow picture is %d x %d pixels; the flow scene needs %d x %d", flowImageWidth,
              flowImageHeight, flowGridSize, flowGridSize);
  return false;
}

inline unsigned char redAt(int column, int row) {
  return flowImage[(row * flowGridSize + column) * flowPixelBytes];
}

// Why a seeding failed, or seeded: the swarm placed.
enum class Seeding { placed, noLight, noMemory, tooFew };

// Places the swarm on bright pixels of the seeding patch, drawing random numbers; reports nothing.
Seeding placeSwarm(int* placedOut) {
  bool patchHasLight = false;
  for (int row = seedRowFirst; row <= seedRowLast; row++)
    for (int column = seedColumnFirst; column <= seedColumnLast; column++)
      if (redAt(column, row) > seedBrightness) patchHasLight = true;
  if (!patchHasLight) return Seeding::noLight;
  if (!flowSwarm.particles) {
    flowSwarm.particles = (float*)std::malloc(sizeof(float) * 2 * flowParticleCount);
    if (!flowSwarm.particles) return Seeding::noMemory;
  }
  int& placed = *placedOut;
  placed = 0;
  for (long tries = 0; placed < flowParticleCount && tries < seedTryLimit; tries++) {
    float px = (seedSpan * randFloat() + seedLeft) * flowGridSize;
    float py = seedSpan * randFloat() * flowGridSize;
    if (redAt((int)px, (int)py) > seedBrightness) {
      flowSwarm.particles[2 * placed] = px;
      flowSwarm.particles[2 * placed + 1] = py;
      placed++;
    }
  }
  if (placed < flowParticleCount) return Seeding::tooFew;
  flowSwarm.seeded = 1;
  return Seeding::placed;
}

bool seedSwarm() {
  int placed = 0;
  switch (placeSwarm(&placed)) {
    case Seeding::placed: return true;
    case Seeding::noLight:
      fatalErrorf("data/flowthing.jpg: no pixel of the seeding patch (columns %d to %d, rows %d to %d) is bright "
                  "enough to start the flow particles",
                  seedColumnFirst, seedColumnLast, seedRowFirst, seedRowLast);
      return false;
    case Seeding::noMemory: fatalError("out of memory for the flow particles"); return false;
    case Seeding::tooFew:
      fatalErrorf("data/flowthing.jpg: too few bright pixels in the seeding patch; %d of %d flow particles placed "
                  "in %ld tries",
                  placed, flowParticleCount, seedTryLimit);
      return false;
  }
  return false;
}

// The picture's grids (brightness, face weights) and the projection's weights depend on the
// picture alone: they are made again only when its pixels differ from those they were made of.
struct PictureGrids {
  unsigned char pixels[gridCells * flowPixelBytes];  // the picture the grids were made of
  bool made;
  StriimWeights weights;
  float stepX[gridCells], stepY[gridCells];  // brightness less that of the cell to the left, above
};
PictureGrids pictureGrids;

// False, after a fatal report, when there was no memory for the weights.
bool makePictureGrids() {
  PictureGrids& p = pictureGrids;
  if (p.made && std::memcmp(p.pixels, flowImage, sizeof p.pixels) == 0) return true;
  p.made = false;
  for (int y = 0; y < flowGridSize; y++)
    for (int x = 0; x < flowGridSize; x++) gridB[cell(x, y)] = clamp01(redAt(x, y) / 255.0f * 1.1f - 0.05f);
  for (int y = 0; y < flowGridSize; y++)
    for (int x = 0; x < flowGridSize; x++) {
      float b = gridB[cell(x, y)];
      gridKx[cell(x, y)] = std::fmin(b, gridB[cell(x - 1, y)]);
      gridKy[cell(x, y)] = std::fmin(b, gridB[cell(x, y - 1)]);
      p.stepX[cell(x, y)] = b - gridB[cell(x - 1, y)];
      p.stepY[cell(x, y)] = b - gridB[cell(x, y - 1)];
    }
  striimWeightsFree(&p.weights);
  if (!striimWeightsMake(asGrid(gridKx), asGrid(gridKy), &p.weights)) return false;
  std::memcpy(p.pixels, flowImage, sizeof p.pixels);
  p.made = true;
  return true;
}

bool buildPictureGrids() {
  if (!makePictureGrids()) return false;
  for (float& r : gridR) r = baseDivergence;
  return true;
}

void blowWind(float t) {
  double wx = 0.5 * std::cos(0.6 * programPi * t) + 0.2 * std::sin(1.5 * programPi * t);
  double wy = t < 2.0f ? 0.15 + 0.075 * t : t < 3.0f ? 0.3 - 0.6 * (t - 2.0f) : -0.3;
  float u = (float)(2.0 * wx), v = (float)(2.0 * wy);
  for (int i = 0; i < gridCells; i++) {
    gridU[i] = u;
    gridV[i] = v;
  }
}

// Every particle asks for outflow from the four cells around it, harder in dim places.
void addCrowding() {
  const float* p = flowSwarm.particles;
  for (int n = 0; n < flowParticleCount; n++) {
    float fx = p[2 * n] + flowGridSize - 0.5f, fy = p[2 * n + 1] + flowGridSize - 0.5f;
    int ix = (int)fx, iy = (int)fy;
    float ax = fx - ix, ay = fy - iy;
    float w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
    int c00 = cell(ix, iy), c10 = cell(ix + 1, iy), c01 = cell(ix, iy + 1), c11 = cell(ix + 1, iy + 1);
    float b = w00 * gridB[c00] + w10 * gridB[c10] + w01 * gridB[c01] + w11 * gridB[c11];
    float q = crowdingPush / (b + crowdingFloor);
    gridR[c00] += q * w00;
    gridR[c10] += q * w10;
    gridR[c01] += q * w01;
    gridR[c11] += q * w11;
  }
}

// Pushes the flow from dark towards bright by `amount` times the brightness step across each face.
void pushTowardsLight(float amount) {
  const float* stepX = pictureGrids.stepX;
  const float* stepY = pictureGrids.stepY;
  for (int i = 0; i < gridCells; i++) {
    gridU[i] += amount * stepX[i];
    gridV[i] += amount * stepY[i];
  }
}

// One particle's render data: position on the picture plane about the origin, colour (tinted by
// its number, faded towards the edge as the camera tilts) and size (smaller towards the edge
// once the picture is left behind).
inline void particleRenderData(const float* p, int tint10, int tint11, int tint12, int size13, float tiltTerm,
                               float sizeScale, float* position, float* size, float* colour) {
  float half = flowGridSize * 0.5f;
  float x = half - p[0], y = half - p[1];
  position[0] = x;
  position[1] = y;
  position[2] = 0.0f;
  float d2 = x * x + y * y;
  float fadeA = 1.0f - clamp01(0.002f * d2 - tiltTerm);
  float fadeB = 1.0f - clamp01(0.001f * d2 - 1.0f);
  colour[0] = (0.5f + 0.025f * tint10) * fadeA;
  colour[1] = (0.6f + 0.025f * tint11) * fadeA;
  colour[2] = (0.9f + 0.01f * tint12) * fadeA;
  colour[3] = 1.0f;
  *size = (0.04f * size13 * (1.0f - 0.8f * fadeB) + 0.55f) * 1.5f * sizeScale;
}

#ifdef FLOW_X86
#define FLOW_WIDE __attribute__((target("avx2")))

FLOW_WIDE inline __m256 clamp01Wide(__m256 v) {
  // v < 0 ? 0 : v > 1 ? 1 : v, as clamp01 does (a NaN stays a NaN).
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  __m256 r = _mm256_blendv_ps(v, one, _mm256_cmp_ps(v, one, _CMP_GT_OQ));
  return _mm256_blendv_ps(r, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
}

// Adds eight to a vector of remainders of `modulus` (above eight) and keeps them below it.
FLOW_WIDE inline __m256 nextRemainders(__m256 m, float modulus) {
  __m256 next = _mm256_add_ps(m, _mm256_set1_ps(8.0f)), mod = _mm256_set1_ps(modulus);
  return _mm256_blendv_ps(next, _mm256_sub_ps(next, mod), _mm256_cmp_ps(next, mod, _CMP_GE_OQ));
}

// particleRenderData for particles 0 .. n - 1, eight at a time, operation for operation (no fused
// multiply-adds: the target names AVX2 alone); returns the first particle it left to the plain
// loop. The numbers' remainders step along in vectors of their own.
FLOW_WIDE int renderDataWide(const float* p, int n, float tiltTerm, float sizeScale, float* positions, float* sizes,
                             float* colours) {
  const __m256 half = _mm256_set1_ps(flowGridSize * 0.5f), one = _mm256_set1_ps(1.0f);
  const __m256 tilt = _mm256_set1_ps(tiltTerm), scale = _mm256_set1_ps(sizeScale);
  __m256 m10 = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), m11 = m10, m12 = m10, m13 = m10;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // x and y of the eight particles from their interleaved pairs.
    __m256 a = _mm256_loadu_ps(p + 2 * i), b = _mm256_loadu_ps(p + 2 * i + 8);
    __m256 evens = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), odds = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    __m256 px = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(evens), _MM_SHUFFLE(3, 1, 2, 0)));
    __m256 py = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odds), _MM_SHUFFLE(3, 1, 2, 0)));
    __m256 x = _mm256_sub_ps(half, px), y = _mm256_sub_ps(half, py);
    __m256 d2 = _mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y));
    __m256 fadeA = _mm256_sub_ps(one, clamp01Wide(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(0.002f), d2), tilt)));
    __m256 fadeB = _mm256_sub_ps(one, clamp01Wide(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(0.001f), d2), one)));
    __m256 c0 = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(_mm256_set1_ps(0.025f), m10)), fadeA);
    __m256 c1 = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(0.6f), _mm256_mul_ps(_mm256_set1_ps(0.025f), m11)), fadeA);
    __m256 c2 = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(0.9f), _mm256_mul_ps(_mm256_set1_ps(0.01f), m12)), fadeA);
    __m256 shrink = _mm256_sub_ps(one, _mm256_mul_ps(_mm256_set1_ps(0.8f), fadeB));
    __m256 size = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.04f), m13), shrink), _mm256_set1_ps(0.55f));
    _mm256_storeu_ps(sizes + i, _mm256_mul_ps(_mm256_mul_ps(size, _mm256_set1_ps(1.5f)), scale));
    alignas(32) float xs[8], ys[8], r[8], g[8], bl[8];
    _mm256_store_ps(xs, x);
    _mm256_store_ps(ys, y);
    _mm256_store_ps(r, c0);
    _mm256_store_ps(g, c1);
    _mm256_store_ps(bl, c2);
    for (int l = 0; l < 8; l++) {
      float* position = positions + 3 * (i + l);
      position[0] = xs[l];
      position[1] = ys[l];
      position[2] = 0.0f;
      float* colour = colours + 4 * (i + l);
      colour[0] = r[l];
      colour[1] = g[l];
      colour[2] = bl[l];
      colour[3] = 1.0f;
    }
    m10 = nextRemainders(m10, 10.0f);
    m11 = nextRemainders(m11, 11.0f);
    m12 = nextRemainders(m12, 12.0f);
    m13 = nextRemainders(m13, 13.0f);
  }
  return i;
}
#endif

}  // namespace

#ifdef FLOW_X86
bool flowWideRenderData = __builtin_cpu_supports("avx2");
#else
bool flowWideRenderData = false;
#endif

void flowRenderData(const float* particles, int n, const FlowFades& fades, float* positions, float* sizes,
                    float* colours) {
  float tiltTerm = 7.0f * (1.0f - fades.tilt), sizeScale = 0.9f * fades.keep + 0.1f;
#ifdef FLOW_X86
  int i = flowWideRenderData ? renderDataWide(particles, n, tiltTerm, sizeScale, positions, sizes, colours) : 0;
#else
  int i = 0;
#endif
  for (; i < n; i++)
    particleRenderData(particles + 2 * i, i % 10, i % 11, i % 12, i % 13, tiltTerm, sizeScale, positions + 3 * i,
                       sizes + i, colours + 4 * i);
}

namespace {

void fillRenderData(const FlowFades& fades, float* sizes, float* colours) {
  flowRenderData(flowSwarm.particles, flowParticleCount, fades, flowSwarm.positions, sizes, colours);
}

void drawLogo(float logo) {
  deviceMatrixMode(MatrixStack::modelview);
  devicePushMatrix();
  deviceScale(11.0f, 11.0f, logo * 2.5f + 0.01f);
  deviceTranslate(0.0f, -1.75f, 0.0f);
  deviceColour(0.35f * logo, 0.35f * logo, 0.35f * logo, 1.0f);
  bindTexturePair(flare2Tex, sphereMapBinding, metalTex, sphereMapBinding, addSecondUnit);
  deviceRotate(180.0f, 0.0f, 1.0f, 0.0f);
  deviceTranslate(15.0f, 0.0f, 0.0f);
  drawMesh(logoMesh1, logoFlags);
  devicePopMatrix();
}

}  // namespace

FlowFades flowFades(float t) {
  FlowFades f;
  f.logo = cosEase((t - 3.875f) * 4.0f);
  f.swing = 1.0f - cosEase((t - 0.5f) * 0.5f);
  f.tilt = 1.0f - cosEase((t - 1.0f) * 0.333f);
  float s = clamp01((t - 4.0f) * 2.0f);
  f.keep = 1.0f - s * s;
  f.close = 1.0f - f.keep;
  return f;
}

Camera flowCamera(float t) {
  FlowFades f = flowFades(t);
  float keep = f.keep, close = f.close, swing = f.swing, tilt = f.tilt;
  Camera c = makeCamera(1.0f);
  c.eye[0] = keep * (4.0f * (float)std::sin(programPi * t) - 55.0f * swing) - 6.0f * close;
  c.eye[1] = keep * 2.4f * (float)std::sin(2.0 * programPi * t) - 4.5f * close;
  c.eye[2] = keep * (1.0f - 0.5f * swing) * -(7.0f * t + 44.0f) + 2.0f * (1.0f - 4.0f * cosEase(10.0f * close)) +
             5.0f * close;
  c.centre[0] = keep * 20.0f * swing - 6.0f * close;
  c.centre[1] = -keep * 30.0f * tilt - 4.5f * close;
  c.centre[2] = 8.0f * keep + 25.0f * close;
  c.fov = 55.0f;
  c.roll = 40.0f * tilt - 40.0f * close * close;
  return c;
}

FlowGrids flowGrids() {
  return {asGrid(gridU), asGrid(gridV), asGrid(gridB), asGrid(gridKx), asGrid(gridKy), asGrid(gridR)};
}

namespace {

// One simulation step with the wind of song position t: seeds the swarm on the first call,
// rebuilds the grids, projects and advects. False, after a fatal report, when the picture is unusable.
bool simulateFlow(float t) {
  if (!flowPictureUsable()) return false;
  if (!flowSwarm.seeded && !seedSwarm()) return false;

  if (!buildPictureGrids()) return false;
  blowWind(t);
  addCrowding();
  FloatGrid U = asGrid(gridU), V = asGrid(gridV);
  for (int k = 0; k < projectionSubSteps; k++) {
    pushTowardsLight(brightPushSubStep);
    striimProjectWeighted(U, V, pictureGrids.weights, asGrid(gridR), projectionSweeps);
  }
  pushTowardsLight(brightPushFinal);

  flowAdvect(flowSwarm.particles, flowParticleCount, U, V);
  return true;
}

// The first steps of the swarm, worked out while the show loads. They are its heaviest: the swarm
// starts packed in the bright patch, where the flow is fastest, and the first step moves its
// particles in over 600 000 short midpoint steps, half again the most of any later step. A step
// depends only on the picture, the step's number and the swarm it starts from (for the first,
// the random state the seeding draws from), so a frame takes a step from here exactly when those
// are the same as they were here, and works it out itself otherwise.
constexpr int earlyStepCount = 2;
struct EarlySteps {
  int count;                // steps worked out: 0 or earlyStepCount
  unsigned seedBefore;      // the random state the seeding started from
  unsigned seedAfter;       // and left
  unsigned char picture[gridCells * flowPixelBytes];
  float swarm[earlyStepCount][2 * flowParticleCount];  // the particles after each step
};
EarlySteps earlySteps;
long earlyStepsTaken = 0;
constexpr size_t swarmBytes = sizeof(float) * 2 * flowParticleCount;

bool pictureIsEarlyStepsOwn() {
  return flowImage && flowImageWidth == flowGridSize && flowImageHeight == flowGridSize &&
         std::memcmp(earlySteps.picture, flowImage, sizeof earlySteps.picture) == 0;
}

// Works out the early steps from the random state as it stands, which it leaves as it found it,
// and leaves the swarm unseeded. Nothing, and no report, when the picture cannot seed the swarm:
// the first frame's own step reports that.
void workOutEarlySteps() {
  EarlySteps& e = earlySteps;
  e.count = 0;
  if (flowSwarm.seeded || !flowImage || flowImageWidth != flowGridSize || flowImageHeight != flowGridSize) return;
  e.seedBefore = randSeed;
  int placed = 0;
  bool worked = placeSwarm(&placed) == Seeding::placed;
  e.seedAfter = randSeed;
  for (int n = 0; worked && n < earlyStepCount; n++) {
    worked = simulateFlow(flowStepTime(n));
    if (worked) std::memcpy(e.swarm[n], flowSwarm.particles, swarmBytes);
  }
  randSeed = e.seedBefore;
  flowSwarm.seeded = 0;
  if (!worked) return;
  std::memcpy(e.picture, flowImage, sizeof e.picture);
  e.count = earlyStepCount;
}

// Step n from the early steps, when the swarm and the random state are where it started from.
bool takeEarlyStep(long n) {
  const EarlySteps& e = earlySteps;
  if (n < 0 || n >= e.count || !pictureIsEarlyStepsOwn()) return false;
  if (n == 0) {
    if (flowSwarm.seeded || randSeed != e.seedBefore || !flowSwarm.particles) return false;
    randSeed = e.seedAfter;
    flowSwarm.seeded = 1;
  } else if (!flowSwarm.seeded || std::memcmp(flowSwarm.particles, e.swarm[n - 1], swarmBytes) != 0) {
    return false;
  }
  std::memcpy(flowSwarm.particles, e.swarm[n], swarmBytes);
  earlyStepsTaken++;
  return true;
}

}  // namespace

long flowEarlyStepsTaken() { return earlyStepsTaken; }

void flowPrepare() {
  flowAdvectStart();
  for (float* grid : {gridU, gridV, gridB, gridKx, gridKy, gridR}) std::memset(grid, 0, sizeof(float) * gridCells);
  pictureGrids.made = false;
  // The picture is loaded by now: its grids and weights are made here rather than at the first step.
  if (flowImage && flowImageWidth == flowGridSize && flowImageHeight == flowGridSize) makePictureGrids();
  tempPrefault(stepScratchBytes);
  workOutEarlySteps();
}

long flowStepsDue(float t) {
  // The tolerance lets a frame whose clock reads step n's time in float take step n.
  double steps = std::floor((double)t * secondsPerPattern * flowStepsPerSecond + stepTolerance);
  return steps < 0.0 ? 1 : (long)steps + 1;
}

float flowStepTime(long n) { return (float)(n / flowStepsPerSecond / secondsPerPattern); }

bool flowStep(float t, float* sizes, float* colours) {
  if (!simulateFlow(t)) return false;
  fillRenderData(flowFades(t), sizes, colours);
  return true;
}

bool flowAdvanceTo(float t, float* sizes, float* colours) {
  if (!flowSwarm.seeded) flowSwarm.nextStep = 0;
  long due = flowStepsDue(t);
  // The clock went back (the music looped, or a key moved it): the swarm is not reset, and it
  // keeps moving by one step.
  if (due < flowSwarm.nextStep) flowSwarm.nextStep = due - 1;
  // Too far behind: the steps beyond the cap are dropped, so a slow frame does not make the next
  // one slower still.
  if (due - flowSwarm.nextStep > flowMaxStepsPerFrame) flowSwarm.nextStep = due - flowMaxStepsPerFrame;
  for (; flowSwarm.nextStep < due; flowSwarm.nextStep++)
    if (!takeEarlyStep(flowSwarm.nextStep) && !simulateFlow(flowStepTime(flowSwarm.nextStep))) return false;
  fillRenderData(flowFades(t), sizes, colours);
  return true;
}

void flowScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  void* mark = const_cast<void*>(tempTop());
  float* sizes = (float*)tempmalloc(sizeof(float) * flowParticleCount);
  float* colours = sizes ? (float*)tempmalloc(sizeof(float) * 4 * flowParticleCount) : nullptr;
  if (!colours || !flowAdvanceTo(t, sizes, colours)) {
    tmpfree(mark);
    return;
  }
  FlowFades fades = flowFades(t);

  if (!(flags & sceneKeepState)) resetGlState(opaqueBlack);
  renderTarget = target;
  Camera camera = flowCamera(t);
  if (!(flags & sceneKeepCamera)) applyCamera(&camera);

  if (!(flags & sceneDrawNothing)) {
    if (fades.logo > 0.0f) drawLogo(fades.logo);
    // After the scene's own clear and without the logo nothing has written depth, so every swarm
    // fragment passes the test: leaving it out draws the same picture for less work. The clear
    // also leaves the alpha full, and the screen-like blend keeps the target under a black
    // particle, so the particles faded to black (most of them early on) are left out too.
    float colourScale = (1.0f - fades.keep) * 0.3f + 0.1f;
    if (!(flags & sceneKeepState) && !(fades.logo > 0.0f))
      drawLitParticles(flareTex, flowSwarm.positions, sizes, colours, flowParticleCount, &camera, 1.0f, colourScale,
                       swarmFlags | noDepthTest);
    else
      drawParticles(flareTex, flowSwarm.positions, sizes, colours, flowParticleCount, &camera, 1.0f, colourScale,
                    swarmFlags);
    drawImageQuad(gradientTex, (1.0f - fades.logo) * 0.5f, darkenFlags);
  }
  // Without a target there is nothing to capture into.
  if ((flags & sceneCapture) && target) copyToTexture(target);
  tmpfree(mark);
}
