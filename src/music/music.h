// The music stream and the song clock: plays data/80s.ogg, turns its play time into the song
// position in patterns, holds and moves it for the keys, ends the show at the end of the music
// and reads the spectrum into four band sums once per frame.
#pragma once

struct SoundStream;

// Spectrum band sums of the current frame.
struct MusicAnalysis {
  float band[4];  // sums of bins 0-15, 16-63, 64-127, 128-511
};

extern MusicAnalysis musicAnalysis;
// Song position the show is held at, in patterns; 0.0 while the music runs.
extern float pausePos;
// Channel the stream plays on; -1 before playback.
extern int musicChannel;

// Starts the sound system and the music; fatal on failure.
void musicStart(const char* path, float bpm, int loop);
// Reads the music file and starts its check ahead of musicStart with the same path, which then
// takes both over (its failures are still reported there, and only there: a file this cannot
// read is left to musicStart to read and report).
void musicCheckAhead(const char* path);
// Clears the analysis, stores the tempo and opens the sound output.
void musicInit(float bpm);
// Stops the stream and closes the sound output.
void musicStop();
// The song position of this frame, in patterns.
float songPos();
// Length of the playing music in milliseconds; 0 before musicStart.
int musicLengthMs();
// Moves the stream to a song position in patterns (negative positions go to 0).
void musicSeek(float position);
// The stream's end notice: a NULL buffer raises quitFlag. Always returns 1.
signed char streamCallback(SoundStream* stream, void* buffer, int length, void* userdata);
// Message for a sound error code.
const char* fmodErrorText(unsigned code);
// Fills musicAnalysis from the spectrum of what is playing.
void analyzeSpectrum();

// Conversions between stream milliseconds and song positions at a tempo; a position becomes the
// first whole millisecond at or after it, so reading a seek back never gives less.
double songPositionFromMs(int milliseconds, float bpm);
int msFromSongPosition(float position, float bpm);
