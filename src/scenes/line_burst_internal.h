// The line bursts' and burst scenes' own state and the seams where their drawing leaves them, for
// the bursts and scenes themselves and for tests that check their geometry without a picture.
#pragma once

#include "scenes/scenes.h"

#include <cmath>

struct Mesh;

// Scales v to unit length. A zero vector has no direction and stays zero instead of becoming
// NaN, so a strand or hair that starts without a direction stands still until the drift turns it.
inline void normaliseOrKeepZero(float v[3]) {
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0f)) return;
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

constexpr int burstRandomCount = 1024;  // floats in each burst function's random table
constexpr int burstMaxPoints = 256;     // points of the longest strand
// Vertices of one strand's batch: its strip, then up to 31 hair slots of up to 6 hairs of 16.
constexpr int burstMaxStrandVertices = burstMaxPoints + 31 * 6 * 16;
constexpr int burstMaxStrandStrips = 1 + 31 * 6;
constexpr int burstMaxStrands = 16;        // strands of the plain burst, the most of any
constexpr int burstMaxHairSlots = 31;      // hair slots of a fully grown strand
constexpr int burstMaxHairsPerSlot = 6;    // hairs of one slot
constexpr int burstMaxHairVertices = 16;   // vertices of one hair

// One burst function's private state: its random table and its scratch for one strand.
struct LineBurstState {
  float random[burstRandomCount];                 // randFloat draws of the function's first call
  bool filled;                                    // the table holds its draws
  float points[burstMaxPoints * 3];               // strand points relative to the origin
  float brightness[burstMaxPoints];               // per point
  float vertices[burstMaxStrandVertices * 3];     // the strand's batch: origin added
  float colours[burstMaxStrandVertices * 3];      // red, green, blue per vertex (alpha 1)
  int firsts[burstMaxStrandStrips];               // first vertex of each strip in the batch
  int counts[burstMaxStrandStrips];               // vertices of each strip
  // The table sines of the hairs, which depend only on strand, slot, hair and vertex numbers:
  // each hair's start direction, and the drift of its direction at each vertex.
  float hairStart[burstMaxStrands][burstMaxHairSlots][burstMaxHairsPerSlot][3];
  float hairDrift[burstMaxStrands][burstMaxHairsPerSlot][burstMaxHairVertices][3];
  bool hairsTabled;                               // both hair tables are filled
};
extern LineBurstState lineBurstState, lineBurstChainAState, lineBurstChainBState;

// One strand as a burst hands it over for drawing, in the current line width: its strip first,
// then its hairs, each a line strip of counts[i] vertices from firsts[i] on.
struct BurstStrand {
  const float* vertices;  // x, y, z per vertex
  const float* colours;   // red, green, blue per vertex; alpha is 1
  const int* firsts;
  const int* counts;
  int stripCount;
  int strand;             // s, the strand's number in its burst
};
// Sends the strand's strips to GL as line strips from vertex and colour arrays.
void drawBurstStrandGl(const BurstStrand* strand);

// What the bursts and burst scenes draw through; initially the real drawing. Tests swap in
// recorders, as the timeline's tests do with timelineCalls.
struct BurstCalls {
  void (*strand)(const BurstStrand* strand);
  void (*burst)(float grow, float x, float y, float z, int index, float brightness);
  void (*chainBurstA)(float grow, float x, float y, float z, int index, float brightness, float* end, int measure);
  void (*chainBurstB)(float grow, float x, float y, float z, int index, float brightness, float* end, int measure);
  void (*particles)(Texture* texture, const float* positions, const float* sizes, const float* colours, int n,
                    const Camera* camera, float size, float colourScale, RenderFlags flags);
  void (*mesh)(const Mesh* mesh, RenderFlags flags);
};
extern BurstCalls burstCalls;
extern const BurstCalls realBurstCalls;

// ---- Block field ---------------------------------------------------------------------------

constexpr int blockFieldSparkBursts = 128;  // spark bursts over the scene's first four patterns
constexpr int blockFieldSparks = 256;       // particles of one spark burst

struct BlockFieldState {
  float random[burstRandomCount];                  // R: randFloat draws
  float sparkStart[blockFieldSparkBursts];         // scene time of each spark burst, patterns
  bool filled;                                     // both tables hold their draws
  float positions[blockFieldSparks * 3];           // one spark burst
  float colours[blockFieldSparks * 4];
  float sizes[blockFieldSparks];
};
extern BlockFieldState blockField;

// ---- Burst chains --------------------------------------------------------------------------

constexpr int burstChainLength = 32;  // bursts in a chain

// A trail of burst origins, each where the previous burst's marked strand ended.
struct BurstChain {
  float points[burstChainLength * 3];
  bool measured;
};
extern BurstChain burstChainA, burstChainB;

// Measures the chain on its first use: point 0 at the origin, point i + 1 where burst i's marked
// strand ends, through `chainBurst` in measuring mode. Later calls do nothing.
void measureBurstChain(BurstChain* chain, void (*chainBurst)(float grow, float x, float y, float z, int index,
                                                             float brightness, float* end, int measure));
// The point the chain camera looks at, scene time t (patterns): eased from point i to i + 1
// over v = 4t in i + 0.1 .. i + 1.1.
void burstChainFocus(const BurstChain* chain, float t, float focus[3]);
// The chain scene's camera at scene time t; `spin` turns on the roll that speeds up after 1.75.
Camera burstChainCamera(const BurstChain* chain, float t, bool spin);
// The block field's camera at scene time t: circling, or standing still when mode is non-zero;
// rising and sinking again between 1.75 and 3.75 either way.
Camera blockFieldCamera(float t, int mode);
