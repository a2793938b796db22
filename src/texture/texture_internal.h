// Texture-module internals shared by its own files and its tests: the temporary buffers textures
// are built in, and a view of every JPEG decode.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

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

// What a texture about to be made needs of memory besides its first level.
enum class TextureStorage {
  level,      // the level alone
  mipmapped,  // its chain of levels too
  zeroed,     // the level, which the device may clear from a buffer of zeros as large
};
// Readies heap memory for the storage of a texture of width x height texels about to be made: a
// driver that keeps textures in the program's memory, as Mesa's software one does, then writes
// into pages already present instead of faulting them in one by one.
void prepareTextureStorage(int width, int height, TextureStorage storage);
// Uploads a picture's RGBA pixels: its one level where `flags` has the single-level bit 0x20, else
// a full chain (the sampler then asks for mipmaps), its storage readied first.
void uploadPicture(DeviceTexture texture, const unsigned char* rgba, int width, int height, RenderFlags flags);

// True while a texture-loading span is open.
bool textureLoadingOpen();
// Frees every picture kept for reuse (the outermost texture-loading span has ended).
void forgetKeptJpegs();

// Sees the path of every JPEG file decoded from now on (tests only; nullptr stops it).
using JpegDecodeObserver = void (*)(const char* path);
void setJpegDecodeObserver(JpegDecodeObserver observer);

// ---- JPEG decoders -------------------------------------------------------------------------

// Where a decoder puts a picture's rows: row y at rows + y * rowBytes. rows NULL: refused, the
// reason already reported.
struct JpegRows {
  unsigned char* rows;
  size_t rowBytes;  // bytes
};
// Gives the memory for a picture of width x height pixels once its size is known.
using PlaceJpegRows = std::function<JpegRows(int width, int height)>;
// Decodes the open file `file` (the caller closes it), named `path` in messages, with
// `pixelBytes` bytes per pixel (3: RGB; 4: RGBA, alpha opaque; greyscale comes as colour) into
// the memory `place` gives. A damaged but usable picture loads with a "damaged JPEG file"
// warning. False after a reported failure; memory placed is then the caller's to free.
using JpegDecoder = bool (*)(FILE* file, const char* path, int pixelBytes, const PlaceJpegRows& place);
// libjpeg's decoder, the desktop's.
bool decodeJpegLibjpeg(FILE* file, const char* path, int pixelBytes, const PlaceJpegRows& place);
// stb_image's decoder, the web build's.
bool decodeJpegStb(FILE* file, const char* path, int pixelBytes, const PlaceJpegRows& place);
// Decodes every JPEG with `decoder` from now on (tests; nullptr: the build's own).
void setJpegDecoder(JpegDecoder decoder);
// True when a picture of the declared size can become a texture; otherwise reports "image too
// large for a texture" naming `path`, before anything is allocated.
bool acceptJpegSize(const char* path, unsigned width, unsigned height);
