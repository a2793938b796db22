// The demo timeline: one frame of the show as a function of the song position. It runs the
// scenes whose windows contain the song position, lays the strobes, washes, flashes, logo sweeps
// and poster over them, runs the glow and draws the invitation text in two passes.
#pragma once

#include "render/render.h"
#include "scenes/scenes.h"

struct Texture;
struct TargetChain;

// ---- The frame -----------------------------------------------------------------------------

// Draws one complete frame into the back buffer: reads the song position and the spectrum,
// then renderTimelineAt.
void renderTimeline();
// The frame for song position `s` (patterns) and the spectrum band sums `band`; keeps no state.
void renderTimelineAt(float s, const float band[4]);

// True when the frame at `s` shows what the previous frame left behind (the echo flash re-adds
// the picture the last glow build captured); every other frame is drawn from scratch.
bool timelineReadsLastFrame(float s);

// Everything the frame calls besides plain GL state, so that a test can swap in recorders. The
// frame reads the asset handles (blurChain, screenTexA, ...) and writes renderTarget directly.
struct TimelineCalls {
  SceneFunction flow, ringTunnel, metaball, blockField, burstChainA, burstChainB, particleCloud,
      meshOverlay;
  void (*text1)(float t, RenderFlags flags);
  void (*text2)(float t, RenderFlags flags);
  void (*text3)(float t, float brightness, RenderFlags flags);
  void (*text4)(float t, float brightness, RenderFlags flags);
  void (*text5)(float t, float brightness, float alpha, RenderFlags flags);
  void (*imageQuad)(Texture* t, float intensity, RenderFlags flags);
  void (*targetQuad)(Texture* t, float intensity, float sx, float sy, float sz, RenderFlags flags);
  void (*textureQuad)(Texture* t, float sx, float sy, float sz, float tx, float ty, float tz,
                      RenderFlags flags);
  void (*blur)(TargetChain* chain, float radius, int taps, const float tint[4]);
  void (*composite)(TargetChain* chain, float brightness, float position, RenderFlags flags);
  void (*colour)(float r, float g, float b, float a);  // the current colour (glColor4f)
  void (*clearDepth)();                                // clears the depth buffer only
};

// The calls the frame makes; initially the real scenes, text scenes and screen passes.
extern TimelineCalls timelineCalls;
// The real calls, for restoring timelineCalls.
extern const TimelineCalls realTimelineCalls;

// ---- Scene schedule: per-frame values ------------------------------------------------------
// All are pure functions of the song position s (patterns) and, for the glow, the bands.

// Brightness handed to the ring tunnel, metaball and mesh overlay scenes (before reshaping).
float sceneFadeAt(float s);
// Row 2's level: sceneFade, falling to 0 over 5.75 .. 6.
float ringTunnelLevel(float s, float sceneFade);
// Row 4's level: 2 x (12.5 - s) clamped to 0 .. 1.
float blockFieldLevel(float s);
// Row 7's scene time: s - 16.375, eased out over 20.125 .. 20.375 to end at 4.0.
float burstChainATime(float s);
// Row 10's level: sceneFade reshaped to 1 - (1 - sceneFade)^8, held at 1 before 7 and after 20.375.
float meshOverlayLevel(float s, float sceneFade);
// Row 10's second time: 2s, eased from 42.75 to 43 after 21.375.
float meshOverlayTime2(float s);
// Text row T5: its clock t5, the brightness a5 of the second pass and the second pass's alpha.
float inviteText5Time(float s);
float inviteText5Brightness(float s);
float inviteText5Alpha(float s);

// ---- Flashes, overlays and glow: per-frame values ------------------------------------------

// The row-synchronised beat flash B.
float beatFlashAt(float s);
// The half-beat echo flash W (already squared).
float echoFlashAt(float s);
// True when the gradient strobe is on; its intensity.
bool strobeActive(float s);
float strobeIntensity(float s);
// The warm glow G (already 0.25 x G^2); 0 when no warm wash is drawn.
float warmGlowAt(float s);

// One timed white flash: active while start <= rate x s < start + 1, falling from amplitude to 0.
struct FlashRow {
  float rate;       // flashes per pattern (k)
  float start;      // start, in units of 1/rate patterns (P)
  float amplitude;  // value at the start
};
constexpr int flashTableSize = 39;
extern const FlashRow flashTable[flashTableSize];
// The flash table value F: the last active row wins; 0 when none is active.
float flashTableValue(float s);
// The white wash V from the beat flash and the table flash; halved over 15.125 .. 16.125.
float washValue(float s, float beatFlash, float tableFlash);

// The glow build's tint and the composite's amount K.
struct GlowSettings {
  float tint[4];  // red, green, blue, alpha for the first blur level
  float amount;   // K, 0 .. 1: composite brightness 0.5 + 0.5K, position K
};
// The tint from the spectrum bands before the glow amount and the fades.
void glowTintFromBands(const float band[4], float tint[4]);
GlowSettings glowAt(float s, const float band[4]);

// The poster's fade P and its vertical offset (it scrolls up once over 21.75 .. 24.75).
float posterFade(float s);
float posterOffset(float s);
bool posterActive(float s);
