// Render core: the temporary allocator (more sections follow as the core grows).
#pragma once

// ---- Temporary allocator -------------------------------------------------------------------

constexpr unsigned tempArenaSize = 33554432;  // bytes (32 MiB)
constexpr unsigned tempAlignment = 16;        // bytes

// A 16-byte aligned block of `size` bytes from the scratch arena; fatal when it does not fit.
void* tempmalloc(unsigned size);
// Releases `p` and every block allocated after it; fatal for an address above the top.
void tmpfree(void* p);
// The arena's current top, for tests that check a caller released what it took.
const void* tempTop();
// Bytes between the arena's current top and its end.
unsigned tempBytesLeft();

// ---- GL state (stand-ins until the render core lands) --------------------------------------

// Colour record for a plain black clear; pass its address.
extern const float opaqueBlack[4];
// Puts GL state into the show's defaults; with a colour, clears the frame to it.
void resetGlState(const float* colour);
// Builds every texture, font, mesh and table of the show, drawing the loading bar.
void loadAssets();
