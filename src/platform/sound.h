// The sound layer: plays one Ogg Vorbis stream from memory on the SDL audio device (or on a
// manual clock for tests and offline capture), reports and moves its play time, notifies the end
// of a non-looping stream, and measures the spectrum of what is being played.
// Only src/platform includes SDL, libvorbisfile and FFTW.
#pragma once

// Error codes returned by the layer; they index the sound error texts of the music module.
enum SoundError {
  soundErrNone = 0,
  soundErrInitialised = 1,     // init called twice without close
  soundErrUninitialised = 2,   // used before init
  soundErrInit = 3,            // no output device could be opened
  soundErrPlay = 5,            // playing the stream failed
  soundErrFileNotFound = 9,
  soundErrFormat = 10,         // not an Ogg Vorbis stream we can play
  soundErrFileBad = 11,        // the stream is damaged or truncated
  soundErrMemory = 12,
  soundErrInvalidParam = 14,
  soundErrTooLong = 19,        // the stream plays longer than soundMaxStreamSeconds
  soundErrCheckEnded = 20,     // the stream's check was stopped or killed from outside, or hung
  soundErrNoProcess = 21,      // the system refused a process (or its pipe or thread) for the stream
  soundErrCancelled = 22,      // the wait for the check was given up by the wait hook
};

enum SoundOutputKind {
  soundOutputDevice = 0,       // the SDL audio device, real time
  soundOutputManualClock = 1,  // no device: time only moves through soundManualAdvance
};

constexpr int soundSpectrumBins = 512;
// Longest stream the layer plays: opening checks the whole stream by decoding it.
constexpr int soundMaxStreamSeconds = 20 * 60;

struct SoundStream;  // opaque

// Called once from the audio thread when a non-looping stream has played to its end; buffer is
// NULL for that notice. A seek back from the end rearms it. The return value is ignored.
using SoundStreamCallback = signed char (*)(SoundStream* stream, void* buffer, int length, void* userdata);

// The layer's version, compared by the music code with the oldest version it accepts.
float soundVersion();
// Chooses the output that the next soundInit opens (default: the device).
void soundSelectOutput(SoundOutputKind kind);
// Opens the output at `mixRate` Hz stereo. Returns true, or false with soundLastError set.
bool soundInit(int mixRate);
SoundError soundLastError();
// What caused the last error, in words, where the code alone would mislead: the signal that
// ended or stopped the check, the system's reason for refusing a process. "" otherwise.
const char* soundLastErrorDetail();
// Closes the output; streams must be closed first.
void soundClose();

// Called while soundStreamOpen waits for the check of a stream: when the check starts and about
// every 100 ms after. A true answer gives the wait up: the check's child is ended and the open
// fails with soundErrCancelled. The program answers its quit requests from here.
using SoundWaitHook = bool (*)();
void soundSetWaitHook(SoundWaitHook hook);

// Opens a stream over `size` bytes at `data`: checks it by decoding it whole in a child process,
// so that a damaged file cannot harm the caller, and starts the child that decodes it as it
// plays, which holds its own copy of the bytes (the caller may free them once this returns).
// The stream ends with its first end-of-stream page. NULL on failure, with soundLastError set.
SoundStream* soundStreamOpen(const void* data, unsigned size, int loop);
// Starts the check of the stream that a later soundStreamOpen is given (the same `data`, its
// bytes unchanged until then, and `size`) at `mixRate` Hz, the rate soundInit will be given, so
// that the check runs while the program does other work and the open only collects its verdict
// (the wait and its hook are the open's, as without it). Its child is a copy of the program made
// now: one made while the program is small marks few of its pages copy-on-write (each faulted
// again at its next write). A check that cannot be started here is left to the open.
void soundStreamCheckAhead(const void* data, unsigned size, int mixRate);
void soundStreamSetEndCallback(SoundStream* stream, SoundStreamCallback callback, void* userdata);
// Starts playback from the stream's current time; false with soundLastError on failure. One
// stream plays at a time: playing another one takes the output over.
bool soundStreamPlay(SoundStream* stream);
// Current play position in milliseconds: what is heard now, moving smoothly between device
// callbacks, starting again at 0 when a looping stream repeats.
int soundStreamGetTime(SoundStream* stream);
// Moves playback to `milliseconds` (clamped to 0 .. the stream's length).
void soundStreamSetTime(SoundStream* stream, int milliseconds);
// Length of the stream in milliseconds.
int soundStreamLength(SoundStream* stream);
void soundStreamClose(SoundStream* stream);

// 512 magnitudes from low to high frequency of the samples being played now (a full-scale sine
// peaks near 1.0 in its bin). Owned by the layer; valid until the next call.
const float* soundSpectrum();

// Fuzzing seam: when set, soundStreamOpen runs the decoder in the calling process and then
// refuses the stream, so that a fault in the decoding libraries shows as the crash it is and the
// input can be kept as a regression case for the child process. Never set in the show.
void soundDecodeInProcessForFuzzing(bool inProcess);

// Manual clock output only: plays `milliseconds` more of the stream (decoding, looping, the end
// notice and the spectrum behave as on the device).
void soundManualAdvance(int milliseconds);
