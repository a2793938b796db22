// The device's shader backend: the same operations as the fixed-function backend, drawn by
// programs generated from the state of each draw (GLSL 3.30 or GLSL ES 3.00 from one source),
// with vertex data streamed through buffers. It keeps its own matrix stacks, the units' on/off
// switches and bindings, and each texture's sampling; the record holds the rest.
#include <GLES3/gl3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "device/device.h"
#include "device/device_backend.h"
#include "device/shader_programs.h"

namespace {

// Desktop GL names the ES headers leave out.
constexpr GLenum glBackLeft = 0x0402;
// Sent to the driver only on desktop GL; applyDrawState passes over it on ES.
constexpr GLenum glLineSmooth = 0x0B20;
// The driver's and the utility library's pi, which rotations and perspectives use (the show's own
// programPi differs in the sixth digit).
constexpr double driverPi = 3.14159265358979323846;

// ---- Matrices ------------------------------------------------------------------------------

struct Matrix {
  // Column-major: the element at a row and column is m[column * 4 + row], so a translation sits in
  // m[12], m[13] and m[14].
  float m[16];
};

constexpr int maxStackDepth = 32;  // at least the fixed pipeline's modelview depth

// Levels 0 to depth are in use and the one at depth is current. Levels above it hold leftovers,
// which the next push overwrites.
struct MatrixStackData {
  Matrix levels[maxStackDepth];
  int depth;  // index of the top
};

Matrix identity() {
  Matrix r = {};
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
  return r;
}

// a x b, column-major, as the fixed pipeline multiplies the current matrix by a new one.
Matrix multiply(const Matrix& a, const Matrix& b) {
  // The result is built in a matrix of its own, so the product may be assigned back to either
  // operand, as multiplyCurrent does.
  Matrix r;
  for (int column = 0; column < 4; column++)
    for (int row = 0; row < 4; row++) {
      float sum = 0.0f;
      // Row of a times column of b. With a as the identity and b a translation by x = 5, the sum
      // for row 0 of column 3 is 1 * 5, which lands in m[12].
      for (int k = 0; k < 4; k++) sum += a.m[k * 4 + row] * b.m[column * 4 + k];
      r.m[column * 4 + row] = sum;
    }
  return r;
}

Matrix rotation(float degrees, float x, float y, float z) {
  Matrix r = identity();
  float length = std::sqrt(x * x + y * y + z * z);
  // An axis of length zero has no direction; the identity is returned, so the rotation does
  // nothing and the division below cannot fail.
  if (length == 0.0f) return r;
  x /= length;
  y /= length;
  z /= length;
  float radians = degrees * (float)(driverPi / 180.0);
  float s = std::sin(radians), c = std::cos(radians), one = 1.0f - c;
  // The usual axis-angle matrix. For 90 degrees about z, s is 1 and c about 0, so m[1] is 1 and
  // m[4] is -1, and the point (1, 0, 0) turns to (0, 1, 0).
  r.m[0] = x * x * one + c;
  r.m[1] = y * x * one + z * s;
  r.m[2] = x * z * one - y * s;
  r.m[4] = x * y * one - z * s;
  r.m[5] = y * y * one + c;
  r.m[6] = y * z * one + x * s;
  r.m[8] = x * z * one + y * s;
  r.m[9] = y * z * one - x * s;
  r.m[10] = z * z * one + c;
  return r;
}

// Inverse transpose of the upper 3 x 3, for normals; zero when singular.
void normalMatrix(const Matrix& a, float n[9]) {
  const float* m = a.m;
  // The nine cofactors of the upper 3 x 3. Dividing them by the determinant without transposing
  // gives the inverse transpose directly, which keeps normals perpendicular under uneven scaling.
  float c00 = m[5] * m[10] - m[6] * m[9], c01 = m[6] * m[8] - m[4] * m[10], c02 = m[4] * m[9] - m[5] * m[8];
  float c10 = m[2] * m[9] - m[1] * m[10], c11 = m[0] * m[10] - m[2] * m[8], c12 = m[1] * m[8] - m[0] * m[9];
  float c20 = m[1] * m[6] - m[2] * m[5], c21 = m[2] * m[4] - m[0] * m[6], c22 = m[0] * m[5] - m[1] * m[4];
  float det = m[0] * c00 + m[4] * c10 + m[8] * c20;
  float inv = det != 0.0f ? 1.0f / det : 0.0f;
  // Column-major mat3 of the inverse transpose: the cofactors over the determinant.
  float r[9] = {c00, c01, c02, c10, c11, c12, c20, c21, c22};
  for (int i = 0; i < 9; i++) n[i] = r[i] * inv;
}

// ---- Backend state -------------------------------------------------------------------------

constexpr int programUnits = deviceTextureUnits;
constexpr GLuint positionLocation = attributePosition, colourLocation = attributeColour,
                normalLocation = attributeNormal, texCoordLocation = attributeTexCoord;

// What the driver has, so that unchanged state is not sent again.
struct Applied {
  // False means nothing is known of the driver's state, so applyDrawState sends everything instead
  // of comparing.
  bool valid;
  DrawState draw;
  int viewport[4];
};

struct TextureInfo {
  // What the texture object was last given through setSampling; GL keeps it with the texture, and
  // this copy lets shPopGlState see whether it has changed.
  Sampling sampling;
  bool rgb;           // RGB8, alpha reads as 1
  int width, height;  // of level 0
};

// The part of a saved state that the record does not hold: normal, unit switches, bindings and the
// sampling of each bound texture. It is filled by shPushGlState and read back by shPopGlState.
struct SavedExtra {
  float normal[3];
  bool unitOn[programUnits];
  DeviceTexture bound[programUnits];
  Sampling boundSampling[programUnits];
};

// A batch kept in buffers of its own. The layout remembers which arrays exist and where, because
// the attributes are set again at each draw.
struct Stored {
  VertexBatch layout;  // arrays as offsets into the buffer (pointer values are byte offsets)
  GLuint vertexArray, buffer, elements;
  int drawCount;
  GLenum mode;
  bool indexed;
};

struct Backend {
  bool es;
  bool started;
  // Each unit has its own texture stack, and the selected unit decides which one the texture mode
  // means, as in fixed-function GL.
  MatrixStackData projection, modelview, texture[programUnits];
  float normal[3];
  bool unitOn[programUnits];
  DeviceTexture bound[programUnits];  // the binding of each unit, on or off
  int activeUnit;                     // the driver's active unit
  std::vector<TextureInfo> textures;  // by name
  Applied applied;
  ProgramCache programs;
  GLuint streamArray, streamBuffer, streamElements, readFramebuffer;
  // Kept between draws so that packing does not have to allocate each time; the contents are valid
  // only until the next batch is packed.
  std::vector<float> staging;
  std::vector<unsigned> indexStaging;
  std::vector<Stored> stored;  // DeviceBuffer n is stored[n - 1]
  GLuint samplers[16];  // sampler objects by packed sampling, for layers; 0 until made
  // Holds the 16 outermost saves. savedDepth may count further, so that pushes and pops still pair
  // up beyond them.
  SavedExtra saved[16];
  int savedDepth;
  int nextTexture;
};

Backend sh;

// The texture stack depends on the selected unit at the moment of the call, so changing the unit
// between a push and its pop would reach another stack.
MatrixStackData& stackOf(MatrixStack stack) {
  switch (stack) {
    case MatrixStack::projection: return sh.projection;
    case MatrixStack::texture: return sh.texture[deviceState.selectedUnit];
    default: return sh.modelview;
  }
}

// The matrix that load, multiply and scale operations change: the top of the stack the record's
// matrix mode names.
Matrix& current() {
  MatrixStackData& s = stackOf(deviceState.matrixMode);
  return s.levels[s.depth];
}

void resetStack(MatrixStackData& s) {
  s.depth = 0;
  s.levels[0] = identity();
}

// Texture names index the table directly, so it grows to the highest name seen. Growing moves the
// entries: a reference from here must not be kept across a call that may add a texture.
TextureInfo& infoOf(DeviceTexture texture) {
  if (texture >= sh.textures.size()) sh.textures.resize(texture + 1, TextureInfo{Sampling{}, false, 0, 0});
  return sh.textures[texture];
}

// Skips the call when the unit is already active. That holds only as long as all changes of the
// active unit go through here.
void activeUnitGl(int unit) {
  if (sh.activeUnit == unit) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  sh.activeUnit = unit;
}

void bindOnUnit(int unit, DeviceTexture texture) {
  activeUnitGl(unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Layers may use units beyond those the state programs have; these are bound but have no entry
  // to keep.
  if (unit < programUnits) sh.bound[unit] = texture;
}

// Binds on the selected unit, as the fixed pipeline's uploads and copies do.
void bindSelected(DeviceTexture texture) {
  int unit = deviceState.selectedUnit;
  // The unit has to be active even when the texture is already bound, because the uploads and
  // parameter calls that follow act on the active unit.
  if (sh.bound[unit] != texture || sh.activeUnit != unit) bindOnUnit(unit, texture);
  deviceState.units[unit].texture = texture;
}

// The driver's filters and wrap mode for a sampling.
struct Filters {
  GLint mag, min, wrap;
};

// Gives the filters as plain values, so that texture parameters in samplingGl and sampler objects
// in samplerFor come from one rule. A singleLevel sampling never gets a mipmap filter, which would
// need a full chain.
Filters filtersOf(const Sampling& s) {
  GLint mag = s.nearest ? GL_NEAREST : GL_LINEAR;
  GLint min = s.nearest ? (s.singleLevel ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                        : (s.singleLevel ? GL_LINEAR : s.mipmapLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
  return Filters{mag, min, s.clampToEdge ? GL_CLAMP_TO_EDGE : GL_REPEAT};
}

void samplingGl(const Sampling& s) {
  Filters f = filtersOf(s);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f.mag);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f.min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, f.wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, f.wrap);
}

// Sampling of `texture`, which is bound on the active unit.
void setSampling(DeviceTexture texture, const Sampling& s) {
  samplingGl(s);
  infoOf(texture).sampling = s;
}

// The table is indexed by the integer value of the factor and must keep the order of the
// enumeration.
GLenum blendFactorGl(BlendFactor f) {
  static const GLenum factors[] = {GL_ZERO,      GL_ONE,           GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                   GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
  return factors[(int)f];
}

void enableGl(GLenum cap, bool on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

// Sends the record's draw state and viewport to the driver where they changed.
void applyDrawState() {
  const DrawState& d = deviceState.draw;
  DrawState& a = sh.applied.draw;
  // With the driver's state unknown, each comparison below is overridden and everything is sent
  // once.
  bool all = !sh.applied.valid;
  if (all || a.cull != d.cull) enableGl(GL_CULL_FACE, d.cull);
  // The face is compared apart from the switch, so it is up to date even while culling is off and
  // need not be sent when culling comes back on.
  if (all || a.cullFront != d.cullFront) glCullFace(d.cullFront ? GL_FRONT : GL_BACK);
  if (all || a.depthTest != d.depthTest) enableGl(GL_DEPTH_TEST, d.depthTest);
  if (all || a.depthWrite != d.depthWrite) glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
  if (all || a.depthFunc != d.depthFunc) glDepthFunc(d.depthFunc == DepthFunc::less ? GL_LESS : GL_LEQUAL);
  if (all || a.blend != d.blend) enableGl(GL_BLEND, d.blend);
  // GL sets both factors in one call, so a change in either sends the pair.
  if (all || a.blendSource != d.blendSource || a.blendDestination != d.blendDestination)
    glBlendFunc(blendFactorGl(d.blendSource), blendFactorGl(d.blendDestination));
  if (all || a.stencilDecrement != d.stencilDecrement) {
    enableGl(GL_STENCIL_TEST, d.stencilDecrement);
    // The stencil test never rejects a fragment; one that passes the depth test lowers the stored
    // value by one, stopping at 0.
    glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  }
  if (all || a.scissor != d.scissor) enableGl(GL_SCISSOR_TEST, d.scissor);
  if (all || std::memcmp(a.scissorBox, d.scissorBox, sizeof d.scissorBox) != 0)
    glScissor(d.scissorBox[0], d.scissorBox[1], d.scissorBox[2], d.scissorBox[3]);
  if (all || std::memcmp(a.colourMask, d.colourMask, sizeof d.colourMask) != 0)
    glColorMask(d.colourMask[0], d.colourMask[1], d.colourMask[2], d.colourMask[3]);
  if (all || a.lineWidth != d.lineWidth) glLineWidth(d.lineWidth);
  // Smoothed lines are the desktop driver's own; on ES they are drawn as quads (see drawLines).
  if (!sh.es && (all || a.lineSmooth != d.lineSmooth)) enableGl(glLineSmooth, d.lineSmooth);
  // The whole state is copied after the comparisons, so the next call sends only what has changed
  // since this one.
  a = d;
  const int* v = deviceState.viewport;
  if (all || std::memcmp(sh.applied.viewport, v, sizeof sh.applied.viewport) != 0) {
    glViewport(v[0], v[1], v[2], v[3]);
    std::memcpy(sh.applied.viewport, v, sizeof sh.applied.viewport);
  }
  // Set last, when the copy describes the driver in full. Code that changes any of this state past
  // this function would have to clear it again.
  sh.applied.valid = true;
}

// ---- Programs ------------------------------------------------------------------------------

// Whether unit `u` may see a q other than 1: four coordinates per vertex, or a texture matrix
// whose last row is not (0, 0, 0, 1).
bool projectiveUnit(int u, const VertexBatch& layout) {
  if (layout.texCoords[u] && layout.texCoordSize[u] == 4) return true;
  // The top of this unit's stack is read, since that is the matrix the program will be sent.
  const float* m = sh.texture[u].levels[sh.texture[u].depth].m;
  // These four are the last row in column-major order. If it is (0, 0, 0, 1), a q of 1 comes out
  // as 1 and the division by q can be left out.
  return m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f;
}

// Reduces the current state to what changes the generated program. Values such as matrices, fog
// range and colours stay out of the key and go in as uniforms, so that they do not multiply the
// number of programs.
ProgramKey keyOfState(bool lineCoverage, const VertexBatch& layout) {
  ProgramKey key = {};
  for (int u = 0; u < programUnits; u++) {
    // A unit that is off or has no texture keeps its zeroed entry, so settings left on it cannot
    // produce a second key for the same picture.
    if (!sh.unitOn[u] || !sh.bound[u]) continue;
    key.units[u].on = true;
    key.units[u].combine = deviceState.units[u].combine;
    key.units[u].generation = deviceState.units[u].generation;
    key.units[u].projective = projectiveUnit(u, layout);
  }
  key.fog = deviceState.fog.on;
  // The alpha test has no GL switch here, so it becomes part of the program. Only the greater-than
  // comparison asks for it; a test with another function adds nothing to the key.
  key.alphaTest = deviceState.draw.alphaTest && deviceState.draw.alphaFunc == AlphaFunc::greater;
  key.flat = deviceState.draw.flatShading;
  key.lineCoverage = lineCoverage;
  return key;
}

// Uses the program for the current state and sends it the matrices, fog and units.
const Program* useStateProgram(bool lineCoverage, const VertexBatch& layout) {
  const Program* p = programFor(&sh.programs, keyOfState(lineCoverage, layout));
  // No program means no draw: callers test for null and leave before any vertices are uploaded.
  if (!p) return nullptr;
  useProgram(&sh.programs, p->name);
  const Matrix& mv = sh.modelview.levels[sh.modelview.depth];
  // Projection times modelview, so a vertex is first moved to eye space and then projected. It is
  // computed once per draw, not per vertex.
  Matrix mvp = multiply(sh.projection.levels[sh.projection.depth], mv);
  glUniformMatrix4fv(p->mvp, 1, GL_FALSE, mvp.m);
  // A location below 0 marks a uniform this program does not have; testing it also saves working
  // out the normal matrix when no unit needs it.
  if (p->modelview >= 0) glUniformMatrix4fv(p->modelview, 1, GL_FALSE, mv.m);
  if (p->normalMatrix >= 0) {
    float n[9];
    normalMatrix(mv, n);
    glUniformMatrix3fv(p->normalMatrix, 1, GL_FALSE, n);
  }
  for (int u = 0; u < programUnits; u++) {
    if (p->texMatrix[u] < 0) continue;
    const MatrixStackData& s = sh.texture[u];
    glUniformMatrix4fv(p->texMatrix[u], 1, GL_FALSE, s.levels[s.depth].m);
  }
  // The range goes along with the colour, so one test covers both.
  if (p->fogColour >= 0) {
    const FogState& f = deviceState.fog;
    glUniform4fv(p->fogColour, 1, f.colour);
    glUniform2f(p->fogRange, f.start, f.end);
  }
  if (p->lineParameters >= 0) {
    // The line program works in pixels, so it gets the viewport's width and height, the line
    // width, and 1 or 0 for smoothing.
    const int* v = deviceState.viewport;
    glUniform4f(p->lineParameters, (float)v[2], (float)v[3], deviceState.draw.lineWidth,
                deviceState.draw.lineSmooth ? 1.0f : 0.0f);
  }
  return p;
}

// ---- Vertex data ---------------------------------------------------------------------------

int vertexCountOf(const VertexBatch& b) {
  // Without indices the count is the number of vertices. With them it is one more than the highest
  // index: the list 0, 5, 2 reads six vertices although it has three entries. Callers rule out an
  // empty batch beforehand.
  if (!b.indices) return b.count;
  unsigned highest = 0;
  for (int i = 0; i < b.count; i++) highest = b.indices[i] > highest ? b.indices[i] : highest;
  return (int)highest + 1;
}

// Copies the batch's arrays one after another into `out`; `layout` gets the same batch with
// each array replaced by its byte offset.
void packArrays(const VertexBatch& b, int vertices, std::vector<float>* out, VertexBatch* layout) {
  *layout = b;
  // Emptied but not released, so a reused staging vector keeps its memory.
  out->clear();
  auto append = [&](const float* data, int size) -> const float* {
    // A missing array stays null in the layout, which is how setAttributes knows to use a constant
    // value.
    if (!data) return nullptr;
    size_t offset = out->size();
    out->insert(out->end(), data, data + (size_t)vertices * size);
    return (const float*)(uintptr_t)(offset * sizeof(float) + 1);  // +1: offset 0 is not NULL
  };
  // The arrays lie one after another, not interleaved. Four vertices with two-float positions fill
  // 32 bytes, so if texture coordinates come next their stored value is 33, and offsetOf turns it
  // back into 32.
  layout->positions = append(b.positions, b.positionSize);
  layout->colours = append(b.colours, b.colourSize);
  layout->normals = append(b.normals, 3);
  for (int u = 0; u < deviceTextureUnits; u++) layout->texCoords[u] = append(b.texCoords[u], b.texCoordSize[u]);
}

// Takes off the 1 that packArrays adds to keep a first offset of 0 apart from a missing array. It
// must be used on every packed pointer before GL gets it.
const void* offsetOf(const float* packed) { return (const void*)((uintptr_t)packed - 1); }

// Points the attributes at a packed buffer (bound as the array buffer); absent arrays take the
// current colour, the current normal and texture coordinates (0, 0, 0, 1).
void setAttributes(const VertexBatch& layout) {
  glEnableVertexAttribArray(positionLocation);
  // GL ties the pointer to the buffer bound at this moment, so the right array buffer has to be
  // bound before this function is called.
  glVertexAttribPointer(positionLocation, layout.positionSize, GL_FLOAT, GL_FALSE, 0, offsetOf(layout.positions));
  if (layout.colours) {
    glEnableVertexAttribArray(colourLocation);
    glVertexAttribPointer(colourLocation, layout.colourSize, GL_FLOAT, GL_FALSE, 0, offsetOf(layout.colours));
  } else {
    // With the array off, GL reads the constant attribute value instead. That value belongs to the
    // context and not to the vertex array object, so it is sent at each draw.
    glDisableVertexAttribArray(colourLocation);
    glVertexAttrib4fv(colourLocation, deviceState.colour);
  }
  if (layout.normals) {
    glEnableVertexAttribArray(normalLocation);
    glVertexAttribPointer(normalLocation, 3, GL_FLOAT, GL_FALSE, 0, offsetOf(layout.normals));
  } else {
    glDisableVertexAttribArray(normalLocation);
    glVertexAttrib3fv(normalLocation, sh.normal);
  }
  for (int u = 0; u < deviceTextureUnits; u++) {
    GLuint location = texCoordLocation + u;
    if (layout.texCoords[u]) {
      glEnableVertexAttribArray(location);
      glVertexAttribPointer(location, layout.texCoordSize[u], GL_FLOAT, GL_FALSE, 0, offsetOf(layout.texCoords[u]));
    } else {
      glDisableVertexAttribArray(location);
      // The constant has q = 1, so that a projective program divides by 1 and not by 0.
      glVertexAttrib4f(location, 0, 0, 0, 1);
    }
  }
}

// Quads and polygons as triangles, in the order the reference rasteriser splits them: a quad
// v0..v3 as (v0, v1, v3) and (v1, v2, v3), a polygon as (v[i+1], v[i+2], v0), so that the last
// vertex of each triangle carries the colour flat shading takes from the quad or polygon.
bool triangulate(const VertexBatch& b, std::vector<unsigned>* out) {
  out->clear();
  // Goes through the batch's index list if it has one, so the triangles always refer to vertices
  // directly.
  auto index = [&](int i) { return b.indices ? b.indices[i] : (unsigned)i; };
  if (b.primitive == Primitive::quads) {
    // Only complete quads count: with 10 vertices the loop makes two quads and the last two
    // vertices are dropped.
    for (int i = 0; i + 3 < b.count; i += 4) {
      unsigned v0 = index(i), v1 = index(i + 1), v2 = index(i + 2), v3 = index(i + 3);
      unsigned tris[6] = {v0, v1, v3, v1, v2, v3};
      out->insert(out->end(), tris, tris + 6);
    }
    return true;
  }
  if (b.primitive == Primitive::polygon) {
    // A polygon of five vertices gives (1, 2, 0), (2, 3, 0) and (3, 4, 0). Fewer than three give
    // none, but the result is still true with an empty list, which callers have to check.
    for (int i = 0; i + 2 < b.count; i++) {
      unsigned tri[3] = {index(i + 1), index(i + 2), index(0)};
      out->insert(out->end(), tri, tri + 3);
    }
    return true;
  }
  return false;
}

// Quads and polygons fall to the default, because triangulate turns them into triangle lists
// before they are drawn.
GLenum modeOf(Primitive p) {
  switch (p) {
    case Primitive::points: return GL_POINTS;
    case Primitive::lines: return GL_LINES;
    case Primitive::lineStrip: return GL_LINE_STRIP;
    case Primitive::lineLoop: return GL_LINE_LOOP;
    default: return GL_TRIANGLES;
  }
}

bool isLines(Primitive p) { return p == Primitive::lines || p == Primitive::lineStrip || p == Primitive::lineLoop; }

// Lines the ES backend draws as quads: wide or smoothed ones (ES has no smoothing and may limit
// the width).
bool linesAsQuads(Primitive p) {
  // Lines of width 1 without smoothing stay ordinary GL lines on ES as well, which needs far less
  // vertex data.
  return sh.es && isLines(p) && (deviceState.draw.lineWidth != 1.0f || deviceState.draw.lineSmooth);
}

// The vertex array object comes first, as it carries the attribute set-up and the element buffer
// binding; the array buffer binding is not part of it and has to be made separately.
void bindStream() {
  glBindVertexArray(sh.streamArray);
  glBindBuffer(GL_ARRAY_BUFFER, sh.streamBuffer);
}

// Uploads a batch to the stream buffer and points the attributes at it; the index list in
// `indexStaging` when `indexed`.
void streamBatch(const VertexBatch& b, int vertices, bool indexed) {
  VertexBatch layout;
  packArrays(b, vertices, &sh.staging, &layout);
  bindStream();
  // New storage for each batch lets the driver keep the old contents for draws still under way
  // instead of waiting for them.
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sh.staging.size() * sizeof(float)), sh.staging.data(), GL_STREAM_DRAW);
  setAttributes(layout);
  // The element buffer was attached to the stream array at start-up, so no bind is needed as long
  // as that array is bound.
  if (indexed)
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(sh.indexStaging.size() * sizeof(unsigned)),
                 sh.indexStaging.data(), GL_STREAM_DRAW);
}

// Lines as quads (ES): each segment becomes four corners with its other end and a corner code,
// two triangles each; the program lays the quad out in pixels and fades its edge by coverage.
struct LineQuads {
  std::vector<float> positions, otherEnds, corners, colours, normals, texCoords[deviceTextureUnits];
  std::vector<unsigned> indices;
};
// One shared set of vectors, emptied at the start of each line draw, so that its memory is reused.
LineQuads lineQuads;

// Adds one corner with every array widened to a fixed size: a missing z becomes 0 and a missing w
// or q becomes 1, and colours are filled with 1. An (x, y) position is stored as (x, y, 0, 1).
void appendCorner(const VertexBatch& b, unsigned own, unsigned other, float side, float end) {
  LineQuads& q = lineQuads;
  int size = b.positionSize;
  for (int i = 0; i < 4; i++) {
    q.positions.push_back(i < size ? b.positions[own * size + i] : i == 3 ? 1.0f : 0.0f);
    // The other end of the segment goes along with each corner, because the vertex program sees
    // one vertex at a time and needs both to know the line's direction.
    q.otherEnds.push_back(i < size ? b.positions[other * size + i] : i == 3 ? 1.0f : 0.0f);
  }
  q.corners.push_back(side);
  q.corners.push_back(end);
  if (b.colours)
    for (int i = 0; i < 4; i++) q.colours.push_back(i < b.colourSize ? b.colours[own * b.colourSize + i] : 1.0f);
  if (b.normals)
    for (int i = 0; i < 3; i++) q.normals.push_back(b.normals[own * 3 + i]);
  for (int u = 0; u < deviceTextureUnits; u++) {
    if (!b.texCoords[u]) continue;
    int n = b.texCoordSize[u];
    for (int i = 0; i < 4; i++) q.texCoords[u].push_back(i < n ? b.texCoords[u][own * n + i] : i == 3 ? 1.0f : 0.0f);
  }
}

// Turns one segment into four corners, two at each end. The pair of numbers is the side, -1 or 1,
// and the end, 0 or 1.
void appendSegment(const VertexBatch& b, unsigned from, unsigned to) {
  // Counted before the corners are added: for the second segment it is 4, and its triangles are
  // (4, 5, 6) and (4, 6, 7).
  unsigned base = (unsigned)(lineQuads.positions.size() / 4);
  appendCorner(b, from, to, -1.0f, 0.0f);
  appendCorner(b, from, to, 1.0f, 0.0f);
  appendCorner(b, to, from, 1.0f, 1.0f);
  appendCorner(b, to, from, -1.0f, 1.0f);
  unsigned tris[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
  lineQuads.indices.insert(lineQuads.indices.end(), tris, tris + 6);
}

// Expands all runs into one triangle list, so any number of runs costs a single draw. A plain draw
// comes in as one run that starts at 0.
void drawLineQuads(const VertexBatch& b, const int* first, const int* count, int runs) {
  LineQuads& q = lineQuads;
  q.positions.clear();
  q.otherEnds.clear();
  q.corners.clear();
  q.colours.clear();
  q.normals.clear();
  for (auto& t : q.texCoords) t.clear();
  q.indices.clear();
  for (int r = 0; r < runs; r++) {
    // Run positions go through the index list when there is one, so first counts entries of that
    // list and not vertices.
    auto index = [&](int i) { return b.indices ? b.indices[first[r] + i] : (unsigned)(first[r] + i); };
    int n = count[r];
    if (b.primitive == Primitive::lines) {
      // Separate lines take vertices in pairs, and an odd last vertex is left out.
      for (int i = 0; i + 1 < n; i += 2) appendSegment(b, index(i), index(i + 1));
    } else {
      for (int i = 0; i + 1 < n; i++) appendSegment(b, index(i), index(i + 1));
      // A loop is closed from its last vertex to its first. With two vertices the one segment
      // already joins them.
      if (b.primitive == Primitive::lineLoop && n > 2) appendSegment(b, index(n - 1), index(0));
    }
  }
  if (q.indices.empty()) return;
  VertexBatch quads = vertexBatch(Primitive::triangles, (int)q.indices.size(), q.positions.data(), 4);
  if (b.colours) {
    quads.colours = q.colours.data();
    quads.colourSize = 4;
  }
  if (b.normals) quads.normals = q.normals.data();
  for (int u = 0; u < deviceTextureUnits; u++)
    if (b.texCoords[u]) setTexCoords(&quads, u, q.texCoords[u].data(), 4);
  // Lines are never culled: the quads' winding follows the line's direction, not a face.
  bool cull = deviceState.draw.cull;
  // Culling is switched off in the record just while it is sent, then put back. The applied copy
  // keeps the off value, so the next ordinary draw sees a difference and turns culling on again.
  deviceState.draw.cull = false;
  applyDrawState();
  deviceState.draw.cull = cull;
  // The original batch is passed, not the widened one: all coordinates now have four components,
  // and judging by those would make each unit projective.
  if (!useStateProgram(true, b)) return;
  int vertices = (int)(q.positions.size() / 4);
  VertexBatch layout;
  packArrays(quads, vertices, &sh.staging, &layout);
  // The two arrays that a VertexBatch has no place for go behind the packed ones. Their offsets
  // are taken before each insertion and are plain byte offsets, without the added 1.
  size_t otherOffset = sh.staging.size();
  sh.staging.insert(sh.staging.end(), q.otherEnds.begin(), q.otherEnds.end());
  size_t cornerOffset = sh.staging.size();
  sh.staging.insert(sh.staging.end(), q.corners.begin(), q.corners.end());
  bindStream();
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sh.staging.size() * sizeof(float)), sh.staging.data(), GL_STREAM_DRAW);
  setAttributes(layout);
  glEnableVertexAttribArray(attributeOtherEnd);
  glVertexAttribPointer(attributeOtherEnd, 4, GL_FLOAT, GL_FALSE, 0, (const void*)(otherOffset * sizeof(float)));
  glEnableVertexAttribArray(attributeLineCorner);
  glVertexAttribPointer(attributeLineCorner, 2, GL_FLOAT, GL_FALSE, 0, (const void*)(cornerOffset * sizeof(float)));
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(q.indices.size() * sizeof(unsigned)), q.indices.data(),
               GL_STREAM_DRAW);
  glDrawElements(GL_TRIANGLES, (GLsizei)q.indices.size(), GL_UNSIGNED_INT, nullptr);
  // The stream array is shared with all other draws, which supply no data for these two
  // attributes, so they must be off again.
  glDisableVertexAttribArray(attributeOtherEnd);
  glDisableVertexAttribArray(attributeLineCorner);
}

// ---- Operations ----------------------------------------------------------------------------

// ---- Layers in one pass --------------------------------------------------------------------

unsigned packSampling(const Sampling& s) {
  // One bit for each flag, which gives 0 to 15 and so fits the table of 16 samplers. Nearest with
  // clamping, for example, is 1 + 8 = 9.
  return (unsigned)s.nearest | (unsigned)s.singleLevel << 1 | (unsigned)s.mipmapLinear << 2 | (unsigned)s.clampToEdge << 3;
}

// Makes a sampler the first time its combination is asked for and reuses it afterwards; the
// reference stores the new name straight into the table.
GLuint samplerFor(const Sampling& s) {
  GLuint& sampler = sh.samplers[packSampling(s)];
  if (sampler) return sampler;
  glGenSamplers(1, &sampler);
  Filters f = filtersOf(s);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, f.mag);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, f.min);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, f.wrap);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, f.wrap);
  return sampler;
}

// Draws a stack of layers over one square with a single program that samples them all. The caller
// must not pass more than maxScreenLayers, the size of the arrays below.
void shDrawLayers(const ScreenLayer* layers, int count, LayerBlend blend) {
  if (deviceState.discarding) return;
  // Each distinct texture and sampling gets a unit, with a sampler object for the sampling.
  DeviceTexture unitTexture[layerUnits] = {};
  // Texture and sampling together decide the unit. The same picture with two samplings takes two
  // units, because a texture object holds only one set of filters; sampler objects override them
  // per unit.
  unsigned unitSampling[layerUnits] = {};
  int units = 0;
  LayerKey key = {};
  key.count = count;
  key.blend = blend;
  float colours[maxScreenLayers][4], maps[maxScreenLayers][4], places[maxScreenLayers][4];
  for (int i = 0; i < count; i++) {
    const ScreenLayer& l = layers[i];
    unsigned sampling = packSampling(l.sampling);
    int unit = 0;
    while (unit < units && !(unitTexture[unit] == l.texture && unitSampling[unit] == sampling)) unit++;
    // No match was found among the units in use. For layers showing A, B and A with equal
    // sampling, the units come out as 0, 1 and 0, and only two textures are bound.
    if (unit == units) {
      if (units == layerUnits) {
        // More distinct pictures than a pass samples: the screen passes never ask (a glow chain has
        // at most 16 levels), so this is a caller's fault.
        std::fprintf(stderr, "brelloc: %d layers sample more than %d pictures; drawn without the rest\n", count,
                     layerUnits);
        count = i;
        break;
      }
      unitTexture[unit] = l.texture;
      unitSampling[unit] = sampling;
      bindOnUnit(unit, l.texture);
      glBindSampler(unit, samplerFor(l.sampling));
      units++;
    }
    key.unit[i] = unit;
    // Tells the program generator whether a layer needs its size at all; at 1 the layer fills the
    // square.
    key.scaled[i] = l.size != 1.0f;
    std::memcpy(colours[i], l.colour, sizeof colours[i]);
    maps[i][0] = l.scale[0];
    maps[i][1] = l.scale[1];
    maps[i][2] = l.offset[0];
    maps[i][3] = l.offset[1];
    places[i][0] = l.centre[0];
    places[i][1] = l.centre[1];
    // The reciprocal is sent, so a layer of half size gets 2. A size of 0 gives 0 instead of a
    // division by zero.
    places[i][2] = l.size != 0.0f ? 1.0f / l.size : 0.0f;
    places[i][3] = 0.0f;
  }
  // The count is set again because the loop may have cut it short.
  key.count = count;
  const LayerProgram* p = count > 0 ? layerProgramFor(&sh.programs, key) : nullptr;
  if (p) {
    applyDrawState();
    useProgram(&sh.programs, p->name);
    const Matrix& mv = sh.modelview.levels[sh.modelview.depth];
    Matrix mvp = multiply(sh.projection.levels[sh.projection.depth], mv);
    glUniformMatrix4fv(p->mvp, 1, GL_FALSE, mvp.m);
    glUniform4fv(p->colours, count, &colours[0][0]);
    glUniform4fv(p->maps, count, &maps[0][0]);
    glUniform4fv(p->places, count, &places[0][0]);
    // The square spans -1 to 1 and still goes through the current matrices, so it covers the
    // screen only if they leave it there.
    static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    static const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    VertexBatch square = vertexBatch(Primitive::quads, 4, &corners[0][0], 2);
    setTexCoords(&square, 0, &texCoords[0][0], 2);
    // Gives the indices 0, 1, 3 and 1, 2, 3, the same split as any other quad.
    triangulate(square, &sh.indexStaging);
    streamBatch(square, 4, true);
    glDrawElements(GL_TRIANGLES, (GLsizei)sh.indexStaging.size(), GL_UNSIGNED_INT, nullptr);
  }
  // A sampler object would go on overriding the texture's own filters on that unit, so each one is
  // released, even when no program was found and nothing was drawn.
  for (int unit = 0; unit < units; unit++) glBindSampler(unit, 0);
}

bool shResolveEntries(EntryGroup group, EntryLookup lookup) {
  (void)group;
  (void)lookup;
  return true;  // the shader backend needs nothing beyond GL 3.3 core or GLES 3.0
}

// Tells callers that there is no direct clear; shUploadZeros sends a buffer of zeros instead.
bool shCanClearTextures() { return false; }

int shTextureUnitCount() {
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  return units;
}

int attachmentBits(GLenum property) {
  GLint bits = 0;
  // The question is about the window's own framebuffer, so that one is bound first and stays
  // bound.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // ES names the default colour buffer GL_BACK, while desktop GL wants the left back buffer by
  // name. If the query fails, the result stays 0.
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, sh.es ? GL_BACK : glBackLeft, property, &bits);
  return bits;
}

int shColourBits() {
  return attachmentBits(GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) + attachmentBits(GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) +
         attachmentBits(GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) + attachmentBits(GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
}

int shAlphaBits() { return attachmentBits(GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE); }

int shMaxTextureSize() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

void shMaxViewport(int* width, int* height) {
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  *width = dims[0];
  *height = dims[1];
}

// As with the other state setters here, only the record changes. applyDrawState sends the
// difference at the next draw or clear, so settings overwritten in between cost no GL call.
void shSetRenderState(RenderFlags flags) { recordRenderState(flags); }

void shBlend(BlendFactor source, BlendFactor destination) {
  DrawState& d = deviceState.draw;
  d.blend = true;
  d.blendSource = source;
  d.blendDestination = destination;
}

void shBlendOff() { deviceState.draw.blend = false; }
void shDepthTest(bool on) { deviceState.draw.depthTest = on; }
void shDepthWrite(bool on) { deviceState.draw.depthWrite = on; }
void shCullOff() { deviceState.draw.cull = false; }
void shAlphaTestOff() { deviceState.draw.alphaTest = false; }

void shColourMask(bool red, bool green, bool blue, bool alpha) {
  bool* mask = deviceState.draw.colourMask;
  mask[0] = red;
  mask[1] = green;
  mask[2] = blue;
  mask[3] = alpha;
}

void shLineWidth(float width) { deviceState.draw.lineWidth = width; }
void shLineSmooth(bool on) { deviceState.draw.lineSmooth = on; }

void shScissor(int x, int y, int width, int height) {
  DrawState& d = deviceState.draw;
  d.scissor = true;
  d.scissorBox[0] = x;
  d.scissorBox[1] = y;
  d.scissorBox[2] = width;
  d.scissorBox[3] = height;
}

void shScissorOff() { deviceState.draw.scissor = false; }

void shFog(const FogState& fog) {
  // Only the switch is cleared, so the last colour and range stay in the record; with fog off the
  // program has no use for them.
  if (!fog.on) {
    deviceState.fog.on = false;
    return;
  }
  deviceState.fog = fog;
}

// The mode exists only in the record; stackOf reads it whenever the current matrix is wanted.
void shMatrixMode(MatrixStack stack) { deviceState.matrixMode = stack; }
void shLoadIdentity() { current() = identity(); }

void shLoadMatrix(const float m[16]) { std::memcpy(current().m, m, sizeof(Matrix)); }

// The new matrix goes on the right, so the transform given last is the first to reach a vertex, as
// with the GL matrix calls.
void multiplyCurrent(const Matrix& by) { current() = multiply(current(), by); }

void shTranslate(float x, float y, float z) {
  Matrix t = identity();
  t.m[12] = x;
  t.m[13] = y;
  t.m[14] = z;
  multiplyCurrent(t);
}

void shRotate(float degrees, float x, float y, float z) { multiplyCurrent(rotation(degrees, x, y, z)); }

void shScale(float x, float y, float z) {
  Matrix s = identity();
  s.m[0] = x;
  s.m[5] = y;
  s.m[10] = z;
  multiplyCurrent(s);
}

void shPushMatrix() {
  MatrixStackData& s = stackOf(deviceState.matrixMode);
  if (s.depth + 1 >= maxStackDepth) return;  // overflow: the fixed pipeline ignores the push too
  s.levels[s.depth + 1] = s.levels[s.depth];
  s.depth++;
}

void shPopMatrix() {
  MatrixStackData& s = stackOf(deviceState.matrixMode);
  // The lowest level always stays, so a pop too many leaves the matrix as it is.
  if (s.depth > 0) s.depth--;
}

void shOrtho(double left, double right, double bottom, double top, double near, double far) {
  Matrix o = identity();
  // Maps the box onto -1 to 1. With left 0 and right 640, m[0] is 0.003125 and m[12] is -1, so x =
  // 0 goes to -1 and x = 640 to 1. Opposite sides must differ, or the division has no result.
  o.m[0] = (float)(2.0 / (right - left));
  o.m[5] = (float)(2.0 / (top - bottom));
  o.m[10] = (float)(-2.0 / (far - near));
  o.m[12] = (float)(-(right + left) / (right - left));
  o.m[13] = (float)(-(top + bottom) / (top - bottom));
  o.m[14] = (float)(-(far + near) / (far - near));
  multiplyCurrent(o);
}

void shPerspective(double fovY, double aspect, double near, double far) {
  // Half the angle in radians, since the cotangent is taken between the view axis and the upper
  // edge.
  double radians = fovY / 2 * driverPi / 180;
  double depth = far - near, sine = std::sin(radians);
  // For a view without depth, angle or width the current matrix stays untouched instead of being
  // filled with infinities.
  if (depth == 0 || sine == 0 || aspect == 0) return;
  double cotangent = std::cos(radians) / sine;
  Matrix p = {};
  p.m[0] = (float)(cotangent / aspect);
  p.m[5] = (float)cotangent;
  // With near 1 and far 3, m[10] is -2 and m[14] is -3. A point at z = -1 gets depth -1 / 1 = -1,
  // and one at z = -3 gets 3 / 3 = 1; m[11] supplies the divisor -z.
  p.m[10] = (float)(-(far + near) / depth);
  p.m[11] = -1.0f;
  p.m[14] = (float)(-2 * near * far / depth);
  multiplyCurrent(p);
}

void normalise(float v[3]) {
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of becoming undefined.
  if (length == 0.0f) return;
  for (int i = 0; i < 3; i++) v[i] /= length;
}

// The result is written while the inputs are still being read, so r must not be the same array as
// a or b.
void cross(const float a[3], const float b[3], float r[3]) {
  r[0] = a[1] * b[2] - a[2] * b[1];
  r[1] = a[2] * b[0] - a[0] * b[2];
  r[2] = a[0] * b[1] - a[1] * b[0];
}

void shLookAt(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ, double upX,
              double upY, double upZ) {
  float forward[3] = {(float)(centreX - eyeX), (float)(centreY - eyeY), (float)(centreZ - eyeZ)};
  float up[3] = {(float)upX, (float)upY, (float)upZ};
  normalise(forward);
  float side[3];
  cross(forward, up, side);
  normalise(side);
  // The caller's up direction need not be at right angles to the view; it is replaced by one that
  // is, made from the side and forward vectors.
  cross(side, forward, up);
  Matrix m = identity();
  for (int i = 0; i < 3; i++) {
    // The three directions become the rows of the rotation. Forward is negated because the eye
    // looks along negative z.
    m.m[i * 4 + 0] = side[i];
    m.m[i * 4 + 1] = up[i];
    m.m[i * 4 + 2] = -forward[i];
  }
  // The rotation goes in first and the translation second, so a vertex is first moved relative to
  // the eye and then turned.
  multiplyCurrent(m);
  Matrix t = identity();
  t.m[12] = (float)-eyeX;
  t.m[13] = (float)-eyeY;
  t.m[14] = (float)-eyeZ;
  multiplyCurrent(t);
}

void shGetMatrix(MatrixStack stack, float m[16]) {
  // Any stack other than projection yields the modelview matrix, as in the fixed-function backend.
  const MatrixStackData& s = stack == MatrixStack::projection ? sh.projection : sh.modelview;
  std::memcpy(m, s.levels[s.depth].m, sizeof(Matrix));
}

void shViewport(int x, int y, int width, int height) {
  int* v = deviceState.viewport;
  v[0] = x;
  v[1] = y;
  v[2] = width;
  v[3] = height;
}

void shColour(float r, float g, float b, float a) {
  // Nothing is sent here; setAttributes hands the colour to the driver for batches without a
  // colour array.
  float* c = deviceState.colour;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
}

void shNormal(float x, float y, float z) {
  sh.normal[0] = x;
  sh.normal[1] = y;
  sh.normal[2] = z;
}

void shDraw(const VertexBatch& b) {
  // While discarding, the batch is dropped before any program is made or data uploaded.
  if (b.count <= 0 || deviceState.discarding) return;
  if (linesAsQuads(b.primitive)) {
    // A whole batch is a single run from 0 to its count.
    int first = 0, count = b.count;
    drawLineQuads(b, &first, &count, 1);
    return;
  }
  // State and program come before the vertices, so nothing is uploaded if no program is available.
  applyDrawState();
  if (!useStateProgram(false, b)) return;
  int vertices = vertexCountOf(b);
  // Quads and polygons have no GL mode here and are drawn by index. The vertices themselves are
  // uploaded once and unchanged, with shared corners repeated only in the index list.
  if (triangulate(b, &sh.indexStaging)) {
    if (sh.indexStaging.empty()) return;
    streamBatch(b, vertices, true);
    glDrawElements(GL_TRIANGLES, (GLsizei)sh.indexStaging.size(), GL_UNSIGNED_INT, nullptr);
    return;
  }
  if (b.indices) {
    // The caller's indices are copied to the staging vector because streamBatch uploads from
    // there.
    sh.indexStaging.assign(b.indices, b.indices + b.count);
    streamBatch(b, vertices, true);
    glDrawElements(modeOf(b.primitive), b.count, GL_UNSIGNED_INT, nullptr);
    return;
  }
  streamBatch(b, vertices, false);
  glDrawArrays(modeOf(b.primitive), 0, b.count);
}

void shDrawRuns(const VertexBatch& batch, const int* first, const int* count, int runs) {
  if (runs <= 0 || deviceState.discarding) return;
  if (linesAsQuads(batch.primitive)) {
    drawLineQuads(batch, first, count, runs);
    return;
  }
  int vertices = 0;
  // The upload has to reach the end of the furthest run. Runs starting at 0 and 10 with 4 and 5
  // vertices need 15, including any gap between them.
  for (int i = 0; i < runs; i++) vertices = first[i] + count[i] > vertices ? first[i] + count[i] : vertices;
  if (vertices <= 0) return;
  applyDrawState();
  if (!useStateProgram(false, batch)) return;
  if (batch.primitive == Primitive::lineStrip) {
    // The runs as one draw of their segments: the rasteriser draws a strip segment by segment
    // anyway, and a draw per run costs far more than the few vertices each run has.
    sh.indexStaging.clear();
    // Runs of 3 vertices from 0 and 2 from 3 give the pairs 0-1, 1-2 and 3-4. No pair joins 2 to
    // 3, so the strips stay apart.
    for (int i = 0; i < runs; i++)
      for (int v = first[i]; v + 1 < first[i] + count[i]; v++) {
        sh.indexStaging.push_back((unsigned)v);
        sh.indexStaging.push_back((unsigned)v + 1);
      }
    if (sh.indexStaging.empty()) return;
    streamBatch(batch, vertices, true);
    glDrawElements(GL_LINES, (GLsizei)sh.indexStaging.size(), GL_UNSIGNED_INT, nullptr);
    return;
  }
  streamBatch(batch, vertices, false);
  for (int i = 0; i < runs; i++)
    if (count[i] > 0) glDrawArrays(modeOf(batch.primitive), first[i], count[i]);
}

DeviceBuffer shStoreBatch(const VertexBatch& batch) {
  // Handle 0 stands for nothing stored, and shDrawStored ignores it.
  if (batch.count <= 0) return 0;
  Stored s = {};
  int vertices = vertexCountOf(batch);
  std::vector<float> data;
  // The layout keeps offsets, not the caller's pointers, so the arrays may be released once this
  // function returns.
  packArrays(batch, vertices, &data, &s.layout);
  std::vector<unsigned> indices;
  bool indexed = triangulate(batch, &indices);
  // Quads and polygons already have their own list by now; other primitives keep the caller's
  // indices if there are any.
  if (!indexed && batch.indices) {
    indices.assign(batch.indices, batch.indices + batch.count);
    indexed = true;
  }
  s.indexed = indexed;
  s.mode = modeOf(batch.primitive);
  s.drawCount = indexed ? (int)indices.size() : batch.count;
  glGenVertexArrays(1, &s.vertexArray);
  glGenBuffers(1, &s.buffer);
  // The vertex array object is bound before the element buffer, because it is the one that
  // remembers that binding.
  glBindVertexArray(s.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
  if (indexed) {
    glGenBuffers(1, &s.elements);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * sizeof(unsigned)), indices.data(),
                 GL_STATIC_DRAW);
  }
  // Going back to the stream array matters: an index upload by a later stream draw would otherwise
  // overwrite this batch's element buffer.
  glBindVertexArray(sh.streamArray);
  sh.stored.push_back(s);
  // The size after adding is the position plus one, so handles start at 1 and the first batch is
  // stored[0]. Entries are never removed by the operations here, so handles stay valid until the
  // backend is started again.
  return (DeviceBuffer)sh.stored.size();
}

void shDrawStored(DeviceBuffer buffer) {
  if (buffer == 0 || buffer > sh.stored.size() || deviceState.discarding) return;
  Stored& s = sh.stored[buffer - 1];
  if (s.drawCount <= 0) return;
  applyDrawState();
  // Program, matrices, fog and units are those of the moment of drawing; only the vertices were
  // fixed when the batch was stored.
  if (!useStateProgram(false, s.layout)) return;
  glBindVertexArray(s.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
  // Set again at every draw, because absent arrays take the colour and normal that are current
  // now.
  setAttributes(s.layout);
  if (s.indexed)
    glDrawElements(s.mode, s.drawCount, GL_UNSIGNED_INT, nullptr);
  else
    glDrawArrays(s.mode, 0, s.drawCount);
  glBindVertexArray(sh.streamArray);
}

void shSetUnit(int unit, const TextureUnit& setup) {
  deviceState.selectedUnit = unit;
  TextureUnit& u = deviceState.units[unit];
  if (!setup.texture) {
    // Only the switch goes off. The driver's binding is kept in sh.bound, and keyOfState leaves
    // the unit out of the program.
    sh.unitOn[unit] = false;
    u.texture = 0;
    return;
  }
  sh.unitOn[unit] = true;
  // Leaves the unit active with the texture bound, which setSampling needs, as its calls act on
  // the texture bound on the active unit.
  bindSelected(setup.texture);
  u.generation = setup.generation;
  setSampling(setup.texture, setup.sampling);
  u.sampling = setup.sampling;
  u.combine = setup.combine;
  Matrix& m = sh.texture[unit].levels[sh.texture[unit].depth];
  // The scale replaces the top of the unit's texture stack; what was there before is not
  // multiplied in.
  m = identity();
  m.m[0] = setup.scale[0];
  m.m[5] = setup.scale[1];
  m.m[10] = setup.scale[2];
  for (int a = 0; a < 3; a++) u.scale[a] = setup.scale[a];
  // Ends in modelview mode whatever the mode was before, as the fixed-function version does.
  deviceState.matrixMode = MatrixStack::modelview;
}

void shUnitsOff(int first, int last) {
  for (int unit = last; unit >= first; unit--) {
    sh.unitOn[unit] = false;
    deviceState.units[unit].texture = 0;
  }
  // Leaves the first unit selected, where the fixed-function loop ends as well.
  deviceState.selectedUnit = first;
}

void shSelectUnit(int unit) { deviceState.selectedUnit = unit; }

void shTexGen(TexGen generation) { deviceState.units[deviceState.selectedUnit].generation = generation; }

void shSetSampling(DeviceTexture texture, const Sampling& sampling) {
  int unit = deviceState.selectedUnit;
  activeUnitGl(unit);
  // The driver is told only if the given texture really is the one bound here; otherwise its
  // parameters would go to another texture. The unit's record is updated in both cases.
  if (texture && sh.bound[unit] == texture) setSampling(texture, sampling);
  deviceState.units[unit].sampling = sampling;
}

DeviceTexture shCreateTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  // GL may hand out a name again, so an entry left from an earlier texture is overwritten.
  infoOf(name) = TextureInfo{Sampling{}, false, 0, 0};
  // A new texture samples as the driver's default: linear, mipmapped, repeating.
  return name;
}

// RGB rows of 3-byte texels from RGBA ones, for RGB8 textures (ES takes them only so).
std::vector<unsigned char> rgbOf(const unsigned char* rgba, int width, int height) {
  // Three bytes per texel without padding between rows, which is why the upload uses an alignment
  // of 1.
  std::vector<unsigned char> rgb((size_t)width * height * 3);
  for (size_t i = 0; i < (size_t)width * height; i++) std::memcpy(&rgb[i * 3], rgba + i * 4, 3);
  return rgb;
}

void uploadGl(DeviceTexture texture, int level, TexelFormat format, int width, int height,
              const unsigned char* rgba) {
  // Uploading also changes what the selected unit has bound, as it does in the fixed-function
  // backend.
  bindSelected(texture);
  if (format == TexelFormat::rgba8) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  } else {
    std::vector<unsigned char> rgb = rgba ? rgbOf(rgba, width, height) : std::vector<unsigned char>();
    // Rows of three-byte texels need not end on a multiple of 4: at width 3 a row is 9 bytes, and
    // with alignment 4 the driver would skip to 12 and shear the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgba ? rgb.data() : nullptr);
  }
  // Only the base level decides the size that shReadTexels reads back.
  if (level == 0) {
    TextureInfo& info = infoOf(texture);
    info.rgb = format == TexelFormat::rgb8;
    info.width = width;
    info.height = height;
  }
}

void shUploadLevel(DeviceTexture texture, int level, TexelFormat format, int width, int height,
                   const unsigned char* rgba) {
  uploadGl(texture, level, format, width, height, rgba);
}

void shUploadZeros(DeviceTexture texture, TexelFormat format, int width, int height) {
  unsigned char* zeros = (unsigned char*)calloc((size_t)width * height, 4);
  if (!zeros) {
    fatalError("out of memory clearing a render target");
    return;
  }
  // The buffer has four bytes per texel for either format; for RGB8 it is repacked on the way. It
  // can be freed at once, since GL has copied the data when the upload returns.
  uploadGl(texture, 0, format, width, height, zeros);
  free(zeros);
}

void shSetLastLevel(DeviceTexture texture, int level) {
  bindSelected(texture);
  // The chain is declared to end here, so mipmap filters work without the smaller levels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
}

bool shMipmapsFit(int width, int height) { return width <= shMaxTextureSize() && height <= shMaxTextureSize(); }

// The driver's own mipmaps stand in for the utility library's, which this backend lacks; the
// show only comes here for pictures whose sides are not powers of two.
void shUploadWithUtilityMipmaps(DeviceTexture texture, int width, int height, const unsigned char* rgba) {
  uploadGl(texture, 0, TexelFormat::rgba8, width, height, rgba);
  // Works on the texture that uploadGl has just bound on the active unit, and needs level 0 to be
  // in place.
  glGenerateMipmap(GL_TEXTURE_2D);
}

void shReadTexels(DeviceTexture texture, unsigned char* rgba) {
  bindSelected(texture);
  // The buffer must hold four bytes for each texel of level 0, whose size was noted at the upload.
  const TextureInfo& info = infoOf(texture);
  // Neither ES nor WebGL reads a texture directly: it is read as a framebuffer's picture.
  glBindFramebuffer(GL_FRAMEBUFFER, sh.readFramebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, info.width, info.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  } else {
    // If the driver cannot attach the texture, the caller gets zeros instead of an untouched
    // buffer.
    std::memset(rgba, 0, (size_t)info.width * info.height * 4);
  }
  // The texture is detached and the window's framebuffer bound again, so later draws and copies do
  // not go to or come from this helper.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void shCopyToTexture(DeviceTexture texture, int width, int height) {
  if (deviceState.discarding) return;
  // The copy goes to the texture bound on the active unit, so the unit is activated even when the
  // right texture is already bound there.
  activeUnitGl(deviceState.selectedUnit);
  if (sh.bound[deviceState.selectedUnit] != texture) bindSelected(texture);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
}

void shFinish() { glFinish(); }

void shClear(bool colour, bool depth) {
  if (deviceState.discarding) return;
  // A clear obeys the write masks and the scissor box, so pending changes to them have to reach
  // the driver first.
  applyDrawState();
  if (colour) glClearColor(0, 0, 0, 0);
  if (depth) glClearDepthf(1.0f);
  glClear((colour ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0));
}

void shReadPixels(int width, int height, unsigned char* bgra) {
  if (deviceState.discarding) return;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // RGBA is the byte order ES guarantees for this call, so red and blue are exchanged afterwards
  // to give the BGRA the caller expects. While discarding, the caller's buffer is left unchanged.
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bgra);
  for (size_t i = 0; i < (size_t)width * height; i++) {
    unsigned char r = bgra[i * 4];
    bgra[i * 4] = bgra[i * 4 + 2];
    bgra[i * 4 + 2] = r;
  }
}

bool shCanDiscard() { return true; }

// Discarding draws nothing, clears nothing and reads nothing back; uploads still happen.
void shDiscard(bool on) { deviceState.discarding = on; }

// The duplicated top becomes the new current matrix, so transforms made after the push start from
// the old one and are dropped by the pop.
void pushStack(MatrixStackData& s) {
  if (s.depth + 1 >= maxStackDepth) return;
  s.levels[s.depth + 1] = s.levels[s.depth];
  s.depth++;
}

void shPushGlState() {
  // Only the selected unit's texture stack is pushed, as GL's texture matrix mode reaches just the
  // active unit.
  pushStack(sh.texture[deviceState.selectedUnit]);
  pushStack(sh.projection);
  pushStack(sh.modelview);
  if (sh.savedDepth < 16) {
    SavedExtra& e = sh.saved[sh.savedDepth];
    std::memcpy(e.normal, sh.normal, sizeof e.normal);
    for (int u = 0; u < programUnits; u++) {
      e.unitOn[u] = sh.unitOn[u];
      e.bound[u] = sh.bound[u];
      // Sampling belongs to the texture, so changes made after the push would outlive a mere
      // restore of the binding; a copy is kept to undo them.
      e.boundSampling[u] = infoOf(sh.bound[u]).sampling;
    }
  }
  // Counted even when the save did not fit, so that each pop still meets its own push.
  sh.savedDepth++;
  recordPush();
}

void shPopGlState() {
  recordPop();
  // The texture group is restored first, the selected unit with it, so the texture stack popped
  // is the one pushed.
  MatrixStackData& t = sh.texture[deviceState.selectedUnit];
  if (t.depth > 0) t.depth--;
  if (sh.projection.depth > 0) sh.projection.depth--;
  if (sh.modelview.depth > 0) sh.modelview.depth--;
  if (sh.savedDepth <= 0) return;
  sh.savedDepth--;
  // This save lay beyond the 16 kept ones, so there is nothing to bring back for it here.
  if (sh.savedDepth >= 16) return;
  const SavedExtra& e = sh.saved[sh.savedDepth];
  std::memcpy(sh.normal, e.normal, sizeof e.normal);
  // Bindings, switches and the sampling of the textures bound at the save come back.
  for (int u = 0; u < programUnits; u++) {
    sh.unitOn[u] = e.unitOn[u];
    // Changed bindings alone are sent; a unit that still has its old texture costs nothing.
    if (sh.bound[u] != e.bound[u]) bindOnUnit(u, e.bound[u]);
    // Texture 0 has no sampling to restore. For the others the bytes are compared first, to avoid
    // four parameter calls for each unchanged texture.
    if (e.bound[u] && std::memcmp(&infoOf(e.bound[u]).sampling, &e.boundSampling[u], sizeof(Sampling)) != 0) {
      activeUnitGl(u);
      setSampling(e.bound[u], e.boundSampling[u]);
    }
  }
}

void shDefaults(bool multisample) {
  (void)multisample;  // core and ES contexts sample as their framebuffer is made
  recordDefaults();
  // Only the selected unit goes off, because the GL switch this stands for is kept per unit.
  sh.unitOn[deviceState.selectedUnit] = false;
  std::memset(sh.normal, 0, sizeof sh.normal);
  sh.normal[2] = 1.0f;
}

void shOverlayDefaults() { recordOverlayDefaults(); }

void shContextCreated() {
  resetStack(sh.projection);
  resetStack(sh.modelview);
  for (MatrixStackData& s : sh.texture) resetStack(s);
  sh.normal[0] = sh.normal[1] = 0.0f;
  sh.normal[2] = 1.0f;
  for (int u = 0; u < programUnits; u++) {
    sh.unitOn[u] = false;
    sh.bound[u] = 0;
  }
  // No real unit has the number -1, so the first activeUnitGl call is sure to reach the driver.
  sh.activeUnit = -1;
  // A new context starts with GL's own defaults, not with what the last one was sent, so the first
  // draw must send the full state.
  sh.applied.valid = false;
  sh.savedDepth = 0;
}

}  // namespace

// Filled by position in the order of DeviceBackend, the same order as in the fixed-function table.
// Here the layer slot has a function, so layers can be drawn in one pass.
const DeviceBackend shaderBackend = {
    shResolveEntries,
    shCanClearTextures,
    shTextureUnitCount,
    shColourBits,
    shAlphaBits,
    shMaxTextureSize,
    shMaxViewport,
    shSetRenderState,
    shBlend,
    shBlendOff,
    shDepthTest,
    shDepthWrite,
    shCullOff,
    shAlphaTestOff,
    shColourMask,
    shLineWidth,
    shLineSmooth,
    shScissor,
    shScissorOff,
    shFog,
    shMatrixMode,
    shLoadIdentity,
    shLoadMatrix,
    shTranslate,
    shRotate,
    shScale,
    shPushMatrix,
    shPopMatrix,
    shOrtho,
    shPerspective,
    shLookAt,
    shGetMatrix,
    shViewport,
    shColour,
    shNormal,
    shDraw,
    shDrawRuns,
    shStoreBatch,
    shDrawStored,
    shSetUnit,
    shUnitsOff,
    shSelectUnit,
    shTexGen,
    shSetSampling,
    shCreateTexture,
    shUploadLevel,
    shUploadZeros,
    shSetLastLevel,
    shMipmapsFit,
    shUploadWithUtilityMipmaps,
    shReadTexels,
    shCopyToTexture,
    shFinish,
    shClear,
    shReadPixels,
    shCanDiscard,
    shDiscard,
    shPushGlState,
    shPopGlState,
    shDefaults,
    shOverlayDefaults,
    shDrawLayers,
    shContextCreated,
};

// Needs a current context. The es flag is stored first, as later choices such as line drawing and
// the framebuffer query depend on it. On failure it returns false before any buffer is made.
bool shaderBackendStart(bool es, const char** why) {
  sh.es = es;
  shContextCreated();
  // Names of textures, stored batches and samplers belong to a context, so tables from an earlier
  // one are emptied rather than reused.
  sh.textures.clear();
  sh.stored.clear();
  std::memset(sh.samplers, 0, sizeof sh.samplers);
  if (!startPrograms(&sh.programs, es, why)) return false;
  glGenVertexArrays(1, &sh.streamArray);
  glGenBuffers(1, &sh.streamBuffer);
  glGenBuffers(1, &sh.streamElements);
  glGenFramebuffers(1, &sh.readFramebuffer);
  glBindVertexArray(sh.streamArray);
  glBindBuffer(GL_ARRAY_BUFFER, sh.streamBuffer);
  // Made while the stream array is bound, so the array keeps this element buffer; streamBatch and
  // drawLineQuads upload indices without binding it again.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sh.streamElements);
  sh.started = true;
  return true;
}
