// The sound layer in a web browser: the Ogg Vorbis stream decoded whole by stb_vorbis into the
// page's memory (an AudioBuffer) and played by the page's AudioContext, or held on a manual
// clock; the play time is read from the audio output's own clock, and the spectrum is taken, as
// on the desktop, from the 1024 mono samples last played, Hann-windowed, through an FFT (fft.js).
//
// Everything runs on the browser's one thread: the source's end arrives as an event between
// frames, so no lock is needed.
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "platform/sound.h"

extern "C" {
int webAudioOpen(int rate, int device);
void webAudioClose();
int webAudioAllocate(int frames, int rate);
int webAudioStore(const float* left, const float* right, int first, int count);
void webAudioRelease();
void webAudioStop();
int webAudioPlay(int first, int length, int loop, int generation);
double webAudioHeardSeconds();
void webAudioSpectrum(float* out, int bins, int end, int length, float scale);
}

namespace {

constexpr float soundLayerVersion = 3.75f;
constexpr int spectrumSize = 2 * soundSpectrumBins;  // samples per FFT
// A Hann window passes half of a sine's amplitude, and a real FFT of N samples puts N/2 times
// the amplitude in the sine's bin: 4/N brings a full-scale sine back to 1.
constexpr float spectrumScale = 4.0f / spectrumSize;
constexpr float sampleScale = 32767.0f;    // full scale of a 16-bit sample
constexpr int decodeChunkFrames = 4096;    // frames handed to the page at once
constexpr int firstGuessSeconds = 60;      // room for a song whose length the file does not tell
// Everything the decoder allocates comes from this arena: a real stream needs a few hundred
// kilobytes, while broken headers can ask for any amount, which the browser would try to give
// by growing the program's memory for a minute before failing.
constexpr int decoderArenaBytes = 8 << 20;

}  // namespace

struct SoundStream {
  bool loop;
  int lengthFrames;      // frames in one pass
  int startFrame;        // stream frame at the last play start or seek
  bool playing;
  bool endNotified;      // the end notice has been sent (rearmed by a seek back)
  SoundStreamCallback endCallback;
  void* endUserdata;
  int generation;        // tells the end of this play start from that of an earlier one
  long long manualFrames;  // frames played on the manual clock since the last start or seek
  long long reported;      // the largest frame reported since then, so time never goes back
};

namespace {

struct WebSoundState {
  SoundOutputKind selectedOutput = soundOutputDevice;
  SoundOutputKind output = soundOutputDevice;
  bool initialised = false;
  SoundError lastError = soundErrNone;
  int mixRate = 44100;        // Hz
  SoundStream* current = nullptr;
  long long manualMs = 0;     // milliseconds advanced on the manual clock
  long long manualFrames = 0;
  int generation = 0;
  float left[decodeChunkFrames];
  float right[decodeChunkFrames];
  float spectrum[soundSpectrumBins];
};

WebSoundState sound;

long long framesFromMs(long long milliseconds) {
  // Rounded up, so that reading the time back after a seek gives the same millisecond.
  return (milliseconds * sound.mixRate + 999) / 1000;
}

int msFromFrames(long long frames) { return static_cast<int>(frames * 1000 / sound.mixRate); }

// The decoder's verdict on a file it cannot open, in the layer's codes.
SoundError openFailure(int error) {
  switch (error) {
    case VORBIS_missing_capture_pattern:
    case VORBIS_invalid_first_page:
    case VORBIS_ogg_skeleton_not_supported:
    case VORBIS_feature_not_supported:
    case VORBIS_too_many_channels: return soundErrFormat;
    default: return soundErrFileBad;  // headers that are there but broken, or ask for more than the arena
  }
}

// A sample as the desktop's decoder hands it on: clamped and rounded to 16 bits.
float asPlayed(float sample) {
  return static_cast<float>(std::lround(std::clamp(sample, -1.0f, 1.0f) * sampleScale)) / sampleScale;
}

// Decodes the whole stream into the page's buffer; the frame count, or the error.
SoundError decodeStream(const unsigned char* data, unsigned size, long long* frames) {
  std::unique_ptr<char[]> arena(new (std::nothrow) char[decoderArenaBytes]);
  if (!arena) return soundErrMemory;
  stb_vorbis_alloc arenaRecord = {arena.get(), decoderArenaBytes};
  int error = 0;
  stb_vorbis* vorbis = stb_vorbis_open_memory(data, static_cast<int>(size), &error, &arenaRecord);
  if (!vorbis) return openFailure(error);
  stb_vorbis_info info = stb_vorbis_get_info(vorbis);
  // The samples play at the output's rate as they are: no resampling.
  if (info.channels < 1 || info.channels > 2 || static_cast<int>(info.sample_rate) != sound.mixRate) {
    stb_vorbis_close(vorbis);
    return soundErrFormat;
  }
  const long long maxFrames = static_cast<long long>(soundMaxStreamSeconds) * sound.mixRate;
  long long guess = stb_vorbis_stream_length_in_samples(vorbis);
  if (guess <= 0 || guess > maxFrames) guess = static_cast<long long>(firstGuessSeconds) * sound.mixRate;
  if (!webAudioAllocate(static_cast<int>(guess), sound.mixRate)) {
    stb_vorbis_close(vorbis);
    return soundErrMemory;
  }
  long long done = 0;
  SoundError result = soundErrNone;
  int filled = 0;
  for (;;) {
    int channels = 0;
    float** pcm = nullptr;
    // The end of the data, or a fault the decoder cannot go past: what was decoded is the song.
    int got = stb_vorbis_get_frame_float(vorbis, &channels, &pcm);
    if (got <= 0) break;
    for (int i = 0; i < got; i++) {
      if (filled == decodeChunkFrames) {
        if (!webAudioStore(sound.left, sound.right, static_cast<int>(done), filled)) result = soundErrMemory;
        done += filled;
        filled = 0;
      }
      sound.left[filled] = asPlayed(pcm[0][i]);
      sound.right[filled] = asPlayed(channels > 1 ? pcm[1][i] : pcm[0][i]);
      filled++;
    }
    if (result != soundErrNone || done > maxFrames) break;
  }
  if (result == soundErrNone && filled > 0 && !webAudioStore(sound.left, sound.right, static_cast<int>(done), filled))
    result = soundErrMemory;
  done += filled;
  stb_vorbis_close(vorbis);
  if (result == soundErrNone && done > maxFrames) result = soundErrTooLong;
  if (result == soundErrNone && done == 0) result = soundErrFileBad;
  *frames = done;
  return result;
}

// The stream frame being heard now (unwrapped: from the last start or seek on).
long long heardFrames(SoundStream* stream) {
  long long played = 0;
  if (stream->playing) {
    if (sound.output == soundOutputManualClock)
      played = stream->manualFrames;
    else
      played = static_cast<long long>(webAudioHeardSeconds() * sound.mixRate);
  }
  long long heard = std::max(stream->startFrame + played, stream->reported);
  stream->reported = heard;
  return heard;
}

long long streamFrame(SoundStream* stream) {
  long long frame = heardFrames(stream);
  if (stream->loop) return stream->lengthFrames > 0 ? frame % stream->lengthFrames : 0;
  return std::min<long long>(frame, stream->lengthFrames);
}

void notifyEnd(SoundStream* stream) {
  if (stream->loop || stream->endNotified) return;
  stream->endNotified = true;
  if (stream->endCallback) stream->endCallback(stream, nullptr, 0, stream->endUserdata);
}

// Starts the output at the stream's start frame (the device restarts its source).
void startOutput(SoundStream* stream) {
  stream->manualFrames = 0;
  stream->reported = stream->startFrame;
  stream->generation = ++sound.generation;
  if (sound.output == soundOutputDevice)
    webAudioPlay(stream->startFrame, stream->lengthFrames, stream->loop ? 1 : 0, stream->generation);
  else if (!stream->loop && stream->startFrame >= stream->lengthFrames)
    notifyEnd(stream);
}

}  // namespace

// The page's source reached the end of a non-looping song.
extern "C" EMSCRIPTEN_KEEPALIVE void webSoundEnded(int generation) {
  SoundStream* stream = sound.current;
  if (stream && stream->playing && stream->generation == generation) notifyEnd(stream);
}

float soundVersion() { return soundLayerVersion; }

void soundSelectOutput(SoundOutputKind kind) { sound.selectedOutput = kind; }

SoundError soundLastError() { return sound.lastError; }

// Every error of this layer is told by its code: no process is ever involved.
const char* soundLastErrorDetail() { return ""; }

// The stream is checked in the page, at once: there is no wait to give up.
void soundSetWaitHook(SoundWaitHook) {}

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
  // The device is the page's AudioContext, running since the start button's click.
  if (!webAudioOpen(mixRate, sound.output == soundOutputDevice ? 1 : 0)) {
    sound.lastError = soundErrInit;
    return false;
  }
  sound.initialised = true;
  sound.lastError = soundErrNone;
  return true;
}

void soundClose() {
  if (!sound.initialised) return;
  if (sound.current) sound.current->playing = false;
  sound.current = nullptr;
  webAudioClose();
  sound.initialised = false;
}

// The browser decodes the stream in this process, at the open: there is nothing to start ahead.
void soundStreamCheckAhead(const void*, unsigned, int) {}

SoundStream* soundStreamOpen(const void* data, unsigned size, int loop) {
  if (!sound.initialised) {
    sound.lastError = soundErrUninitialised;
    return nullptr;
  }
  if (!data || size == 0) {
    sound.lastError = soundErrFormat;
    return nullptr;
  }
  // One song is held at a time: the page's buffer is the stream's.
  if (sound.current) {
    sound.lastError = soundErrPlay;
    return nullptr;
  }
  long long frames = 0;
  SoundError error = decodeStream(static_cast<const unsigned char*>(data), size, &frames);
  if (error != soundErrNone) {
    webAudioRelease();
    sound.lastError = error;
    return nullptr;
  }
  SoundStream* stream = new (std::nothrow) SoundStream{};
  if (!stream) {
    webAudioRelease();
    sound.lastError = soundErrMemory;
    return nullptr;
  }
  stream->loop = loop != 0;
  stream->lengthFrames = static_cast<int>(frames);
  sound.current = stream;
  sound.lastError = soundErrNone;
  return stream;
}

void soundStreamSetEndCallback(SoundStream* stream, SoundStreamCallback callback, void* userdata) {
  if (!stream) {
    sound.lastError = soundErrInvalidParam;
    return;
  }
  stream->endCallback = callback;
  stream->endUserdata = userdata;
}

bool soundStreamPlay(SoundStream* stream) {
  if (!sound.initialised) {
    sound.lastError = soundErrUninitialised;
    return false;
  }
  if (!stream || stream != sound.current) {
    sound.lastError = soundErrInvalidParam;
    return false;
  }
  sound.lastError = soundErrNone;
  if (stream->playing) return true;
  stream->playing = true;
  startOutput(stream);
  return true;
}

int soundStreamGetTime(SoundStream* stream) {
  if (!stream) {
    sound.lastError = soundErrInvalidParam;
    return 0;
  }
  return msFromFrames(streamFrame(stream));
}

void soundStreamSetTime(SoundStream* stream, int milliseconds) {
  if (!stream) {
    sound.lastError = soundErrInvalidParam;
    return;
  }
  long long frame = std::clamp<long long>(framesFromMs(std::max(milliseconds, 0)), 0, stream->lengthFrames);
  if (frame >= stream->lengthFrames && stream->loop) frame = 0;
  // Seeking back from the end rearms the notice: reaching the end again sends it again.
  if (frame < stream->lengthFrames) stream->endNotified = false;
  stream->startFrame = static_cast<int>(frame);
  if (stream->playing) {
    startOutput(stream);
  } else {
    stream->reported = frame;
  }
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
  if (sound.current == stream) {
    sound.current = nullptr;
    webAudioRelease();
  }
  delete stream;
}

const float* soundSpectrum() {
  SoundStream* stream = sound.current;
  if (!stream) {
    std::fill(std::begin(sound.spectrum), std::end(sound.spectrum), 0.0f);
    return sound.spectrum;
  }
  // Past the end of a song that does not loop the output plays silence, and so the window holds it.
  long long end = stream->loop ? streamFrame(stream)
                                : std::min<long long>(heardFrames(stream), stream->lengthFrames + spectrumSize);
  webAudioSpectrum(sound.spectrum, soundSpectrumBins, static_cast<int>(end), stream->lengthFrames, spectrumScale);
  return sound.spectrum;
}

// The web build decodes in the page only; there is no child process to protect.
void soundDecodeInProcessForFuzzing(bool) {}

void soundManualAdvance(int milliseconds) {
  if (!sound.initialised || sound.output != soundOutputManualClock || milliseconds <= 0) return;
  sound.manualMs += milliseconds;
  long long target = sound.manualMs * sound.mixRate / 1000;
  long long step = target - sound.manualFrames;
  sound.manualFrames = target;
  SoundStream* stream = sound.current;
  if (!stream || !stream->playing) return;
  stream->manualFrames += step;
  if (!stream->loop && stream->startFrame + stream->manualFrames >= stream->lengthFrames) notifyEnd(stream);
}
