// The score: A minor, 130 BPM, 64 rows (four bars) per pattern. Sections give the parts that
// play in a stretch of the song as bar patterns and melody lines; the hit table puts a strong
// accent on every row where the picture flashes.
#include "soundtrack.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace soundtrack {

namespace {

// ---- Harmony ----------------------------------------------------------------------------------

struct Chord {
  const char* name;
  int tones[3];  // pitch classes: root, third, fifth (0 = C)
};

const Chord chordAm = {"Am", {9, 0, 4}};
const Chord chordF = {"F", {5, 9, 0}};
const Chord chordC = {"C", {0, 4, 7}};
const Chord chordG = {"G", {7, 11, 2}};
const Chord chordEm = {"Em", {4, 7, 11}};
const Chord chordDm = {"Dm", {2, 5, 9}};
const Chord chordE = {"E", {4, 8, 11}};  // the major dominant: its G sharp pulls back to A
// The climax's second half is lifted a whole tone to B minor.
const Chord chordBm = {"Bm", {11, 2, 6}};
const Chord chordD = {"D", {2, 6, 9}};
const Chord chordA = {"A", {9, 1, 4}};
// Borrowed colours of the metaballs and the particle cloud.
const Chord chordBb = {"Bb", {10, 2, 5}};
const Chord chordGm = {"Gm", {7, 10, 2}};

constexpr double lastChordAt = 24.0;  // patterns: the resolving A minor

struct ChordChange {
  double at;  // patterns
  const Chord* chord;
};

// Most patterns get harmony of their own: the theme's i-VI-III-VII in A minor; the intro one or
// two chords a pattern; the tunnel's fall onto the dominant; the metaballs turn to D minor with a
// flat sixth; the bridge climbs iv-v-VI-VII; the particle cloud leans on the flat seventh and
// an E minor turn through D major and the flat B; the climax's second half is lifted a whole tone to B minor;
// the close is a plagal iv-V-i.
std::vector<ChordChange> chordTrack() {
  std::vector<ChordChange> track;
  auto bars = [&track](double from, std::initializer_list<const Chord*> chords) {
    double at = from;
    for (const Chord* chord : chords) {
      track.push_back({at, chord});
      at += 0.25;
    }
  };
  bars(0.0, {&chordAm, &chordAm, &chordAm, &chordAm});       // intro pads
  bars(1.0, {&chordF, &chordF, &chordG, &chordG});           // intro arp
  bars(2.0, {&chordDm, &chordDm, &chordE, &chordE});         // intro bass
  bars(3.0, {&chordC, &chordG, &chordF, &chordE});           // intro pulse, onto the dominant
  bars(4.0, {&chordF, &chordG, &chordAm, &chordG});          // break, tunnel
  bars(5.0, {&chordF, &chordE, &chordDm, &chordE});          // tunnel
  bars(6.0, {&chordDm, &chordBb, &chordF, &chordC});         // metaballs
  bars(7.0, {&chordDm, &chordBb, &chordGm, &chordA});        // metaballs lead
  bars(8.0, {&chordAm, &chordF, &chordC, &chordG});          // main: the hook
  bars(9.0, {&chordAm, &chordF, &chordC, &chordG});
  bars(10.0, {&chordDm, &chordEm, &chordF, &chordG});        // bridge
  bars(11.0, {&chordDm, &chordEm, &chordF, &chordE});
  bars(12.0, {&chordF, &chordG, &chordEm, &chordAm});        // particle cloud
  bars(13.0, {&chordEm, &chordEm, &chordC, &chordD});
  bars(14.0, {&chordG, &chordG, &chordBb, &chordBb});
  bars(15.0, {&chordF, &chordE, &chordE, &chordE});          // build on the dominant
  bars(16.0, {&chordE, &chordAm, &chordF, &chordC});         // climax from 16.25
  bars(17.0, {&chordG, &chordAm, &chordF, &chordG});
  bars(18.0, {&chordG, &chordBm, &chordG, &chordD});         // lifted to B minor from 18.25
  bars(19.0, {&chordA, &chordBm, &chordG, &chordD});
  bars(20.0, {&chordA, &chordAm, &chordF, &chordC});         // back to A minor at 20.25
  bars(21.0, {&chordG, &chordAm, &chordF, &chordC});         // outro
  bars(22.0, {&chordG, &chordDm, &chordDm, &chordAm});
  bars(23.0, {&chordAm, &chordDm, &chordDm, &chordE});       // plagal close onto the dominant
  track.push_back({lastChordAt, &chordAm});
  return track;
}

const Chord& chordAt(const std::vector<ChordChange>& track, double row) {
  const Chord* chord = track.front().chord;
  for (const ChordChange& change : track) {
    if (rowsAt(change.at) <= row + 1e-9) chord = change.chord;
  }
  return *chord;
}

// Lowest pitch of pitch class pc at or above floor.
int pitchFrom(int pc, int floor) {
  int p = floor + ((pc - floor) % 12 + 12) % 12;
  return p;
}

// Close voicing of the chord from A3 up, sorted.
std::vector<int> voicing(const Chord& chord, int floor) {
  std::vector<int> notes;
  for (int pc : chord.tones) notes.push_back(pitchFrom(pc, floor));
  std::sort(notes.begin(), notes.end());
  return notes;
}

// ---- Patterns -------------------------------------------------------------------------------

// One bar (16 rows) of drums; 'x' full, 'o' soft, '.' silent.
struct DrumBar {
  const char* kick;
  const char* snare;
  const char* clap;
  const char* hat;
  const char* openHat;
};

const DrumBar drumsPulse = {
  "o...o...o...o...",
  "................",
  "................",
  "..o...o...o...o.",
  "................"};
const DrumBar drumsTunnel = {
  "x...x...x...x...",
  "................",
  "....o.......o...",
  "o.o.o.o.o.o.o.o.",
  "..x...x...x...x."};
const DrumBar drumsHalfTime = {
  "x.....x...x.....",
  "........x.......",
  "................",
  "x.o.x.o.x.o.x.oo",
  "..............x."};
const DrumBar drumsMain = {
  "x...x...x...x...",
  "....x.......x...",
  "....x.......x...",
  "o.x.o.x.o.x.o.x.",
  "..............x."};
const DrumBar drumsSecond = {
  "x...x...x...x..o",
  "....x.......x...",
  "................",
  "oxoooxoooxoooxoo",
  "................"};
const DrumBar drumsClimax = {
  "x...x...x...x...",
  "....x.......x...",
  "....x.......x...",
  "oo.ooo.ooo.ooo.o",
  "..x...x...x...x."};
const DrumBar drumsOutro = {
  "x...x...x...x...",
  "................",
  "....o.......o...",
  "..o...o...o...o.",
  "................"};

// The drops keep the pulse with the kick alone, or with a soft off-beat hat.
const DrumBar drumsKickOnly = {
  "x...x...x...x...",
  "................",
  "................",
  "................",
  "................"};
const DrumBar drumsTunnelLow = {
  "x...x...x...x...",
  "................",
  "................",
  "..o...o...o...o.",
  "................"};
// Sixteenth hats under off-beat open hats: the answering halves of the big sections.
const DrumBar drumsDriving = {
  "x...x...x...x...",
  "....x.......x...",
  "....x.......x...",
  "xxxxxxxxxxxxxxxx",
  "..x...x...x...x."};
// Kick, snare and clap without hats: the bridge's first half and the lifted climax's answer.
const DrumBar drumsBackbeat = {
  "x...x...x...x...",
  "....x.......x...",
  "....x.......x...",
  "................",
  "................"};
// A broken snare under the bridge's climb.
const DrumBar drumsBroken = {
  "x...x...x...x...",
  "....x..o....x.o.",
  "....x.......x...",
  "x.o.x.o.x.o.x.o.",
  "......x.......x."};

// Bass bar patterns: R root, O root an octave up, F fifth, '-' hold, '.' rest.
const char* bassWhole = "R---------------";
const char* bassPulse = "R-R-R-R-R-R-R-R-";
const char* bassDrive = "R.ROR.ROR.ROR.RO";
const char* bassGroove = "R--R--R-R--O--RF";
const char* bassHalf = "R-------R--R----";

// Arpeggio bar patterns: digits index the chord tones from low to high, '.' rest.
const char* arpRise = "0124012401240124";
const char* arpWave = "0241420124214201";
const char* arpSparse = "0.2.4.2.1.2.4.2.";

// Melodies: one token per row, note names (c4 is middle C), '-' holds, '.' rests.
const char* hookMelody =
    "e5 .  .  e5 .  .  d5 .  e5 -  -  -  c5 -  a4 -  "
    "a4 -  -  -  c5 -  d5 -  c5 -  -  -  a4 -  g4 -  "
    "e5 .  .  e5 .  .  d5 .  e5 -  -  -  g5 -  e5 -  "
    "d5 -  -  -  -  -  b4 -  d5 -  -  -  -  -  .  .  ";
const char* hookAnswer =
    "e5 .  .  e5 .  .  d5 .  e5 -  -  -  c5 -  a4 -  "
    "a4 -  -  -  c5 -  d5 -  c5 -  -  -  a4 -  g4 -  "
    "e5 .  .  e5 .  .  d5 .  e5 -  -  -  g5 -  a5 -  "
    "b5 -  -  -  a5 -  g5 -  d5 -  -  -  e5 -  .  .  ";
const char* longMelody =
    "e5 -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  "
    "c5 -  -  -  -  -  -  -  a4 -  -  -  c5 -  -  -  "
    "g5 -  -  -  -  -  -  -  e5 -  -  -  -  -  -  -  "
    "d5 -  -  -  -  -  -  -  b4 -  .  .  .  .  .  .  ";

// The bridge climbs in sequence over iv-v-VI-VII and falls back onto the dominant.
const char* bridgeMelody =
    "d5 -  -  -  f5 -  a5 -  -  -  g5 -  f5 -  e5 -  "
    "e5 -  -  -  g5 -  b5 -  -  -  a5 -  g5 -  e5 -  "
    "f5 -  -  -  a5 -  c6 -  -  -  b5 -  a5 -  f5 -  "
    "g5 -  -  -  -  -  d5 -  -  -  b4 -  d5 -  -  -  "
    "a5 -  -  -  -  -  f5 -  d5 -  -  -  f5 -  a5 -  "
    "b5 -  -  -  -  -  g5 -  e5 -  -  -  g5 -  b5 -  "
    "c6 -  -  -  -  -  a5 -  f5 -  a5 -  c6 -  d6 -  "
    "b5 -  -  -  g#5 -  -  -  e5 -  -  -  .  .  .  .  ";
// The climax's own tune: syncopated calls that climb to the top E in the second half.
const char* climaxMelody =
    "a5 -  -  a5 -  -  c6 -  -  -  b5 -  a5 -  e5 -  "
    "f5 -  -  -  -  -  a5 -  c6 -  -  -  a5 -  f5 -  "
    "g5 -  -  g5 -  -  e5 -  g5 -  -  -  c6 -  -  -  "
    "b5 -  -  -  a5 -  g5 -  d5 -  -  -  .  .  .  .  "
    "a5 -  -  a5 -  -  c6 -  -  -  d6 -  e6 -  -  -  "
    "c6 -  -  -  a5 -  f5 -  a5 -  c6 -  -  -  a5 -  "
    "g5 -  -  -  e5 -  g5 -  c6 -  -  -  e6 -  -  -  "
    "d6 -  -  -  -  -  -  -  b5 -  -  -  g5 -  d5 -  ";

// The metaballs' tune over D minor, B flat, G minor and A.
const char* metaballMelody =
    "d5 -  -  -  -  -  -  -  a4 -  -  -  f5 -  e5 -  "
    "d5 -  -  -  -  -  -  -  f5 -  -  -  d5 -  -  -  "
    "g5 -  -  -  -  -  -  -  a#4 -  -  -  d5 -  -  -  "
    "c#5 -  -  -  -  -  -  -  .  .  .  .  .  .  .  .  ";
// The particle cloud's tune: E minor to D major, then G to B flat.
const char* cloudMelody =
    "b5 -  -  -  a5 -  g5 -  -  -  f#5 -  g5 -  -  -  "
    "e5 -  -  -  -  -  g5 -  b5 -  -  -  d6 -  b5 -  "
    "c6 -  -  -  -  -  b5 -  g5 -  -  -  e5 -  -  -  "
    "f#5 -  -  -  a5 -  -  -  d6 -  -  -  .  .  .  .  "
    "b5 -  -  -  -  -  a5 -  g5 -  -  -  d5 -  -  -  "
    "g5 -  -  -  a5 -  b5 -  d6 -  -  -  b5 -  -  -  "
    "d6 -  -  -  -  -  c6 -  a#5 -  -  -  f5 -  -  -  "
    "d5 -  -  -  f5 -  -  -  a#5 -  -  -  a5 -  -  -  ";

// ---- Sections -------------------------------------------------------------------------------

struct Section {
  const char* name;
  double from, to;           // patterns
  float level;               // 0..1, scales every note of the section: the drops sit low
  const DrumBar* drums;      // or null
  float drumLevel;           // 0..1
  const char* bass;          // bar pattern or null
  float bassTone0, bassTone1;  // filter opening at the start and the end
  float padLevel;            // 0 = no pads
  float padTone0, padTone1;
  const char* arp;           // bar pattern or null
  float arpLevel;
  float arpTone0, arpTone1;
  int arpOctave;             // octaves added to the arpeggio
  const char* lead;          // melody of whole bars, or null
  double leadFrom;           // patterns: where the melody's first row falls
  float leadLevel;
  int leadOctaveDouble;      // 1: an octave above doubles the melody
  float pump;                // ducking without a kick (0..1)
  int leadTranspose;         // semitones added to the melody
};

// The arrangement, in song order. Every stretch of the main body has a drop (a section at
// level 0.45 to 0.6 with the kick alone and the filters closed) that the next section builds out
// of.
const Section sections[] = {
  // name                from     to       lvl   drums            lvl   bass        tone         pad   tone          arp        lvl   tone        8va lead            from    lvl  x2 pump transpose
  {"intro pads",          0.0,    1.0,     1.0f, nullptr,         0.0f, nullptr,    0.0f, 0.0f,  1.4f, 0.1f,  0.3f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.6f, 0},
  {"intro arp",           1.0,    2.0,     1.0f, nullptr,         0.0f, nullptr,    0.0f, 0.0f,  1.2f, 0.3f,  0.4f,  arpRise,   0.5f, 0.05f, 0.3f, 0, nullptr,       0.0,   0.0f, 0, 0.6f, 0},
  {"intro bass",          2.0,    3.0,     1.0f, nullptr,         0.0f, bassPulse,  0.1f, 0.3f,  0.9f, 0.4f,  0.5f,  arpRise,   0.6f, 0.3f, 0.5f, 0, nullptr,        0.0,   0.0f, 0, 0.6f, 0},
  {"intro pulse",         3.0,    4.0,     1.0f, &drumsPulse,     0.7f, bassPulse,  0.3f, 0.5f,  0.9f, 0.5f,  0.6f,  arpWave,   0.7f, 0.5f, 0.8f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"break",               4.0,    4.5,     1.0f, nullptr,         0.0f, bassWhole,  0.2f, 0.2f,  1.0f, 0.6f,  0.9f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"tunnel low",          4.5,    5.0,     0.55f, &drumsTunnelLow, 0.8f, bassDrive, 0.15f, 0.35f, 0.7f, 0.25f, 0.4f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"tunnel",              5.0,    5.90625, 1.0f, &drumsTunnel,    0.9f, bassDrive,  0.5f, 0.9f,  0.8f, 0.5f,  0.7f,  arpWave,   0.8f, 0.6f, 0.9f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"tunnel fill",         5.90625, 6.0,    1.0f, nullptr,         0.0f, nullptr,    0.0f, 0.0f,  0.8f, 0.7f,  0.7f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"metaballs soft",      6.0,    6.5,     0.6f,  &drumsHalfTime,  0.6f, bassHalf,   0.2f, 0.3f,  0.9f, 0.25f, 0.35f, nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"metaballs",           6.5,    7.0,     1.0f, &drumsHalfTime,  0.9f, bassHalf,   0.4f, 0.5f,  1.0f, 0.4f,  0.6f,  arpSparse, 0.7f, 0.4f, 0.6f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"metaballs lead",      7.0,    7.875,   1.0f, &drumsHalfTime,  0.9f, bassHalf,   0.5f, 0.6f,  1.0f, 0.6f,  0.7f,  arpSparse, 0.7f, 0.6f, 0.8f, 0, metaballMelody, 7.0,   0.8f, 0, 0.0f, 0},
  {"metaballs fill",      7.875,  8.0,     1.0f, nullptr,         0.0f, nullptr,    0.0f, 0.0f,  1.0f, 0.7f,  0.7f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"main hook",           8.0,    9.0,     1.0f, &drumsMain,      1.0f, bassDrive,  0.6f, 0.7f,  0.8f, 0.6f,  0.7f,  arpRise,   0.7f, 0.7f, 0.8f, 0, hookMelody,     8.0,   1.0f, 0, 0.0f, 0},
  {"hook answer",         9.0,    9.5,     1.0f, &drumsDriving,   1.0f, bassGroove, 0.7f, 0.8f,  0.8f, 0.7f,  0.8f,  arpWave,   0.6f, 0.8f, 0.9f, 1, hookAnswer,     9.0,   1.0f, 1, 0.0f, 0},
  {"hook drop",           9.5,    10.0,    0.45f, &drumsKickOnly, 1.0f, bassWhole,  0.2f, 0.4f,  0.9f, 0.3f,  0.6f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"bridge",              10.0,   11.0,    1.0f, &drumsBackbeat,  1.0f, bassGroove, 0.6f, 0.8f,  0.9f, 0.6f,  0.8f,  arpWave,   0.7f, 0.7f, 0.9f, 0, bridgeMelody,   10.0,  0.9f, 0, 0.0f, 0},
  {"bridge climb",        11.0,   12.0,    1.0f, &drumsDriving,   1.0f, bassDrive,  0.7f, 0.9f,  0.9f, 0.7f,  0.9f,  arpRise,   0.6f, 0.8f, 1.0f, 1, bridgeMelody,   10.0,  0.9f, 1, 0.0f, 0},
  {"cloud drop",          12.0,   12.75,   0.45f, &drumsKickOnly, 1.0f, bassWhole,  0.3f, 0.4f,  1.0f, 0.3f,  0.5f,  arpSparse, 0.4f, 0.2f, 0.4f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"second",              12.75,  13.0,    1.0f, &drumsSecond,    0.9f, bassGroove, 0.5f, 0.6f,  1.0f, 0.5f,  0.6f,  arpSparse, 0.6f, 0.5f, 0.7f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"second lead",         13.0,   14.0,    1.0f, &drumsSecond,    0.9f, bassGroove, 0.6f, 0.7f,  1.0f, 0.6f,  0.7f,  arpSparse, 0.6f, 0.7f, 0.8f, 0, cloudMelody,    13.0,  0.9f, 0, 0.0f, 0},
  {"second lift",         14.0,   15.125,  1.0f, &drumsClimax,    0.9f, bassDrive,  0.6f, 0.8f,  1.0f, 0.6f,  0.8f,  arpRise,   0.6f, 0.6f, 0.9f, 1, cloudMelody,    13.0,  0.9f, 1, 0.0f, 0},
  {"build",               15.125, 16.125,  0.5f,  nullptr,         0.0f, bassWhole,  0.15f, 0.6f, 0.8f, 0.3f,  1.0f,  arpRise,   0.5f, 0.1f, 1.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"snare run",           16.125, 16.25,   1.0f, nullptr,         0.0f, nullptr,    0.0f, 0.0f,  0.8f, 1.0f,  1.0f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"climax",              16.25,  17.0,    1.0f, &drumsClimax,    1.0f, bassDrive,  0.8f, 0.9f,  0.9f, 0.8f,  0.9f,  arpWave,   0.8f, 0.9f, 1.0f, 0, climaxMelody,   16.25, 1.0f, 1, 0.0f, 0},
  {"climax answer",       17.0,   17.75,   1.0f, &drumsDriving,   1.0f, bassGroove, 0.9f, 0.9f,  0.9f, 0.8f,  0.9f,  arpRise,   0.7f, 0.9f, 1.0f, 1, climaxMelody,   16.25, 1.0f, 1, 0.0f, 0},
  {"lift drop",           17.75,  18.25,   0.5f,  &drumsKickOnly, 1.0f, bassWhole,  0.3f, 0.7f,  0.9f, 0.3f,  0.9f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"climax lifted",       18.25,  19.0,    1.0f, &drumsClimax,    1.0f, bassDrive,  0.9f, 0.9f,  0.9f, 0.9f,  1.0f,  arpRise,   0.8f, 1.0f, 1.0f, 0, climaxMelody,   18.25, 1.0f, 1, 0.0f, 2},
  {"lifted answer",       19.0,   20.125,  1.0f, &drumsDriving,   1.0f, bassGroove, 0.9f, 0.9f,  0.9f, 0.9f,  1.0f,  arpWave,   0.7f, 1.0f, 1.0f, 1, climaxMelody,   18.25, 1.0f, 1, 0.0f, 2},
  {"turnaround",          20.125, 20.375,  1.0f, nullptr,         0.0f, bassWhole,  0.5f, 0.5f,  1.0f, 0.8f,  0.8f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"outro beat",          20.375, 21.375,  1.0f, &drumsOutro,     0.8f, bassPulse,  0.6f, 0.4f,  1.0f, 0.8f,  0.6f,  arpWave,   0.7f, 0.8f, 0.6f, 0, longMelody,     20.25, 0.75f, 0, 0.0f, 0},
  {"outro hook",          21.375, 22.375,  1.0f, nullptr,         0.0f, bassPulse,  0.4f, 0.2f,  1.0f, 0.6f,  0.4f,  arpRise,   0.6f, 0.6f, 0.3f, 0, hookAnswer,     21.25, 0.55f, 0, 0.5f, 0},
  {"outro pads",          22.375, 23.75,   1.0f, nullptr,         0.0f, bassWhole,  0.2f, 0.1f,  0.9f, 0.4f,  0.25f, arpSparse, 0.4f, 0.3f, 0.1f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"cadence",             23.75,  24.0,    1.0f, nullptr,         0.0f, bassWhole,  0.2f, 0.2f,  0.9f, 0.3f,  0.3f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
  {"last chord",          24.0,   24.75,   1.0f, nullptr,         0.0f, bassWhole,  0.2f, 0.1f,  0.8f, 0.3f,  0.1f,  nullptr,   0.0f, 0.0f, 0.0f, 0, nullptr,        0.0,   0.0f, 0, 0.0f, 0},
};

// ---- Hits on the picture's flashes ----------------------------------------------------------

enum class Hit {
  big,     // kick, crash, deep boom and a chord stab
  crash,   // kick, crash and a chord stab
  stab,    // kick and a chord stab
  roll,    // a tom of a falling fill, louder each time
  snare,   // snare and clap of a build
  lift,    // snare, crash and a chord stab without the kick
  echo     // clap and a short stab into the echo
};

struct HitAt {
  double at;  // patterns
  Hit hit;
};

// Every start of the flash table, in its order.
const HitAt flashHits[] = {
  {4.0, Hit::big},         {4.5, Hit::big},
  {5.9375, Hit::roll},     {5.953125, Hit::roll},  {5.96875, Hit::roll}, {5.984375, Hit::roll},
  {6.0, Hit::big},         {7.0, Hit::big},
  {7.90625, Hit::roll},    {7.9375, Hit::roll},    {7.953125, Hit::roll}, {7.96875, Hit::roll},
  {7.984375, Hit::roll},
  {8.0, Hit::big},         {9.0, Hit::crash},      {9.75, Hit::crash},   {10.0, Hit::big},
  {11.0, Hit::crash},      {11.75, Hit::crash},    {12.0, Hit::big},     {12.125, Hit::big},
  {13.125, Hit::big},      {14.125, Hit::big},     {15.125, Hit::big},
  {15.875, Hit::snare},    {15.9375, Hit::snare},  {16.0, Hit::snare},   {16.0625, Hit::snare},
  {16.125, Hit::lift},    {16.15625, Hit::snare}, {16.1875, Hit::snare}, {16.21875, Hit::snare},
  {16.25, Hit::big},       {16.375, Hit::big},     {18.375, Hit::big},   {20.125, Hit::crash},
  {20.375, Hit::big},      {21.375, Hit::big},
};

// Beat-flash rows: the dotted figure 63, 2, 5, 8 of every pattern of the second section, and
// the call of the build (rows counted from 15.125).
std::vector<HitAt> beatHits() {
  std::vector<HitAt> hits;
  for (int pattern = 12; pattern <= 15; ++pattern) {
    for (int row : {-1, 2, 5}) {
      double at = pattern + row / 64.0;
      if (at > 12.125 && at < 15.125) hits.push_back({at, Hit::stab});
    }
  }
  for (int row : {14, 16, 32, 46}) hits.push_back({15.125 + row / 64.0, Hit::snare});
  return hits;
}

// Echo rows: beats 6.5 and 7 of every pattern from 6 to 12, beats 12.5 and 13 from 16 to 20.
std::vector<HitAt> echoHits() {
  std::vector<HitAt> hits;
  for (int pattern = 6; pattern < 12; ++pattern) {
    hits.push_back({pattern + 26 / 64.0, Hit::echo});
    hits.push_back({pattern + 28 / 64.0, Hit::echo});
  }
  for (int pattern = 16; pattern < 20; ++pattern) {
    hits.push_back({pattern + 50 / 64.0, Hit::echo});
    hits.push_back({pattern + 52 / 64.0, Hit::echo});
  }
  return hits;
}

// ---- Writing notes --------------------------------------------------------------------------

struct Writer {
  std::vector<Note> notes;
  std::vector<ChordChange> chords = chordTrack();

  void add(double row, double length, Voice voice, int pitch, float velocity, float tone,
           float pan = 0) {
    Note n;
    n.row = row;
    n.length = length;
    n.voice = voice;
    n.pitch = pitch;
    n.velocity = velocity;
    n.tone = tone;
    n.pan = pan;
    notes.push_back(n);
  }

  const Chord& chord(double row) const { return chordAt(chords, row); }
};

float lerp(float a, float b, float x) { return a + (b - a) * x; }

float drumVelocity(char c) { return c == 'x' ? 1.0f : c == 'o' ? 0.55f : 0.0f; }

// Length in rows of the step at i of a pattern string: itself plus the '-' holds after it.
int heldLength(const char* steps, int i, int count) {
  int n = 1;
  while (i + n < count && steps[i + n] == '-') ++n;
  return n;
}

int parseNote(const std::string& token) {
  static const int offsets[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  int pitch = offsets[token[0] - 'a'];
  std::size_t i = 1;
  if (i < token.size() && token[i] == '#') {
    ++pitch;
    ++i;
  }
  int octave = token[i] - '0';
  return 12 * (octave + 1) + pitch;
}

std::vector<std::string> tokens(const char* line) {
  std::vector<std::string> out;
  std::string current;
  for (const char* p = line; *p; ++p) {
    if (std::isspace(static_cast<unsigned char>(*p))) {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

void writeSection(Writer& w, const Section& s) {
  double from = rowsAt(s.from), to = rowsAt(s.to);
  int rows = int(std::lround(to - from));
  std::vector<std::string> melody = s.lead ? tokens(s.lead) : std::vector<std::string>();
  if (melody.size() % 16 != 0) {
    // A tune of broken bars would drift against the chords and the drums.
    std::fprintf(stderr, "make_soundtrack: the melody of \"%s\" is not whole bars\n", s.name);
    std::exit(1);
  }
  for (int i = 0; i < rows; ++i) {
    double row = from + i;
    int step = int(std::lround(row)) % 16;  // the bar's own step, also where a section starts mid-bar
    float x = float(i) / float(rows);
    const Chord& chord = w.chord(row);
    bool chordStarts = i == 0 || &w.chord(row - 1) != &chord;

    if (s.drums) {
      const DrumBar& d = *s.drums;
      float lvl = s.level * s.drumLevel;
      // A drop lands on a kick of full weight; the rest of its drums sit as low as its music.
      float kickLevel = i == 0 ? s.drumLevel : lvl;
      if (float v = drumVelocity(d.kick[step])) w.add(row, 1, Voice::kick, 0, kickLevel * v, 0.5f);
      if (float v = drumVelocity(d.snare[step])) w.add(row, 1, Voice::snare, 0, lvl * v, 0.5f);
      if (float v = drumVelocity(d.clap[step])) w.add(row, 1, Voice::clap, 0, lvl * v, 0.5f, 0.15f);
      if (float v = drumVelocity(d.hat[step])) w.add(row, 1, Voice::closedHat, 0, lvl * v, 0.5f, 0.3f);
      if (float v = drumVelocity(d.openHat[step])) w.add(row, 1, Voice::openHat, 0, lvl * v, 0.5f, -0.3f);
    } else if (s.pump > 0 && step % 4 == 0) {
      w.add(row, 1, Voice::pump, 0, s.pump, 0);
    }

    if (s.bass) {
      char c = s.bass[step];
      int root = pitchFrom(chord.tones[0], 36);
      int pitch = c == 'R' ? root : c == 'O' ? root + 12 : c == 'F' ? pitchFrom(chord.tones[2], root) : -1;
      if (pitch >= 0) {
        int length = heldLength(s.bass, step, 16);
        w.add(row, std::min<double>(length, rows - i), Voice::bass, pitch, 0.9f * s.level,
              lerp(s.bassTone0, s.bassTone1, x));
      }
    }

    if (s.padLevel > 0 && chordStarts) {
      double length = 1;
      while (i + length < rows && &w.chord(row + length) == &chord) length += 1;
      float tone = lerp(s.padTone0, s.padTone1, x);
      std::vector<int> notes = voicing(chord, 57);
      notes.push_back(pitchFrom(chord.tones[0], 45));
      float pans[4] = {-0.35f, 0.0f, 0.35f, 0.0f};
      for (std::size_t k = 0; k < notes.size(); ++k) {
        w.add(row, length, Voice::pad, notes[k], s.level * s.padLevel, tone, pans[k]);
      }
    }

    if (s.arp && s.arp[step] != '.') {
      std::vector<int> notes = voicing(chord, 69);
      for (int k = 0; k < 3; ++k) notes.push_back(notes[k] + 12);
      int index = s.arp[step] - '0';
      float pan = (i % 2 == 0) ? -0.4f : 0.4f;
      w.add(row, 1, Voice::arp, notes[index % notes.size()] + 12 * s.arpOctave, s.level * s.arpLevel,
            lerp(s.arpTone0, s.arpTone1, x), pan);
    }

    if (!melody.empty()) {
      // The melody's rows count from leadFrom, so a tune can go on across sections.
      long size = long(melody.size());
      auto tokenAt = [&](int k) -> const std::string& {
        long m = std::lround(row + k - rowsAt(s.leadFrom)) % size;
        return melody[(m + size) % size];
      };
      const std::string& t = tokenAt(0);
      if (t != "-" && t != ".") {
        int length = 1;
        while (i + length < rows && tokenAt(length) == "-") ++length;
        int pitch = parseNote(t) + s.leadTranspose;
        float level = s.level * s.leadLevel;
        w.add(row, length, Voice::lead, pitch, level, 0.6f);
        if (s.leadOctaveDouble) w.add(row, length, Voice::lead, pitch + 12, 0.45f * level, 0.4f, 0.2f);
      }
    }
  }
}

void writeStab(Writer& w, double row, float velocity, float tone) {
  std::vector<int> notes = voicing(w.chord(row), 57);
  notes.push_back(notes[0] + 12);
  float pans[4] = {-0.3f, 0.1f, 0.3f, -0.1f};
  for (std::size_t k = 0; k < notes.size(); ++k) {
    w.add(row, 1, Voice::stab, notes[k], velocity, tone, pans[k]);
  }
}

void writeHit(Writer& w, const HitAt& h, int rollIndex) {
  double row = rowsAt(h.at);
  switch (h.hit) {
    case Hit::big:
      w.add(row, 1, Voice::kick, 0, 1.0f, 0.5f);
      w.add(row, 1, Voice::crash, 0, 1.0f, 0.5f);
      w.add(row, 1, Voice::boom, 0, 0.9f, 0.5f);
      writeStab(w, row, 1.0f, 1.0f);
      break;
    case Hit::crash:
      w.add(row, 1, Voice::kick, 0, 1.0f, 0.5f);
      w.add(row, 1, Voice::crash, 0, 0.8f, 0.5f);
      writeStab(w, row, 0.8f, 0.8f);
      break;
    case Hit::stab:
      w.add(row, 1, Voice::kick, 0, 0.85f, 0.5f);
      writeStab(w, row, 0.85f, 0.9f);
      break;
    case Hit::roll: {
      static const int tomPitches[5] = {52, 48, 45, 43, 40};
      float v = 0.7f + 0.08f * rollIndex;
      w.add(row, 1, Voice::tom, tomPitches[rollIndex % 5], v, 0.5f, 0.4f - 0.2f * rollIndex);
      w.add(row, 1, Voice::snare, 0, 0.5f * v, 0.0f);
      break;
    }
    case Hit::snare: {
      // The build's snares swell from the first call to the arrival at 16.25.
      float v = 0.6f + 0.4f * float((h.at - 15.125) / 1.125);
      w.add(row, 1, Voice::snare, 0, v, 0.0f);
      w.add(row, 1, Voice::clap, 0, 0.8f * v, 0.5f);
      // Kicks only on the quarters before the final run of eighths, whose snares stand alone.
      if (std::fmod(row, 4.0) == 0.0 && h.at < 16.125) w.add(row, 1, Voice::kick, 0, 0.7f * v, 0.5f);
      break;
    }
    case Hit::lift:
      w.add(row, 1, Voice::snare, 0, 1.0f, 0.3f);
      w.add(row, 1, Voice::crash, 0, 0.8f, 0.5f);
      writeStab(w, row, 0.9f, 1.0f);
      break;
    case Hit::echo:
      w.add(row, 1, Voice::clap, 0, 0.9f, 0.5f, -0.2f);
      writeStab(w, row, 0.5f, 0.7f);
      break;
  }
}

}  // namespace

std::vector<Note> composeScore() {
  Writer w;
  for (const Section& s : sections) writeSection(w, s);

  // Risers into the big arrivals: the break into 4.5, the drops out of the hook and before the
  // key change, and the build, which leaves the last eighth of a pattern to the snare roll.
  w.add(rowsAt(4.0), rowsAt(0.5), Voice::riser, 57, 0.8f, 0.5f);
  w.add(rowsAt(9.5), rowsAt(0.5), Voice::riser, 57, 0.6f, 0.5f);
  w.add(rowsAt(15.125), rowsAt(1.0), Voice::riser, 57, 0.9f, 0.5f);
  w.add(rowsAt(17.75), rowsAt(0.5), Voice::riser, 59, 0.7f, 0.5f);

  // A hit replaces whatever the groove had on its row, so the accent stands alone.
  std::vector<HitAt> hits(std::begin(flashHits), std::end(flashHits));
  for (const HitAt& h : beatHits()) hits.push_back(h);
  for (const HitAt& h : echoHits()) hits.push_back(h);
  for (const HitAt& h : hits) {
    if (h.hit == Hit::echo) continue;  // the echo claps sit on top of the groove
    double row = rowsAt(h.at);
    std::vector<Note> kept;
    for (const Note& n : w.notes) {
      bool drum = n.voice == Voice::kick || n.voice == Voice::snare || n.voice == Voice::clap;
      if (!(drum && std::fabs(n.row - row) < 1e-6)) kept.push_back(n);
    }
    w.notes.swap(kept);
  }
  int rollIndex = 0;
  double lastRoll = -10;
  for (const HitAt& h : hits) {
    if (h.hit == Hit::roll) {
      rollIndex = rowsAt(h.at) - lastRoll > 2.5 ? 0 : rollIndex + 1;
      lastRoll = rowsAt(h.at);
    }
    writeHit(w, h, rollIndex);
  }

  // The last chord, A minor after the dominant: struck once as the picture fades and left to
  // ring out before the stream ends.
  writeStab(w, rowsAt(lastChordAt), 0.6f, 0.5f);
  w.add(rowsAt(lastChordAt), 1, Voice::boom, 0, 0.6f, 0.5f);
  w.add(rowsAt(lastChordAt), 1, Voice::crash, 0, 0.5f, 0.5f);
  return w.notes;
}

std::vector<Sweep> mixSweeps() {
  return {
    {4.5, 5.0, 700.0f, 6000.0f},        // the tunnel opens up
    {6.0, 6.5, 900.0f, 8000.0f},        // the metaballs come in muffled
    {9.0, 9.5, 3500.0f, 3500.0f},       // the hook's answer, veiled
    {9.5, 10.0, 500.0f, 5000.0f},       // the drop out of the hook
    {11.0, 12.0, 14000.0f, 1500.0f},    // the bridge closes down into
    {12.0, 12.75, 600.0f, 7000.0f},     // the particle cloud's quiet start
    {14.0, 15.0, 14000.0f, 1500.0f},    // the cloud closes down into
    {15.125, 16.0, 400.0f, 9000.0f},    // the build
    {17.0, 17.75, 3500.0f, 3500.0f},    // the climax's answer, veiled
    {17.75, 18.25, 500.0f, 6000.0f},    // the drop before the key change
    {19.0, 20.125, 14000.0f, 1500.0f},  // the lifted climax closes down into the turnaround
    {21.375, 22.375, 4000.0f, 1500.0f}, // the outro's hook goes into the distance
  };
}

std::vector<double> accentRows() {
  std::vector<double> rows;
  for (const HitAt& h : flashHits) rows.push_back(rowsAt(h.at));
  return rows;
}

}  // namespace soundtrack
