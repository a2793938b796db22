// The device's backends: each fills this table with its own operations, and the device's
// public functions call the table of the backend in use. Shared record keeping lives in device.cpp.
#pragma once

#include "device/device.h"

struct DeviceBackend {
  bool (*resolveEntries)(EntryGroup group, EntryLookup lookup);
  bool (*canClearTextures)();
  int (*textureUnitCount)();
  int (*colourBits)();
  int (*alphaBits)();
  int (*maxTextureSize)();
  void (*maxViewport)(int* width, int* height);
  void (*setRenderState)(RenderFlags flags);
  void (*blend)(BlendFactor source, BlendFactor destination);
  void (*blendOff)();
  void (*depthTest)(bool on);
  void (*depthWrite)(bool on);
  void (*cullOff)();
  void (*alphaTestOff)();
  void (*colourMask)(bool red, bool green, bool blue, bool alpha);
  void (*lineWidth)(float width);
  void (*lineSmooth)(bool on);
  void (*scissor)(int x, int y, int width, int height);
  void (*scissorOff)();
  void (*fog)(const FogState& fog);
  void (*matrixMode)(MatrixStack stack);
  void (*loadIdentity)();
  void (*loadMatrix)(const float m[16]);
  void (*translate)(float x, float y, float z);
  void (*rotate)(float degrees, float x, float y, float z);
  void (*scale)(float x, float y, float z);
  void (*pushMatrix)();
  void (*popMatrix)();
  void (*ortho)(double left, double right, double bottom, double top, double near, double far);
  void (*perspective)(double fovY, double aspect, double near, double far);
  void (*lookAt)(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ, double upX, double upY, double upZ);
  void (*getMatrix)(MatrixStack stack, float m[16]);
  void (*viewport)(int x, int y, int width, int height);
  void (*colour)(float r, float g, float b, float a);
  void (*normal)(float x, float y, float z);
  void (*draw)(const VertexBatch& batch);
  void (*drawRuns)(const VertexBatch& batch, const int* first, const int* count, int runs);
  DeviceBuffer (*storeBatch)(const VertexBatch& batch);
  void (*drawStored)(DeviceBuffer buffer);
  void (*setUnit)(int unit, const TextureUnit& setup);
  void (*unitsOff)(int first, int last);
  void (*selectUnit)(int unit);
  void (*texGen)(TexGen generation);
  void (*setSampling)(DeviceTexture texture, const Sampling& sampling);
  DeviceTexture (*createTexture)();
  void (*uploadLevel)(DeviceTexture texture, int level, TexelFormat format, int width, int height, const unsigned char* rgba);
  void (*uploadZeros)(DeviceTexture texture, TexelFormat format, int width, int height);
  void (*setLastLevel)(DeviceTexture texture, int level);
  bool (*mipmapsFit)(int width, int height);
  void (*uploadWithUtilityMipmaps)(DeviceTexture texture, int width, int height, const unsigned char* rgba);
  void (*readTexels)(DeviceTexture texture, unsigned char* rgba);
  void (*copyToTexture)(DeviceTexture texture, int width, int height);
  void (*finish)();
  void (*clear)(bool colour, bool depth);
  void (*readPixels)(int width, int height, unsigned char* bgra);
  bool (*canDiscard)();
  void (*discard)(bool on);
  void (*pushState)();
  void (*popState)();
  void (*defaults)(bool multisample);
  void (*overlayDefaults)();
  void (*drawLayers)(const ScreenLayer* layers, int count, LayerBlend blend);  // NULL: not merged
  void (*contextCreated)();  // a new context is current; the record is already reset
};

extern const DeviceBackend fixedFunctionBackend;  // absent from builds without fixed function
extern const DeviceBackend shaderBackend;

// Compiles the shader backend's first programs on the current context; false with the reason.
bool shaderBackendStart(bool es, const char** why);

// ---- Record keeping both backends share ----------------------------------------------------

// The record of a context as the driver makes it.
DeviceState deviceDriverDefaults();
// The draw state the render-state word selects, over the current record.
void recordRenderState(RenderFlags flags);
// Saves the part of the record pushGlState saves; restores it, keeping what the push leaves out.
void recordPush();
void recordPop();
// The record after deviceDefaults and deviceOverlayDefaults.
void recordDefaults();
void recordOverlayDefaults();
