// The sound layer: one Ogg Vorbis stream decoded from memory with libvorbisfile, played on the
// SDL audio device or on a manual clock, with a smooth play time and an FFTW spectrum of the
// samples being played.
//
// The whole stream is decoded once, when it is opened, in a child process: a damaged file can
// make libogg or libvorbis corrupt memory or crash, and in the child that only ends the child.
// Playback, seeks, loops and the spectrum then work on the decoded samples alone, so no library
// call touches the file after it has been opened.
//
// Threads: on the device, soundMix runs on SDL's audio thread; everything else runs on the main
// thread. `sound.lock` guards the output and every stream between them. The end notice is sent
// from the thread that mixed the last samples, after the lock is released.
#include "platform/sound.h"

#include <SDL2/SDL.h>
#include <fftw3.h>
#include <ogg/ogg.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOUND_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SOUND_UNDER_SANITIZER 1
#endif
#ifdef SOUND_UNDER_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

constexpr float soundLayerVersion = 3.75f;
constexpr int deviceBufferFrames = 1024;  // frames per device callback (about 23 ms at 44100 Hz)
constexpr int spectrumSize = 2 * soundSpectrumBins;  // samples per FFT
constexpr int mixChunkFrames = 1024;                 // frames mixed at once on the manual clock
constexpr double pi = 3.14159265358979323846;
// A Hann window passes half of a sine's amplitude, and a real FFT of N samples puts N/2 times
// the amplitude in the sine's bin: 4/N brings a full-scale sine back to 1.
constexpr float spectrumScale = 4.0f / spectrumSize;
constexpr float sampleScale = 32767.0f;           // full scale of a decoded 16-bit sample
constexpr int decodeChunkFrames = 4096;           // frames the child decodes and sends at once
// A decoder that has not finished by then is caught in a damaged file: CPU seconds of the child,
// so that a busy machine does not turn a slow decode into a refused file.
constexpr rlim_t decodeCpuLimitSeconds = 60;
// Exit codes of the decoding child: its verdict on the file.
// Not 1, which a sanitizer's report ends a crashed child with.
constexpr int childExitPlayable = 0;
constexpr int childExitFormat = 40;
constexpr int childExitDamaged = 41;

struct MemoryFile {
  const unsigned char* data;
  long long size;      // bytes
  long long position;  // bytes
};

}  // namespace

struct SoundStream {
  std::vector<int16_t> samples;  // the whole decoded stream, interleaved stereo
  bool loop;
  long long lengthFrames;  // frames in one pass
  long long decodeFrame;   // stream frame the mixer copies next
  bool playing;
  bool atEnd;              // a non-looping stream has delivered its last frame
  bool endNotified;        // the end notice for reaching the end has been sent (rearmed by a seek)
  SoundStreamCallback endCallback;
  void* endUserdata;

  // The play clock. Frames are counted without wrapping from the last seek or play start
  // (the "epoch"); passBase is the unwrapped frame at which the current pass began, so the
  // stream frame heard is heard - passBase.
  long long epoch;           // bumped by every seek, so the main thread can drop its history
  long long mixedFrames;     // unwrapped frames handed to the output before the last buffer
  long long bufferFrames;    // frames of stream sound in the last buffer
  long long passBase;        // unwrapped frame where the pass being heard began (may be < 0)
  long long pendingWrap;     // unwrapped frame where the last buffer starts a new pass, or -1
  Uint64 bufferCounter;      // performance counter when the last buffer was handed over
  // Main thread only: the largest unwrapped frame reported in this epoch.
  long long reportedEpoch;
  long long reportedFrames;
};

namespace {

struct SoundState {
  std::mutex lock;
  SoundOutputKind selectedOutput = soundOutputDevice;
  SoundOutputKind output = soundOutputDevice;
  bool initialised = false;
  SoundError lastError = soundErrNone;
  int mixRate = 44100;           // Hz
  SDL_AudioDeviceID device = 0;
  int bufferFrames = deviceBufferFrames;  // frames per device callback, as obtained
  SoundStream* current = nullptr;  // the stream the output plays
  long long manualMs = 0;          // milliseconds advanced on the manual clock
  long long manualFrames = 0;      // frames mixed on the manual clock
  float mixBuffer[2 * mixChunkFrames];
  // The last spectrumSize mono samples handed to the output, oldest at ringStart.
  float ring[spectrumSize];
  int ringStart = 0;
  // FFT, planned once on first use (main thread only).
  fftwf_plan plan = nullptr;
  float* fftIn = nullptr;
  fftwf_complex* fftOut = nullptr;
  float window[spectrumSize];
  float spectrum[soundSpectrumBins];
};

SoundState sound;
bool decodeInProcess = false;  // fuzzing only

size_t memoryRead(void* destination, size_t size, size_t count, void* source) {
  MemoryFile* file = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  long long available = file->size - file->position;
  long long items = std::min<long long>(static_cast<long long>(count), available / static_cast<long long>(size));
  if (items <= 0) return 0;
  std::memcpy(destination, file->data + file->position, static_cast<size_t>(items) * size);
  file->position += items * static_cast<long long>(size);
  return static_cast<size_t>(items);
}

int memorySeek(void* source, ogg_int64_t offset, int whence) {
  MemoryFile* file = static_cast<MemoryFile*>(source);
  long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->size;
  long long target = base + offset;
  if (target < 0 || target > file->size) return -1;
  file->position = target;
  return 0;
}

long memoryTell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->position); }

// The stream ends with its first end-of-stream page: whatever follows (zeros, junk, a second
// chained stream) is not music, and left in place it makes the library's open scan it all,
// which takes minutes on a large file. Returns the bytes up to and including that page, or -1
// when there is none (a file cut short, which libvorbisfile would quietly play as a shorter song).
long long lengthThroughEndOfStream(const unsigned char* data, long long size) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  long long end = -1;
  long long fed = 0;  // bytes handed to the page reader
  const long long chunk = 65536;
  while (fed < size && end < 0) {
    long long bytes = std::min(chunk, size - fed);
    char* target = ogg_sync_buffer(&sync, static_cast<long>(bytes));
    if (!target) break;
    std::memcpy(target, data + fed, static_cast<size_t>(bytes));
    ogg_sync_wrote(&sync, static_cast<long>(bytes));
    fed += bytes;
    ogg_page page;
    int result;
    while (end < 0 && (result = ogg_sync_pageout(&sync, &page)) != 0) {
      // The page's own bytes end where the reader stands now: all it was fed but what it holds.
      if (result > 0 && ogg_page_eos(&page)) end = fed - (sync.fill - sync.returned);
    }
  }
  ogg_sync_clear(&sync);
  return end;
}

// False when the parent has stopped reading (it gave up on the stream).
bool writeAll(int out, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(out, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reads exactly `size` bytes unless the pipe ends first; returns the bytes read.
size_t readAll(int in, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(in, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// The child's work: checks and decodes the whole stream, writes it to `out` as interleaved
// stereo 16-bit frames and returns its verdict as an exit code.
int decodeStreamTo(int out, const unsigned char* data, long long size, int mixRate) {
  long long length = lengthThroughEndOfStream(data, size);
  MemoryFile file{data, length > 0 ? length : size, 0};
  OggVorbis_File vorbis;
  ov_callbacks callbacks{memoryRead, memorySeek, nullptr, memoryTell};
  int opened = ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks);
  if (opened != 0) {
    // Headers that are there but broken mean a damaged file; anything else is not Vorbis.
    return (opened == OV_EBADHEADER || opened == OV_EREAD) ? childExitDamaged : childExitFormat;
  }
  // The samples play at the output's rate as they are: no resampling.
  for (int link = 0; link < ov_streams(&vorbis); link++) {
    vorbis_info* info = ov_info(&vorbis, link);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate != mixRate) return childExitFormat;
  }
  if (length < 0) return childExitDamaged;
  // The length the pages announce lets the parent take its memory in one piece.
  long long announced = std::max<long long>(0, ov_pcm_total(&vorbis, -1));
  if (!writeAll(out, &announced, sizeof announced)) return childExitDamaged;
  std::vector<int16_t> chunk(2 * decodeChunkFrames);
  long long decoded = 0;
  for (;;) {
    float** pcm = nullptr;
    int link = 0;
    long got = ov_read_float(&vorbis, &pcm, decodeChunkFrames, &link);
    if (got == OV_HOLE) continue;  // a damaged or missing page: skip the gap
    // The end of the data, or a fault the decoder cannot go past (a bad link, a broken packet):
    // what was decoded so far is the song.
    if (got <= 0) break;
    vorbis_info* info = ov_info(&vorbis, link);
    int channels = info ? info->channels : 1;
    for (long i = 0; i < got; i++) {
      float left = std::clamp(pcm[0][i], -1.0f, 1.0f);
      float right = channels > 1 ? std::clamp(pcm[1][i], -1.0f, 1.0f) : left;
      chunk[2 * i] = static_cast<int16_t>(std::lround(left * sampleScale));
      chunk[2 * i + 1] = static_cast<int16_t>(std::lround(right * sampleScale));
    }
    if (!writeAll(out, chunk.data(), static_cast<size_t>(got) * 2 * sizeof(int16_t))) return childExitDamaged;
    decoded += got;
  }
  return decoded > 0 ? childExitPlayable : childExitDamaged;
}

// Decodes the whole stream in a child process and collects its samples. Returns soundErrNone,
// or the error that describes the file: a child that fails to finish, dies or crashes means a
// damaged file.
SoundError decodeInChild(const unsigned char* data, long long size, std::vector<int16_t>* samples) {
  if (decodeInProcess) {
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    decodeStreamTo(sink, data, size, sound.mixRate);
    close(sink);
    return soundErrFileBad;
  }
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return soundErrMemory;
  pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return soundErrMemory;
  }
  if (child == 0) {
    close(pipeEnds[0]);
#ifdef SOUND_UNDER_SANITIZER
    // A crash in the child is the expected verdict on a damaged file, not a finding of the
    // fuzzer that runs the parent.
    __sanitizer_set_death_callback(nullptr);
#endif
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXCPU, SIG_DFL);
    rlimit cpu{decodeCpuLimitSeconds, decodeCpuLimitSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    _exit(decodeStreamTo(pipeEnds[1], data, size, sound.mixRate));
  }
  close(pipeEnds[1]);
  const size_t maxFrames = static_cast<size_t>(soundMaxStreamSeconds) * sound.mixRate;
  const size_t frameBytes = 2 * sizeof(int16_t);
  const size_t readBytes = 65536;  // bytes asked of the pipe at once
  size_t used = 0;                 // bytes of samples received
  SoundError error = soundErrNone;
  long long announced = 0;         // frames; only a first guess at the size
  if (readAll(pipeEnds[0], &announced, sizeof announced) == sizeof announced) {
    for (;;) {
      size_t wanted = used + readBytes;
      if (samples->size() * sizeof(int16_t) < wanted) {
        size_t guess = std::min<size_t>(std::max<long long>(announced, 0), maxFrames) * frameBytes + readBytes;
        size_t bytes = std::max({wanted, guess, 2 * samples->size() * sizeof(int16_t)});
        try {
          samples->resize(bytes / sizeof(int16_t));
        } catch (const std::bad_alloc&) {
          error = soundErrMemory;
          break;
        }
      }
      size_t got = readAll(pipeEnds[0], reinterpret_cast<char*>(samples->data()) + used, readBytes);
      used += got;
      if (used / frameBytes > maxFrames) {
        error = soundErrTooLong;
        break;
      }
      if (got < readBytes) break;
    }
  }
  close(pipeEnds[0]);
  if (error != soundErrNone) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (error == soundErrNone) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) == childExitDamaged) error = soundErrFileBad;
    else if (WEXITSTATUS(status) == childExitFormat) error = soundErrFormat;
    else if (WEXITSTATUS(status) != childExitPlayable || used / frameBytes == 0) error = soundErrFileBad;
  }
  if (error != soundErrNone) {
    std::vector<int16_t>().swap(*samples);
    return error;
  }
  samples->resize(used / frameBytes * 2);
  // Only a file whose pages announced less than it holds leaves much spare room.
  if (samples->capacity() > samples->size() + samples->size() / 8) samples->shrink_to_fit();
  return soundErrNone;
}

long long framesFromMs(long long milliseconds) {
  // Rounded up, so that reading the time back after a seek gives the same millisecond.
  return (milliseconds * sound.mixRate + 999) / 1000;
}

int msFromFrames(long long frames) { return static_cast<int>(frames * 1000 / sound.mixRate); }

void resetClock(SoundStream* stream, long long streamFrame) {
  stream->epoch++;
  stream->mixedFrames = 0;
  stream->bufferFrames = 0;
  stream->passBase = -streamFrame;
  stream->pendingWrap = -1;
  stream->bufferCounter = SDL_GetPerformanceCounter();
}

// Moves playback to a stream frame. Caller holds the lock.
void seekDecoder(SoundStream* stream, long long frame) {
  if (frame >= stream->lengthFrames) {
    if (stream->loop) {
      frame = 0;
    } else {
      stream->decodeFrame = stream->lengthFrames;
      stream->atEnd = true;
      return;
    }
  }
  stream->decodeFrame = std::max<long long>(0, frame);
  stream->atEnd = false;
}

// Copies up to `frames` stereo frames into `out`. Loops the stream when asked; stops at the end
// otherwise. Returns the frames written; the clock's wrap point is recorded in the stream.
// Caller holds the lock.
int decodeFrames(SoundStream* stream, float* out, int frames, long long unwrappedStart) {
  int written = 0;
  while (written < frames && !stream->atEnd) {
    if (stream->decodeFrame >= stream->lengthFrames) {
      if (!stream->loop) {
        stream->atEnd = true;
        break;
      }
      if (stream->pendingWrap >= 0) stream->passBase = stream->pendingWrap;
      stream->pendingWrap = unwrappedStart + written;
      stream->decodeFrame = 0;
    }
    long long count = std::min<long long>(frames - written, stream->lengthFrames - stream->decodeFrame);
    const int16_t* source = stream->samples.data() + 2 * stream->decodeFrame;
    for (long long i = 0; i < 2 * count; i++) out[2 * written + i] = source[i] / sampleScale;
    written += static_cast<int>(count);
    stream->decodeFrame += count;
  }
  return written;
}

// Fills `frames` stereo frames of `out` from the current stream (silence when none plays) and
// feeds the spectrum ring. Returns the stream whose end was just reached, if any.
// Caller holds the lock.
SoundStream* mix(float* out, int frames, Uint64 counter) {
  SoundStream* stream = sound.current;
  int written = 0;
  SoundStream* ended = nullptr;
  if (stream && stream->playing) {
    stream->mixedFrames += stream->bufferFrames;
    if (stream->pendingWrap >= 0) {
      stream->passBase = stream->pendingWrap;
      stream->pendingWrap = -1;
    }
    written = decodeFrames(stream, out, frames, stream->mixedFrames);
    stream->bufferFrames = written;
    stream->bufferCounter = counter;
    // A looping stream never sends the notice, even when its data cannot be decoded any more.
    if (stream->atEnd && !stream->loop && !stream->endNotified) {
      stream->endNotified = true;
      ended = stream;
    }
  }
  std::fill(out + 2 * written, out + 2 * frames, 0.0f);
  for (int i = 0; i < frames; i++) {
    float left = std::clamp(out[2 * i], -1.0f, 1.0f);
    float right = std::clamp(out[2 * i + 1], -1.0f, 1.0f);
    out[2 * i] = left;
    out[2 * i + 1] = right;
    sound.ring[sound.ringStart] = 0.5f * (left + right);
    sound.ringStart = (sound.ringStart + 1) % spectrumSize;
  }
  return ended;
}

void notifyEnd(SoundStream* stream, SoundStreamCallback callback, void* userdata) {
  if (callback) callback(stream, nullptr, 0, userdata);
}

void deviceCallback(void*, Uint8* bytes, int length) {
  float* out = reinterpret_cast<float*>(bytes);
  int frames = length / static_cast<int>(2 * sizeof(float));
  SoundStream* ended = nullptr;
  SoundStreamCallback callback = nullptr;
  void* userdata = nullptr;
  {
    std::lock_guard<std::mutex> guard(sound.lock);
    ended = mix(out, frames, SDL_GetPerformanceCounter());
    if (ended) {
      callback = ended->endCallback;
      userdata = ended->endUserdata;
    }
  }
  if (ended) notifyEnd(ended, callback, userdata);
}

void closeDecoder(SoundStream* stream) { delete stream; }

}  // namespace

float soundVersion() { return soundLayerVersion; }

void soundSelectOutput(SoundOutputKind kind) { sound.selectedOutput = kind; }

SoundError soundLastError() { return sound.lastError; }

bool soundInit(int mixRate) {
  if (sound.initialised) {
    sound.lastError = soundErrInitialised;
    return false;
  }
  if (mixRate <= 0) {
    sound.lastError = soundErrInvalidParam;
    return false;
  }
  sound.mixRate = mixRate;
  sound.output = sound.selectedOutput;
  sound.current = nullptr;
  sound.manualMs = 0;
  sound.manualFrames = 0;
  std::fill(std::begin(sound.ring), std::end(sound.ring), 0.0f);
  sound.ringStart = 0;
  if (sound.output == soundOutputDevice) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      sound.lastError = soundErrInit;
      return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = mixRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = deviceBufferFrames;
    wanted.callback = deviceCallback;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    sound.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (sound.device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      sound.lastError = soundErrInit;
      return false;
    }
    sound.bufferFrames = obtained.samples > 0 ? obtained.samples : deviceBufferFrames;
    // The device runs from now on, playing silence until a stream plays.
    SDL_PauseAudioDevice(sound.device, 0);
  }
  sound.initialised = true;
  sound.lastError = soundErrNone;
  return true;
}

void soundClose() {
  if (!sound.initialised) return;
  if (sound.output == soundOutputDevice) {
    SDL_CloseAudioDevice(sound.device);
    sound.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  {
    std::lock_guard<std::mutex> guard(sound.lock);
    if (sound.current) sound.current->playing = false;
    sound.current = nullptr;
  }
  sound.initialised = false;
}

SoundStream* soundStreamOpen(const void* data, unsigned size, int loop) {
  if (!sound.initialised) {
    sound.lastError = soundErrUninitialised;
    return nullptr;
  }
  if (!data || size == 0) {
    sound.lastError = soundErrFormat;
    return nullptr;
  }
  SoundStream* stream = new (std::nothrow) SoundStream{};
  if (!stream) {
    sound.lastError = soundErrMemory;
    return nullptr;
  }
  SoundError error = decodeInChild(static_cast<const unsigned char*>(data), size, &stream->samples);
  if (error != soundErrNone) {
    closeDecoder(stream);
    sound.lastError = error;
    return nullptr;
  }
  stream->loop = loop != 0;
  stream->lengthFrames = static_cast<long long>(stream->samples.size() / 2);
  resetClock(stream, 0);
  stream->reportedEpoch = -1;
  sound.lastError = soundErrNone;
  return stream;
}

void soundStreamSetEndCallback(SoundStream* stream, SoundStreamCallback callback, void* userdata) {
  if (!stream) {
    sound.lastError = soundErrInvalidParam;
    return;
  }
  std::lock_guard<std::mutex> guard(sound.lock);
  stream->endCallback = callback;
  stream->endUserdata = userdata;
}

bool soundStreamPlay(SoundStream* stream) {
  if (!sound.initialised) {
    sound.lastError = soundErrUninitialised;
    return false;
  }
  if (!stream) {
    sound.lastError = soundErrInvalidParam;
    return false;
  }
  std::lock_guard<std::mutex> guard(sound.lock);
  if (sound.current == stream && stream->playing) return true;
  // One stream plays at a time: playing another takes the output over.
  if (sound.current) sound.current->playing = false;
  sound.current = stream;
  stream->playing = true;
  resetClock(stream, stream->decodeFrame);
  sound.lastError = soundErrNone;
  return true;
}

int soundStreamGetTime(SoundStream* stream) {
  if (!stream) {
    sound.lastError = soundErrInvalidParam;
    return 0;
  }
  long long epoch, mixed, buffer, passBase, pendingWrap, lengthFrames;
  Uint64 bufferCounter;
  bool loop;
  {
    std::lock_guard<std::mutex> guard(sound.lock);
    epoch = stream->epoch;
    mixed = stream->mixedFrames;
    buffer = stream->bufferFrames;
    passBase = stream->passBase;
    pendingWrap = stream->pendingWrap;
    bufferCounter = stream->bufferCounter;
    lengthFrames = stream->lengthFrames;
    loop = stream->loop;
  }
  long long elapsed = buffer;
  if (sound.output == soundOutputDevice && stream->playing) {
    // Between two callbacks the buffer handed over last is being heard: follow the wall clock
    // through it, but never past its end.
    Uint64 now = SDL_GetPerformanceCounter();
    double seconds = now > bufferCounter ? static_cast<double>(now - bufferCounter) / SDL_GetPerformanceFrequency() : 0.0;
    elapsed = std::min(buffer, static_cast<long long>(seconds * sound.mixRate));
  }
  long long heard = mixed + elapsed;
  if (stream->reportedEpoch == epoch) {
    heard = std::max(heard, stream->reportedFrames);
  }
  stream->reportedEpoch = epoch;
  stream->reportedFrames = heard;
  long long base = (pendingWrap >= 0 && heard >= pendingWrap) ? pendingWrap : passBase;
  long long frame = heard - base;
  if (loop) {
    if (lengthFrames > 0) frame %= lengthFrames;
  } else {
    frame = std::min(frame, lengthFrames);
  }
  return msFromFrames(frame);
}

void soundStreamSetTime(SoundStream* stream, int milliseconds) {
  if (!stream) {
    sound.lastError = soundErrInvalidParam;
    return;
  }
  std::lock_guard<std::mutex> guard(sound.lock);
  long long frame = std::clamp<long long>(framesFromMs(std::max(milliseconds, 0)), 0, stream->lengthFrames);
  seekDecoder(stream, frame);
  // Seeking back from the end rearms the notice: reaching the end again sends it again.
  if (!stream->atEnd) stream->endNotified = false;
  resetClock(stream, stream->decodeFrame);
}

int soundStreamLength(SoundStream* stream) {
  if (!stream) {
    sound.lastError = soundErrInvalidParam;
    return 0;
  }
  return msFromFrames(stream->lengthFrames);
}

void soundStreamClose(SoundStream* stream) {
  if (!stream) return;
  // Waits for a device callback in progress (and its end notice) to finish.
  if (sound.initialised && sound.output == soundOutputDevice) SDL_LockAudioDevice(sound.device);
  {
    std::lock_guard<std::mutex> guard(sound.lock);
    if (sound.current == stream) sound.current = nullptr;
  }
  if (sound.initialised && sound.output == soundOutputDevice) SDL_UnlockAudioDevice(sound.device);
  closeDecoder(stream);
}

const float* soundSpectrum() {
  if (!sound.plan) {
    sound.fftIn = fftwf_alloc_real(spectrumSize);
    sound.fftOut = fftwf_alloc_complex(spectrumSize / 2 + 1);
    sound.plan = fftwf_plan_dft_r2c_1d(spectrumSize, sound.fftIn, sound.fftOut, FFTW_ESTIMATE);
    for (int i = 0; i < spectrumSize; i++) {
      sound.window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * i / spectrumSize));
    }
  }
  {
    std::lock_guard<std::mutex> guard(sound.lock);
    for (int i = 0; i < spectrumSize; i++) {
      sound.fftIn[i] = sound.ring[(sound.ringStart + i) % spectrumSize];
    }
  }
  for (int i = 0; i < spectrumSize; i++) sound.fftIn[i] *= sound.window[i];
  fftwf_execute(sound.plan);
  for (int bin = 0; bin < soundSpectrumBins; bin++) {
    float re = sound.fftOut[bin][0];
    float im = sound.fftOut[bin][1];
    sound.spectrum[bin] = std::sqrt(re * re + im * im) * spectrumScale;
  }
  return sound.spectrum;
}

void soundDecodeInProcessForFuzzing(bool inProcess) { decodeInProcess = inProcess; }

void soundManualAdvance(int milliseconds) {
  if (!sound.initialised || sound.output != soundOutputManualClock || milliseconds <= 0) return;
  sound.manualMs += milliseconds;
  long long target = sound.manualMs * sound.mixRate / 1000;
  while (sound.manualFrames < target) {
    int frames = static_cast<int>(std::min<long long>(mixChunkFrames, target - sound.manualFrames));
    SoundStream* ended = nullptr;
    SoundStreamCallback callback = nullptr;
    void* userdata = nullptr;
    {
      std::lock_guard<std::mutex> guard(sound.lock);
      ended = mix(sound.mixBuffer, frames, 0);
      if (ended) {
        callback = ended->endCallback;
        userdata = ended->endUserdata;
      }
    }
    sound.manualFrames += frames;
    if (ended) notifyEnd(ended, callback, userdata);
  }
}
