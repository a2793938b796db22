// Screen-space passes: frame capture, full-screen quads, the glow chain and the zoom blur.
#include <cmath>

#include "geometry/geometry.h"
#include "render/render.h"
#include "texture/texture.h"

namespace {

// Captured and loaded pictures are drawn on a quad that overshoots the picture by a quarter of
// its size on every side, with texture coordinates extended to match.
constexpr float overshootCorner = 1.5f;
constexpr float overshootLow = -0.25f;
constexpr float overshootHigh = 1.25f;
// Where a pass lays a captured picture over the frame texel for pixel, every sample falls on a
// texel centre, so the nearest texel is what the linear filter would return: nearest sampling
// gives the same picture for less work.
constexpr RenderFlags nearestSampling = 0x1;
constexpr RenderFlags clampedSampling = 0x2;

constexpr float unitCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

void drawUnitPolygon(float du, float dv) {
  const float texCoords[4][2] = {{du, dv}, {1 + du, dv}, {1 + du, 1 + dv}, {du, 1 + dv}};
  VertexBatch polygon = vertexBatch(Primitive::polygon, 4, &unitCorners[0][0], 2);
  setTexCoords(&polygon, 0, &texCoords[0][0], 2);
  deviceDraw(polygon);
}

}  // namespace

double screenPassPictures = 0;
bool mergeScreenPasses = true;

namespace {

bool mergeLayers() { return mergeScreenPasses && deviceMergesPasses(); }

}  // namespace

void copyToTexture(Texture* t) {
  bindTexture(t, 0);
  if (!t) return;
  deviceCopyToTexture(t->name, (int)(t->width * t->sScale), (int)(t->height * t->tScale));
}

// The single quads save and restore GL state around their overlay, as the multi-pass effects do;
// only fillAlpha leaves its overlay state in place.
namespace {

// One untextured quad over -1..1.
void drawPlainQuad() { deviceDraw(vertexBatch(Primitive::quads, 4, &unitCorners[0][0], 2)); }

}  // namespace

void drawColourQuad(float r, float g, float b, float a, RenderFlags flags) {
  screenPassPictures += 1;
  pushGlState();
  begin2DOverlay(flags);
  disableTextureUnits();
  // Culling and depth follow the caller's flags; the quad lies at depth 0.
  setRenderState(flags);
  deviceColour(r, g, b, a);
  drawPlainQuad();
  popGlState();
}

void fillAlpha(float alpha, RenderFlags flags) {
  screenPassPictures += 1;
  begin2DOverlay(flags);
  deviceUnitsOff(deviceState.selectedUnit, deviceState.selectedUnit);
  deviceBlendOff();
  deviceColour(1, 1, 1, alpha);
  deviceColourMask(false, false, false, true);
  drawPlainQuad();
  deviceColourMask(true, true, true, true);
}

namespace {

// The picture quad that overshoots the target by a quarter on every side, with texture
// coordinates extended to match; `topRowFirst` flips t for images whose top row is at t = 0.
void drawOvershootPolygon(bool topRowFirst) {
  float bottom = topRowFirst ? overshootHigh : overshootLow;
  float top = topRowFirst ? overshootLow : overshootHigh;
  static const float corners[4][2] = {{-overshootCorner, -overshootCorner},
                                      {overshootCorner, -overshootCorner},
                                      {overshootCorner, overshootCorner},
                                      {-overshootCorner, overshootCorner}};
  const float texCoords[4][2] = {{overshootLow, bottom}, {overshootHigh, bottom}, {overshootHigh, top}, {overshootLow, top}};
  VertexBatch polygon = vertexBatch(Primitive::polygon, 4, &corners[0][0], 2);
  setTexCoords(&polygon, 0, &texCoords[0][0], 2);
  deviceDraw(polygon);
}

}  // namespace

void drawImageQuad(Texture* t, float intensity, RenderFlags flags) {
  screenPassPictures += 1;
  pushGlState();
  begin2DOverlay(flags);
  bindTexture(t, flags | 0x2);
  deviceColour(intensity, intensity, intensity, intensity);
  // Image files have their top row at t = 0.
  drawOvershootPolygon(true);
  popGlState();
}

void drawTargetQuad(Texture* t, float intensity, float sx, float sy, float sz, RenderFlags flags) {
  screenPassPictures += 1;
  pushGlState();
  begin2DOverlay(flags);
  bool texelForPixel = sx == 1.0f && sy == 1.0f;
  bindTexture(t, flags | clampedSampling | (texelForPixel ? nearestSampling : 0));
  deviceColour(intensity, intensity, intensity, intensity);
  deviceScale(sx, sy, sz);
  // Captured pictures have their bottom row at t = 0.
  drawOvershootPolygon(false);
  popGlState();
}

void drawTextureQuad(Texture* t, float sx, float sy, float sz, float tx, float ty, float tz, RenderFlags flags) {
  screenPassPictures += 1;
  pushGlState();
  begin2DOverlay(flags);
  bindTexture(t, flags);
  deviceTranslate(tx, ty, tz);
  deviceScale(sx, sy, sz);
  drawUnitPolygon(0, 0);
  popGlState();
}

namespace {

// The offset of blur tap j of `taps` around a circle of `radius` texels of `destination`.
void tapOffset(int j, int taps, float radius, const Texture* destination, float* du, float* dv) {
  double angle = 2.0 * programPi * j / taps;
  *du = (float)(std::sin(angle) * radius / destination->width);
  *dv = (float)(std::cos(angle) * radius / destination->height);
}

// One blur level's taps summed in one pass (in groups of the most layers a pass takes), each
// weighted by the current colour, as the tap-by-tap passes add them.
void blurLevelInOnePass(Texture* source, const Texture* destination, float radius, int taps) {
  ScreenLayer layers[maxScreenLayers];
  for (int start = 0; start < taps; start += maxScreenLayers) {
    int count = taps - start < maxScreenLayers ? taps - start : maxScreenLayers;
    for (int j = 0; j < count; j++) {
      layers[j] = layerOf(source, 0x2);
      for (int c = 0; c < 4; c++) layers[j].colour[c] = deviceState.colour[c];
      tapOffset(start + j, taps, radius, destination, &layers[j].offset[0], &layers[j].offset[1]);
    }
    if (start == 0)
      deviceBlendOff();
    else
      deviceBlend(BlendFactor::one, BlendFactor::one);
    deviceDrawLayers(layers, count, LayerBlend::add);
  }
}

}  // namespace

void chainBlur(TargetChain* chain, float radius, int taps, const float tint[4]) {
  if (!chain || chain->count < 1 || taps < 1) return;
  copyToTexture(&chain->levels[0]);
  pushGlState();
  float q = 1.0f / (float)taps;
  for (int i = 0; i + 1 < chain->count; i++) {
    Texture* source = &chain->levels[i];
    Texture* destination = &chain->levels[i + 1];
    screenPassPictures += taps * ((double)destination->width * destination->height) /
                          ((double)chain->levels[0].width * chain->levels[0].height);
    renderTarget = destination;
    begin2D();
    deviceClear(true, false);

    // The source is bound without generation, so the generation switches stay off.
    bindTexture(source, 0x2);
    deviceFog(FogState{});
    deviceDepthTest(false);
    deviceCullOff();
    deviceAlphaTestOff();
    deviceDepthWrite(false);

    if (i == 0) {
      deviceColour(q * tint[0], q * tint[1], q * tint[2], q * tint[3]);
    } else {
      deviceColour(q, q, q, q);
    }
    if (mergeLayers()) {
      blurLevelInOnePass(source, destination, radius, taps);
      copyToTexture(destination);
      continue;
    }
    for (int j = 0; j < taps; j++) {
      float du, dv;
      tapOffset(j, taps, radius, destination, &du, &dv);
      if (j == 0) {
        deviceBlendOff();
      } else {
        deviceBlend(BlendFactor::one, BlendFactor::one);
      }
      drawUnitPolygon(du, dv);
    }
    copyToTexture(destination);
  }
  popGlState();
}

int chainCompositeFirstLevel(const TargetChain* chain, float position) {
  int last = chain->count - 1;
  int first = (int)std::floor((double)position * last);
  return first < 0 ? 0 : first > last ? last : first;
}

void chainComposite(TargetChain* chain, float brightness, float position, RenderFlags flags) {
  if (!chain || chain->count < 1) return;
  int last = chain->count - 1;
  double x = (double)position * last;
  int first = chainCompositeFirstLevel(chain, position);
  // "x modulo 1" taken as the fractional part x - floor(x), which stays in 0..1 for any sign.
  float weight = (float)(1.0 - (x - std::floor(x)));

  pushGlState();
  if (!(flags & 0x400)) deviceClear(true, true);
  begin2DOverlay(flags | 0x400);
  screenPassPictures += last - first + 1;
  if (mergeLayers()) {
    // The levels summed in one pass, added to the target as the level-by-level passes add them.
    ScreenLayer layers[maxScreenLayers];
    int count = 0;
    for (int i = first; i <= last && count < maxScreenLayers; i++, count++) {
      layers[count] = layerOf(&chain->levels[i], 0x2);
      float level = i == first ? weight * brightness : brightness;
      for (float& c : layers[count].colour) c = level;
    }
    deviceDrawLayers(layers, count, LayerBlend::add);
    popGlState();
    return;
  }
  for (int i = first; i <= last; i++) {
    bindTexture(&chain->levels[i], 0x2);
    float level = i == first ? weight * brightness : brightness;
    deviceColour(level, level, level, level);
    drawUnitPolygon(0, 0);
  }
  popGlState();
}

void zoomBlur(Texture* scratch, float cx, float cy, int copies, float zoom) {
  fillAlpha(1.0f, 0);
  copyToTexture(scratch);
  deviceClear(true, false);
  pushGlState();
  begin2DOverlay(0x40000);
  // The first copy is unscaled.
  bindTexture(scratch, clampedSampling | nearestSampling);
  if (copies > 0) screenPassPictures += copies;
  if (mergeLayers() && copies > 0) {
    // The copies laid over each other in one pass: copy k is the picture scaled by zoom^k about
    // (cx, cy), as the copy-by-copy passes draw it; the first unscaled and sampled nearest.
    ScreenLayer layers[maxScreenLayers];
    int count = copies < maxScreenLayers ? copies : maxScreenLayers;
    float size = 1.0f;
    for (int k = 0; k < count; k++) {
      layers[k] = layerOf(scratch, k == 0 ? clampedSampling | nearestSampling : clampedSampling | scratch->flags);
      float intensity = k == 0 ? 1.0f : 0.25f - ((float)k / (float)copies) * 0.2f;
      layers[k].colour[0] = layers[k].colour[1] = layers[k].colour[2] = intensity;
      layers[k].centre[0] = cx;
      layers[k].centre[1] = cy;
      layers[k].size = size;
      size *= zoom;
    }
    deviceDrawLayers(layers, count, LayerBlend::screen);
    popGlState();
    return;
  }
  for (int k = 0; k < copies; k++) {
    if (k == 1) applyTextureFlags(scratch, clampedSampling | scratch->flags);
    float intensity = k == 0 ? 1.0f : 0.25f - ((float)k / (float)copies) * 0.2f;
    deviceColour(intensity, intensity, intensity, 1.0f);
    drawUnitPolygon(0, 0);
    deviceTranslate(cx, cy, 0);
    deviceScale(zoom, zoom, 1);
    deviceTranslate(-cx, -cy, 0);
  }
  popGlState();
}
