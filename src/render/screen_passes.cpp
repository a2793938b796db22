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
    for (int j = 0; j < taps; j++) {
      double angle = 2.0 * programPi * j / taps;
      float du = (float)(std::sin(angle) * radius / destination->width);
      float dv = (float)(std::cos(angle) * radius / destination->height);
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
