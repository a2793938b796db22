// The light layers: full-screen washes, images and captured pictures laid over the scenes, and
// the glow pass. Everything goes through timelineCalls so that a test can record it.
#include "timeline/light_layers.h"

#include <cmath>

#include "texture/texture.h"

namespace {

constexpr RenderFlags additive = 0x400;
constexpr RenderFlags additiveNoDepthWrite = 0x600;
constexpr RenderFlags darkenNoDepthWrite = 0xA00;
constexpr float washSize = 1.25f;       // the white quad's scale: covers the picture
constexpr float glowRadius = 2.0f;      // texels of each blur level
constexpr int glowTaps = 5;
constexpr float logoScaleX = 3.0f;
constexpr float logoScaleY = -1.0f;     // files have their top row at t = 0
constexpr float posterScaleY = -3.0f;

void resetColour() { timelineCalls.colour(1, 1, 1, 1); }

// A white wash in colour (r, g, b), added over the picture.
void drawWash(float r, float g, float b) {
  timelineCalls.colour(r, g, b, 1);
  timelineCalls.textureQuad(whiteTex, washSize, washSize, 1.0f, 0, 0, 0, additive);
  resetColour();
}

void drawPosterLayer(float r, float g, float b, float y, RenderFlags flags) {
  timelineCalls.colour(r, g, b, 1);
  timelineCalls.textureQuad(posterTex, 1.0f, posterScaleY, 1.0f, 0, y, 0, flags);
  resetColour();
}

void drawLogoSweep(float r, float g, float b, float sweepStart, float s) {
  timelineCalls.colour(r, g, b, 1);
  float x = (float)(4.0 - 8.0 * std::fmod(s - sweepStart, 1.0));
  timelineCalls.textureQuad(logoTex, logoScaleX, logoScaleY, 1.0f, x, 0, 0, additiveNoDepthWrite);
  resetColour();
}

}  // namespace

void drawSceneLight(float s, float beatFlash, float echoFlash, Texture* lastPicture) {
  if (strobeActive(s)) timelineCalls.imageQuad(gradientTex, strobeIntensity(s), additive);

  float g = warmGlowAt(s);
  if (g > 0) drawWash(g, 0.75f * g * g + 0.25f * g, 0.5f * g + 0.5f * g * g);

  // lastPicture still holds what the previous frame's glow build captured.
  if (echoFlash > 0) timelineCalls.targetQuad(lastPicture, echoFlash, 1.0f, 1.0f, 1.0f, additive);

  float v = washValue(s, beatFlash, flashTableValue(s));
  if (v > 0) drawWash(v, v - 0.25f * beatFlash, v - 0.125f * beatFlash);
}

void drawLogoSweeps(float s) {
  if (s >= 10.0 && s < 11.0) drawLogoSweep(0.15f, 0.1f, 0.2f, 8.0f, s);
  if (s >= 19.375 && s < 20.375) drawLogoSweep(0.075f, 0.05f, 0.1f, 19.375f, s);
}

void drawPosterBeforeGlow(float s) {
  if (!posterActive(s)) return;
  float p = posterFade(s), y = posterOffset(s);
  drawPosterLayer(p, p, p, y, darkenNoDepthWrite);
  drawPosterLayer(0.5f * p, 0.2f * p, 0.4f * p, y, additiveNoDepthWrite);
}

void drawGlow(const GlowSettings& glow) {
  timelineCalls.blur(blurChain, glowRadius, glowTaps, glow.tint);
  renderTarget = nullptr;
  timelineCalls.composite(blurChain, 0.5f + 0.5f * glow.amount, glow.amount, 0);
}

void drawPosterAfterGlow(float s) {
  if (!posterActive(s)) return;
  float p = 0.75f * posterFade(s);
  drawPosterLayer(p, p, p, posterOffset(s), additiveNoDepthWrite);
}

void drawOpeningFlash(float s) {
  if (!(s >= 4.5 && s < 5.0)) return;
  float f = (float)(1.0 - 2.0 * (s - 4.5));
  float f2 = f * f;
  drawWash(f2, f2 * f2, f2);
}
