// The offline capture: renders the show off screen on a fixed clock, frame n at exactly n / fps
// seconds of music, and writes an MP4 with the soundtrack (through the ffmpeg program), numbered
// PNGs or one PNG. The program brelloc-capture is its command line.
#pragma once

#include <string>

// ---- Options -------------------------------------------------------------------------------

enum CaptureMode {
  captureVideo = 0,   // --out FILE.mp4
  captureFrames = 1,  // --frames DIR
  captureStill = 2,   // --still S --out FILE.png
};

struct CaptureOptions {
  CaptureMode mode;
  std::string out;        // the MP4 or PNG file
  std::string framesDir;  // directory of numbered PNGs
  int width;              // pixels
  int height;             // pixels
  int fps;                // frames per second of music
  bool hasFrom;
  bool hasTo;
  double from;            // patterns
  double to;              // patterns
  double still;           // patterns
  float monitorAspect;    // width / height of the monitor; 0 means the size's own shape
  std::string renderer;   // "shaders", "fixed", or empty: as BRELLOC_RENDERER says
};

constexpr int captureDefaultWidth = 1920;   // pixels
constexpr int captureDefaultHeight = 1080;  // pixels
constexpr int captureDefaultFps = 60;
// No driver we run on renders larger, and the frame buffers stay well inside memory.
constexpr int captureMaxSide = 16384;       // pixels
constexpr int captureMaxFps = 240;

// Exit codes of the capture program besides 0.
constexpr int captureExitFailure = 1;  // data, output or encoder failures
constexpr int captureExitUsage = 2;    // bad options

enum CaptureParse { captureParseOk, captureParseHelp, captureParseError };

// Reads the command line (argv[0] is the program). On captureParseError `error` says why.
CaptureParse parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options, std::string* error);
// The --help text.
const char* captureUsage();

// ---- The frame plan ------------------------------------------------------------------------

// Which frames a run renders. Frames before firstDrawn only advance the show's state (they run
// every scene's simulation but draw nothing); firstDrawn .. last are drawn; first .. last are
// written.
struct FramePlan {
  long first;       // frame number of the first frame written
  long last;        // frame number of the last frame written
  long firstDrawn;  // frame number of the first frame drawn
};

// Song position of frame n: exactly n / fps seconds of music, in patterns.
float captureSongPosition(long frame, int fps, float bpm);
// The first frame whose song position is at or after `position` (patterns).
long captureFrameAtOrAfter(double position, int fps, float bpm);
// Seconds of music at the start of frame n.
double captureFrameSeconds(long frame, int fps);
// Works out the frames for the options and a music of `musicEnd` patterns. A position up to one
// frame past the music's end means the end; one further past is an error (message in `error`).
// The capture starts with the first frame at or after
// --from (or the still) and ends with the first frame at or after --to, so the moment --to is
// shown; the default range is the whole show, from frame 0 to the music's end.
bool planCaptureFrames(const CaptureOptions& options, double musicEnd, float bpm, FramePlan* plan,
                       std::string* error);
// The first frame to draw for a capture that writes from `first` on: the frames before it feed
// nothing of theirs into `first` but their simulation state; only a run of frames that each
// show the last frame's picture (the echo) reaches further back.
long captureFirstDrawnFrame(long first, int fps, float bpm);

// ---- Output --------------------------------------------------------------------------------

// Path of the program `name` found on PATH, or "" when there is none.
std::string findOnPath(const char* name);
// Checks that `path` can be written before any work is done; removes what the check created.
// False with a message naming the file.
bool checkOutputFile(const std::string& path, std::string* error);
// Makes `dir` (one level) when missing and checks it takes files. False with a message.
bool prepareFramesDirectory(const std::string& dir, std::string* error);
// Writes a frame read back from GL (BGRA rows, bottom row first) as an RGB PNG. False with a
// message naming the file; a file that could not be completed is removed.
bool writeFramePng(const std::string& path, const unsigned char* bgra, int width, int height, std::string* error);
// The name of frame n's PNG in a --frames directory.
std::string framePngName(const std::string& dir, long frame);

// The ffmpeg program encoding raw frames and the music's stretch into an MP4.
struct VideoEncoder;
// Asked while the encoder is waited for: how many stop requests (Ctrl-C, SIGTERM) have come.
using StopRequests = int (*)();
struct VideoSettings {
  std::string ffmpeg;        // the program
  std::string out;           // the MP4 file
  std::string musicFile;     // the music, whose stretch becomes the audio
  int width, height;         // pixels
  int fps;
  double audioStart;         // seconds into the music of the first frame
  double audioDuration;      // seconds: the frames' length
};
// Starts the encoder; NULL with a message on failure.
VideoEncoder* startVideoEncoder(const VideoSettings& settings, std::string* error);
// Hands one frame (BGRA rows, bottom row first) to the encoder; false when the encoder is gone,
// or when a stop was requested while the encoder took nothing (a stalled ffmpeg or output disk
// would otherwise hold the capture for ever; what ffmpeg got of the frame, it drops).
bool encodeVideoFrame(VideoEncoder* encoder, const unsigned char* bgra, StopRequests stops);
// Ends the input, waits for the encoder to finish the file and frees it. False with a message
// when the encoder failed. After a stop request the encoder is given up when it is stopped, uses
// no CPU for a few seconds, or a second request comes: it is killed and its unfinished file is
// removed.
bool finishVideoEncoder(VideoEncoder* encoder, std::string* error, StopRequests stops);

// ---- The run -------------------------------------------------------------------------------

// The whole capture for parsed options: music, window, loading, frames, output. Returns the
// process's exit code; reports on stderr.
int runCapture(const CaptureOptions& options);
