#include "music/music.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/base.h"
#include "platform/platform.h"
#include "platform/sound.h"

MusicAnalysis musicAnalysis;
float pausePos = 0.0f;
int musicChannel = -1;

namespace {

constexpr float oldestSoundVersion = 3.74f;
constexpr int mixRate = 44100;           // Hz
constexpr unsigned pauseHoldMs = 100;    // milliseconds each held frame lasts
constexpr double msPerMinute = 60000.0;
constexpr double beatsPerPattern = 16.0;
// Far above any song the show could play (a stream is limited to 20 minutes anyway);
// it keeps a huge file from being read into memory at all.
constexpr long long maxMusicFileBytes = 128ll << 20;

struct MusicState {
  float bpm;              // beats per minute
  SoundStream* stream;
  bool outputOpen;
  // The file as musicCheckAhead read it, until musicStart takes it over.
  std::string aheadPath;
  void* aheadData;
  long long aheadSize;  // bytes
};
MusicState music = {130.0f, nullptr, false, "", nullptr, 0};

// Bins summed into each band: [first, last].
constexpr int bandFirstBin[4] = {0, 16, 64, 128};
constexpr int bandLastBin[4] = {15, 63, 127, 511};

// Reports a stream that cannot be played. The sound layer's own failures have no code in the
// table; those that are no fault of the file say so, so that nobody goes looking for one. A wait
// given up by the program's hook is its own quit request, not a failure.
void reportStreamFailure(const char* path) {
  SoundError error = soundLastError();
  if (error == soundErrCancelled)
    quitFlag++;
  else if (error == soundErrTooLong)
    fatalErrorf("error playing music file %s: the music lasts longer than %d minutes", path,
                soundMaxStreamSeconds / 60);
  else if (error == soundErrCheckEnded)
    fatalErrorf("cannot check music file %s: %s; the file itself was not found at fault", path,
                soundLastErrorDetail());
  else if (error == soundErrNoProcess)
    fatalErrorf("cannot play music file %s: %s", path, soundLastErrorDetail());
  else
    fatalErrorf("error playing music file %s: %s", path, fmodErrorText(error));
}

}  // namespace

double songPositionFromMs(int milliseconds, float bpm) {
  return milliseconds / msPerMinute * bpm * 0.0625;
}

// Rounded up to the next whole millisecond: a truncated seek lands just before the pattern it
// aims at (pattern 1 would read back as 0.99992), so floor(songPos()) + 1 would aim at the same
// pattern again and quick Page Down presses would not move on.
int msFromSongPosition(float position, float bpm) {
  double ms = std::ceil(beatsPerPattern * position / bpm * msPerMinute);
  return ms < 0 ? 0 : (int)ms;  // the stream has no time before its start
}

void musicInit(float bpm) {
  musicAnalysis = MusicAnalysis{};
  music.bpm = bpm;
  if (soundVersion() < oldestSoundVersion) fatalError("FMOD: Wrong DLL version!");
  if (!soundInit(mixRate)) {
    SoundError error = soundLastError();
    soundClose();
    fatalError(fmodErrorText(error));
    return;
  }
  music.outputOpen = true;
}

void musicStart(const char* path, float bpm, int loop) {
  musicInit(bpm);
  long long size = 0;
  void* fileData = nullptr;
  if (music.aheadData && music.aheadPath == path) {
    fileData = music.aheadData;
    size = music.aheadSize;
  } else {
    std::free(music.aheadData);
    fileData = readWholeFileUpTo(path, maxMusicFileBytes, &size);
  }
  music.aheadData = nullptr;
  if (!fileData) return;
  music.stream = soundStreamOpen(fileData, (unsigned)size, loop);
  // The sound layer's decoding child keeps its own copy.
  std::free(fileData);
  // A file the sound layer cannot play must not give a silent show that never ends.
  if (!music.stream) {
    reportStreamFailure(path);
    return;
  }
  soundStreamSetEndCallback(music.stream, streamCallback, nullptr);
  if (musicChannel < 0) {
    if (!soundStreamPlay(music.stream)) {
      reportStreamFailure(path);
      return;
    }
    musicChannel = 0;
  }
  analyzeSpectrum();
}

void musicCheckAhead(const char* path) {
  std::free(music.aheadData);
  music.aheadPath = path;
  music.aheadData = readWholeFileQuietly(path, maxMusicFileBytes, &music.aheadSize);
  if (music.aheadData) soundStreamCheckAhead(music.aheadData, (unsigned)music.aheadSize, mixRate);
}

void musicStop() {
  if (music.stream) soundStreamClose(music.stream);
  music.stream = nullptr;
  if (music.outputOpen) soundClose();
  music.outputOpen = false;
  musicChannel = -1;
}

signed char streamCallback(SoundStream*, void* buffer, int, void*) {
  if (!buffer) quitFlag++;
  return 1;
}

float songPos() {
  if (pausePos == 0.0f) {
    int ms = music.stream ? soundStreamGetTime(music.stream) : 0;
    return (float)songPositionFromMs(ms, music.bpm);
  }
  platformSleep(pauseHoldMs);
  if (music.stream) soundStreamSetTime(music.stream, msFromSongPosition(pausePos, music.bpm));
  return pausePos;
}

int musicLengthMs() { return music.stream ? soundStreamLength(music.stream) : 0; }

void musicSeek(float position) {
  if (music.stream) soundStreamSetTime(music.stream, msFromSongPosition(position, music.bpm));
}

void analyzeSpectrum() {
  const float* spectrum = soundSpectrum();
  for (int b = 0; b < 4; b++) {
    musicAnalysis.band[b] = 0.0f;
    for (int bin = bandFirstBin[b]; bin <= bandLastBin[b]; bin++) musicAnalysis.band[b] += spectrum[bin];
  }
}

const char* fmodErrorText(unsigned code) {
  static const char* const texts[] = {
      "No errors",
      "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
      "This command failed because FSOUND_Init was not called",
      "Error initializing output device.",
      "The output device is already in use and cannot be reused.",
      "Playing the sound failed.",
      "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
      "Error setting cooperative level for hardware.",
      "Error creating hardware sound buffer.",
      "File not found",
      "Unknown file format",
      "Error loading file",
      "Not enough memory ",
      "The version number of this file format is not supported",
      "An invalid parameter was passed to this function",
      "Tried to use an EAX command on a non EAX enabled channel or output.",
      "Failed to allocate a new channel",
      "Recording not supported on this device",
      "Required Mediaplayer codec is not installed",
  };
  if (code < sizeof texts / sizeof texts[0]) return texts[code];
  return "Unknown error";
}
