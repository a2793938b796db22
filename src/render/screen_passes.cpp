// Screen-space passes: frame capture, full-screen quads, the glow chain and the zoom blur.
#include <cmath>

#include "geometry/geometry.h"
#include "platform/gl.h"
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

void drawUnitPolygon(float du, float dv) {
  glBegin(GL_POLYGON);
  glTexCoord2f(du, dv);
  glVertex2f(-1, -1);
  glTexCoord2f(1 + du, dv);
  glVertex2f(1, -1);
  glTexCoord2f(1 + du, 1 + dv);
  glVertex2f(1, 1);
  glTexCoord2f(du, 1 + dv);
  glVertex2f(-1, 1);
  glEnd();
}

}  // namespace

double screenPassPictures = 0;

void copyToTexture(Texture* t) {
  bindTexture(t, 0);
  if (!t) return;
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, (int)(t->width * t->sScale), (int)(t->height * t->tScale));
}

// The single quads save and restore GL state around their overlay, as the multi-pass effects do;
// only fillAlpha leaves its overlay state in place.
namespace {

// One untextured quad over -1..1.
void drawPlainQuad() {
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
}

}  // namespace

void drawColourQuad(float r, float g, float b, float a, RenderFlags flags) {
  screenPassPictures += 1;
  pushGlState();
  begin2DOverlay(flags);
  disableTextureUnits();
  // Culling and depth follow the caller's flags; the quad lies at depth 0.
  setRenderState(flags);
  glColor4f(r, g, b, a);
  drawPlainQuad();
  popGlState();
}

void fillAlpha(float alpha, RenderFlags flags) {
  screenPassPictures += 1;
  begin2DOverlay(flags);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, alpha);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  drawPlainQuad();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

namespace {

// The picture quad that overshoots the target by a quarter on every side, with texture
// coordinates extended to match; `topRowFirst` flips t for images whose top row is at t = 0.
void drawOvershootPolygon(bool topRowFirst) {
  float bottom = topRowFirst ? overshootHigh : overshootLow;
  float top = topRowFirst ? overshootLow : overshootHigh;
  glBegin(GL_POLYGON);
  glTexCoord2f(overshootLow, bottom);
  glVertex2f(-overshootCorner, -overshootCorner);
  glTexCoord2f(overshootHigh, bottom);
  glVertex2f(overshootCorner, -overshootCorner);
  glTexCoord2f(overshootHigh, top);
  glVertex2f(overshootCorner, overshootCorner);
  glTexCoord2f(overshootLow, top);
  glVertex2f(-overshootCorner, overshootCorner);
  glEnd();
}

}  // namespace

void drawImageQuad(Texture* t, float intensity, RenderFlags flags) {
  screenPassPictures += 1;
  pushGlState();
  begin2DOverlay(flags);
  bindTexture(t, flags | 0x2);
  glColor4f(intensity, intensity, intensity, intensity);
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
  glColor4f(intensity, intensity, intensity, intensity);
  glScalef(sx, sy, sz);
  // Captured pictures have their bottom row at t = 0.
  drawOvershootPolygon(false);
  popGlState();
}

void drawTextureQuad(Texture* t, float sx, float sy, float sz, float tx, float ty, float tz, RenderFlags flags) {
  screenPassPictures += 1;
  pushGlState();
  begin2DOverlay(flags);
  bindTexture(t, flags);
  glTranslatef(tx, ty, tz);
  glScalef(sx, sy, sz);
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
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    bindTexture(source, 0x2);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_FALSE);

    if (i == 0) {
      glColor4f(q * tint[0], q * tint[1], q * tint[2], q * tint[3]);
    } else {
      glColor4f(q, q, q, q);
    }
    for (int j = 0; j < taps; j++) {
      double angle = 2.0 * programPi * j / taps;
      float du = (float)(std::sin(angle) * radius / destination->width);
      float dv = (float)(std::cos(angle) * radius / destination->height);
      if (j == 0) {
        glDisable(GL_BLEND);
      } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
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
  if (!(flags & 0x400)) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  begin2DOverlay(flags | 0x400);
  screenPassPictures += last - first + 1;
  for (int i = first; i <= last; i++) {
    bindTexture(&chain->levels[i], 0x2);
    float level = i == first ? weight * brightness : brightness;
    glColor4f(level, level, level, level);
    drawUnitPolygon(0, 0);
  }
  popGlState();
}

void zoomBlur(Texture* scratch, float cx, float cy, int copies, float zoom) {
  fillAlpha(1.0f, 0);
  copyToTexture(scratch);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  pushGlState();
  begin2DOverlay(0x40000);
  // The first copy is unscaled.
  bindTexture(scratch, clampedSampling | nearestSampling);
  if (copies > 0) screenPassPictures += copies;
  for (int k = 0; k < copies; k++) {
    if (k == 1) applyTextureFlags(clampedSampling | scratch->flags);
    float intensity = k == 0 ? 1.0f : 0.25f - ((float)k / (float)copies) * 0.2f;
    glColor4f(intensity, intensity, intensity, 1.0f);
    drawUnitPolygon(0, 0);
    glTranslatef(cx, cy, 0);
    glScalef(zoom, zoom, 1);
    glTranslatef(-cx, -cy, 0);
  }
  popGlState();
}
