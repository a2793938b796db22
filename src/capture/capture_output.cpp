// Where captured frames go: PNG files written here with libpng, and MP4 files written by the
// ffmpeg program, which reads raw frames from a pipe and the music's stretch from the music file.
//
// The program rather than the FFmpeg libraries: no build-time coupling to their fast-moving API,
// the encoder runs in its own process on the other core while the show is drawn, and an
// interrupted capture only has to close the pipe for ffmpeg to finish a playable file.
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "capture/capture.h"

extern char** environ;

namespace {

constexpr int bytesPerPixel = 4;   // BGRA as read back from GL
constexpr int pngCompression = 3;  // zlib level: stills stay quick to write, files stay small
constexpr int encoderVideoFd = 3;  // the pipe's descriptor in the ffmpeg process
// A stop request is looked at whenever ffmpeg has taken nothing for this long.
constexpr int encoderWaitStepMs = 100;
// After a stop, an ffmpeg that uses no CPU for this long has stalled (a full or hung output disk,
// or it no longer reads): it would never finish the file.
constexpr int encoderStallSeconds = 5;
constexpr int encoderPollMs = 50;      // how often a finishing ffmpeg is looked at
constexpr int encoderKillWaitMs = 5000;  // how long a killed ffmpeg is waited for

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string formatSeconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// CPU time the process has used so far, in clock ticks, and whether it is stopped; -1 when it
// cannot be read.
long long processCpuTicks(pid_t pid, bool* stopped) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t nameEnd = text.rfind(')');
  *stopped = false;
  if (nameEnd == std::string::npos) return -1;
  // After the name: state, then fields 4 to 13, then user and system time.
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string state, skipped;
  long long user = 0, system = 0;
  fields >> state;
  for (int i = 4; i <= 13; i++) fields >> skipped;
  if (!(fields >> user >> system)) return -1;
  *stopped = state == "T" || state == "t";
  return user + system;
}

// Waits up to `ms` milliseconds for `pid` to end; true once it is reaped, with its status.
bool reapWithin(pid_t pid, int ms, int* status) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    pid_t ended = waitpid(pid, status, WNOHANG);
    if (ended == pid) return true;
    if (ended < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(encoderPollMs));
  }
}

// Why an ffmpeg that is still running after a stop request should be given up, or "" while it
// may still finish. `lastTicks` and `lastProgress` follow its CPU time between calls.
std::string reasonToAbandon(pid_t pid, int stops, long long* lastTicks,
                            std::chrono::steady_clock::time_point* lastProgress) {
  if (stops > 1) return "was given up at the second stop request";
  bool stopped = false;
  long long ticks = processCpuTicks(pid, &stopped);
  auto now = std::chrono::steady_clock::now();
  if (stopped) return "is stopped";
  if (ticks != *lastTicks) {
    *lastTicks = ticks;
    *lastProgress = now;
  }
  if (now - *lastProgress > std::chrono::seconds(encoderStallSeconds))
    return "did no work for " + std::to_string(encoderStallSeconds) + " seconds after the stop";
  return "";
}

}  // namespace

struct VideoEncoder {
  pid_t pid;
  int pipe;  // write end of the frames pipe
  int width, height;
  std::string out;
};

std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string list = path;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

bool checkOutputFile(const std::string& path, std::string* error) {
  struct stat info;
  bool existed = stat(path.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) {
    *error = "cannot write " + path + ": it is a directory";
    return false;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = systemError("cannot write", path);
    return false;
  }
  close(fd);
  // A file made only for the check must not be left behind if the capture fails before writing.
  if (!existed) unlink(path.c_str());
  return true;
}

bool prepareFramesDirectory(const std::string& dir, std::string* error) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = systemError("cannot make the frames directory", dir);
    return false;
  }
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "cannot write frames into " + dir + ": it is not a directory";
    return false;
  }
  std::string probe = dir + "/.brelloc-capture-probe";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = systemError("cannot write frames into", dir);
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

std::string framePngName(const std::string& dir, long frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/%06ld.png", frame);
  return dir + name;
}

bool writeFramePng(const std::string& path, const unsigned char* bgra, int width, int height, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = systemError("cannot write", path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  std::vector<png_bytep> rows((size_t)height);
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_compression_level(png, pngCompression);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // GL gives blue first and a fourth byte, bottom row first; the file wants RGB, top row first.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < height; y++)
      rows[(size_t)y] = const_cast<png_bytep>(bgra + (size_t)(height - 1 - y) * width * bytesPerPixel);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  if (std::fclose(file) != 0) flushed = false;
  if (!ok || !flushed) {
    if (errno == 0) errno = EIO;
    *error = systemError("cannot write", path);
    unlink(path.c_str());
    return false;
  }
  return true;
}

VideoEncoder* startVideoEncoder(const VideoSettings& s, std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
    return nullptr;
  }
  std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  std::string fps = std::to_string(s.fps);
  std::string videoInput = "pipe:" + std::to_string(encoderVideoFd);
  // Frames arrive bottom row first; vflip only turns the line stride around. apad and -shortest
  // end the file with the last frame whether the music's stretch is longer or shorter.
  std::vector<std::string> args = {
      s.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
      "-f", "rawvideo", "-pix_fmt", "bgra", "-video_size", size, "-framerate", fps, "-i", videoInput,
      "-ss", formatSeconds(s.audioStart), "-t", formatSeconds(s.audioDuration), "-i", s.musicFile,
      "-map", "0:v", "-map", "1:a",
      "-vf", "vflip", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
      "-af", "apad", "-c:a", "aac", "-b:a", "192k", "-shortest",
      "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
      "-movflags", "+faststart", s.out};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], encoderVideoFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group: Ctrl-C reaches only the capture, which then closes the pipe so that
  // ffmpeg finishes the file in order.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, s.ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(fds[0]);
  if (spawned != 0) {
    close(fds[1]);
    *error = "cannot start " + s.ffmpeg + ": " + std::strerror(spawned);
    return nullptr;
  }
  // Frames are written without blocking, so that a stop request reaches a capture whose ffmpeg
  // takes nothing more.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  return new VideoEncoder{pid, fds[1], s.width, s.height, s.out};
}

bool encodeVideoFrame(VideoEncoder* encoder, const unsigned char* bgra, StopRequests stops) {
  size_t size = (size_t)encoder->width * encoder->height * bytesPerPixel;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(encoder->pipe, bgra + done, size - done);
    if (n > 0) {
      done += (size_t)n;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{encoder->pipe, POLLOUT, 0};
      if (poll(&writable, 1, encoderWaitStepMs) == 0 && stops() > 0) return false;
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool finishVideoEncoder(VideoEncoder* encoder, std::string* error, StopRequests stops) {
  close(encoder->pipe);
  int status = 0;
  bool reaped = false;
  std::string abandoned;
  long long lastTicks = -1;
  auto lastProgress = std::chrono::steady_clock::now();
  while (!reaped) {
    pid_t ended = waitpid(encoder->pid, &status, WNOHANG);
    if (ended == encoder->pid) {
      reaped = true;
      break;
    }
    if (ended < 0 && errno != EINTR) break;
    int requests = stops();
    if (requests > 0) abandoned = reasonToAbandon(encoder->pid, requests, &lastTicks, &lastProgress);
    if (!abandoned.empty()) {
      kill(encoder->pid, SIGKILL);
      reapWithin(encoder->pid, encoderKillWaitMs, &status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(encoderPollMs));
  }
  bool ok = reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    *error = abandoned.empty() ? "ffmpeg failed to write " + encoder->out
                               : "ffmpeg " + abandoned + ": it was ended before it finished " + encoder->out;
    struct stat info;
    // What a failed encoder leaves is no video; an empty or cut file must not pass for one.
    if (stat(encoder->out.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      unlink(encoder->out.c_str());
      *error += " (the unfinished file was removed)";
    }
  }
  delete encoder;
  return ok;
}
