// make_soundtrack OUTPUT.ogg: composes, renders and encodes the show's soundtrack.
#include "soundtrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr float peakLimit = 0.79f;      // linear, about -2 dBFS before encoding
constexpr float vorbisQuality = 0.3f;   // VBR quality; about 3 MB for the whole song

// Prints how far each accent stands out of the mix: energy of the 45 ms after its row over the
// 45 ms before it, the same measure the soundtrack test applies to the decoded file.
void reportAccents(const soundtrack::Stereo& mix) {
  const std::size_t window = std::size_t(0.045 * soundtrack::sampleRate);
  double lowest = 1e9;
  for (double row : soundtrack::accentRows()) {
    std::size_t at = soundtrack::sampleAtRow(row);
    double before = 1e-12, after = 1e-12;
    for (std::size_t i = 0; i < window; ++i) {
      double b = mix.left[at - window + i] + mix.right[at - window + i];
      double a = mix.left[at + i] + mix.right[at + i];
      before += b * b;
      after += a * a;
    }
    lowest = std::min(lowest, after / before);
    std::printf("accent at pattern %8.5f: %6.1f dB\n", row / soundtrack::rowsPerPattern,
                10.0 * std::log10(after / before));
  }
  std::printf("weakest accent %.1f dB\n", 10.0 * std::log10(lowest));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_soundtrack OUTPUT.ogg\n");
    return 2;
  }
#if defined(__SSE__)
  // Decaying tails in the filters and the reverb would otherwise crawl through denormals.
  _mm_setcsr(_mm_getcsr() | 0x8040);  // flush to zero, denormals are zero
#endif
  std::vector<soundtrack::Note> score = soundtrack::composeScore();
  std::printf("%zu notes, %.2f s\n", score.size(),
              double(soundtrack::songFrames()) / soundtrack::sampleRate);
  soundtrack::Stereo mix = soundtrack::renderSong(score, soundtrack::mixSweeps(), peakLimit);
  reportAccents(mix);
  if (!soundtrack::writeOggVorbis(argv[1], mix, vorbisQuality)) {
    std::fprintf(stderr, "make_soundtrack: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("wrote %s\n", argv[1]);
  return 0;
}
