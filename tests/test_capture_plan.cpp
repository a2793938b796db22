// The capture's frame plan: which frame a song position falls on, which frames a range writes,
// and how far back a late start must draw.
#include <gtest/gtest.h>

#include "capture/capture.h"
#include "timeline/timeline.h"

namespace {

constexpr float bpm = 130.0f;

CaptureOptions videoOptions(int fps) {
  const char* argv[] = {"brelloc-capture", "--out", "x.mp4"};
  CaptureOptions o;
  std::string error;
  EXPECT_EQ(parseCaptureOptions(3, argv, &o, &error), captureParseOk) << error;
  o.fps = fps;
  return o;
}

TEST(CapturePlan, FrameAtOrAfterAPosition) {
  struct Case {
    double position;  // patterns
    int fps;
    long frame;
  };
  const Case cases[] = {
      {0.0, 60, 0},
      {4.0, 30, 887},      // 29.538 s x 30 = 886.15
      {4.5, 30, 997},      // 33.231 s x 30 = 996.92
      {9.0, 60, 3988},     // 66.462 s x 60 = 3987.7
      {0.8125, 30, 180},   // exactly 6 s: the frame at 6 s, not the next one
      {1.625, 60, 720},    // exactly 12 s
  };
  for (const Case& c : cases) {
    long frame = captureFrameAtOrAfter(c.position, c.fps, bpm);
    EXPECT_EQ(frame, c.frame) << c.position << " at " << c.fps << " fps";
    EXPECT_GE(captureSongPosition(frame, c.fps, bpm), (float)c.position - 1e-6f);
    if (frame > 0) {
      EXPECT_LT(captureSongPosition(frame - 1, c.fps, bpm), (float)c.position);
    }
  }
}

TEST(CapturePlan, RangesIncludeTheFrameShowingTheirEnd) {
  CaptureOptions o = videoOptions(30);
  FramePlan plan;
  std::string error;
  o.hasFrom = o.hasTo = true;
  o.from = 4.0;
  o.to = 4.5;
  ASSERT_TRUE(planCaptureFrames(o, 24.0, bpm, &plan, &error)) << error;
  EXPECT_EQ(plan.first, 887);
  EXPECT_EQ(plan.last, 997);
  o.from = o.to = 4.5;  // one moment: one frame
  ASSERT_TRUE(planCaptureFrames(o, 24.0, bpm, &plan, &error));
  EXPECT_EQ(plan.last - plan.first, 0);
  o.hasFrom = o.hasTo = false;  // the whole show: frame 0 to the first frame at the music's end
  ASSERT_TRUE(planCaptureFrames(o, 24.0, bpm, &plan, &error));
  EXPECT_EQ(plan.first, 0);
  EXPECT_EQ(plan.last, captureFrameAtOrAfter(24.0, 30, bpm));
}

TEST(CapturePlan, PositionsPastTheMusicAreRefused) {
  CaptureOptions o = videoOptions(30);
  FramePlan plan;
  std::string error;
  o.hasTo = true;
  o.to = 24.0;  // the very end is still in the music
  EXPECT_TRUE(planCaptureFrames(o, 24.0, bpm, &plan, &error));
  o.to = 24.001;
  EXPECT_FALSE(planCaptureFrames(o, 24.0, bpm, &plan, &error));
  EXPECT_NE(error.find("--to 24.001 is past the music"), std::string::npos) << error;
}

TEST(CapturePlan, LateStartsDrawBackToTheStartOfAnEchoRun) {
  const int fps = 60;
  // Outside an echo every frame is drawn from scratch.
  for (double position : {0.0, 4.5, 9.0}) {
    long frame = captureFrameAtOrAfter(position, fps, bpm);
    EXPECT_EQ(captureFirstDrawnFrame(frame, fps, bpm), frame) << position;
  }
  // Inside one, drawing starts at the last frame before the run, which shows no earlier frame.
  long frame = captureFrameAtOrAfter(6.45, fps, bpm);
  ASSERT_TRUE(timelineReadsLastFrame(captureSongPosition(frame, fps, bpm)));
  long drawn = captureFirstDrawnFrame(frame, fps, bpm);
  EXPECT_LT(drawn, frame);
  EXPECT_FALSE(timelineReadsLastFrame(captureSongPosition(drawn, fps, bpm)));
  for (long n = drawn + 1; n <= frame; n++) EXPECT_TRUE(timelineReadsLastFrame(captureSongPosition(n, fps, bpm)));
}

}  // namespace
