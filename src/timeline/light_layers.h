// The light layers of the frame, in the order the frame lays them (internal to the timeline).
#pragma once

#include "timeline/timeline.h"

// Strobe, warm glow, echo of the last frame and the flash-table wash, over the scenes.
void drawSceneLight(float s, float beatFlash, float echoFlash, Texture* lastPicture);
// The two sweeps of the event logo.
void drawLogoSweeps(float s);
// The poster's darkening layer and its violet layer, before the glow.
void drawPosterBeforeGlow(float s);
// Glow build from the picture and composite back over a cleared picture area.
void drawGlow(const GlowSettings& glow);
// The poster's layer after the glow.
void drawPosterAfterGlow(float s);
// The magenta-tinted white flash over the change to the ring tunnel.
void drawOpeningFlash(float s);
