// Fuzz target: the music path on any bytes. Opening decodes the whole stream in a child process,
// and a second child decodes it again as it plays; what the show then does with it (play, seek
// with the keys, loop, the end, the spectrum) must never crash, leak or hang, whatever the file
// held.
#include <cstddef>
#include <cstdint>

#include <cstdlib>

#include "platform/sound.h"

namespace {
signed char ignoreEnd(SoundStream*, void*, int, void*) { return 1; }
}  // namespace

// BRELLOC_FUZZ_DECODER=1 fuzzes the decoding libraries themselves, in this process: their crashes
// are then findings to keep as regression cases for the checked child.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  soundDecodeInProcessForFuzzing(std::getenv("BRELLOC_FUZZ_DECODER") != nullptr);
  soundSelectOutput(soundOutputManualClock);
  return soundInit(44100) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  int loop = size % 2;
  SoundStream* stream = soundStreamOpen(data, (unsigned)size, loop);
  if (!stream) return 0;
  soundStreamSetEndCallback(stream, ignoreEnd, nullptr);
  soundStreamPlay(stream);
  int length = soundStreamLength(stream);
  // Seeks as the keys make them: the start, a pattern on, back, past the end, just before it.
  const int targets[] = {0, 7385, length / 2, length - 1, length + 7385, -7385, length};
  for (int target : targets) {
    soundStreamSetTime(stream, target);
    soundManualAdvance(30);
    soundStreamGetTime(stream);
    soundSpectrum();
  }
  soundStreamClose(stream);
  return 0;
}
