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

// The song's length as the sound layer gives it, in whole milliseconds: 25.5 patterns are
// 188307.69 ms, so the music ends at 25.49990 patterns.
constexpr double songEnd = 188307 / 60000.0 * bpm / 16.0;

TEST(CapturePlan, PositionsUpToOneFramePastTheEndMeanTheEnd) {
  struct Case {
    const char* option;
    double position;  // patterns
    int fps;
    bool accepted;
  };
  const Case cases[] = {
      {"--to", 25.5, 60, true},          // the length as a person writes it
      {"--still", 25.5, 60, true},
      {"--from", 25.5, 60, true},
      {"--to", songEnd, 60, true},
      {"--to", songEnd + 0.9 / 60 * bpm / 960, 60, true},   // 0.9 of a frame past
      {"--to", songEnd + 1.1 / 60 * bpm / 960, 60, false},  // 1.1 frames past
      {"--still", 25.6, 60, false},
      {"--still", 25.6, 1, true},  // a frame at 1 fps is 0.135 patterns
      {"--to", 99.0, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.position) + " at " + std::to_string(c.fps));
    CaptureOptions o = videoOptions(c.fps);
    std::string option = c.option;
    if (option == "--still") {
      o.mode = captureStill;
      o.still = c.position;
    } else if (option == "--from") {
      o.hasFrom = true;
      o.from = c.position;
    } else {
      o.hasTo = true;
      o.to = c.position;
    }
    FramePlan plan;
    std::string error;
    ASSERT_EQ(planCaptureFrames(o, songEnd, bpm, &plan, &error), c.accepted) << error;
    long endFrame = captureFrameAtOrAfter(songEnd, c.fps, bpm);
    if (c.accepted) {
      // The end is the last frame of the whole show, never one past it.
      EXPECT_EQ(plan.last, endFrame);
      if (option != "--to") {
        EXPECT_EQ(plan.first, endFrame);
      }
    } else {
      EXPECT_EQ(error.rfind(option + " ", 0), 0u) << error;
      EXPECT_NE(error.find(" is past the music, which ends at 25.4999 patterns"), std::string::npos) << error;
    }
  }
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
