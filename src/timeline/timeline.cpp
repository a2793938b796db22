// One frame of the show: the scene schedule, the light layers between and over the scenes, the
// glow, and the invitation text in an additive pass before the glow and a crisp pass after it.
#include "timeline/timeline.h"

#include "geometry/geometry.h"
#include "music/music.h"
#include "particles/particles.h"
#include "text/text.h"
#include "texture/texture.h"
#include "timeline/light_layers.h"

namespace {

void setColour(float r, float g, float b, float a) { deviceColour(r, g, b, a); }
void clearDepthBuffer() { deviceClear(false, true); }

constexpr RenderFlags textPassAdditive = 0x400;  // before the glow, so the text glows too
constexpr RenderFlags textPassBlended = 0x2000;  // after the glow, crisp on top
constexpr int sceneCapture = 0x10;

bool within(float s, double from, double to) { return s >= from && s < to; }

// Text rows T1 to T4.
void drawTextRows(float s, RenderFlags flags) {
  if (within(s, 4.5, 8.0)) timelineCalls.text2((float)(s - 4.0), flags);
  if (within(s, 8.0, 12.0)) timelineCalls.text1((float)(s - 8.0), flags);
  if (within(s, 12.125, 16.25)) timelineCalls.text3((float)((s - 12.125) * 0.5), 1.0f, flags);
  if (within(s, 16.375, 20.375)) timelineCalls.text4((float)((s - 16.375) * 0.5), 1.0f, flags);
}

// Text row T5: the last text, brightened and faded out in its second pass.
void drawLastText(float s, bool secondPass) {
  if (!within(s, 20.375, 24.5)) return;
  if (secondPass)
    timelineCalls.text5(inviteText5Time(s), inviteText5Brightness(s), inviteText5Alpha(s), textPassBlended);
  else
    timelineCalls.text5(inviteText5Time(s), 1.0f, 1.0f, textPassAdditive);
}

// Scene rows 1 to 10 with their extra work. Returns the frame's sceneFade after row 10.
void runScenes(float s, float sceneFade, Texture* l0) {
  TimelineCalls& call = timelineCalls;
  const int modeZero = 0, modeOne = 1;
  if (within(s, 0.0, 4.5)) call.flow(s, s, nullptr, nullptr, 0, l0);
  if (within(s, 4.5, 6.0)) {
    sceneFade = ringTunnelLevel(s, sceneFade);
    call.ringTunnel((float)(s - 4.5), s, &sceneFade, &modeZero, 0, l0);
  }
  if (within(s, 6.0, 8.0)) call.metaball((float)(2.0 * (s - 6.0)), s, &sceneFade, &modeOne, 0, l0);
  if (within(s, 8.0, 12.5)) {
    const float level = blockFieldLevel(s);
    // From 12 on the block field goes into screenTexA, to be added over the particle cloud.
    if (s < 12.0)
      call.blockField((float)(s - 8.0), s, &level, &modeZero, 0, l0);
    else
      call.blockField((float)(s - 8.0), s, &level, &modeZero, sceneCapture, screenTexA);
  }
  if (within(s, 12.0, 16.25)) call.burstChainB((float)(s - 12.0), s, nullptr, nullptr, sceneCapture, smallTarget);
  if (within(s, 12.0, 16.25)) {
    const float level = cosEase((float)(s - 12.1));
    call.particleCloud((float)(s - 12.0), s, &level, nullptr, 0, l0);
    // Extra work runs with its row: a capture left from an earlier visit must not show elsewhere.
    renderTarget = l0;
    if (s < 12.5) call.targetQuad(screenTexA, 1.0f, 1.0f, 1.0f, 1.0f, 0x400);
  }
  if (within(s, 16.25, 20.375)) call.burstChainA(burstChainATime(s), s, nullptr, nullptr, 0, l0);
  if (s >= 20.375) {
    const float level = 1.0f;
    call.blockField((float)(s - 17.375), s, &level, &modeOne, sceneCapture, screenTexB);
  }
  if (s >= 20.375) {
    call.metaball((float)(s - 18.0), s, &sceneFade, &modeOne, 0, l0);
    call.targetQuad(screenTexB, 1.0f, 1.0f, 1.0f, 1.0f, 0x400);
  }
  if (within(s, 6.0, 8.0) || s >= 20.375) {
    sceneFade = meshOverlayLevel(s, sceneFade);
    call.clearDepth();
    call.meshOverlay(2.0f * s, meshOverlayTime2(s), &sceneFade, nullptr, 0, l0);
  }
}

}  // namespace

const TimelineCalls realTimelineCalls = {
    flowScene,       ringTunnelScene,  metaballScene,   blockFieldScene,    burstChainSceneA,
    burstChainSceneB, particleCloudScene, meshOverlayScene,
    inviteText1,     inviteText2,      inviteText3,     inviteText4,        inviteText5,
    drawImageQuad,   drawTargetQuad,   drawTextureQuad, chainBlur,          chainComposite,
    setColour,       clearDepthBuffer,
};

TimelineCalls timelineCalls = realTimelineCalls;

void renderTimelineAt(float s, const float band[4]) {
  Texture* l0 = &blurChain->levels[0];
  float beatFlash = beatFlashAt(s);
  float echoFlash = echoFlashAt(s);

  runScenes(s, sceneFadeAt(s), l0);
  drawSceneLight(s, beatFlash, echoFlash, l0);
  GlowSettings glow = glowAt(s, band);

  drawTextRows(s, textPassAdditive);
  drawLogoSweeps(s);
  drawPosterBeforeGlow(s);
  drawLastText(s, false);

  drawGlow(glow);
  drawPosterAfterGlow(s);

  drawTextRows(s, textPassBlended);
  drawLastText(s, true);
  drawOpeningFlash(s);
}

bool timelineReadsLastFrame(float s) { return echoFlashAt(s) > 0.0f; }

void renderTimeline() {
  float s = songPos();
  analyzeSpectrum();
  renderTimelineAt(s, musicAnalysis.band);
}
