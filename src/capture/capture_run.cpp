// The capture run: the show's own start-up on an offscreen window of the chosen size, the music
// on the sound layer's manual clock, and the frame loop that draws frame n at n / fps seconds,
// reads it back and hands it to a writer thread (ffmpeg's pipe or PNG files).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "music/music.h"
#include "device/device.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "shell/shell.h"
#include "show/show.h"
#include "timeline/timeline.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int bytesPerPixel = 4;          // BGRA
constexpr int writerBuffers = 3;          // frames in flight between drawing and writing
constexpr double plainProgressEvery = 2.0;  // seconds between progress lines off a terminal
constexpr double composedAspect = 1.7777777777777777;  // the picture is always composed at 16:9

constexpr int stopLookMs = 100;  // a wait for the writer looks at stop requests this often

volatile sig_atomic_t stopSignal = 0;    // the last stop request's signal
volatile sig_atomic_t stopRequests = 0;  // how many have come

void onStopSignal(int signal) {
  stopSignal = signal;
  stopRequests = stopRequests + 1;
}

int stopRequestCount() { return stopRequests; }

// The music's check is waited for before the first frame: a stop request gives the wait up.
bool musicWaitStopped() { return stopSignal != 0; }

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A dead encoder shows as a failed write, not as a killed capture.
  signal(SIGPIPE, SIG_IGN);
}

std::string stoppedBy() { return std::string("stopped by ") + (stopSignal == SIGINT ? "Ctrl-C" : "SIGTERM"); }

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The show's messages go to stderr as they stand: the capture has no one to show a box to.
void reportToStderr(const char* text, int) { std::fprintf(stderr, "%s\n", text); }

void complain(const std::string& message) { std::fprintf(stderr, "brelloc-capture: %s\n", message.c_str()); }

// Frames move from the drawing thread to one writer thread through a few buffers, so that the
// next frame is drawn while the last one is encoded or compressed.
class FrameWriter {
 public:
  using Consume = std::function<bool(long frame, const unsigned char* pixels)>;

  FrameWriter(size_t bytes, Consume consume) : consume_(std::move(consume)) {
    for (int i = 0; i < writerBuffers; i++) {
      buffers_.emplace_back(bytes);
      free_.push_back(buffers_.back().data());
    }
    thread_ = std::thread([this] { run(); });
  }
  ~FrameWriter() { finish(); }

  // A buffer to read the next frame into; waits while all are being written. nullptr when a stop
  // request comes during the wait (the writer may be stuck on an encoder that takes nothing).
  unsigned char* acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    Clock::time_point start = Clock::now();
    while (free_.empty() && !stopSignal) changed_.wait_for(lock, std::chrono::milliseconds(stopLookMs));
    waited_ += secondsSince(start);
    if (free_.empty()) return nullptr;
    unsigned char* buffer = free_.front();
    free_.pop_front();
    return buffer;
  }
  void submit(long frame, unsigned char* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({frame, buffer});
    changed_.notify_all();
  }
  // Writes what is queued and stops the thread; false when a write failed.
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return !failed_;
  }
  bool failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }
  double waitedSeconds() const { return waited_; }
  // Frames written in full so far.
  long written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

 private:
  struct Job {
    long frame;
    unsigned char* buffer;
  };
  void run() {
    for (;;) {
      Job job;
      bool skip;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
        skip = failed_;  // after a failed write the rest is dropped
      }
      bool ok = !skip && consume_(job.frame, job.buffer);
      std::lock_guard<std::mutex> lock(mutex_);
      if (ok) written_++;
      if (!ok) failed_ = true;
      free_.push_back(job.buffer);
      changed_.notify_all();
    }
  }

  Consume consume_;
  std::vector<std::vector<unsigned char>> buffers_;
  std::deque<unsigned char*> free_;
  std::deque<Job> queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool closing_ = false;
  bool failed_ = false;
  long written_ = 0;
  double waited_ = 0.0;  // seconds the drawing thread waited for a free buffer
};

// The progress line: a line rewritten in place on a terminal, plain lines every few seconds
// elsewhere.
struct Progress {
  long total;  // frames to process
  bool terminal;
  Clock::time_point start;
  double lastLine;  // seconds since start of the last plain line
};

void showProgress(Progress& p, long done, bool last) {
  double elapsed = secondsSince(p.start);
  if (!p.terminal && !last && elapsed - p.lastLine < plainProgressEvery) return;
  p.lastLine = elapsed;
  double fps = elapsed > 0 ? done / elapsed : 0.0;
  long left = fps > 0 ? (long)((p.total - done) / fps + 0.5) : 0;
  std::fprintf(stderr, "%sframe %ld/%ld (%.1f%%), %.1f fps, %ld:%02ld left%s", p.terminal ? "\r" : "", done,
               p.total, 100.0 * done / p.total, fps, left / 60, left % 60, p.terminal ? "  " : "\n");
  if (p.terminal && last) std::fputc('\n', stderr);
}

// Fixed display settings in place of the dialog: a window of exactly the capture's size.
void chooseDisplay(const CaptureOptions& o, DisplayMode* mode) {
  *mode = DisplayMode{"capture", o.width, o.height, 32, 0};
  platformSetModeList(mode, 1);
  float aspect = o.monitorAspect > 0 ? o.monitorAspect : (float)o.width / (float)o.height;
  displaySettings = DisplaySettings{0, 0, 0, 0, aspect, (float)(aspect / composedAspect), o.width, o.height, 0, 0};
}

// True when the driver's limits hold the window and its render targets.
bool withinDriverLimits(const CaptureOptions& o, std::string* error) {
  int maxTexture = deviceMaxTextureSize(), maxViewport[2] = {0, 0};
  deviceMaxViewport(&maxViewport[0], &maxViewport[1]);
  if (targetWidth <= maxTexture && targetHeight <= maxTexture && o.width <= maxViewport[0] &&
      o.height <= maxViewport[1])
    return true;
  char text[200];
  std::snprintf(text, sizeof text,
                "--size %dx%d is beyond the driver's limit: it needs %dx%d render targets, the driver allows "
                "%dx%d",
                o.width, o.height, targetWidth, targetHeight, maxTexture, maxTexture);
  *error = text;
  return false;
}

// Frames that only advance the show run with rasterisation switched off and no buffer to read
// from: every scene still runs its simulation and draws its random numbers, and GL keeps its
// state, but no pixel is drawn and no picture is copied into a texture (those copies fail
// harmlessly). The first drawn frame redraws everything it reads, so what is skipped is never seen.
struct AdvanceOnlySwitch {
  bool available;  // false when the driver lacks the switches: such frames are then drawn in full
  bool on;
};

AdvanceOnlySwitch makeAdvanceOnlySwitch() { return AdvanceOnlySwitch{deviceCanDiscard(), false}; }

void setAdvanceOnly(AdvanceOnlySwitch& s, bool on) {
  if (!s.available || on == s.on) return;
  deviceDiscard(on);
  s.on = on;
}

struct Timing {
  double advancing = 0;  // seconds in the frames before the first written one
  double drawing = 0;    // seconds drawing written frames
  double readBack = 0;   // seconds reading them back
};

}  // namespace

int runCapture(const CaptureOptions& o) {
  std::string error;
  std::string ffmpeg;
  if (o.mode == captureVideo) {
    ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty()) {
      complain("the ffmpeg program is missing; video needs it: install the Debian package 'ffmpeg' "
               "(apt-get install ffmpeg)");
      return captureExitFailure;
    }
  }
  bool outputOk = o.mode == captureFrames ? prepareFramesDirectory(o.framesDir, &error)
                                          : checkOutputFile(o.out, &error);
  if (!outputOk) {
    complain(error);
    return captureExitFailure;
  }

  // No display needed: SDL's offscreen driver renders with Mesa through EGL.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  // The window code reads the renderer from the environment, as the show's does.
  if (!o.renderer.empty()) setenv("BRELLOC_RENDERER", o.renderer.c_str(), 1);
  setMessageSink(reportToStderr);
  setFatalExitCode(captureExitFailure);
  installStopSignals();

  soundSelectOutput(soundOutputManualClock);
  soundSetWaitHook(musicWaitStopped);
  musicStart(musicPath, songBpm, 0);
  if (stopSignal) {
    complain(stoppedBy() + " before the first frame was written; nothing written");
    musicStop();
    return 128 + stopSignal;
  }
  double musicEnd = songPositionFromMs(musicLengthMs(), songBpm);
  FramePlan plan;
  if (!planCaptureFrames(o, musicEnd, songBpm, &plan, &error)) {
    complain(error);
    return captureExitUsage;
  }

  DisplayMode mode;
  chooseDisplay(o, &mode);
  openShowWindow();
  if (!withinDriverLimits(o, &error)) {
    complain(error);
    closeGLWindow();
    return captureExitUsage;
  }
  loadShow(0);
  AdvanceOnlySwitch advanceOnly = makeAdvanceOnlySwitch();

  size_t frameBytes = (size_t)o.width * o.height * bytesPerPixel;
  long frameCount = plan.last - plan.first + 1;
  VideoEncoder* encoder = nullptr;
  VideoSettings settings{ffmpeg, o.out, musicPath, o.width, o.height, o.fps,
                         captureFrameSeconds(plan.first, o.fps), captureFrameSeconds(frameCount, o.fps)};
  std::string writeError;
  FrameWriter::Consume consume;
  if (o.mode == captureVideo)
    consume = [&](long, const unsigned char* pixels) {
      return encodeVideoFrame(encoder, pixels, stopRequestCount);
    };
  else
    consume = [&](long frame, const unsigned char* pixels) {
      return writeFramePng(o.mode == captureStill ? o.out : framePngName(o.framesDir, frame), pixels, o.width,
                           o.height, &writeError);
    };
  FrameWriter writer(frameBytes, consume);

  Progress progress{plan.last + 1, isatty(STDERR_FILENO) != 0, Clock::now(), 0.0};
  Timing timing;
  long processed = 0;
  long long heardMs = 0;  // milliseconds of music mixed so far
  for (long n = 0; n <= plan.last && !stopSignal && !writer.failed(); n++) {
    Clock::time_point start = Clock::now();
    // The spectrum is read from the music up to frame n's moment, to the millisecond; the song
    // position itself is exact.
    long long ms = (long long)n * 1000 / o.fps;
    soundManualAdvance((int)(ms - heardMs));
    heardMs = ms;
    analyzeSpectrum();
    setAdvanceOnly(advanceOnly, n < plan.firstDrawn);
    renderTimelineAt(captureSongPosition(n, o.fps, songBpm), musicAnalysis.band);
    if (n < plan.first) {
      timing.advancing += secondsSince(start);
    } else {
      // The encoder starts with the first frame it gets, so that a run stopped before has no file.
      if (o.mode == captureVideo && !encoder && !(encoder = startVideoEncoder(settings, &error))) {
        complain(error);
        return captureExitFailure;
      }
      deviceFinish();
      timing.drawing += secondsSince(start);
      unsigned char* buffer = writer.acquire();
      if (!buffer) break;
      Clock::time_point readStart = Clock::now();
      deviceReadPixels(o.width, o.height, buffer);
      timing.readBack += secondsSince(readStart);
      writer.submit(n, buffer);
    }
    processed = n + 1;
    showProgress(progress, processed, false);
  }
  showProgress(progress, processed, true);
  setAdvanceOnly(advanceOnly, false);
  bool writesOk = writer.finish();
  long written = writer.written();
  double elapsed = secondsSince(progress.start);

  int code = 0;
  // After a stop request, writes cut short by it are no failure; an encoder given up is reported
  // with the stop.
  if (encoder && !finishVideoEncoder(encoder, &error, stopRequestCount)) {
    complain(error);
    code = captureExitFailure;
    if (stopSignal) {
      complain(stoppedBy() + " after " + std::to_string(written) + " of " + std::to_string(frameCount) +
               " frames; nothing written");
      code = 128 + stopSignal;
    }
  } else if (!writesOk && !stopSignal) {
    complain(writeError);
    code = captureExitFailure;
  }
  if (code == 0 && stopSignal && written < frameCount) {
    std::string stopped = stoppedBy();
    std::string count = " after " + std::to_string(written) + " of " + std::to_string(frameCount) + " frames; ";
    if (written == 0)
      complain(stopped + " before the first frame was written; nothing written");
    else if (o.mode == captureVideo)
      complain(stopped + count + o.out + " holds them and plays");
    else
      complain(stopped + count + "they are in " + o.framesDir);
    code = 128 + stopSignal;
  }
  if (code == 0 && o.mode == captureStill) {
    std::fprintf(stderr, "brelloc-capture: %s: frame %ld (song position %.4f) in %.1f s, %.1f s of it advancing the "
                 "frames before\n", o.out.c_str(), plan.last, captureSongPosition(plan.last, o.fps, songBpm), elapsed,
                 timing.advancing);
  } else if (code == 0) {
    // Where the time went: frames only advanced, drawing, read-back, and waiting for the writer
    // (the encoder or the PNG compression being slower than drawing).
    std::fprintf(stderr,
                 "brelloc-capture: %ld frames written in %.1f s (%.1f fps, %.2fx real time); advancing %.1f s, "
                 "drawing %.1f s, read-back %.1f s, waiting for the writer %.1f s\n",
                 written, elapsed, written / elapsed, captureFrameSeconds(frameCount, o.fps) / elapsed,
                 timing.advancing, timing.drawing, timing.readBack, writer.waitedSeconds());
  }
  musicStop();
  closeGLWindow();
  return code;
}
