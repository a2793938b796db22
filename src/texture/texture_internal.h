// Texture-module internals shared by its own files and its tests: the temporary buffers textures
// are built in, and a view of every JPEG decode.
#pragma once

#include <cstddef>

#include "device/device.h"

constexpr int texelBytes = 4;  // bytes per texel: R, G, B, A
// The texture's own flags keep only the single-level and reflection bits.
constexpr RenderFlags keptCreationFlags = 0x8000020;

// What a temporary buffer holds; each use has its own, so two can be held at once.
enum ScratchUse { scratchTexels, scratchMipmaps, scratchUseCount };

// A buffer of at least `bytes` for `use`, contents undefined; NULL when memory runs out. Valid
// until giveScratch(use).
unsigned char* takeScratch(ScratchUse use, size_t bytes);
// Hands the buffer of `use` back: kept for the next take while a texture-loading span is open,
// else freed.
void giveScratch(ScratchUse use);

// True while a texture-loading span is open.
bool textureLoadingOpen();
// Frees every picture kept for reuse (the outermost texture-loading span has ended).
void forgetKeptJpegs();

// Sees the path of every JPEG file decoded from now on (tests only; nullptr stops it).
using JpegDecodeObserver = void (*)(const char* path);
void setJpegDecodeObserver(JpegDecodeObserver observer);
