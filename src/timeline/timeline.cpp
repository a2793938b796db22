// STAND-IN until the timeline lands: reads the clock and the spectrum like the real frame and
// shows the song position as a slowly changing grey, so a run can be seen to move.
#include <cmath>

#include "music/music.h"
#include "platform/gl.h"
#include "timeline/timeline.h"

void renderTimeline() {
  float s = songPos();
  analyzeSpectrum();
  float level = 0.5f + 0.5f * (float)std::sin(s * 6.2831853);
  glClearColor(level * 0.2f, level * 0.2f, level * 0.3f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
