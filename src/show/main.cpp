#include "show/show.h"

// The command line is ignored: the setup dialog is the only configuration.
int main() { return runShow(); }
