// The capture's command line and the frames it renders.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/base.h"
#include "capture/capture.h"
#include "timeline/timeline.h"

namespace {

constexpr double secondsPerMinute = 60.0;
// Together with secondsPerMinute this links patterns to seconds: at 130 beats per minute one
// pattern lasts 16 * 60 / 130 = 7.3846 s, or about 443.08 frames at 60 fps, so pattern starts
// seldom fall on a whole frame.
constexpr double beatsPerPattern = 16.0;
// A frame whose start lies this close below a position counts as at it: positions given in
// patterns rarely land on a frame exactly in binary.
constexpr double frameSnap = 1e-7;  // frames

// The default size and rate, the tempo and the exit codes are written out here by hand, so a
// change to captureDefaultWidth, captureDefaultFps, songBpm or the exit constants needs the same
// change in this text.
const char usageText[] =
    "Usage: brelloc-capture [options]\n"
    "Renders the show off screen on a fixed clock (frame n at n / fps seconds of music).\n"
    "\n"
    "Output, one of:\n"
    "  --out FILE.mp4        H.264 (yuv420p) video with the soundtrack as AAC\n"
    "  --frames DIR          numbered PNGs DIR/NNNNNN.png (NNNNNN is the frame number)\n"
    "  --still S --out FILE.png\n"
    "                        the one frame at song position S (patterns)\n"
    "Options:\n"
    "  --size WxH            picture size in pixels (default 1920x1080; even for video)\n"
    "  --fps N               frames per second (default 60)\n"
    "  --from S, --to S      song positions in patterns (default: the whole show, from its\n"
    "                        first frame to the music's end); the capture starts with the first\n"
    "                        frame at or after --from and ends with the first at or after --to\n"
    "  --aspect 4:3|16:10|16:9\n"
    "                        the monitor's shape (default: the size's own, so a 16:9 size\n"
    "                        shows the full picture)\n"
    "  --renderer shaders|fixed\n"
    "                        the renderer (default: BRELLOC_RENDERER's, else shaders where\n"
    "                        the driver offers OpenGL 3.3 core or OpenGL ES 3.0)\n"
    "  --help                this text\n"
    "One pattern is 16 beats at 130 beats per minute, about 7.385 s.\n"
    "Run it from the directory that holds data/. Needs the ffmpeg program for video.\n"
    "Exit codes: 0 done, 1 data, output or encoder failure, 2 bad options, 130/143 stopped by\n"
    "Ctrl-C or SIGTERM (the video then holds the frames captured so far).\n";

// Ignores case, so "SHOW.MP4" passes, and needs at least one character before the suffix, so a
// bare ".mp4" does not count as a file name.
bool endsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

bool parseWhole(const char* text, long* value) {
  // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // Refuses overflow, text without digits, and trailing characters such as "60fps"; a sign still
  // gets through, so the callers check the range.
  if (errno || end == text || *end) return false;
  *value = v;
  return true;
}

bool parsePosition(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // strtod also reads "inf" and "nan", which the finite test keeps out of the frame arithmetic.
  if (errno || end == text || *end || !std::isfinite(v) || v < 0.0) return false;
  *value = v;
  return true;
}

// Splits at the first lower-case x: "1920x1080" gives "1920" and "1080", while "1920x1080x2" fails
// because the second part is then no whole number. The outputs are written only once both sides
// have passed.
bool parseSize(const char* text, int* width, int* height) {
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  std::string w(text, x);
  long wv, hv;
  if (!parseWhole(w.c_str(), &wv) || !parseWhole(x + 1, &hv)) return false;
  // Checked while still long, so the casts to int below cannot lose anything.
  if (wv < 1 || hv < 1 || wv > captureMaxSide || hv > captureMaxSide) return false;
  *width = (int)wv;
  *height = (int)hv;
  return true;
}

// The constant false lets a check store its message and leave in one return statement.
bool fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// Checks the combination of options once all are read.
bool checkOptions(CaptureOptions* o, bool hasOut, bool hasFrames, bool hasStill, std::string* error) {
  // Tested before the other outputs because a still also uses --out, which would otherwise be
  // taken for a video.
  if (hasStill) {
    if (hasFrames) return fail(error, "--still and --frames cannot be used together");
    if (o->hasFrom || o->hasTo) return fail(error, "--still takes no --from or --to");
    if (!hasOut || !endsWith(o->out, ".png")) return fail(error, "--still needs --out FILE.png");
    o->mode = captureStill;
  } else if (hasFrames) {
    if (hasOut) return fail(error, "--frames and --out cannot be used together");
    o->mode = captureFrames;
  } else if (hasOut) {
    if (endsWith(o->out, ".png")) return fail(error, "a .png output is one frame: give --still S");
    if (!endsWith(o->out, ".mp4")) return fail(error, "--out needs a .mp4 file (or .png with --still)");
    o->mode = captureVideo;
  } else {
    return fail(error, "nothing to do: give --out FILE.mp4, --frames DIR or --still S --out FILE.png");
  }
  // yuv420p halves both directions.
  if (o->mode == captureVideo && (o->width % 2 || o->height % 2))
    return fail(error, "--size " + std::to_string(o->width) + "x" + std::to_string(o->height) +
                           ": H.264 video needs an even width and height");
  // Equal positions pass and give a single frame. The order holds after planCaptureFrames clamps
  // both to the music's end, so last never falls before first.
  if (o->hasFrom && o->hasTo && o->from > o->to) return fail(error, "--from is after --to");
  return true;
}

}  // namespace

const char* captureUsage() { return usageText; }

// Starts from a full set of defaults, then reads the arguments left to right; a repeated option
// replaces its earlier value. The first bad argument ends the reading, and a help option returns
// at once if nothing before it failed.
CaptureParse parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* o, std::string* error) {
  *o = CaptureOptions{captureVideo, "", "", captureDefaultWidth, captureDefaultHeight, captureDefaultFps,
                      false, false, 0.0, 0.0, 0.0, 0.0f, ""};
  bool hasOut = false, hasFrames = false, hasStill = false;
  for (int i = 1; i < argc; i++) {
    std::string name = argv[i];
    std::string value;
    bool inlineValue = false;
    size_t equals = name.find('=');
    // Splits at the first equals sign only, so "--out=a=b.mp4" keeps "a=b.mp4" as its path.
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inlineValue = true;
    }
    if (name == "--help" || name == "-h") return captureParseHelp;
    static const char* const withValue[] = {"--out", "--frames", "--still", "--size", "--fps", "--from", "--to",
                                            "--aspect", "--renderer"};
    bool known = false;
    for (const char* candidate : withValue) known = known || name == candidate;
    if (!known) {
      *error = "unknown option '" + std::string(argv[i]) + "'";
      return captureParseError;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = name + " needs a value";
        return captureParseError;
      }
      // Takes the next argument whatever it looks like: "--out --fps" makes "--fps" the path.
      value = argv[++i];
    }
    const char* v = value.c_str();
    bool ok = true;
    if (name == "--out") {
      o->out = value;
      hasOut = ok = !value.empty();
    } else if (name == "--frames") {
      o->framesDir = value;
      hasFrames = ok = !value.empty();
    } else if (name == "--still") {
      ok = hasStill = parsePosition(v, &o->still);
    } else if (name == "--size") {
      ok = parseSize(v, &o->width, &o->height);
      if (!ok) {
        *error = "--size '" + value + "': give WxH, each from 1 to " + std::to_string(captureMaxSide) + " pixels";
        return captureParseError;
      }
    } else if (name == "--fps") {
      long fps = 0;
      // The lower bound also protects the later divisions by fps.
      ok = parseWhole(v, &fps) && fps >= 1 && fps <= captureMaxFps;
      if (!ok) {
        *error = "--fps '" + value + "': give a whole number from 1 to " + std::to_string(captureMaxFps);
        return captureParseError;
      }
      o->fps = (int)fps;
    } else if (name == "--from") {
      ok = o->hasFrom = parsePosition(v, &o->from);
    } else if (name == "--to") {
      ok = o->hasTo = parsePosition(v, &o->to);
    } else if (name == "--renderer") {
      if (value != "shaders" && value != "fixed") {
        *error = "--renderer '" + value + "': give shaders or fixed";
        return captureParseError;
      }
      o->renderer = value;
    } else if (name == "--aspect") {
      ok = monitorAspectOf(v, &o->monitorAspect);
      if (!ok) {
        *error = "--aspect '" + value + "': give 4:3, 16:10 or 16:9";
        return captureParseError;
      }
    }
    // Reached with a failure only by the options without a message of their own: the two paths
    // when empty, and the three song positions.
    if (!ok) {
      *error = name + " '" + value + "': " +
               (name == "--out" || name == "--frames" ? "give a path" : "give a song position in patterns, 0 or more");
      return captureParseError;
    }
  }
  // Combinations are judged only here, so the order of the options on the command line does not
  // matter.
  return checkOptions(o, hasOut, hasFrames, hasStill, error) ? captureParseOk : captureParseError;
}

// Frame 60 at 60 fps is 1 s, which at 130 beats per minute is 130 / 60 / 16 = 0.1354 patterns. The
// work is done in double and narrowed to float once, at the end.
float captureSongPosition(long frame, int fps, float bpm) {
  // The song clock's conversion from play time, without its rounding to milliseconds.
  double seconds = captureFrameSeconds(frame, fps);
  return (float)(seconds / secondsPerMinute * bpm / beatsPerPattern);
}

long captureFrameAtOrAfter(double position, int fps, float bpm) {
  double frames = position * beatsPerPattern * secondsPerMinute / bpm * fps;
  // Position 1 at 60 fps and 130 beats per minute is 443.08 frames and gives 444. The snap keeps a
  // product of 60.00000001 at frame 60 instead of pushing it to 61.
  return (long)std::ceil(frames - frameSnap);
}

// Worked out from the frame number each time, so no rounding error builds up over a long capture;
// the cast prevents integer division.
double captureFrameSeconds(long frame, int fps) { return (double)frame / fps; }

bool planCaptureFrames(const CaptureOptions& o, double musicEnd, float bpm, FramePlan* plan, std::string* error) {
  char text[160];
  // The music's length is rarely a round number of patterns (25.5 is 25.4999... of a song a
  // fraction of a sample short): a position up to one frame past the end means the end.
  double endSlack = captureSongPosition(1, o.fps, bpm);  // patterns
  // Clamps an accepted position to the music's end. With an end of 25.4999 at 60 fps and 130 beats
  // per minute the slack is about 0.0023 patterns: 25.5 becomes 25.4999, while 25.51 is refused.
  auto within = [&](const char* option, double position, double* kept) {
    if (position > musicEnd + endSlack) {
      std::snprintf(text, sizeof text, "%s %g is past the music, which ends at %.4f patterns", option, position,
                    musicEnd);
      return fail(error, text);
    }
    *kept = std::min(position, musicEnd);
    return true;
  };
  double still = 0.0, from = 0.0, to = musicEnd;
  if (o.mode == captureStill) {
    if (!within("--still", o.still, &still)) return false;
    plan->first = plan->last = captureFrameAtOrAfter(still, o.fps, bpm);
  } else {
    // Both positions are checked before the plan is touched, so a refusal leaves it unchanged.
    if (o.hasFrom && !within("--from", o.from, &from)) return false;
    if (o.hasTo && !within("--to", o.to, &to)) return false;
    plan->first = captureFrameAtOrAfter(from, o.fps, bpm);
    // The last frame is itself written: --from 0 --to 1 at 60 fps and 130 beats per minute covers
    // frames 0 to 444, which is 445 pictures.
    plan->last = captureFrameAtOrAfter(to, o.fps, bpm);
  }
  plan->firstDrawn = captureFirstDrawnFrame(plan->first, o.fps, bpm);
  return true;
}

// Walks back until a frame that does not read its predecessor's picture, or frame 0. If frames 100
// to 103 read the last frame and 99 does not, a capture from 103 starts drawing at 99.
long captureFirstDrawnFrame(long first, int fps, float bpm) {
  long frame = first;
  while (frame > 0 && timelineReadsLastFrame(captureSongPosition(frame, fps, bpm))) frame--;
  return frame;
}
