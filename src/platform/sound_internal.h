// Between the sound layer's output (sound.cpp) and its sample feed (sound_feed.cpp).
//
// A stream's samples are never held whole: a check of the whole stream in a child process gives
// the verdict on the file and its length, and a second child, which lives as long as the stream,
// decodes the samples on request. A feeder thread keeps about a second ahead of what is played in
// a small ring that also keeps the last second played, so that the pause key's repeated seeks
// back cost nothing. What the feed delivers for a stream frame is always exactly what a decoding
// from the start gives for it.
#pragma once

#include <cstdint>

#include "platform/sound.h"

// What the check of a whole stream found.
struct StreamCheck {
  long long frames;  // decoded frames, as a decoding from the start gives them
  bool exactSeek;    // the decoder's own seek lands on the same frames (a stream without holes)
};

// Decodes the whole stream in a child process (in this one on the fuzzing seam, which then
// refuses it). soundErrNone with the check filled in, or the error that describes the file or
// what kept the check from giving its verdict (the child stopped or killed from outside, no
// child to be had, the wait given up by the program's hook).
SoundError checkStream(const unsigned char* data, long long size, int mixRate, bool inProcess, StreamCheck* check);
// Starts the check of a stream ahead of its checkStream, which then only waits for the verdict
// when given the same `data` (its bytes unchanged), `size` and `mixRate`; another stream's check
// started ahead is ended. One that cannot be started is left to checkStream.
void checkStreamAhead(const unsigned char* data, long long size, int mixRate);

// Words on the last failure beyond its code (soundLastErrorDetail), printf style.
void noteSoundErrorDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Asks the program's wait hook whether a wait for a child should be given up; false without one.
bool soundWaitGivenUp();

struct SampleFeed;  // opaque

// Starts the decoding child and the feeder thread for a checked stream, positioned at frame 0.
// `data` must stay alive until feedClose. nullptr when no child or thread could be started, with
// the reason in `error` (soundErrNone on success).
SampleFeed* feedOpen(const unsigned char* data, long long size, int mixRate, const StreamCheck& check, bool loop,
                     SoundError* error);
void feedClose(SampleFeed* feed);
// Copies up to `frames` interleaved stereo frames from stream frame `first` (never across the
// stream's end) into `out` and returns how many it copied: fewer when the feed has not caught
// up (with `wait`, only at the end of the data). Once the decoding child has failed, the frames
// it can no longer give are silence, so the output plays on in time. Moving `first` anywhere but
// to the frame after the last one taken is a seek.
int feedTake(SampleFeed* feed, long long first, int16_t* out, int frames, bool wait);
// Seeks to stream frame `first` ahead of the output, and waits (briefly) until its first samples
// are there, so that the device does not play silence after a start or a seek.
void feedPrepare(SampleFeed* feed, long long first);
