// The block field: black blocks under a sunset dome, seen by a circling camera, with a line
// burst flaring up every half pattern and spark bursts going off at random times.
#include <cmath>

#include "geometry/geometry.h"
#include "particles/particles.h"
#include "scenes/line_burst_internal.h"
#include "texture/texture.h"

BlockFieldState blockField;

namespace {

constexpr int blockSide = 16;              // blocks per row and per column
constexpr float blockSpacing = 2.5f;       // between block centres, before scaling
constexpr float blockFieldRadius = 32.0f;  // cells this far from the centre get no block
constexpr float skyScale = 512.0f;         // the dome's radius
constexpr RenderFlags skyFlags = 0x40;     // no culling: the dome is seen from inside
constexpr RenderFlags blockFlags = 0x100000;
constexpr RenderFlags sparkFlags = 0x600;  // additive, no depth writes
constexpr float sparkLife = 0.25f;         // patterns a spark burst shows
constexpr float sparkRadius = 32.0f;       // how far the sparks fly in one pattern, by sqrt of age
constexpr float sparkSize = 0.5f;
constexpr float skyPulseStart = 3.75f;     // patterns; the sky goes dark and comes back over 1/3
constexpr float burstStart = 2.0f;         // patterns; the line bursts start here
constexpr float riseStart = 1.75f, riseEnd = 3.75f;  // patterns; the camera rises and sinks again

inline float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
inline float tableSinOfRadians(double radians) { return tableSin((float)(radians * radiansToTurns)); }

void fillTables() {
  if (blockField.filled) return;
  for (float& r : blockField.random) r = randFloat();
  for (float& s : blockField.sparkStart) s = 4.0f * randFloat();
  blockField.filled = true;
}

// 1 outside the pulse, falling to black at 3.75 + 1/6 and back to 1 at 3.75 + 1/3.
float skyDim(float t) {
  float p = 2.0f * cosEase((t - skyPulseStart) * 3.0f);
  if (p > 1.0f) p = 2.0f - p;
  return 1.0f - p;
}

void drawSky(float level, float dim) {
  deviceMatrixMode(MatrixStack::modelview);
  devicePushMatrix();
  bindTexture(sunsetTex, 0);
  float warm = 0.5f * level * dim * dim;
  deviceColour(warm, warm, 0.5f * level * dim, 1.0f);
  deviceScale(skyScale, skyScale, skyScale);
  burstCalls.mesh(domeMesh, skyFlags);
  devicePopMatrix();
}

// Each block's height grows towards the middle of the field.
void drawBlocks() {
  const float* R = blockField.random;
  const int mask = burstRandomCount - 1;
  for (int i = 0; i < blockSide; i++)
    for (int j = 0; j < blockSide; j++) {
      float z = (i - 7.5f) * blockSpacing, x = (j - 7.5f) * blockSpacing;
      float d = std::sqrt(x * x + z * z);
      if (!(d < blockFieldRadius)) continue;
      float e = blockFieldRadius - d;
      int n = i * blockSide + j;
      devicePushMatrix();
      deviceScale(R[n & mask] + 1.0f, R[(n + 175) & mask] * 10.0f + e * e * 0.015f, R[(n + 518) & mask] + 1.0f);
      deviceTranslate(x, 0.0f, z);
      burstCalls.mesh(cubeMesh, blockFlags);
      devicePopMatrix();
    }
}

// A new burst, always of shape 0, at a new place every half pattern, fading as it grows.
void drawLineBurst(float t, float level) {
  float u = 2.0f * t;
  float f = std::fmod(u, 1.0f);
  int n = (int)u;
  burstCalls.burst(f, (float)(8.0 * std::sin(4.2418 * n)), (float)(8.0 * std::sin(6.2841 * n) + 30.0),
                   (float)(8.0 * std::sin(2.48124 * n)), 0, (1.0f - f) * 0.5f * level);
}

// Spark burst e at `age` patterns: the same 256 directions for every burst, from its own centre.
void fillSparkBurst(int e, float age) {
  const float* R = blockField.random;
  const int mask = burstRandomCount - 1;
  float radius = (float)std::pow((double)age, 0.5) * sparkRadius;
  float centre[3] = {32.0f * tableSinOfRadians(2.4128 * e), 10.0f * tableSinOfRadians(3.9241 * e) + 32.0f,
                     32.0f * tableSinOfRadians(4.2148 * e)};
  for (int k = 0; k < blockFieldSparks; k++) {
    float d[3] = {R[(k + 172) & mask] - 0.5f, R[(k + 428) & mask] - 0.5f, R[(k + 289) & mask] - 0.5f};
    normaliseOrKeepZero(d);
    float* position = blockField.positions + 3 * k;
    for (int a = 0; a < 3; a++) position[a] = centre[a] + d[a] * radius;
    float red = 0.5f * tableSinOfRadians(2.24129 * k + 1.2421 * e) + 0.5f;
    float green = 0.5f * tableSinOfRadians(2.8312 * e + 3.25435 * k) + 0.5f;
    float* colour = blockField.colours + 4 * k;
    colour[0] = red, colour[1] = green, colour[2] = 1.0f - red, colour[3] = 1.0f;
    blockField.sizes[k] = 0.5f * R[k & mask] + 0.5f;
  }
}

void drawSparks(float t, float level, const Camera* camera) {
  for (int e = 0; e < blockFieldSparkBursts; e++) {
    float start = blockField.sparkStart[e];
    if (!(start <= t && t < start + sparkLife)) continue;
    float age = t - start;
    fillSparkBurst(e, age);
    burstCalls.particles(flareTex, blockField.positions, blockField.sizes, blockField.colours, blockFieldSparks,
                         camera, sparkSize, clamp01(1.0f - 4.0f * age) * level, sparkFlags);
  }
}

}  // namespace

Camera blockFieldCamera(float t, int mode) {
  double tk = mode == 0 ? t : 0.0;
  double r = 3.0 * std::sin(1.4612 * programPi * tk) + 50.0;
  Camera c = makeCamera(1.0f);
  c.eye[0] = (float)(std::sin(programPi * tk) * r);
  c.eye[1] = (float)(5.0 * std::sin(2.4218 * tk) + 5.0);
  c.eye[2] = (float)(std::cos(programPi * tk) * r);
  c.centre[0] = 0.0f;
  c.centre[1] = (float)(10.0 * std::sin(1.8421 * tk) + 30.0);
  c.centre[2] = 0.0f;
  c.roll = (float)(20.0 * std::sin(programPi * tk));
  c.fov = (float)(20.0 * std::sin(2.1284 * tk) + 40.0);
  if (riseStart < t && t < riseEnd) {
    float q = t - riseStart;
    if (q > 1.0f) q = 2.0f - q;
    c.eye[1] += 40.0f * cosEase(q);
  }
  return c;
}

void blockFieldScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  // The timeline always passes both; a caller without them gets the full, circling scene.
  float L = level ? *level : 1.0f;
  int M = mode ? *mode : 0;
  float dim = skyDim(t);
  fillTables();

  if (!(flags & sceneKeepState)) beginScene(opaqueBlack);
  renderTarget = target;
  Camera camera = blockFieldCamera(t, M);
  if (!(flags & sceneKeepCamera)) applyCamera(&camera);

  if (!(flags & sceneDrawNothing)) {
    drawSky(L, dim);
    disableTextureUnits();
    setRenderState(0);
    deviceColour(0.0f, 0.0f, 0.0f, 1.0f);
    drawBlocks();
    if (M == 0 && t >= burstStart) drawLineBurst(t, L);
    drawSparks(t, L, &camera);
  }
  // Without a target there is nothing to capture into.
  if ((flags & sceneCapture) && target) copyToTexture(target);
}
