// The device's fixed-function backend: every operation as the GL 1.x calls the show has always
// made, in the same order, beside the record of what was set.
#include <cstdlib>

#include "base/base.h"
#include "device/device.h"
#include "device/device_backend.h"
#include "platform/gl.h"
#include "platform/platform.h"

// Carries out the device operations as immediate OpenGL calls and, for the state it tracks, keeps
// the same values in the shared deviceState, which later steps read back. Callers come in through
// the fixedFunctionBackend table at the end. The entry pointers start out null and
// fixedResolveEntries fills them, so it has to run before anything that depends on them. Texture
// filters, coordinate generation and combine modes act on the selected unit and the texture bound
// there, so selecting and binding come first. Vertex arrays are switched on only around a draw or
// the compiling of a list. Pushes and pops of saved state have to pair up.
PFNGLTEXIMAGE3DPROC glEntryTexImage3D;
PFNGLMULTITEXCOORD2FARBPROC glEntryMultiTexCoord2fARB;
PFNGLACTIVETEXTUREARBPROC glEntryActiveTextureARB;
PFNGLCLIENTACTIVETEXTUREARBPROC glEntryClientActiveTextureARB;
// May stay null even after a successful start, when the driver does not offer
// GL_ARB_clear_texture; fixedCanClearTextures reports which case holds.
PFNGLCLEARTEXIMAGEPROC glEntryClearTexImage;

namespace {

// Attribute groups pushGlState saves: current, point, polygon, polygon stipple, pixel mode,
// lighting, fog, depth, accumulation, stencil, viewport, enable, hint, list and texture.
constexpr GLbitfield savedAttribGroups = 0x0006AFFB;

// Indexed by the integer value of a BlendFactor, so the entries must stay in the order of that
// enumeration; a new factor needs its entry at the same place.
constexpr GLenum blendFactors[] = {GL_ZERO,      GL_ONE,           GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR,     GL_ONE_MINUS_DST_COLOR,
                                   GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};

// Indexed by the integer value of a batch's primitive, so the order must follow that enumeration.
constexpr GLenum primitives[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP, GL_TRIANGLES, GL_QUADS, GL_POLYGON};

// Indexed by the integer value of a MatrixStack, in that enumeration's order.
constexpr GLenum matrixModes[] = {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE};

GLenum glBlendFactor(BlendFactor f) { return blendFactors[(int)f]; }

// The unit selected here is the one that later binds, texture generation, combine modes and
// texture matrix calls act on. The record keeps its number because bindGl and texGenGl file their
// changes under it.
void selectUnitGl(int unit) {
  glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  deviceState.selectedUnit = unit;
}

void matrixModeGl(MatrixStack stack) {
  glMatrixMode(matrixModes[(int)stack]);
  deviceState.matrixMode = stack;
}

// Acts on the selected unit only, since GL keeps these switches per unit.
void disableTexGenGl() {
  glDisable(GL_TEXTURE_GEN_Q);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}

// Generates s and t alone. R and q are switched off explicitly because an earlier setting on this
// unit could have left them on, and a generated q would divide the other coordinates.
void setTexGenGl(GLenum mode) {
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_GEN_Q);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
}

// Sets the first two arguments of the combiner, colour taken from the source's colour and alpha
// from its alpha. GL_REPLACE reads only source 0; a three-argument function needs source 2 set by
// the caller as well.
void setCombineSources(GLenum rgbFunction, GLenum alphaFunction, GLenum source0, GLenum source1) {
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, rgbFunction);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, alphaFunction);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, source0);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, source0);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, source1);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA_ARB, source1);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA_ARB, GL_SRC_ALPHA);
}

void setCombineGl(TexCombine combine) {
  static const float white[4] = {1, 1, 1, 1};
  // Plain modulation uses the classic environment mode, so no combiner sources have to be set and
  // the function can leave early.
  if (combine == TexCombine::modulate) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    return;
  }
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
  switch (combine) {
    case TexCombine::combineReplace:
      setCombineSources(GL_REPLACE, GL_REPLACE, GL_TEXTURE, GL_PRIMARY_COLOR_ARB);
      return;
    case TexCombine::combineModulate:
      setCombineSources(GL_MODULATE, GL_MODULATE, GL_TEXTURE, GL_PRIMARY_COLOR_ARB);
      return;
    default:
      break;
  }
  // The remaining combines work on the result of the previous unit as source 0 and this unit's
  // texture as source 1. A combine not named here becomes GL_REPLACE, which passes source 0 on,
  // that is, the previous result.
  GLenum function = combine == TexCombine::previousAdd         ? GL_ADD
                    : combine == TexCombine::previousModulate  ? GL_MODULATE
                    : combine == TexCombine::previousAddSigned ? GL_ADD_SIGNED_ARB
                    : combine == TexCombine::previousInterpolate ? GL_INTERPOLATE_ARB
                                                                 : GL_REPLACE;
  setCombineSources(function, function, GL_PREVIOUS_ARB, GL_TEXTURE);
  // Interpolation weighs the two sources by the alpha of the vertex colour: source 0 times alpha
  // plus source 1 times one minus alpha. With alpha 0.25 the result is a quarter previous colour
  // and three quarters texture.
  if (function == GL_INTERPOLATE_ARB) {
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB_ARB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_ALPHA_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA_ARB, GL_SRC_ALPHA);
  }
}

void texGenGl(TexGen generation) {
  switch (generation) {
    case TexGen::sphereMap:
      setTexGenGl(GL_SPHERE_MAP);
      break;
    case TexGen::objectLinear: {
      // The planes pick out object x for s and object z for t, so the texture lies in the
      // horizontal x-z plane. A vertex at (2, 5, 3) gets the coordinates (2, 3); its height has no
      // influence.
      static const float planeS[4] = {1, 0, 0, 0};
      static const float planeT[4] = {0, 0, 1, 0};
      setTexGenGl(GL_OBJECT_LINEAR);
      glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
      glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
      break;
    }
    // Only the mode is set; the eye planes stay as the context holds them.
    case TexGen::eyeLinear:
      setTexGenGl(GL_EYE_LINEAR);
      break;
    case TexGen::none:
      glDisable(GL_TEXTURE_GEN_S);
      glDisable(GL_TEXTURE_GEN_T);
      glDisable(GL_TEXTURE_GEN_R);
      glDisable(GL_TEXTURE_GEN_Q);
      break;
  }
  // The generation is filed under the selected unit, so a unit has to be selected before this is
  // called.
  deviceState.units[deviceState.selectedUnit].generation = generation;
}

void samplingGl(const Sampling& s) {
  // Filters and wrap modes belong to the texture object, not to the unit, so these calls change
  // whatever texture is bound on the selected unit and stay with it. The caller has to bind first.
  if (s.nearest) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A texture with a single level must not get a mipmap filter: GL would treat it as incomplete
    // if its chain is missing, and texturing would not take effect.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, s.singleLevel ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint minFilter = s.singleLevel    ? GL_LINEAR
                      : s.mipmapLinear ? GL_LINEAR_MIPMAP_LINEAR
                                       : GL_LINEAR_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  }
  // Clamping repeats the edge texels outside 0..1 (clamp to edge): GL_CLAMP as Mesa implements
  // it would blend in the black border colour wherever a quad overshoots the picture.
  GLint wrap = s.clampToEdge ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void bindGl(DeviceTexture texture) {
  // The binding and the record change together, so every path in this backend that binds through
  // here leaves the texture noted for the selected unit, uploads included.
  glBindTexture(GL_TEXTURE_2D, texture);
  deviceState.units[deviceState.selectedUnit].texture = texture;
}

// The arrays of a batch on, in the client state that is otherwise all off between draws.
void enableArrays(const VertexBatch& b) {
  // The pointers refer to the caller's memory, with stride 0 for tightly packed floats. The arrays
  // have to stay alive until the draw has been made or the list compiled.
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(b.positionSize, GL_FLOAT, 0, b.positions);
  if (b.colours) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(b.colourSize, GL_FLOAT, 0, b.colours);
  }
  if (b.normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, b.normals);
  }
  // Units are visited from the highest down, so that the client's active unit ends on the lowest
  // one that has coordinates.
  for (int unit = deviceTextureUnits - 1; unit >= 0; unit--) {
    if (!b.texCoords[unit]) continue;
    glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(b.texCoordSize[unit], GL_FLOAT, 0, b.texCoords[unit]);
  }
}

// Must get the same batch as enableArrays, because the presence of each array decides which client
// state is switched off again.
void disableArrays(const VertexBatch& b) {
  glDisableClientState(GL_VERTEX_ARRAY);
  if (b.colours) {
    glDisableClientState(GL_COLOR_ARRAY);
    // The current colour is the record's, whatever the driver made of it during the draw.
    glColor4fv(deviceState.colour);
  }
  if (b.normals) glDisableClientState(GL_NORMAL_ARRAY);
  for (int unit = deviceTextureUnits - 1; unit >= 0; unit--) {
    if (!b.texCoords[unit]) continue;
    glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

void drawArraysOrElements(const VertexBatch& b) {
  // The primitive's index into the table gives the GL mode; an index list, if present, is read as
  // unsigned 32-bit values and count then counts indices, not vertices.
  GLenum mode = primitives[(int)b.primitive];
  if (b.indices)
    glDrawElements(mode, b.count, GL_UNSIGNED_INT, b.indices);
  else
    glDrawArrays(mode, 0, b.count);
}

using MultiDrawArrays = void(APIENTRY*)(GLenum, const GLint*, const GLsizei*, GLsizei);

// glMultiDrawArrays belongs to GL 1.4, above what the show asks of the driver; without it each
// run is drawn on its own, which gives the same picture.
MultiDrawArrays multiDrawArrays() {
  // A separate flag rather than a test for null, so that a driver without the function is asked
  // once and not again at each draw.
  static bool looked = false;
  static MultiDrawArrays entry = nullptr;
  if (!looked) {
    entry = (MultiDrawArrays)glEntryPoint("glMultiDrawArrays");
    looked = true;
  }
  return entry;
}

}  // namespace

// ---- Start-up and capabilities -------------------------------------------------------------

void fixedContextCreated() {}

// Returns whether the functions a group cannot do without were all found. The texture clear is
// optional, so its group succeeds even when the pointer stays null: fixedUploadZeros has another
// way.
bool fixedResolveEntries(EntryGroup group, EntryLookup lookup) {
  switch (group) {
    case EntryGroup::texture3D:
      glEntryTexImage3D = (PFNGLTEXIMAGE3DPROC)lookup("glTexImage3D");
      return glEntryTexImage3D != nullptr;
    case EntryGroup::multitexture:
      glEntryMultiTexCoord2fARB = (PFNGLMULTITEXCOORD2FARBPROC)lookup("glMultiTexCoord2fARB");
      glEntryActiveTextureARB = (PFNGLACTIVETEXTUREARBPROC)lookup("glActiveTextureARB");
      glEntryClientActiveTextureARB = (PFNGLCLIENTACTIVETEXTUREARBPROC)lookup("glClientActiveTextureARB");
      return glEntryMultiTexCoord2fARB && glEntryActiveTextureARB && glEntryClientActiveTextureARB;
    case EntryGroup::clearTexture:
      // The extension is checked before the lookup because a driver may hand out a non-null
      // address for a function it does not support.
      glEntryClearTexImage =
          hasExtension("GL_ARB_clear_texture") ? (PFNGLCLEARTEXIMAGEPROC)lookup("glClearTexImage") : nullptr;
      return true;
  }
  return false;
}


bool fixedCanClearTextures() { return glEntryClearTexImage != nullptr; }

// The variable starts at 0, so a driver that does not know this query yields 0 units and not an
// undefined number.
int fixedTextureUnitCount() {
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  return units;
}

// Adds up the four channels, so a framebuffer with 8 bits in each of red, green, blue and alpha
// gives 32, and one without alpha gives 24.
int fixedColourBits() {
  GLint red = 0, green = 0, blue = 0, alpha = 0;
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_GREEN_BITS, &green);
  glGetIntegerv(GL_BLUE_BITS, &blue);
  glGetIntegerv(GL_ALPHA_BITS, &alpha);
  return red + green + blue + alpha;
}

int fixedAlphaBits() {
  GLint alpha = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alpha);
  return alpha;
}

int fixedMaxTextureSize() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

void fixedMaxViewport(int* width, int* height) {
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  *width = dims[0];
  *height = dims[1];
}

// ---- The render-state word and draw state --------------------------------------------------

void fixedSetRenderState(RenderFlags flags) {
  // The record is updated first because the flags are decoded there; the calls below send the
  // decoded draw state, not the word itself.
  recordRenderState(flags);
  const DrawState& d = deviceState.draw;
  if (!d.cull) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(d.cullFront ? GL_FRONT : GL_BACK);
  }
  // Without the depth test the depth mask goes off too. A later fixedDepthTest(true) alone
  // therefore does not bring depth writes back in GL; fixedDepthWrite has to do that.
  if (!d.depthTest) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  } else {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
  }
  glDepthFunc(d.depthFunc == DepthFunc::less ? GL_LESS : GL_LEQUAL);
  if (d.alphaTest) {
    glEnable(GL_ALPHA_TEST);
    // Only fragments with an alpha above 0 pass, so wholly transparent texels touch neither colour
    // nor depth.
    glAlphaFunc(GL_GREATER, 0.0f);
  } else {
    glDisable(GL_ALPHA_TEST);
  }
  if (d.blend) {
    glEnable(GL_BLEND);
    glBlendFunc(glBlendFactor(d.blendSource), glBlendFactor(d.blendDestination));
  } else {
    glDisable(GL_BLEND);
  }
  glShadeModel(d.flatShading ? GL_FLAT : GL_SMOOTH);
  // The stencil test passes every fragment here; its purpose is the side effect. A fragment that
  // also passes the depth test lowers the stencil value by one, and GL_DECR stops at 0 instead of
  // wrapping.
  if (flags & 0x200000) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  }
}

void fixedBlend(BlendFactor source, BlendFactor destination) {
  // Blending is switched on along with the factors, so a caller needs no separate step; the
  // record's three fields follow, as fixedBlendOff later clears only the switch.
  glEnable(GL_BLEND);
  glBlendFunc(glBlendFactor(source), glBlendFactor(destination));
  DrawState& d = deviceState.draw;
  d.blend = true;
  d.blendSource = source;
  d.blendDestination = destination;
}

void fixedBlendOff() {
  glDisable(GL_BLEND);
  deviceState.draw.blend = false;
}

void fixedDepthTest(bool on) {
  if (on)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  deviceState.draw.depthTest = on;
}

void fixedDepthWrite(bool on) {
  glDepthMask(on ? GL_TRUE : GL_FALSE);
  deviceState.draw.depthWrite = on;
}

void fixedCullOff() {
  glDisable(GL_CULL_FACE);
  deviceState.draw.cull = false;
}

void fixedAlphaTestOff() {
  glDisable(GL_ALPHA_TEST);
  deviceState.draw.alphaTest = false;
}

void fixedColourMask(bool red, bool green, bool blue, bool alpha) {
  glColorMask(red, green, blue, alpha);
  bool* mask = deviceState.draw.colourMask;
  mask[0] = red;
  mask[1] = green;
  mask[2] = blue;
  mask[3] = alpha;
}

void fixedLineWidth(float width) {
  glLineWidth(width);
  deviceState.draw.lineWidth = width;
}

void fixedLineSmooth(bool on) {
  if (on)
    glEnable(GL_LINE_SMOOTH);
  else
    glDisable(GL_LINE_SMOOTH);
  deviceState.draw.lineSmooth = on;
}

void fixedScissor(int x, int y, int width, int height) {
  // Setting a box also turns the test on. The origin is the lower left corner of the window, as GL
  // counts it.
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, width, height);
  DrawState& d = deviceState.draw;
  d.scissor = true;
  d.scissorBox[0] = x;
  d.scissorBox[1] = y;
  d.scissorBox[2] = width;
  d.scissorBox[3] = height;
}

void fixedScissorOff() {
  glDisable(GL_SCISSOR_TEST);
  deviceState.draw.scissor = false;
}

// ---- Fog -----------------------------------------------------------------------------------

void fixedFog(const FogState& fog) {
  // Switching off touches only the flag, so the colour and range of the last fog remain in the
  // record.
  if (!fog.on) {
    glDisable(GL_FOG);
    deviceState.fog.on = false;
    return;
  }
  glEnable(GL_FOG);
  // Linear fog depends on start and end alone, and the density is not used by this mode. With
  // start 10 and end 50, a fragment at distance 20 keeps (50 - 20) / 40 = 75% of its own colour.
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_DENSITY, 1.0f);
  glFogfv(GL_FOG_COLOR, fog.colour);
  glFogf(GL_FOG_START, fog.start);
  glFogf(GL_FOG_END, fog.end);
  glHint(GL_FOG_HINT, GL_DONT_CARE);
  deviceState.fog = fog;
}

// ---- Matrices ------------------------------------------------------------------------------

void fixedMatrixMode(MatrixStack stack) { matrixModeGl(stack); }
// This and the following matrix calls work on the stack chosen last by fixedMatrixMode. The
// matrices live in GL alone and are not copied to the record, so fixedGetMatrix asks the driver.
void fixedLoadIdentity() { glLoadIdentity(); }
void fixedLoadMatrix(const float m[16]) { glLoadMatrixf(m); }
void fixedTranslate(float x, float y, float z) { glTranslatef(x, y, z); }
void fixedRotate(float degrees, float x, float y, float z) { glRotatef(degrees, x, y, z); }
void fixedScale(float x, float y, float z) { glScalef(x, y, z); }
void fixedPushMatrix() { glPushMatrix(); }
void fixedPopMatrix() { glPopMatrix(); }

void fixedOrtho(double left, double right, double bottom, double top, double near, double far) {
  glOrtho(left, right, bottom, top, near, far);
}

void fixedPerspective(double fovY, double aspect, double near, double far) {
  gluPerspective(fovY, aspect, near, far);
}

void fixedLookAt(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ,
                  double upX, double upY, double upZ) {
  gluLookAt(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ);
}

void fixedGetMatrix(MatrixStack stack, float m[16]) {
  // Only projection is told apart; for any other stack the modelview matrix is returned.
  glGetFloatv(stack == MatrixStack::projection ? GL_PROJECTION_MATRIX : GL_MODELVIEW_MATRIX, m);
}

void fixedViewport(int x, int y, int width, int height) {
  glViewport(x, y, width, height);
  int* v = deviceState.viewport;
  v[0] = x;
  v[1] = y;
  v[2] = width;
  v[3] = height;
}


// ---- Colour and vertex batches -------------------------------------------------------------

void fixedColour(float r, float g, float b, float a) {
  // The record is needed afterwards: a draw with a colour array can leave the current colour
  // undefined, and disableArrays sets it again from here.
  glColor4f(r, g, b, a);
  float* c = deviceState.colour;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
}

void fixedNormal(float x, float y, float z) { glNormal3f(x, y, z); }

void fixedDraw(const VertexBatch& batch) {
  // An empty batch returns before any client state is touched.
  if (batch.count <= 0) return;
  enableArrays(batch);
  drawArraysOrElements(batch);
  disableArrays(batch);
}

// Draws several ranges of the same arrays with one set-up. Run i covers vertices first[i] to
// first[i] + count[i] - 1; the batch's own count and indices play no part.
void fixedDrawRuns(const VertexBatch& batch, const int* first, const int* count, int runs) {
  if (runs <= 0) return;
  enableArrays(batch);
  GLenum mode = primitives[(int)batch.primitive];
  if (MultiDrawArrays draw = multiDrawArrays())
    draw(mode, first, count, runs);
  else
    for (int i = 0; i < runs; i++) glDrawArrays(mode, first[i], count[i]);
  disableArrays(batch);
}

DeviceBuffer fixedStoreBatch(const VertexBatch& batch) {
  // List names start at 1, so 0 can stand for failure and reach the caller as "no buffer".
  GLuint list = glGenLists(1);
  if (!list) return 0;
  // Client state calls are not compiled into a list, so the arrays are set up outside it. The draw
  // inside reads the vertices while compiling, which is why the caller's arrays are no longer
  // needed afterwards.
  enableArrays(batch);
  glNewList(list, GL_COMPILE);
  drawArraysOrElements(batch);
  glEndList();
  disableArrays(batch);
  return list;
}

void fixedDrawStored(DeviceBuffer buffer) { glCallList(buffer); }

// ---- Texture units -------------------------------------------------------------------------

void fixedSetUnit(int unit, const TextureUnit& setup) {
  selectUnitGl(unit);
  TextureUnit& u = deviceState.units[unit];
  // A set-up without a texture only switches the unit off; the unit's sampling, combine and matrix
  // keep their earlier values, and the unit stays selected.
  if (!setup.texture) {
    glDisable(GL_TEXTURE_2D);
    u.texture = 0;
    return;
  }
  if (unit == 0) glDisable(GL_TEXTURE_1D);
  glEnable(GL_TEXTURE_2D);
  // The bind has to come before the sampling, which is written to the bound texture, and after the
  // selection, which decides the unit.
  bindGl(setup.texture);
  texGenGl(setup.generation);
  samplingGl(setup.sampling);
  u.sampling = setup.sampling;
  setCombineGl(setup.combine);
  u.combine = setup.combine;
  // The scale replaces the unit's texture matrix instead of multiplying it. A scale of (2, 1, 1)
  // repeats the picture twice along s. Afterwards the mode returns to modelview, whichever stack
  // was current before, so callers can go on with object transforms.
  matrixModeGl(MatrixStack::texture);
  glLoadIdentity();
  glScalef(setup.scale[0], setup.scale[1], setup.scale[2]);
  for (int a = 0; a < 3; a++) u.scale[a] = setup.scale[a];
  matrixModeGl(MatrixStack::modelview);
}

void fixedUnitsOff(int first, int last) {
  // Counting down leaves the first unit selected at the end, ready for ordinary single-texture
  // work.
  for (int unit = last; unit >= first; unit--) {
    selectUnitGl(unit);
    glDisable(GL_TEXTURE_2D);
    deviceState.units[unit].texture = 0;
  }
}

void fixedSelectUnit(int unit) { selectUnitGl(unit); }

void fixedTexGen(TexGen generation) { texGenGl(generation); }

void fixedSetSampling(DeviceTexture texture, const Sampling& sampling) {
  (void)texture;  // bound on the selected unit: the fixed pipeline sets the bound texture's
  samplingGl(sampling);
  deviceState.units[deviceState.selectedUnit].sampling = sampling;
}

// ---- Textures ------------------------------------------------------------------------------

DeviceTexture fixedCreateTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  return name;
}

void fixedUploadLevel(DeviceTexture texture, int level, TexelFormat format, int width, int height,
                       const unsigned char* rgba) {
  bindGl(texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The source always has four bytes per texel, so rows are multiples of 4 whatever the width; for
  // an RGB8 texture the driver drops the alpha.
  glTexImage2D(GL_TEXTURE_2D, level, format == TexelFormat::rgba8 ? GL_RGBA8 : GL_RGB8, width, height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, rgba);
}

void fixedUploadZeros(DeviceTexture texture, TexelFormat format, int width, int height) {
  GLint internal = format == TexelFormat::rgba8 ? GL_RGBA8 : GL_RGB8;
  bindGl(texture);
  if (glClearTexImage) {
    // A null pointer reserves the level but leaves its contents undefined, so the clear must
    // follow; it also needs the level to exist first.
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glClearTexImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);  // no data: zeros
    return;
  }
  // Without the driver's clear, a buffer of zeros as large as the level is uploaded.
  unsigned char* zeros = (unsigned char*)calloc((size_t)width * height, 4);
  if (!zeros) {
    fatalError("out of memory clearing a render target");
    return;
  }
  glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros);
  free(zeros);
}

void fixedSetLastLevel(DeviceTexture texture, int level) {
  bindGl(texture);
  // Tells GL that the chain ends at this level, so that a texture with fewer levels than its size
  // allows still counts as complete for mipmap filters.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
}

bool fixedMipmapsFit(int width, int height) {
  // Level 1 of the chain is tested, so each side is halved but never falls below 1: 1024 x 768
  // asks for 512 x 384, and 1 x 8 asks for 1 x 4.
  int w = width / 2 > 1 ? width / 2 : 1, h = height / 2 > 1 ? height / 2 : 1;
  glTexImage2D(GL_PROXY_TEXTURE_2D, 1, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLint proxyWidth = 0;
  // A proxy allocates nothing; if the driver could not hold such a texture, it reports a width of
  // 0.
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &proxyWidth);
  return proxyWidth != 0;
}

void fixedUploadWithUtilityMipmaps(DeviceTexture texture, int width, int height, const unsigned char* rgba) {
  bindGl(texture);
  gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void fixedReadTexels(DeviceTexture texture, unsigned char* rgba) {
  bindGl(texture);
  // Reads the whole of level 0, so the buffer needs four bytes for each of its texels.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void fixedCopyToTexture(DeviceTexture texture, int width, int height) {
  (void)texture;  // bound on the selected unit
  // Copies from the lower left corner of the read buffer into storage that must already exist,
  // since this call does not allocate the level.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
}

// ---- Frames --------------------------------------------------------------------------------

void fixedClear(bool colour, bool depth) {
  GLbitfield buffers = (colour ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0);
  // The clear values are set again each time, so nothing set elsewhere can change them. The clear
  // itself still obeys the write masks and the scissor box.
  if (colour) glClearColor(0, 0, 0, 0);
  if (depth) glClearDepth(1.0);
  glClear(buffers);
}

void fixedFinish() { glFinish(); }

void fixedReadPixels(int width, int height, unsigned char* bgra) {
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Rows come bottom first, and at four bytes per pixel they need no padding, so the buffer must
  // hold width x height x 4 bytes.
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
}

namespace {
GLint discardReadBuffer = GL_BACK;  // the read buffer to go back to
}

bool fixedCanDiscard() {
  // Errors left over from earlier calls are drained first; otherwise one of them would be taken
  // for a refusal of the calls tried below.
  while (glGetError() != GL_NO_ERROR) {
  }
  // The current read buffer is kept for the restore here and for each later fixedDiscard(false),
  // so this probe should run before discarding is used.
  glGetIntegerv(GL_READ_BUFFER, &discardReadBuffer);
  glEnable(GL_RASTERIZER_DISCARD);
  glReadBuffer(GL_NONE);
  bool available = glGetError() == GL_NO_ERROR;
  // Both settings are undone whether or not the trial worked, so the probe leaves drawing as it
  // was.
  glDisable(GL_RASTERIZER_DISCARD);
  glReadBuffer((GLenum)discardReadBuffer);
  return available;
}

void fixedDiscard(bool on) {
  if (on) {
    glEnable(GL_RASTERIZER_DISCARD);
    glReadBuffer(GL_NONE);
  } else {
    glDisable(GL_RASTERIZER_DISCARD);
    glReadBuffer((GLenum)discardReadBuffer);
    // Reads and copies made while the read buffer was GL_NONE raise GL errors; they are expected,
    // and are cleared so that later checks do not see them.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  deviceState.discarding = on;
}

// ---- Saved state and defaults --------------------------------------------------------------

void fixedPushGlState() {
  // The mask leaves out the colour buffer, line, scissor and transform groups. Blend factors,
  // colour mask, line width, scissor box and matrix mode are therefore not brought back by the pop
  // in GL, though the enable switches are.
  glPushAttrib(savedAttribGroups);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  recordPush();
}

void fixedPopGlState() {
  // The attributes come back first, because the texture group includes the active unit and
  // glMatrixMode(GL_TEXTURE) works on that unit's stack. In another order a different unit's
  // matrix could be popped.
  glPopAttrib();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  recordPop();
}

void fixedDefaults(bool multisample) {
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);

  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_FOG);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);

  disableTexGenGl();
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);

  glShadeModel(GL_SMOOTH);
  glEnable(GL_NORMALIZE);
  glDisable(GL_AUTO_NORMAL);

  // The test is on but lets every fragment through, so it has no visible effect until a render
  // state sets another function.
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

  // Only ever switched on here; without the request the context's own setting stands.
  if (multisample) glEnable(GL_MULTISAMPLE_ARB);

  // The record is reset last, to describe the state the calls above have just made.
  recordDefaults();
}

void fixedOverlayDefaults() {
  // A smaller reset than fixedDefaults: blending, depth, culling and the current colour stay as
  // the caller has set them.
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  disableTexGenGl();
  glShadeModel(GL_SMOOTH);
  glDisable(GL_AUTO_NORMAL);
  recordOverlayDefaults();
}

// The entries are matched to the members of DeviceBackend by position, so an operation has to be
// added or moved in the same place there, here and in the other backend's table.
const DeviceBackend fixedFunctionBackend = {
    fixedResolveEntries,
    fixedCanClearTextures,
    fixedTextureUnitCount,
    fixedColourBits,
    fixedAlphaBits,
    fixedMaxTextureSize,
    fixedMaxViewport,
    fixedSetRenderState,
    fixedBlend,
    fixedBlendOff,
    fixedDepthTest,
    fixedDepthWrite,
    fixedCullOff,
    fixedAlphaTestOff,
    fixedColourMask,
    fixedLineWidth,
    fixedLineSmooth,
    fixedScissor,
    fixedScissorOff,
    fixedFog,
    fixedMatrixMode,
    fixedLoadIdentity,
    fixedLoadMatrix,
    fixedTranslate,
    fixedRotate,
    fixedScale,
    fixedPushMatrix,
    fixedPopMatrix,
    fixedOrtho,
    fixedPerspective,
    fixedLookAt,
    fixedGetMatrix,
    fixedViewport,
    fixedColour,
    fixedNormal,
    fixedDraw,
    fixedDrawRuns,
    fixedStoreBatch,
    fixedDrawStored,
    fixedSetUnit,
    fixedUnitsOff,
    fixedSelectUnit,
    fixedTexGen,
    fixedSetSampling,
    fixedCreateTexture,
    fixedUploadLevel,
    fixedUploadZeros,
    fixedSetLastLevel,
    fixedMipmapsFit,
    fixedUploadWithUtilityMipmaps,
    fixedReadTexels,
    fixedCopyToTexture,
    fixedFinish,
    fixedClear,
    fixedReadPixels,
    fixedCanDiscard,
    fixedDiscard,
    fixedPushGlState,
    fixedPopGlState,
    fixedDefaults,
    fixedOverlayDefaults,
    nullptr,  // draws each layer as a pass of its own
    fixedContextCreated,
};
