#include "platform/platform.h"
#include "show/show.h"

// The command line is ignored: the setup dialog is the only configuration.
int main() {
  platformKeepDriverCachesOff();
  platformKeepFreedMemory();
  return runShow();
}
