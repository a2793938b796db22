// The two burst-chain flights: a trail of 32 line bursts, each starting where the previous one's
// marked strand ended, lit one after another while the camera glides from each to the next.
#include <cmath>

#include "geometry/geometry.h"
#include "scenes/line_burst_internal.h"
#include "texture/texture.h"

BurstChain burstChainA, burstChainB;

namespace {

using ChainBurst = void (*)(float grow, float x, float y, float z, int index, float brightness, float* end,
                            int measure);

constexpr float chainFov = 50.0f;         // degrees
constexpr float focusDelay = 0.1f;        // in v: the camera leaves a burst this long after it starts
constexpr float spinStart = 1.75f;        // patterns; chain A's roll starts here
constexpr float spinRate = 240.0f;        // degrees per pattern since spinStart

// How the two chain scenes differ.
struct ChainSceneSettings {
  BurstChain* chain;
  ChainBurst BurstCalls::*burst;  // which of burstCalls draws and measures the bursts
  bool spin;
  float lifetime;  // in v: a burst shows for 0 <= v - i < lifetime
  float fade;      // brightness 1 - fade x (v - i)
};

const ChainSceneSettings sceneA = {&burstChainA, &BurstCalls::chainBurstA, true, 4.0f, 0.25f};
const ChainSceneSettings sceneB = {&burstChainB, &BurstCalls::chainBurstB, false, 3.0f, 0.33f};

void chainScene(const ChainSceneSettings& settings, float t, int flags, Texture* target) {
  float v = 4.0f * t;
  ChainBurst burst = burstCalls.*settings.burst;
  measureBurstChain(settings.chain, burst);

  if (!(flags & sceneKeepState)) beginScene(opaqueBlack);
  renderTarget = target;
  Camera camera = burstChainCamera(settings.chain, t, settings.spin);
  if (!(flags & sceneKeepCamera)) applyCamera(&camera);

  if (!(flags & sceneDrawNothing))
    for (int i = 0; i < burstChainLength; i++) {
      float d = v - (float)i;
      if (!(d >= 0.0f && d < settings.lifetime)) continue;
      const float* origin = settings.chain->points + 3 * i;
      burst(d, origin[0], origin[1], origin[2], i, 1.0f - settings.fade * d, nullptr, 0);
    }
  // Without a target there is nothing to capture into.
  if ((flags & sceneCapture) && target) copyToTexture(target);
}

}  // namespace

void measureBurstChain(BurstChain* chain, ChainBurst chainBurst) {
  if (chain->measured) return;
  float* p = chain->points;
  p[0] = p[1] = p[2] = 0.0f;
  for (int i = 0; i + 1 < burstChainLength; i++)
    chainBurst(0.0f, p[3 * i], p[3 * i + 1], p[3 * i + 2], i, 1.0f, p + 3 * (i + 1), 1);
  chain->measured = true;
}

void burstChainFocus(const BurstChain* chain, float t, float focus[3]) {
  float s = 4.0f * t - focusDelay;
  if (s < 0.0f) s = 0.0f;
  int i = (int)s;
  float w = cosEase(std::fmod(s, 1.0f));
  // Scene times past the chain's last point (t >= 7.775) would read beyond it: the focus rests there.
  if (!(i < burstChainLength - 1)) {
    i = burstChainLength - 2;
    w = 1.0f;
  }
  const float* a = chain->points + 3 * i;
  const float* b = a + 3;
  for (int c = 0; c < 3; c++) focus[c] = a[c] * (1.0f - w) + b[c] * w;
}

Camera burstChainCamera(const BurstChain* chain, float t, bool spin) {
  float focus[3];
  burstChainFocus(chain, t, focus);
  Camera c = makeCamera(1.0f);
  c.eye[0] = focus[0] + (float)(std::sin(2.0 * programPi * t) + 4.0);
  c.eye[1] = focus[1] + (float)(3.0 * std::sin(4.9428 * t));
  c.eye[2] = focus[2] + (float)(4.0 * std::cos(2.0 * programPi * t));
  for (int a = 0; a < 3; a++) c.centre[a] = focus[a];
  c.fov = chainFov;
  // The ease is 1 over the whole range (8t > 14): the picture spins faster and faster.
  if (spin && t > spinStart) c.roll = spinRate * (t - spinStart) * cosEase(8.0f * t);
  return c;
}

void burstChainSceneA(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  chainScene(sceneA, t, flags, target);
}

void burstChainSceneB(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  chainScene(sceneB, t, flags, target);
}
