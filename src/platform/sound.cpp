// The sound layer: one Ogg Vorbis stream played on the SDL audio device or on a manual clock,
// with a smooth play time and an FFTW spectrum of the samples being played. The samples come
// from the stream's feed (sound_feed.cpp): the file is checked whole and then decoded as it is
// played, in child processes, so no library call on the file's bytes runs in this process.
//
// Threads: on the device, soundMix runs on SDL's audio thread; everything else runs on the main
// thread (and the feed's own thread). `sound.lock` guards the output and every stream between
// them. The end notice is sent from the thread that mixed the last samples, after the lock is
// released.
#include "platform/sound.h"

#include <SDL2/SDL.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

#include "platform/sound_internal.h"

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

}  // namespace

struct SoundStream {
  SampleFeed* feed;        // the stream's samples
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
  char errorDetail[200] = "";      // words on lastError, "" for none
  SoundWaitHook waitHook = nullptr;
  int mixRate = 44100;           // Hz
  SDL_AudioDeviceID device = 0;
  int bufferFrames = deviceBufferFrames;  // frames per device callback, as obtained
  SoundStream* current = nullptr;  // the stream the output plays
  long long manualMs = 0;          // milliseconds advanced on the manual clock
  long long manualFrames = 0;      // frames mixed on the manual clock
  float mixBuffer[2 * mixChunkFrames];
  int16_t takeBuffer[2 * mixChunkFrames];  // samples taken from a feed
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
// On the device, a feed that has not caught up gives fewer frames and the clock waits with the
// music; on the manual clock the feed is waited for. Caller holds the lock.
int decodeFrames(SoundStream* stream, float* out, int frames, long long unwrappedStart) {
  int written = 0;
  bool wait = sound.output == soundOutputManualClock;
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
    int count = static_cast<int>(
        std::min<long long>({frames - written, stream->lengthFrames - stream->decodeFrame, mixChunkFrames}));
    int got = feedTake(stream->feed, stream->decodeFrame, sound.takeBuffer, count, wait);
    for (int i = 0; i < 2 * got; i++) out[2 * written + i] = sound.takeBuffer[i] / sampleScale;
    written += got;
    stream->decodeFrame += got;
    if (got < count) break;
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

void closeDecoder(SoundStream* stream) {
  feedClose(stream->feed);
  delete stream;
}

}  // namespace

float soundVersion() { return soundLayerVersion; }

void soundSelectOutput(SoundOutputKind kind) { sound.selectedOutput = kind; }

SoundError soundLastError() { return sound.lastError; }

const char* soundLastErrorDetail() { return sound.errorDetail; }

void noteSoundErrorDetail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(sound.errorDetail, sizeof sound.errorDetail, format, args);
  va_end(args);
}

void soundSetWaitHook(SoundWaitHook hook) { sound.waitHook = hook; }

bool soundWaitGivenUp() { return sound.waitHook && sound.waitHook(); }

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
  sound.errorDetail[0] = '\0';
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
  StreamCheck check{};
  SoundError error = checkStream(static_cast<const unsigned char*>(data), size, sound.mixRate, decodeInProcess, &check);
  if (error == soundErrNone) {
    stream->feed = feedOpen(static_cast<const unsigned char*>(data), size, sound.mixRate, check, loop != 0, &error);
  }
  if (error != soundErrNone) {
    closeDecoder(stream);
    sound.lastError = error;
    return nullptr;
  }
  stream->loop = loop != 0;
  stream->lengthFrames = check.frames;
  resetClock(stream, 0);
  stream->reportedEpoch = -1;
  sound.lastError = soundErrNone;
  return stream;
}

void soundStreamCheckAhead(const void* data, unsigned size, int mixRate) {
  if (data && size > 0 && mixRate > 0 && !decodeInProcess)
    checkStreamAhead(static_cast<const unsigned char*>(data), size, mixRate);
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
  // The first samples are fetched before the device asks for them.
  if (!stream->playing) feedPrepare(stream->feed, stream->decodeFrame);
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
  long long target;
  {
    std::lock_guard<std::mutex> guard(sound.lock);
    long long frame = std::clamp<long long>(framesFromMs(std::max(milliseconds, 0)), 0, stream->lengthFrames);
    seekDecoder(stream, frame);
    // Seeking back from the end rearms the notice: reaching the end again sends it again.
    if (!stream->atEnd) stream->endNotified = false;
    resetClock(stream, stream->decodeFrame);
    target = stream->decodeFrame;
  }
  // The samples at the new time are fetched before the device asks for them.
  feedPrepare(stream->feed, target);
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
