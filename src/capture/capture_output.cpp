// Where captured frames go: PNG files written here with libpng, and MP4 files written by the
// ffmpeg program, which reads raw frames from a pipe and the music's stretch from the music file.
//
// The program rather than the FFmpeg libraries: no build-time coupling to their fast-moving API,
// the encoder runs in its own process on the other core while the show is drawn, and an
// interrupted capture only has to close the pipe for ffmpeg to finish a playable file.
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/capture.h"

extern char** environ;

namespace {

constexpr int bytesPerPixel = 4;   // BGRA as read back from GL
constexpr int pngCompression = 3;  // zlib level: stills stay quick to write, files stay small
constexpr int encoderVideoFd = 3;  // the pipe's descriptor in the ffmpeg process

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string formatSeconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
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
  return new VideoEncoder{pid, fds[1], s.width, s.height, s.out};
}

bool encodeVideoFrame(VideoEncoder* encoder, const unsigned char* bgra) {
  size_t size = (size_t)encoder->width * encoder->height * bytesPerPixel;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(encoder->pipe, bgra + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

bool finishVideoEncoder(VideoEncoder* encoder, std::string* error) {
  close(encoder->pipe);
  int status = 0;
  while (waitpid(encoder->pid, &status, 0) < 0 && errno == EINTR) {
  }
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    *error = "ffmpeg failed to write " + encoder->out;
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
