// The render-state word applied to GL, the shared state helpers, the frame clear and the reset.
#include "base/base.h"
#include "platform/gl.h"
#include "render/render.h"
#include "texture/texture.h"

Texture* renderTarget = nullptr;
const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

namespace {

// Attribute groups pushGlState saves: current, point, polygon, polygon stipple, pixel mode,
// lighting, fog, depth, accumulation, stencil, viewport, enable, hint, list and texture.
constexpr GLbitfield savedAttribGroups = 0x0006AFFB;
// The first clears after the show starts also blank the letterbox bars of every back buffer.
constexpr int fullWindowClears = 8;

int fullWindowClearCount = 0;

struct BlendMode {
  RenderFlags bit;
  GLenum source;
  GLenum destination;
};

// In order of precedence: the first bit set selects the blend.
constexpr BlendMode blendModes[] = {
    {0x400, GL_ONE, GL_ONE},
    {0x800, GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
    {0x80000, GL_ONE_MINUS_DST_COLOR, GL_ZERO},
    {0x1000, GL_ZERO, GL_SRC_COLOR},
    {0x2000, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {0x40000000, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA},
    {0x20000000, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
    {0x40000, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
};

void disableTexGen() {
  glDisable(GL_TEXTURE_GEN_Q);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}

}  // namespace

TargetRect targetRect() {
  if (renderTarget) {
    return {0, 0, (int)(renderTarget->width * renderTarget->sScale),
            (int)(renderTarget->height * renderTarget->tScale)};
  }
  const DisplaySettings& s = displaySettings;
  int w = s.screenWidth, h = s.screenHeight;
  float f = s.pictureFraction;
  return {s.screenX, s.screenY + (int)(h * (1.0f - f) * 0.5f), w, (int)(h * f)};
}

void setRenderState(RenderFlags flags) {
  flags &= renderStateMask;

  if (flags & 0x40) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace((flags & 0x80) ? GL_FRONT : GL_BACK);
  }

  if (flags & 0x100) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  } else {
    glEnable(GL_DEPTH_TEST);
    glDepthMask((flags & 0x200) ? GL_FALSE : GL_TRUE);
  }
  glDepthFunc(GL_LESS);

  glDisable(GL_ALPHA_TEST);

  glDisable(GL_BLEND);
  for (const BlendMode& mode : blendModes) {
    if (!(flags & mode.bit)) continue;
    glEnable(GL_BLEND);
    glBlendFunc(mode.source, mode.destination);
    glDepthFunc(GL_LEQUAL);
    if (mode.bit == 0x2000) {
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GL_GREATER, 0.0f);
    }
    break;
  }

  glShadeModel((flags & 0x8000) ? GL_FLAT : GL_SMOOTH);

  if (flags & 0x200000) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  }
}

void disableTextureUnits() {
  for (int unit = 3; unit >= 0; unit--) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisable(GL_TEXTURE_2D);
  }
}

void pushGlState() {
  glPushAttrib(savedAttribGroups);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
}

void popGlState() {
  glPopAttrib();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void begin2D() {
  TargetRect rect = targetRect();
  glViewport(rect.x, rect.y, rect.width, rect.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void begin2DOverlay(RenderFlags flags) {
  setRenderState(flags | 0x140);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  disableTexGen();
  glShadeModel(GL_SMOOTH);
  glDisable(GL_AUTO_NORMAL);
  begin2D();
}

void drawFullScreenQuad() {
  static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  static const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; i++) {
    glMultiTexCoord2fARB(GL_TEXTURE0_ARB, texCoords[i][0], texCoords[i][1]);
    glMultiTexCoord2fARB(GL_TEXTURE1_ARB, texCoords[i][0], texCoords[i][1]);
    glVertex2f(corners[i][0], corners[i][1]);
  }
  glEnd();
}

void clearFrame(const float colour[4]) {
  GLboolean scissorWasOn = glIsEnabled(GL_SCISSOR_TEST);
  if (showStarted == 1) {
    if (fullWindowClearCount++ < fullWindowClears) {
      glViewport(0, 0, displaySettings.screenWidth, displaySettings.screenHeight);
      glClearColor(0, 0, 0, 0);
      glDisable(GL_SCISSOR_TEST);
      glClear(GL_COLOR_BUFFER_BIT);
    }
  }

  TargetRect rect = targetRect();
  glViewport(rect.x, rect.y, rect.width, rect.height);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  // A clear ignores the viewport; the scissor box limits it to the target rectangle, so the
  // letterbox bars are only touched by the first full-window clears.
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect.x, rect.y, rect.width, rect.height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!scissorWasOn) glDisable(GL_SCISSOR_TEST);
  if (colour == opaqueBlack) return;

  pushGlState();
  begin2D();
  glDisable(GL_FOG);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glColor4f(colour[0], colour[1], colour[2], colour[3]);
  drawFullScreenQuad();
  popGlState();
}

void resetGlState(const float* colour) {
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);

  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_FOG);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);

  disableTexGen();
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);

  glShadeModel(GL_SMOOTH);
  glEnable(GL_NORMALIZE);
  glDisable(GL_AUTO_NORMAL);

  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_ALWAYS, 0.0f);

  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_DITHER);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POLYGON_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_LINE_STIPPLE);
  // GL_LOGIC_OP names the colour-index logic operation; an RGBA framebuffer uses this one.
  glDisable(GL_COLOR_LOGIC_OP);

  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

  for (int plane = 0; plane < 6; plane++) glDisable(GL_CLIP_PLANE0 + plane);

  glColor4f(1, 1, 1, 1);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  static const float ambient[4] = {0, 0, 0, 1};
  static const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  static const float specular[4] = {0, 0, 0, 1};
  static const float emission[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);

  if (displaySettings.antiAlias == 1) glEnable(GL_MULTISAMPLE_ARB);

  if (colour) clearFrame(colour);
  renderTarget = nullptr;
}
