// Render core: the render-state word and GL state helpers, the scene camera, the asset handles
// with the loading bar, screen-space passes and frame capture, and the temporary allocator.
#pragma once

#include "device/device.h"

struct Texture;
struct TargetChain;

// ---- Temporary allocator -------------------------------------------------------------------

constexpr unsigned tempArenaSize = 33554432;  // bytes (32 MiB)
constexpr unsigned tempAlignment = 16;        // bytes

// A 16-byte aligned block of `size` bytes from the calling thread's scratch arena (the main
// arena unless the thread has its own); fatal when it does not fit.
void* tempmalloc(unsigned size);
// Releases `p` and every block allocated after it; fatal for an address above the top.
void tmpfree(void* p);
// The arena's current top, for tests that check a caller released what it took.
const void* tempTop();
// Bytes between the arena's current top and its end.
unsigned tempBytesLeft();
// Writes the `bytes` above the arena's top (at most what is left), so that the system maps those
// pages now rather than on their first use in a frame.
void tempPrefault(unsigned bytes);
// The calling thread takes its blocks from an arena of its own of `bytes` bytes from now on
// (mapped now; freed when the thread ends), so that it can work beside the main thread; the
// calls above then act on that arena. False, with nothing changed, when there is no memory for it.
bool tempUseOwnArena(unsigned bytes);


// ---- Render targets and state helpers ------------------------------------------------------

// The texture drawing goes to, or NULL for the screen.
extern Texture* renderTarget;
// Colour record for a plain black clear; pass its address.
extern const float opaqueBlack[4];

// The viewport of the current target: the picture area of the window, or the picture-sized
// block of the render target.
struct TargetRect {
  int x, y, width, height;  // pixels
};
TargetRect targetRect();

// Disables 2-D texturing on units 3, 2, 1 and 0; unit 0 stays selected.
void disableTextureUnits();
// Viewport = target rectangle; -1..1 coordinates over it.
void begin2D();
// 2-D overlay state: flags | no culling | no depth test, no lighting, fog or generation; begin2D.
void begin2DOverlay(RenderFlags flags);
// One quad over -1..1 with texture coordinates 0..1 on units 0 and 1.
void drawFullScreenQuad();
// Clears the current target and adds `colour` over it unless it is opaqueBlack itself.
void clearFrame(const float colour[4]);
// Puts all GL state the show uses into its defaults; with a colour, clears the frame to it.
void resetGlState(const float* colour);

// ---- The scene call ------------------------------------------------------------------------

// Bits of the scene flag word.
enum SceneFlag {
  sceneKeepState = 0x01,   // keep GL state and the picture: no reset, no clear
  sceneKeepCamera = 0x02,  // keep the camera that is set
  sceneCapture = 0x10,     // capture the result into the target texture
  sceneDrawNothing = 0x40, // advance, but draw nothing
};

// Every scene takes: its own time t, a second time t2 (usually the song position), an optional
// level and mode read at entry, the scene flag word and the texture it renders for.
using SceneFunction = void (*)(float t, float t2, const float* level, const int* mode, int flags,
                               Texture* target);

// ---- Scene camera and set-up ---------------------------------------------------------------

struct Camera {
  float eye[3];     // eye position
  float centre[3];  // point looked at
  float up[3];      // up vector
  float shiftX;     // horizontal lens shift, -1..1 picture units
  float shiftY;     // vertical lens shift, -1..1 picture units
  float near;       // near clipping distance
  float far;        // far clipping distance
  float fov;        // vertical field of view, degrees
  float roll;       // rotation of the picture about the view axis, degrees
};

// The default camera: eye (0, 0, -d) looking at the origin, 90 degrees, near 0.1, far 1000.
Camera makeCamera(float d);
// Viewport, texture matrix, projection (16:9) and modelview from the record.
void applyCamera(const Camera* camera);
// Start-of-scene reset; with a colour, clears the current target to it first.
void beginScene(const float* colour);
// Fills the target rectangle with one colour, blended by `flags`.
void fillColour(const float colour[4], RenderFlags flags);
// Linear fog from `start` to `end` in `colour`.
void setLinearFog(const float colour[4], float start, float end);

// ---- Asset handles and progress bar -----------------------------------------------------

// Handles made once by the show's loading sequence (loadAssets) and kept for the whole run.
extern Texture* screenTexA;
extern Texture* screenTexB;
extern TargetChain* blurChain;
extern Texture* smallTarget;
extern Texture* flareTex;
extern Texture* flare2Tex;
extern Texture* metalTex;
extern Texture* sunsetTex;
extern Texture* gradientTex;
extern Texture* logoTex;
extern Texture* posterTex;
extern Texture* enviTex;
extern Texture* whiteTex;
// The flow picture: RGB bytes, top row first.
extern unsigned char* flowImage;
extern int flowImageWidth;   // pixels
extern int flowImageHeight;  // pixels

// One step of the loading bar: draws it and swaps; nothing once the show runs.
void progressStep();

// ---- Screen-space passes and frame capture -------------------------------------------------

// Whole pictures' worth of screen-space drawing since the start, for the frame benchmark: each
// Whether the glow's blur and composite and the zoom blur lay their layers in one pass where the
// device can (deviceMergesPasses). Off on CPU rasterisers, where a pass per layer costs less:
// their simplest passes take a fast path that one pass sampling many pictures cannot.
extern bool mergeScreenPasses;
// quad over the picture counts one, the glow's blur and the ray copies count their quads' area.
extern double screenPassPictures;  // pictures
// Copies the picture-sized block at the window's lower left corner into the texture.
void copyToTexture(Texture* t);
// A colour over the target rectangle.
void drawColourQuad(float r, float g, float b, float a, RenderFlags flags);
// Writes `alpha` into destination alpha over the target rectangle.
void fillAlpha(float alpha, RenderFlags flags);
// An image loaded from a file over the whole picture, upright.
void drawImageQuad(Texture* t, float intensity, RenderFlags flags);
// A captured picture over the whole picture, upright, scaled about the centre.
void drawTargetQuad(Texture* t, float intensity, float sx, float sy, float sz, RenderFlags flags);
// The unit quad with texture 0..1, moved and scaled, in the current colour.
void drawTextureQuad(Texture* t, float sx, float sy, float sz, float tx, float ty, float tz, RenderFlags flags);
// The glow's blur: captures the picture into level 0 and blurs it down the chain.
void chainBlur(TargetChain* chain, float radius, int taps, const float tint[4]);
// The glow's composite: adds the chain's levels from `position` (0..1) on.
void chainComposite(TargetChain* chain, float brightness, float position, RenderFlags flags);
// The first level the composite adds at `position`; it adds every level from there to the last.
int chainCompositeFirstLevel(const TargetChain* chain, float position);
// Radial blur: `copies` copies of the picture, each enlarged by `zoom` about (cx, cy).
void zoomBlur(Texture* scratch, float cx, float cy, int copies, float zoom);
