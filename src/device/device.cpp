// The render device's shared part: the record, the record keeping both backends share, the
// choice of backend and the public operations, each passed to the backend in use.
#include "device/device.h"

#include "device/device_backend.h"
#include "platform/platform.h"

// Holds one global record of render state and one pointer to the backend in use, and sends nearly
// all public calls straight through that pointer. The forwarding calls do not touch the record
// themselves; the record functions are there for the backends, so that both keep it by the same
// rules. Starting shaders switches the pointer first and then resets the record, because the reset
// also notifies whichever backend is current. A fixed stack of saved states mirrors pushes and
// pops, with deliberate exceptions about what comes back. All of this is plain shared state
// without locking, so calls must not overlap between threads.
DeviceState deviceState;

namespace {

#ifdef __EMSCRIPTEN__
const DeviceBackend* backend = &shaderBackend;  // WebGL has no fixed function
#else
// Fixed function is the starting choice here, so the pointer is valid before any start-up call;
// only a successful deviceStartShaders moves it to the shaders.
const DeviceBackend* backend = &fixedFunctionBackend;
#endif

// The part of the record that pushGlState saves (the rest is in what it leaves out).
struct SavedState {
  // Saved whole for simplicity; recordPop puts the current values back over the fields that a pop
  // must not change.
  DrawState draw;
  FogState fog;
  float colour[4];
  int viewport[4];
  int selectedUnit;
  TextureUnit units[deviceTextureUnits];
};
constexpr int maxSavedStates = 16;  // GL's attribute stack is at least as deep
SavedState savedStates[maxSavedStates];
// Counts pushes, not filled slots: it may exceed maxSavedStates, which keeps pushes and pops
// paired when nesting goes too deep.
int savedDepth = 0;

struct BlendMode {
  RenderFlags bit;
  BlendFactor source;
  BlendFactor destination;
};

// In order of precedence: the first bit set selects the blend.
constexpr BlendMode blendModes[] = {
    {0x400, BlendFactor::one, BlendFactor::one},
    {0x800, BlendFactor::zero, BlendFactor::oneMinusSrcColour},
    {0x80000, BlendFactor::oneMinusDstColour, BlendFactor::zero},
    {0x1000, BlendFactor::zero, BlendFactor::srcColour},
    {0x2000, BlendFactor::srcAlpha, BlendFactor::oneMinusSrcAlpha},
    {0x40000000, BlendFactor::oneMinusDstAlpha, BlendFactor::dstAlpha},
    {0x20000000, BlendFactor::dstAlpha, BlendFactor::oneMinusDstAlpha},
    {0x40000, BlendFactor::one, BlendFactor::oneMinusSrcColour},
};

}  // namespace

// ---- Shared record keeping -----------------------------------------------------------------

DeviceState deviceDriverDefaults() {
  // The empty braces zero the fields that have no initialiser of their own, so what follows sets
  // mainly the defaults that are not zero. These are a fresh context's values, not the show's:
  // recordDefaults differs, for example with lessEqual for the depth test and culling on.
  DeviceState s = {};
  s.draw.depthWrite = true;
  s.draw.depthFunc = DepthFunc::less;
  s.draw.blendSource = BlendFactor::one;
  s.draw.blendDestination = BlendFactor::zero;
  for (bool& m : s.draw.colourMask) m = true;
  s.draw.lineWidth = 1.0f;
  s.fog.end = 1.0f;
  for (float& c : s.colour) c = 1.0f;
  s.matrixMode = MatrixStack::modelview;
  for (TextureUnit& u : s.units) {
    u.combine = TexCombine::modulate;
    u.scale[0] = u.scale[1] = u.scale[2] = 1.0f;
  }
  return s;
}

// Rebuilds most of the draw state from the flags alone, whatever was set before. Several bits
// switch things off, so flags of 0 mean culling on with cullFront false, depth test and depth
// write on, depth function less, no blend, no alpha test and smooth shading.
void recordRenderState(RenderFlags flags) {
  // Bits outside the mask are dropped first, so they can have no effect on the record.
  flags &= renderStateMask;
  DrawState& d = deviceState.draw;
  d.cull = !(flags & 0x40);
  // With culling off, cullFront keeps its earlier value instead of being cleared.
  if (d.cull) d.cullFront = (flags & 0x80) != 0;
  d.depthTest = !(flags & 0x100);
  // GL writes no depth while the depth test is off, so the record says the same: 0x100 alone turns
  // both off, 0x200 alone turns off only the write.
  d.depthWrite = d.depthTest && !(flags & 0x200);
  d.depthFunc = DepthFunc::less;
  d.alphaTest = false;
  d.blend = false;
  // Only the first match counts. If the masked flags hold both 0x400 and 0x2000, the 0x400 row
  // wins: the factors are one and one, and the alpha test stays off. With no match, the old blend
  // factors stay in the record while blend is false.
  for (const BlendMode& mode : blendModes) {
    if (!(flags & mode.bit)) continue;
    d.blend = true;
    d.blendSource = mode.source;
    d.blendDestination = mode.destination;
    // A blended pass accepts equal depth, so it can be laid over geometry already drawn at the
    // same depth.
    d.depthFunc = DepthFunc::lessEqual;
    if (mode.bit == 0x2000) {
      d.alphaTest = true;
      d.alphaFunc = AlphaFunc::greater;
    }
    break;
  }
  d.flatShading = (flags & 0x8000) != 0;
  // The stencil decrement, once on, stays on until the defaults.
  if (flags & 0x200000) d.stencilDecrement = true;
}

// Past 16 levels nothing is stored, but the depth is still counted. The matrix mode is not saved;
// it becomes modelview on push and on pop alike.
void recordPush() {
  if (savedDepth < maxSavedStates) {
    SavedState& s = savedStates[savedDepth];
    s.draw = deviceState.draw;
    s.fog = deviceState.fog;
    for (int i = 0; i < 4; i++) s.colour[i] = deviceState.colour[i];
    for (int i = 0; i < 4; i++) s.viewport[i] = deviceState.viewport[i];
    s.selectedUnit = deviceState.selectedUnit;
    for (int u = 0; u < deviceTextureUnits; u++) s.units[u] = deviceState.units[u];
  }
  savedDepth++;
  deviceState.matrixMode = MatrixStack::modelview;
}

// Pops one level. With nothing pushed, only the matrix mode changes.
void recordPop() {
  deviceState.matrixMode = MatrixStack::modelview;
  if (savedDepth <= 0) return;
  savedDepth--;
  // This level was pushed beyond the array and has no copy. After 17 pushes the first pop goes
  // from 17 to 16 and restores nothing; the next goes to 15 and restores slot 15.
  if (savedDepth >= maxSavedStates) return;
  const SavedState& s = savedStates[savedDepth];
  DrawState& d = deviceState.draw;
  // Blend factors, the alpha function, the colour mask, the line width and the scissor box are
  // not in the saved groups: they stay as they are now.
  DrawState kept = d;
  // Takes every saved field, including whether scissor, blend and alpha test are on; the lines
  // below then undo this for the excepted values.
  d = s.draw;
  d.blendSource = kept.blendSource;
  d.blendDestination = kept.blendDestination;
  d.alphaFunc = kept.alphaFunc;
  for (int i = 0; i < 4; i++) d.colourMask[i] = kept.colourMask[i];
  d.lineWidth = kept.lineWidth;
  for (int i = 0; i < 4; i++) d.scissorBox[i] = kept.scissorBox[i];
  deviceState.fog = s.fog;
  for (int i = 0; i < 4; i++) deviceState.colour[i] = s.colour[i];
  for (int i = 0; i < 4; i++) deviceState.viewport[i] = s.viewport[i];
  // The texture group brings the selected unit back too.
  deviceState.selectedUnit = s.selectedUnit;
  for (int u = 0; u < deviceTextureUnits; u++) deviceState.units[u] = s.units[u];
}

// Leaves the blend factors, line width, scissor box, viewport and matrix mode as they are.
void recordDefaults() {
  DrawState& d = deviceState.draw;
  d.cull = true;
  d.cullFront = false;
  d.depthTest = true;
  d.depthWrite = true;
  d.depthFunc = DepthFunc::lessEqual;
  d.blend = false;
  // The test is on but lets every fragment through, so a later change of the function alone is
  // enough to make it reject some.
  d.alphaTest = true;
  d.alphaFunc = AlphaFunc::always;
  d.flatShading = false;
  d.stencilDecrement = false;
  d.scissor = false;
  for (bool& m : d.colourMask) m = true;
  d.lineSmooth = false;
  deviceState.fog.on = false;
  // Only the selected unit is cleared; other units keep their texture and generation.
  deviceState.units[deviceState.selectedUnit].texture = 0;
  deviceState.units[deviceState.selectedUnit].generation = TexGen::none;
  for (float& c : deviceState.colour) c = 1.0f;
}

void recordOverlayDefaults() {
  deviceState.fog.on = false;
  deviceState.units[deviceState.selectedUnit].generation = TexGen::none;
  deviceState.draw.flatShading = false;
}

// ---- Choosing the backend ------------------------------------------------------------------

Renderer deviceRenderer() { return backend == &shaderBackend ? Renderer::shaders : Renderer::fixedFunction; }

// On failure the previous backend stays in use and the record is untouched.
bool deviceStartShaders(bool es, const char** why) {
  if (!shaderBackendStart(es, why)) return false;
  backend = &shaderBackend;
  deviceContextCreated();
  return true;
}

#ifndef __EMSCRIPTEN__
// Only moves the pointer: the record and saved states stay until deviceContextCreated is called.
void deviceUseFixedFunction() { backend = &fixedFunctionBackend; }
#endif

// ---- Operations ----------------------------------------------------------------------------

void deviceContextCreated() {
  // Old saved states are dropped with the old record, so a pop left over from before finds nothing
  // to restore.
  deviceState = deviceDriverDefaults();
  savedDepth = 0;
  backend->contextCreated();
}

// Each group is resolved before the results are combined, so a failure in the first does not skip
// the others. The clearTexture result is ignored: that group is optional and does not decide
// success.
bool deviceResolveAllEntries() {
  bool texture3D = deviceResolveEntries(EntryGroup::texture3D, glEntryPoint);
  bool multitexture = deviceResolveEntries(EntryGroup::multitexture, glEntryPoint);
  deviceResolveEntries(EntryGroup::clearTexture, glEntryPoint);
  return texture3D && multitexture;
}

// drawLayers is the one operation tested for null here; a backend without it cannot merge passes.
bool deviceMergesPasses() { return backend->drawLayers != nullptr; }

// Draws nothing when the backend has no drawLayers or the count is not positive, so callers ask
// deviceMergesPasses first. Layers beyond maxScreenLayers are dropped from the end.
void deviceDrawLayers(const ScreenLayer* layers, int count, LayerBlend blend) {
  if (backend->drawLayers && count > 0) backend->drawLayers(layers, count < maxScreenLayers ? count : maxScreenLayers, blend);
}

// Answers from the record without asking the driver, so the record must follow each viewport
// change.
void deviceGetViewport(int viewport[4]) {
  for (int i = 0; i < 4; i++) viewport[i] = deviceState.viewport[i];
}

bool deviceResolveEntries(EntryGroup group, EntryLookup lookup) { return backend->resolveEntries(group, lookup); }
bool deviceCanClearTextures() { return backend->canClearTextures(); }
int deviceTextureUnitCount() { return backend->textureUnitCount(); }
int deviceColourBits() { return backend->colourBits(); }
int deviceAlphaBits() { return backend->alphaBits(); }
int deviceMaxTextureSize() { return backend->maxTextureSize(); }
void deviceMaxViewport(int* width, int* height) { backend->maxViewport(width, height); }
void setRenderState(RenderFlags flags) { backend->setRenderState(flags); }
void deviceBlend(BlendFactor source, BlendFactor destination) { backend->blend(source, destination); }
void deviceBlendOff() { backend->blendOff(); }
void deviceDepthTest(bool on) { backend->depthTest(on); }
void deviceDepthWrite(bool on) { backend->depthWrite(on); }
void deviceCullOff() { backend->cullOff(); }
void deviceAlphaTestOff() { backend->alphaTestOff(); }
void deviceColourMask(bool red, bool green, bool blue, bool alpha) { backend->colourMask(red, green, blue, alpha); }
void deviceLineWidth(float width) { backend->lineWidth(width); }
void deviceLineSmooth(bool on) { backend->lineSmooth(on); }
void deviceScissor(int x, int y, int width, int height) { backend->scissor(x, y, width, height); }
void deviceScissorOff() { backend->scissorOff(); }
void deviceFog(const FogState& fog) { backend->fog(fog); }
void deviceMatrixMode(MatrixStack stack) { backend->matrixMode(stack); }
void deviceLoadIdentity() { backend->loadIdentity(); }
void deviceLoadMatrix(const float m[16]) { backend->loadMatrix(m); }
void deviceTranslate(float x, float y, float z) { backend->translate(x, y, z); }
void deviceRotate(float degrees, float x, float y, float z) { backend->rotate(degrees, x, y, z); }
void deviceScale(float x, float y, float z) { backend->scale(x, y, z); }
void devicePushMatrix() { backend->pushMatrix(); }
void devicePopMatrix() { backend->popMatrix(); }
void deviceOrtho(double left, double right, double bottom, double top, double near, double far) { backend->ortho(left, right, bottom, top, near, far); }
void devicePerspective(double fovY, double aspect, double near, double far) { backend->perspective(fovY, aspect, near, far); }
void deviceLookAt(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ, double upX, double upY, double upZ) { backend->lookAt(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ); }
void deviceGetMatrix(MatrixStack stack, float m[16]) { backend->getMatrix(stack, m); }
void deviceViewport(int x, int y, int width, int height) { backend->viewport(x, y, width, height); }
void deviceColour(float r, float g, float b, float a) { backend->colour(r, g, b, a); }
void deviceNormal(float x, float y, float z) { backend->normal(x, y, z); }
void deviceDraw(const VertexBatch& batch) { backend->draw(batch); }
void deviceDrawRuns(const VertexBatch& batch, const int* first, const int* count, int runs) { backend->drawRuns(batch, first, count, runs); }
DeviceBuffer deviceStoreBatch(const VertexBatch& batch) { return backend->storeBatch(batch); }
void deviceDrawStored(DeviceBuffer buffer) { backend->drawStored(buffer); }
void deviceSetUnit(int unit, const TextureUnit& setup) { backend->setUnit(unit, setup); }
void deviceUnitsOff(int first, int last) { backend->unitsOff(first, last); }
void deviceSelectUnit(int unit) { backend->selectUnit(unit); }
void deviceTexGen(TexGen generation) { backend->texGen(generation); }
void deviceSetSampling(DeviceTexture texture, const Sampling& sampling) { backend->setSampling(texture, sampling); }
DeviceTexture deviceCreateTexture() { return backend->createTexture(); }
void deviceUploadLevel(DeviceTexture texture, int level, TexelFormat format, int width, int height, const unsigned char* rgba) { backend->uploadLevel(texture, level, format, width, height, rgba); }
void deviceUploadZeros(DeviceTexture texture, TexelFormat format, int width, int height) { backend->uploadZeros(texture, format, width, height); }
void deviceSetLastLevel(DeviceTexture texture, int level) { backend->setLastLevel(texture, level); }
bool deviceMipmapsFit(int width, int height) { return backend->mipmapsFit(width, height); }
void deviceUploadWithUtilityMipmaps(DeviceTexture texture, int width, int height, const unsigned char* rgba) { backend->uploadWithUtilityMipmaps(texture, width, height, rgba); }
void deviceReadTexels(DeviceTexture texture, unsigned char* rgba) { backend->readTexels(texture, rgba); }
void deviceCopyToTexture(DeviceTexture texture, int width, int height) { backend->copyToTexture(texture, width, height); }
void deviceFinish() { backend->finish(); }
void deviceClear(bool colour, bool depth) { backend->clear(colour, depth); }
// The capture passes a buffer of width times height times 4 bytes, 8,294,400 for 1920 by 1080, and
// treats the first row as the bottom one.
void deviceReadPixels(int width, int height, unsigned char* bgra) { backend->readPixels(width, height, bgra); }
bool deviceCanDiscard() { return backend->canDiscard(); }
// The capture calls this only if deviceCanDiscard said yes, and turns it off again before the
// first frame whose pixels matter.
void deviceDiscard(bool on) { backend->discard(on); }
void pushGlState() { backend->pushState(); }
void popGlState() { backend->popState(); }
void deviceDefaults(bool multisample) { backend->defaults(multisample); }
void deviceOverlayDefaults() { backend->overlayDefaults(); }
