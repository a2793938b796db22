// The soundtrack generator: a small synthesiser, a sequencer and the score of the show's
// 130-BPM synth-pop track, encoded to Ogg Vorbis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soundtrack {

// ---- Timing ---------------------------------------------------------------------------------
constexpr int sampleRate = 44100;              // Hz
constexpr double tempo = 130.0;                // beats per minute
constexpr int rowsPerBeat = 4;                 // one row is a sixteenth note
constexpr int rowsPerPattern = 64;             // 16 beats, four bars of 4/4
constexpr double rowSeconds = 60.0 / tempo / rowsPerBeat;         // seconds
constexpr double patternSeconds = rowSeconds * rowsPerPattern;    // seconds
constexpr double songPatterns = 24.9375;       // patterns; the stream ends here, 1.4 s after the
                                               // picture is black (24.75)

// Rows from the song start at a position given in patterns.
constexpr double rowsAt(double patterns) { return patterns * rowsPerPattern; }
// Sample index of a row position (rounded, so events never drift from the grid).
std::size_t sampleAtRow(double row);
// Total number of sample frames of the song.
std::size_t songFrames();

// ---- Buffers and small tools ---------------------------------------------------------------
struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// Makes a silent stereo buffer of n frames.
Stereo makeStereo(std::size_t frames);

// Deterministic white noise in -1..1 (a 32-bit linear congruential generator).
struct Noise {
  uint32_t state = 1;  // seed
  float next();
};

// Zavalishin state-variable filter; set() before the first sample.
struct Svf {
  float g = 0, k = 1, a1 = 0, a2 = 0, a3 = 0;
  float ic1 = 0, ic2 = 0;
  float low = 0, band = 0, high = 0;  // outputs of the last tick
  void set(float cutoff, float resonance);  // cutoff in Hz, resonance 0 (none) .. 0.95
  void tick(float x);
};

// ---- Voices ---------------------------------------------------------------------------------
enum class Voice {
  kick, snare, clap, closedHat, openHat, crash, tom, riser, boom,  // drums and effects
  pump,                                                            // silent: only ducks the pads
  bass, pad, arp, lead, stab                                       // pitched
};

// One event of the score.
struct Note {
  double row = 0;        // rows from the song start
  double length = 1;     // rows
  Voice voice = Voice::kick;
  int pitch = 57;        // MIDI note number (drums: tuning where used)
  float velocity = 1;    // 0..1
  float tone = 0.5f;     // 0..1, filter opening / brightness
  float pan = 0;         // -1 left .. 1 right
};

// Renders one note as a stereo sound starting at its own sample 0 (pan not applied).
Stereo renderVoice(const Note& note, uint32_t seed);

// ---- Score ----------------------------------------------------------------------------------
// Every event of the piece, in no particular order.
std::vector<Note> composeScore();
// Row positions of every strong hit the score places on a picture flash.
std::vector<double> accentRows();

// A low-pass sweep over the whole mix: the drops close it, the builds open it again.
struct Sweep {
  double from, to;         // patterns
  float cutoff0, cutoff1;  // Hz at the start and at the end, moving exponentially
};
// Every sweep of the piece, in song order, not overlapping.
std::vector<Sweep> mixSweeps();

// ---- Sequencer and mix ----------------------------------------------------------------------
// Renders the score into the final stereo mix, songFrames() long, through the sweeps, peak at
// most peakLimit.
Stereo renderSong(const std::vector<Note>& score, const std::vector<Sweep>& sweeps, float peakLimit);

// ---- Encoder --------------------------------------------------------------------------------
// Writes the mix as Ogg Vorbis (VBR quality 0..1) with a fixed stream serial. False on failure.
bool writeOggVorbis(const std::string& path, const Stereo& mix, float quality);

}  // namespace soundtrack
