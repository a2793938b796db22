// The scene schedule's per-frame values: every one a pure function of the song position.
// Arithmetic runs in double with the frame's floats rounded where the frame stores them.
#include <algorithm>

#include "geometry/geometry.h"
#include "timeline/timeline.h"

float sceneFadeAt(float s) {
  double fade = 1.0;
  if (s > 6.0 && s < 6.25) fade = (s - 6.0) * 6.0 - 0.5;
  if (s > 7.75 && s < 8.0) fade = 1.0 - (s - 7.75) * 4.0;
  if (s > 21.375) fade = 1.0 - 2.0 * (s - 21.375);
  float f = (float)fade;
  if (f < 0.0f) f = 0.0f;
  return f * f;
}

float ringTunnelLevel(float s, float sceneFade) {
  if (s >= 5.75) sceneFade = (float)(sceneFade * (1.0 - 4.0 * (s - 5.75)));
  return sceneFade;
}

float blockFieldLevel(float s) { return (float)std::clamp(2.0 * (12.5 - s), 0.0, 1.0); }

float burstChainATime(float s) {
  if (s > 20.125 && s < 20.375) {
    double u = s - 20.125;
    double v = 1.0 - 4.0 * u;
    return (float)(3.75 + 0.2 * (1.0 - v * v * v * v) + 0.2 * u);
  }
  return (float)(s - 16.375);
}

float meshOverlayLevel(float s, float sceneFade) {
  if (s < 7.0) sceneFade = 1.0f;
  if (s > 20.375) sceneFade = 1.0f;
  double rest = 1.0 - sceneFade;
  double rest2 = rest * rest, rest4 = rest2 * rest2;
  return (float)(1.0 - rest4 * rest4);
}

float meshOverlayTime2(float s) {
  if (s >= 21.375) return (float)(42.75 + 0.25 * cosEase((float)(4.0 * (s - 21.375))));
  return 2.0f * s;
}

namespace {
constexpr double inviteText5HoldFrom = 21.375;  // patterns; t5 holds its value from here
}

float inviteText5Time(float s) {
  if (s < inviteText5HoldFrom) return (float)((s - 20.375 + 0.175) * 0.575);
  return 0.675625f;
}

float inviteText5Brightness(float s) {
  if (s < inviteText5HoldFrom) return 1.0f;
  return (float)(1.0 + 10.0 * cosEase((float)(4.0 * (s - inviteText5HoldFrom))));
}

float inviteText5Alpha(float s) { return (float)(1.0 - cosEase((float)(s - 22.0))); }
