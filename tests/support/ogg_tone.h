// Short Ogg Vorbis test tones made with libvorbisenc, in memory or written to a file.
#pragma once

#include <string>
#include <vector>

// Encodes `seconds` of a sine of `frequency` Hz and peak `amplitude` (1.0 = full scale) on every
// one of `channels` channels at `sampleRate` Hz. Returns the whole Ogg file, or an empty vector
// when the encoder refuses the parameters.
std::vector<unsigned char> makeOggTone(double seconds, double frequency, double amplitude = 0.5,
                                       int channels = 2, int sampleRate = 44100);
// Writes makeOggTone(seconds, frequency) to `path`; false when encoding or writing fails.
bool writeOggTone(const std::string& path, double seconds, double frequency);
