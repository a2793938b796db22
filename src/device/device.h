// The render device: the one module that draws. Everything above it (render passes, textures,
// meshes, text, particles, metaballs, scenes, the loading bar, the capture) speaks to it in the
// show's own terms: the render-state word, matrices, vertex batches, texture units with their
// combine modes and coordinate generation, fog, targets and copies, clears and read-back.
//
// The device keeps the state it was given in its own record (deviceState below), so no caller
// ever asks the driver what is set. Its backend today is the fixed-function one: each operation
// becomes the GL 1.x calls the show has always made, so the picture is the same byte for byte.
// Each group below says what a backend built on shaders must do to draw the same.
#pragma once

// ---- Handles and flag words ----------------------------------------------------------------

// Selects blending, depth, culling, shading, stencil and texture sampling for a draw.
using RenderFlags = unsigned;

constexpr RenderFlags renderStateMask = 0x602CBFC0;  // the bits setRenderState reads

// A texture the device made; 0 is none.
using DeviceTexture = unsigned;
// A vertex batch the device keeps for repeated drawing (a mesh); 0 is none.
using DeviceBuffer = unsigned;

constexpr int deviceTextureUnits = 4;  // units the show uses

// ---- Backends ------------------------------------------------------------------------------
// Two backends draw the same show: fixed function (GL 1.x with extensions, the reference) and
// shaders (GLSL 3.30 on a GL 3.3 core context, GLSL ES 3.00 on GLES 3.0 and WebGL 2), which also
// merges passes that fixed function repeats (see the screen passes below).

enum class Renderer { fixedFunction, shaders };

// The backend in use: fixed function until the shader backend has started.
Renderer deviceRenderer();
// Starts the shader backend on the current context, which must be GL 3.3 core or later, or GLES
// 3.0 or later when `es`; false, with the reason in `why`, when the context cannot run it.
bool deviceStartShaders(bool es, const char** why);
// Draws with fixed function again, on the next context made (not in builds without it).
void deviceUseFixedFunction();

// ---- Start-up and capabilities -------------------------------------------------------------

// How the device looks up a driver entry point by name; NULL when the driver has none.
using EntryLookup = void* (*)(const char* name);

// Optional or required driver entry points, resolved in groups at start-up.
enum class EntryGroup {
  texture3D,     // 3-D textures (required by the capability check, unused by the show)
  multitexture,  // active unit, client unit and per-unit coordinates (required)
  clearTexture,  // zeroing a texture in place (optional: uploads of zeros otherwise)
};

// A new context is current: the record goes back to the driver's defaults.
void deviceContextCreated();
// Resolves one group through `lookup`; false when an entry of a required group is missing.
// clearTexture is looked up only when the driver lists GL_ARB_clear_texture, and is always true.
bool deviceResolveEntries(EntryGroup group, EntryLookup lookup);
// Resolves every group with the platform's lookup (tests and tools); false if a required one fails.
bool deviceResolveAllEntries();
// True once clearTexture resolved to an entry.
bool deviceCanClearTextures();
// Texture units the driver offers to fixed-function texturing.
int deviceTextureUnitCount();
// Bits of the framebuffer: each colour channel and alpha.
int deviceColourBits();  // red + green + blue + alpha
int deviceAlphaBits();
// The largest texture side and the largest viewport the driver takes, pixels.
int deviceMaxTextureSize();
void deviceMaxViewport(int* width, int* height);

// ---- The render-state word and draw state --------------------------------------------------
// A shader backend keeps the same record and applies it to its pipeline: culling (back or front
// faces), depth test (LESS, or LEQUAL under any blend) and depth writes, the blend of the first
// blend bit set (table in the device), the alpha test (GREATER 0 with the alpha blend 0x2000,
// otherwise passing everything), flat or smooth colours, and the stencil decrement of 0x200000.

// Source and destination blend factors the show uses.
enum class BlendFactor {
  zero,
  one,
  srcColour,
  oneMinusSrcColour,
  srcAlpha,
  oneMinusSrcAlpha,
  dstColour,
  oneMinusDstColour,
  dstAlpha,
  oneMinusDstAlpha,
};

enum class DepthFunc { less, lessEqual };
enum class AlphaFunc { always, greater };  // against reference 0

// The fixed parts of a draw that the render-state word and the passes set.
struct DrawState {
  bool cull;              // cull faces
  bool cullFront;         // cull front faces instead of back ones
  bool depthTest;         //
  bool depthWrite;        //
  DepthFunc depthFunc;    //
  bool blend;             //
  BlendFactor blendSource, blendDestination;
  bool alphaTest;         //
  AlphaFunc alphaFunc;    // reference 0
  bool flatShading;       // the last vertex's colour over each primitive
  bool stencilDecrement;  // stencil test on, always passing, decrementing where depth passes
  bool scissor;           // clears and draws limited to the scissor box
  int scissorBox[4];      // x, y, width, height, pixels
  bool colourMask[4];     // red, green, blue, alpha written
  float lineWidth;        // pixels
  bool lineSmooth;        // lines drawn with coverage at their edges (alpha-weighted)
};

// Applies the cull, depth, blend, alpha-test, shade and stencil bits of `flags`.
void setRenderState(RenderFlags flags);
// Blending from `source` and `destination` factors, or none.
void deviceBlend(BlendFactor source, BlendFactor destination);
void deviceBlendOff();
// Depth test and depth writes.
void deviceDepthTest(bool on);
void deviceDepthWrite(bool on);
// Face culling off (setRenderState turns it on again).
void deviceCullOff();
// The alpha test off.
void deviceAlphaTestOff();
// Which channels draws and clears write.
void deviceColourMask(bool red, bool green, bool blue, bool alpha);
// Width of lines in pixels, and whether their edges are smoothed.
void deviceLineWidth(float width);
void deviceLineSmooth(bool on);
// Clears and draws limited to a box of the target, or not.
void deviceScissor(int x, int y, int width, int height);
void deviceScissorOff();

// ---- Fog -----------------------------------------------------------------------------------
// Linear fog on eye distance z (the eye-space depth, as the fixed pipeline takes it):
// f = clamp((end - z) / (end - start), 0, 1), colour = f * fragment + (1 - f) * fog colour,
// alpha unchanged; applied after texturing.

struct FogState {
  bool on;
  float colour[4];
  float start, end;  // eye-space distances
};

// Sets the fog whole; off leaves its other values as they were.
void deviceFog(const FogState& fog);

// ---- Matrices ------------------------------------------------------------------------------
// Three stacks as in the fixed pipeline: projection, modelview and each unit's texture matrix.
// Operations act on the selected stack (the texture stack of the selected unit). A shader backend
// multiplies in the same order, positions by projection x modelview, texture coordinates by the
// unit's texture matrix after generation.

enum class MatrixStack { projection, modelview, texture };

// Selects the stack the following operations act on.
void deviceMatrixMode(MatrixStack stack);
void deviceLoadIdentity();
// A column-major 4 x 4 matrix.
void deviceLoadMatrix(const float m[16]);
void deviceTranslate(float x, float y, float z);
// Rotation by `degrees` about the axis (x, y, z).
void deviceRotate(float degrees, float x, float y, float z);
void deviceScale(float x, float y, float z);
void devicePushMatrix();
void devicePopMatrix();
// Multiplies the selected matrix by an orthographic projection.
void deviceOrtho(double left, double right, double bottom, double top, double near, double far);
// Multiplies it by a perspective projection: `fovY` degrees, width / height `aspect`.
void devicePerspective(double fovY, double aspect, double near, double far);
// Multiplies it by the view from `eye` towards `centre` with `up` up.
void deviceLookAt(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ,
                  double upX, double upY, double upZ);
// The current projection or modelview matrix, column-major, exactly as draws use it (the
// fixed-function backend reads it from the driver; a shader backend keeps its own stacks).
void deviceGetMatrix(MatrixStack stack, float m[16]);

// The viewport, pixels of the current framebuffer.
void deviceViewport(int x, int y, int width, int height);
// The viewport last set: x, y, width, height.
void deviceGetViewport(int viewport[4]);

// ---- Colour and vertex batches -------------------------------------------------------------
// A batch is drawn with the current colour where it has no colours of its own, and leaves the
// current colour as it was. Quads and polygons are convex and planar: a shader backend draws them
// as triangle fans (quads as pairs of triangles, split on the same diagonal: 0-1-2, 0-2-3). Points
// are one pixel. Wide or smoothed lines must be drawn as quads whose edge fades with coverage.

enum class Primitive { points, lines, lineStrip, lineLoop, triangles, quads, polygon };

// The current colour, used by batches without colours.
void deviceColour(float r, float g, float b, float a);
// The current normal, used by batches without normals (sphere-map generation reads it).
void deviceNormal(float x, float y, float z);

// Vertex arrays for one draw; any may be NULL but positions.
struct VertexBatch {
  Primitive primitive;
  int count;                                   // vertices drawn (indices when indexed)
  const float* positions;                      // positionSize floats per vertex
  int positionSize;                            // 2 or 3
  const float* colours;                        // colourSize floats per vertex
  int colourSize;                              // 3 or 4
  const float* normals;                        // 3 floats per vertex
  const float* texCoords[deviceTextureUnits];  // per unit, texCoordSize[unit] floats per vertex
  int texCoordSize[deviceTextureUnits];        // 2, 3 or 4
  const unsigned* indices;                     // when set, `count` indices into the arrays
};

// A batch of `count` vertices with positions alone (positionSize floats each); add the rest.
inline VertexBatch vertexBatch(Primitive primitive, int count, const float* positions, int positionSize) {
  VertexBatch batch = {};
  batch.primitive = primitive;
  batch.count = count;
  batch.positions = positions;
  batch.positionSize = positionSize;
  return batch;
}
// Gives the batch texture coordinates of `size` floats per vertex on `unit`.
inline void setTexCoords(VertexBatch* batch, int unit, const float* texCoords, int size) {
  batch->texCoords[unit] = texCoords;
  batch->texCoordSize[unit] = size;
}

// Draws a batch with the current state.
void deviceDraw(const VertexBatch& batch);
// Draws runs of a line-strip batch: run i is count[i] vertices from first[i].
void deviceDrawRuns(const VertexBatch& batch, const int* first, const int* count, int runs);
// Keeps a copy of a batch for drawing again; 0 when it cannot.
DeviceBuffer deviceStoreBatch(const VertexBatch& batch);
// Draws a kept batch with the current state.
void deviceDrawStored(DeviceBuffer buffer);

// ---- Texture units -------------------------------------------------------------------------
// Each unit samples its 2-D texture (when on) and combines it with what came before:
// modulate = texture x colour; combineReplace = texture; combineModulate = texture x colour;
// on a later unit the previous result p and texture t combine as add (p + t), modulate (p x t),
// addSigned (p + t - 0.5), interpolate (p x a + t x (1 - a), a = the primary colour's alpha) or
// replace (p). Results clamp to 0..1 per step. Coordinate generation replaces s and t before the
// texture matrix: sphere map from the eye-space reflection of the normal, object-linear
// s = x, t = z of the object position, eye-linear s = x, t = y of the eye position.

enum class TexCombine {
  modulate,            // plain texture x fragment colour
  combineReplace,      // texture (first unit)
  combineModulate,     // texture x primary colour (first unit)
  previousAdd,         // later units: previous result and texture
  previousModulate,    //
  previousAddSigned,   //
  previousInterpolate, // by the primary colour's alpha
  previousReplace,     // the previous result alone
};

enum class TexGen { none, sphereMap, objectLinear, eyeLinear };

// Sampling of a texture: filters and edges.
struct Sampling {
  bool nearest;        // nearest texel instead of linear
  bool singleLevel;    // no mipmaps in minification
  bool mipmapLinear;   // blend two mipmap levels (linear filtering only)
  bool clampToEdge;    // edges repeat their texel instead of the texture wrapping
};

// A unit's whole set-up.
struct TextureUnit {
  DeviceTexture texture;  // 0 turns the unit off
  TexCombine combine;     //
  TexGen generation;      //
  Sampling sampling;      // how the unit samples its texture
  float scale[3];         // the texture matrix: identity scaled by s, t, r
};

// Sets unit `unit` whole; it is left selected. The modelview stack is selected afterwards.
void deviceSetUnit(int unit, const TextureUnit& setup);
// Turns units off from `last` down to `first`; `first` is left selected.
void deviceUnitsOff(int first, int last);
// Selects the unit that matrix operations on the texture stack, and generation, act on.
void deviceSelectUnit(int unit);
// Coordinate generation of the selected unit.
void deviceTexGen(TexGen generation);
// Sampling of `texture`, bound on the selected unit, from here on.
void deviceSetSampling(DeviceTexture texture, const Sampling& sampling);

// ---- Textures ------------------------------------------------------------------------------
// Textures are RGBA8 (RGB8 for render targets on a framebuffer without alpha), 2-D, with a
// power-of-two size; levels below 0 hold mipmaps. Creating, uploading and reading bind the
// texture on the selected unit, as the fixed pipeline does.

enum class TexelFormat { rgba8, rgb8 };

DeviceTexture deviceCreateTexture();
// Level `level` of `texture` from width x height RGBA8 texels (rows of 4-byte texels), or
// undefined contents where `rgba` is NULL.
void deviceUploadLevel(DeviceTexture texture, int level, TexelFormat format, int width, int height,
                       const unsigned char* rgba);
// Level 0 in `format`, all zeros (the driver's clear when it has one).
void deviceUploadZeros(DeviceTexture texture, TexelFormat format, int width, int height);
// The number of the last mipmap level the driver should expect before level 0 arrives.
void deviceSetLastLevel(DeviceTexture texture, int level);
// True when the driver takes level 1 of a mipmapped width x height texture.
bool deviceMipmapsFit(int width, int height);
// Uploads RGBA8 texels with the driver's utility library building the mipmaps (it scales sides
// that are not powers of two first).
void deviceUploadWithUtilityMipmaps(DeviceTexture texture, int width, int height, const unsigned char* rgba);
// Level 0 of `texture` as RGBA8 texels, row 0 first; the driver finishes drawing into it first.
void deviceReadTexels(DeviceTexture texture, unsigned char* rgba);
// Copies the width x height block at the framebuffer's lower left corner into level 0 of
// `texture`, which must be bound on the selected unit.
void deviceCopyToTexture(DeviceTexture texture, int width, int height);

// ---- Layers in one pass -------------------------------------------------------------------
// The glow's blur and composite and the zoom blur lay one picture over the target many times,
// shifted, scaled or weighted, one full-screen pass each in fixed function. The shader backend
// draws such a stack of layers in one pass; fixed function keeps its passes (the reference).

// How the layers combine: summed, or each laid over the ones before as a + b - a x b (the blend
// of one and one-minus-source-colour onto an empty target). Each layer is clamped to 0..1 first.
enum class LayerBlend { add, screen };

constexpr int maxScreenLayers = 32;

// One layer: the unit square -1..1 with texture coordinates 0..1, as the screen passes draw it.
struct ScreenLayer {
  DeviceTexture texture;
  Sampling sampling;
  float colour[4];   // the texels are multiplied by it
  float scale[2];    // texture matrix: s and t scaled after the offset is added
  float offset[2];   // added to s and t
  float centre[2];   // the square scaled by `size` about this point, -1..1 units
  float size;        // 1: the whole square; otherwise the layer covers only its scaled square
};

// Whether the backend draws layers in one pass (deviceDrawLayers); false for fixed function.
bool deviceMergesPasses();
// Draws the unit square once, with the current state and matrices, its colour the `count` layers
// (at most maxScreenLayers) combined by `blend`. Only when deviceMergesPasses().
void deviceDrawLayers(const ScreenLayer* layers, int count, LayerBlend blend);

// ---- Frames: clears, read-back, discarding -------------------------------------------------

// Waits until everything drawn so far is in the framebuffer.
void deviceFinish();
// Clears colour to (0, 0, 0, 0) and/or depth to 1 within the scissor box when it is on.
void deviceClear(bool colour, bool depth);
// Reads width x height pixels from the framebuffer's lower left corner as BGRA bytes, rows of
// 4-byte pixels, bottom row first.
void deviceReadPixels(int width, int height, unsigned char* bgra);
// Whether draws can be turned into nothing (for frames that only advance the show).
bool deviceCanDiscard();
// Turns drawing and reading into nothing, or back.
void deviceDiscard(bool on);

// ---- Saved state and defaults --------------------------------------------------------------
// What pushGlState saves and popGlState restores: the current colour and normal, fog, depth,
// stencil, viewport, every on/off switch (blend, alpha test, culling, scissor, fog, textures,
// generation), texture bindings, sampling, combine modes and generation of each unit, and the
// projection, modelview and selected unit's texture matrices. Not restored: blend factors, the
// alpha function, the colour mask, the line width and the scissor box.

// Saves the state above.
void pushGlState();
// Restores what pushGlState saved; the modelview matrix stays selected.
void popGlState();
// Puts the draw state and the switches into the show's defaults (culling back faces, depth
// LEQUAL, no blend, fog, generation or textures, smooth colours, alpha test passing all, white
// colour, every channel written).
void deviceDefaults(bool multisample);
// Turns off what the 2-D overlays never use: fog and generation on the selected unit; colours
// are smooth.
void deviceOverlayDefaults();

// ---- The state record ----------------------------------------------------------------------

struct DeviceState {
  DrawState draw;
  FogState fog;
  float colour[4];            // current colour
  int viewport[4];            // x, y, width, height, pixels
  int selectedUnit;           //
  MatrixStack matrixMode;     //
  TextureUnit units[deviceTextureUnits];
  bool discarding;            // draws and reads turned into nothing
};

// What the device has set; read it, never write it.
extern DeviceState deviceState;
