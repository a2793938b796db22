// The demo timeline: one frame of the show as a function of the song position.
#pragma once

// Draws one complete frame into the back buffer.
void renderTimeline();
