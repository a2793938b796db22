// Shell internals shared by its own files and its tests.
#pragma once

#include "shell/shell.h"

// Where the capability checks read the driver's facts; tests replace it to reach every failure.
struct CapabilitySource {
  int (*textureUnits)();                    // texture units the driver offers
  void* (*entryPoint)(const char* name);    // GL entry point by name, NULL when missing
  bool (*canChooseFormat)();                // framebuffers can be chosen by attribute list
};
// nullptr restores the real driver.
void setCapabilitySourceForTest(const CapabilitySource* source);
