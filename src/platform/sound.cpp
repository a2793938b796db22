// Placeholder: the sound layer is being written; every call fails as "no output device" so the
// program stops with a clear message instead of playing silently.
#include "platform/sound.h"

namespace { SoundError lastError = soundErrNone; }

float soundVersion() { return 3.75f; }
void soundSelectOutput(SoundOutputKind) {}
bool soundInit(int) { lastError = soundErrInit; return false; }
SoundError soundLastError() { return lastError; }
void soundClose() {}
SoundStream* soundStreamOpen(const void*, unsigned, int) { lastError = soundErrUninitialised; return nullptr; }
void soundStreamSetEndCallback(SoundStream*, SoundStreamCallback, void*) {}
bool soundStreamPlay(SoundStream*) { return false; }
int soundStreamGetTime(SoundStream*) { return 0; }
void soundStreamSetTime(SoundStream*, int) {}
int soundStreamLength(SoundStream*) { return 0; }
void soundStreamClose(SoundStream*) {}
const float* soundSpectrum() { static float none[soundSpectrumBins]; return none; }
void soundManualAdvance(int) {}
