// The opening scene: a swarm poured from a patch of the flow picture and carried through it by
// the multigrid fluid, under a rolling camera, until the logo's first letter fades in.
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

bool seedSwarm() {
  bool patchHasLight = false;
  for (int row = seedRowFirst; row <= seedRowLast; row++)
    for (int column = seedColumnFirst; column <= seedColumnLast; column++)
      if (redAt(column, row) > seedBrightness) patchHasLight = true;
  if (!patchHasLight) {
    fatalErrorf("data/flowthing.jpg: no pixel of the seeding patch (columns %d to %d, rows %d to %d) is bright "
                "enough to start the flow particles",
                seedColumnFirst, seedColumnLast, seedRowFirst, seedRowLast);
    return false;
  }
  if (!flowSwarm.particles) {
    flowSwarm.particles = (float*)std::malloc(sizeof(float) * 2 * flowParticleCount);
    if (!flowSwarm.particles) {
      fatalError("out of memory for the flow particles");
      return false;
    }
  }
  int placed = 0;
  for (long tries = 0; placed < flowParticleCount && tries < seedTryLimit; tries++) {
    float px = (seedSpan * randFloat() + seedLeft) * flowGridSize;
    float py = seedSpan * randFloat() * flowGridSize;
    if (redAt((int)px, (int)py) > seedBrightness) {
      flowSwarm.particles[2 * placed] = px;
      flowSwarm.particles[2 * placed + 1] = py;
      placed++;
    }
  }
  if (placed < flowParticleCount) {
    fatalErrorf("data/flowthing.jpg: too few bright pixels in the seeding patch; %d of %d flow particles placed in "
                "%ld tries",
                placed, flowParticleCount, seedTryLimit);
    return false;
  }
  flowSwarm.seeded = 1;
  return true;
}

void buildPictureGrids() {
  for (int y = 0; y < flowGridSize; y++)
    for (int x = 0; x < flowGridSize; x++) gridB[cell(x, y)] = clamp01(redAt(x, y) / 255.0f * 1.1f - 0.05f);
  for (int y = 0; y < flowGridSize; y++)
    for (int x = 0; x < flowGridSize; x++) {
      float b = gridB[cell(x, y)];
      gridKx[cell(x, y)] = std::fmin(b, gridB[cell(x - 1, y)]);
      gridKy[cell(x, y)] = std::fmin(b, gridB[cell(x, y - 1)]);
      gridR[cell(x, y)] = baseDivergence;
    }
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
  for (int y = 0; y < flowGridSize; y++)
    for (int x = 0; x < flowGridSize; x++) {
      float b = gridB[cell(x, y)];
      gridU[cell(x, y)] += amount * (b - gridB[cell(x - 1, y)]);
      gridV[cell(x, y)] += amount * (b - gridB[cell(x, y - 1)]);
    }
}

void fillRenderData(const FlowFades& fades, float* sizes, float* colours) {
  const float* p = flowSwarm.particles;
  float* position = flowSwarm.positions;
  float half = flowGridSize * 0.5f;
  for (int i = 0; i < flowParticleCount; i++) {
    float x = half - p[2 * i], y = half - p[2 * i + 1];
    position[3 * i] = x;
    position[3 * i + 1] = y;
    position[3 * i + 2] = 0.0f;
    float d2 = x * x + y * y;
    float fadeA = 1.0f - clamp01(0.002f * d2 - 7.0f * (1.0f - fades.tilt));
    float fadeB = 1.0f - clamp01(0.001f * d2 - 1.0f);
    float* c = colours + 4 * i;
    c[0] = (0.5f + 0.025f * (i % 10)) * fadeA;
    c[1] = (0.6f + 0.025f * (i % 11)) * fadeA;
    c[2] = (0.9f + 0.01f * (i % 12)) * fadeA;
    c[3] = 1.0f;
    sizes[i] = (0.04f * (i % 13) * (1.0f - 0.8f * fadeB) + 0.55f) * 1.5f * (0.9f * fades.keep + 0.1f);
  }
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

void flowPrepare() {
  flowAdvectStart();
  for (float* grid : {gridU, gridV, gridB, gridKx, gridKy, gridR}) std::memset(grid, 0, sizeof(float) * gridCells);
  tempPrefault(stepScratchBytes);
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

  buildPictureGrids();
  blowWind(t);
  addCrowding();
  FloatGrid U = asGrid(gridU), V = asGrid(gridV);
  for (int k = 0; k < projectionSubSteps; k++) {
    pushTowardsLight(brightPushSubStep);
    striimProject(U, V, asGrid(gridKx), asGrid(gridKy), asGrid(gridR), projectionSweeps);
  }
  pushTowardsLight(brightPushFinal);

  flowAdvect(flowSwarm.particles, flowParticleCount, U, V);
  return true;
}

}  // namespace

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
    if (!simulateFlow(flowStepTime(flowSwarm.nextStep))) return false;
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
