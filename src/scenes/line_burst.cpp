// Line bursts: fans of strands that curl outwards from one point, each a line strip whose
// direction drifts a little at every step, tinted per strand, fading towards the tip, with short
// side hairs at every eighth point. The plain burst and the two chain variants share one tracer;
// a settings record says how they differ.
#include <cmath>

#include "geometry/geometry.h"
#include "particles/particles.h"
#include "platform/platform.h"
#include "scenes/line_burst_internal.h"

LineBurstState lineBurstState, lineBurstChainAState, lineBurstChainBState;

const BurstCalls realBurstCalls = {drawBurstStrandGl, lineBurst, lineBurstChainA, lineBurstChainB, drawParticles,
                                   drawMesh};
BurstCalls burstCalls = realBurstCalls;

namespace {

constexpr RenderFlags burstRenderFlags = 0x200;  // depth test on, depth writes off
constexpr int hairSpacing = 8;                   // points between hair roots
constexpr int noMarkedStrand = -1;
constexpr float setUpLineWidth = 2.0f;          // pixels; the chain bursts then set theirs per strand
constexpr int strandsPerWait = 4;               // strands drawn between waits for the driver

// How one burst function traces and draws its strands.
struct BurstVariant {
  float growScale;        // g = growScale x grow, clamped to 0 .. 1
  int strands;
  int markedStrand;       // the strand measuring mode reports, or noMarkedStrand
  float markedWidth;      // line widths, pixels
  float otherWidth;
  bool chainTint;         // (r, 1 - r, b) instead of (r, g, 1 - r)
  float redScale;         // r = sin(2.4187 k) x redScale + redBias
  float redBias;
  int maxPoints;          // count = int(g x maxPoints); also the brightness fade's span
  float step;             // strand step length
  float drift;            // direction drift per step on each axis
  float driftX;           // constant drift on x per step
  int undrawnTail;        // stored points at the tip that the strip leaves out
  int slotSpan;           // hair slots q = 0 .. int(g x slotSpan) - 2; random entry s x slotSpan + q
  float hairsPerSlot;     // hairs = int(hairsPerSlot x random entry)
  int hairVertices;
  float hairStep;
  float hairDrift;
};

constexpr BurstVariant plainBurst = {8.0f, 16, noMarkedStrand, 2.0f, 2.0f, false, 0.5f, 0.5f, 256,
                                     0.2f, 0.05f, 0.0f, 1, 32, 6.0f, 16, 0.2f, 0.2f};
constexpr BurstVariant chainBurstA = {1.0f, 10, 5, 3.0f, 1.0f, true, 0.2f, 0.8f, 256,
                                      0.1f, 0.1f, 0.05f, 0, 32, 5.0f, 12, 0.1f, 0.4f};
constexpr BurstVariant chainBurstB = {1.0f, 6, 3, 3.0f, 1.0f, true, 0.2f, 0.8f, 128,
                                      0.2f, 0.1f, 0.05f, 0, 16, 4.0f, 6, 0.2f, 0.4f};

// The random table's draws stay below this, so a slot has at most int(hairsPerSlot x it) hairs.
constexpr float randomDrawBound = 1.000466f;
constexpr bool hairsFitTables(const BurstVariant& v) {
  return v.strands <= burstMaxStrands && v.slotSpan - 1 <= burstMaxHairSlots &&
         (int)(v.hairsPerSlot * randomDrawBound) <= burstMaxHairsPerSlot && v.hairVertices <= burstMaxHairVertices;
}
static_assert(hairsFitTables(plainBurst) && hairsFitTables(chainBurstA) && hairsFitTables(chainBurstB),
              "a burst's hairs exceed the hair tables");

// The table sine of an angle in radians.
inline float sinOf(double radians) { return tableSin((float)(radians * radiansToTurns)); }

void fillHairTables(const BurstVariant& v, LineBurstState& state) {
  if (state.hairsTabled) return;
  for (int s = 0; s < v.strands; s++) {
    double k = s;
    for (int h = 0; h < burstMaxHairsPerSlot; h++) {
      for (int q = 0; q < v.slotSpan - 1; q++) {
        float* start = state.hairStart[s][q][h];
        start[0] = sinOf(sinOf(2.7412 * h + 1.4128 * q) + 3.83217 * k);
        start[1] = sinOf(sinOf(5.2941 * h + 2.2743 * q) + 2.74182 * k);
        start[2] = sinOf(sinOf(2.1928 * h + 1.9841 * q) + 1.67532 * k);
      }
      for (int m = 0; m < v.hairVertices; m++) {
        float* drift = state.hairDrift[s][h][m];
        drift[0] = sinOf(0.021495 * m + 5.2491 * k - 2.23515 * h);
        drift[1] = sinOf(0.027123 * m + 4.8421 * k + 4.24142 * h);
        drift[2] = sinOf(0.015817 * m + 4.1246 * k + 1.48292 * h);
      }
    }
  }
  state.hairsTabled = true;
}

inline float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

void fillRandomTable(LineBurstState& state) {
  if (state.filled) return;
  for (float& r : state.random) r = randFloat();
  state.filled = true;
}

void setUpLines(float width) {
  disableTextureUnits();
  setRenderState(burstRenderFlags);
  deviceLineWidth(width);
  deviceLineSmooth(true);
  deviceBlend(BlendFactor::srcAlpha, BlendFactor::one);
}

// Traces strand s: stores its points and brightnesses and returns the point count.
int traceStrand(const BurstVariant& v, LineBurstState& state, int s, double n, int count, float brightness) {
  double k = s;
  float d[3] = {sinOf(7.3518 * n + 2.84217 * k), sinOf(2.5812 * n + 1.74182 * k), sinOf(3.8721 * n + 3.63252 * k)};
  normaliseOrKeepZero(d);
  // The drift's sines depend on the point number alone: all of them first, in one sweep of the table.
  float phases[3][burstMaxPoints], drift[3][burstMaxPoints];
  for (int j = 0; j < count; j++) {
    double half = 0.5 * j;
    phases[0][j] = (float)((4.4281 * n + half * 0.12482 + 2.4128 * k) * radiansToTurns);
    phases[1][j] = (float)((7.5328 * n + half * 0.19231 + 1.4822 * k) * radiansToTurns);
    phases[2][j] = (float)((5.2481 * n + half * 0.14884 + 3.7312 * k) * radiansToTurns);
  }
  for (int axis = 0; axis < 3; axis++) tableSinMany(phases[axis], count, drift[axis]);
  float p[3] = {0.0f, 0.0f, 0.0f};
  bool unfaded = s == v.markedStrand;
  for (int j = 0; j < count; j++) {
    float* point = state.points + 3 * j;
    point[0] = p[0], point[1] = p[1], point[2] = p[2];
    p[0] += v.step * d[0];
    p[1] += v.step * d[1];
    p[2] += v.step * d[2];
    state.brightness[j] = unfaded ? brightness : brightness * (1.0f - (float)j / (float)v.maxPoints);
    d[0] += v.drift * drift[0][j] + v.driftX;
    d[1] += v.drift * drift[1][j];
    d[2] += v.drift * drift[2][j];
    normaliseOrKeepZero(d);
  }
  return count;
}

// Fills the strand's batch (strip, then hairs) and hands it to the drawer.
void drawStrand(const BurstVariant& v, LineBurstState& state, int s, int count, float g, const float origin[3]) {
  double k = s;
  float a = sinOf(2.4187 * k) * v.redScale + v.redBias;
  float b = sinOf(5.2941 * k) * 0.5f + 0.5f;
  float tint[3] = {a, v.chainTint ? 1.0f - a : b, v.chainTint ? b : 1.0f - a};

  int vertex = 0, strip = 0;
  auto emit = [&](const float* position, float brightness) {
    float* out = state.vertices + 3 * vertex;
    float* colour = state.colours + 3 * vertex;
    out[0] = origin[0] + position[0];
    out[1] = origin[1] + position[1];
    out[2] = origin[2] + position[2];
    colour[0] = tint[0] * brightness;
    colour[1] = tint[1] * brightness;
    colour[2] = tint[2] * brightness;
    vertex++;
  };

  int drawn = count - v.undrawnTail > 0 ? count - v.undrawnTail : 0;
  state.firsts[strip] = 0;
  for (int j = 0; j < drawn; j++) emit(state.points + 3 * j, state.brightness[j]);
  state.counts[strip++] = drawn;

  int slots = (int)(g * v.slotSpan) - 1;
  for (int q = 0; q < slots; q++) {
    int hairs = (int)(v.hairsPerSlot * state.random[(s * v.slotSpan + q) & (burstRandomCount - 1)]);
    float rootBrightness = state.brightness[hairSpacing * q];
    for (int h = 0; h < hairs; h++) {
      const float* root = state.points + 3 * hairSpacing * q;
      float position[3] = {root[0], root[1], root[2]};
      const float* start = state.hairStart[s][q][h];
      float direction[3] = {start[0], start[1], start[2]};
      state.firsts[strip] = vertex;
      for (int m = 0; m < v.hairVertices; m++) {
        float fade = (1.0f - (float)m / (float)v.hairVertices) * rootBrightness;
        emit(position, fade > 0.0f ? fade : 0.0f);
        position[0] += v.hairStep * direction[0];
        position[1] += v.hairStep * direction[1];
        position[2] += v.hairStep * direction[2];
        const float* drift = state.hairDrift[s][h][m];
        direction[0] += v.hairDrift * drift[0];
        direction[1] += v.hairDrift * drift[1];
        direction[2] += v.hairDrift * drift[2];
        normaliseOrKeepZero(direction);
      }
      state.counts[strip++] = v.hairVertices;
    }
  }

  BurstStrand batch = {state.vertices, state.colours, state.firsts, state.counts, strip, s};
  burstCalls.strand(&batch);
}

void drawBurst(const BurstVariant& v, LineBurstState& state, float grow, float x, float y, float z, int index,
               float brightness, float* end, bool measure) {
  float g = measure ? 1.0f : clamp01(v.growScale * grow);
  fillRandomTable(state);
  fillHairTables(v, state);
  setUpLines(setUpLineWidth);
  int count = (int)(g * v.maxPoints);
  const float origin[3] = {x, y, z};
  double n = index;
  for (int s = 0; s < v.strands; s++) {
    bool marked = s == v.markedStrand;
    if (v.markedStrand != noMarkedStrand) deviceLineWidth(marked ? v.markedWidth : v.otherWidth);
    // Measuring only needs the marked strand; the others would be traced and thrown away.
    if (measure && !marked) continue;
    traceStrand(v, state, s, n, count, brightness);
    if (measure) {
      const float* last = state.points + 3 * (count - 1);
      if (!end) continue;
      end[0] = origin[0] + last[0];
      end[1] = origin[1] + last[1];
      end[2] = origin[2] + last[2];
      continue;
    }
    drawStrand(v, state, s, count, g, origin);
  }
}

}  // namespace

void drawBurstStrandGl(const BurstStrand* strand) {
  VertexBatch strips = vertexBatch(Primitive::lineStrip, 0, strand->vertices, 3);
  strips.colours = strand->colours;
  strips.colourSize = 3;
  deviceDrawRuns(strips, strand->firsts, strand->counts, strand->stripCount);
  // A CPU rasteriser keeps every primitive of the frame sorted into its tiles, in the program's
  // memory, until it draws them: a burst's thousands of wide smoothed segments grew that by tens
  // of megabytes. Waiting for the drawing after every few strands bounds it to theirs. A flush
  // that does not wait was worse: each leaves a batch queued, and the chains' many strands queued
  // many at once. A GPU's driver needs no such wait, and a browser would only stall on it.
  if ((strand->strand + 1) % strandsPerWait == 0 && rasterisesOnCpu()) deviceFinish();
}

void lineBurstPrepare() {
  fillHairTables(plainBurst, lineBurstState);
  fillHairTables(chainBurstA, lineBurstChainAState);
  fillHairTables(chainBurstB, lineBurstChainBState);
}

void lineBurst(float grow, float x, float y, float z, int index, float brightness) {
  drawBurst(plainBurst, lineBurstState, grow, x, y, z, index, brightness, nullptr, false);
}

void lineBurstChainA(float grow, float x, float y, float z, int index, float brightness, float* end, int measure) {
  drawBurst(chainBurstA, lineBurstChainAState, grow, x, y, z, index, brightness, end, measure != 0);
}

void lineBurstChainB(float grow, float x, float y, float z, int index, float brightness, float* end, int measure) {
  drawBurst(chainBurstB, lineBurstChainBState, grow, x, y, z, index, brightness, end, measure != 0);
}
