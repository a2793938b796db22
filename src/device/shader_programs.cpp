// Program generation for the shader backend. Each stage of the fixed pipeline the show uses
// becomes a few lines of GLSL: transform, colour clamping, coordinate generation and the texture
// matrix per vertex; the combine of each unit, linear fog and the alpha test per fragment.
#include "device/shader_programs.h"

#include <cstdio>
#include <string>

#include "base/base.h"

namespace {

// Samplers are high precision on ES: the default (low) made llvmpipe truncate each lookup, half a
// level darker per pass, which the glow's many passes added up to 3-4 levels.
std::string versionLine(bool es) {
  // GLSL wants #version before anything else, so buildProgram puts this text in front of both
  // sources. ES fragment shaders have no default float precision, hence the explicit highp.
  return es ? "#version 300 es\nprecision highp float;\nprecision highp sampler2D;\n" : "#version 330 core\n";
}

// Sphere mapping has to count here as well as in needsSphere, because its generated code starts
// from eye.xyz. Units that are off are skipped whatever their other fields hold.
bool needsEye(const ProgramKey& key) {
  if (key.fog) return true;
  for (const UnitKey& u : key.units)
    if (u.on && (u.generation == TexGen::eyeLinear || u.generation == TexGen::sphereMap)) return true;
  return false;
}

bool needsSphere(const ProgramKey& key) {
  for (const UnitKey& u : key.units)
    if (u.on && u.generation == TexGen::sphereMap) return true;
  return false;
}

std::string unitName(const char* base, int unit) { return std::string(base) + (char)('0' + unit); }

// The fragment's result after unit `u` combines texel tN with the previous result c.
std::string combineLine(TexCombine combine, int u) {
  std::string t = unitName("t", u);
  // The formulas work on the whole vec4, alpha included. combineReplace and combineModulate drop
  // whatever the earlier units produced; the other modes build on it.
  switch (combine) {
    case TexCombine::modulate:
    case TexCombine::previousModulate: return "  c = c * " + t + ";\n";
    case TexCombine::combineReplace: return "  c = " + t + ";\n";
    case TexCombine::combineModulate: return "  c = " + t + " * primary;\n";
    case TexCombine::previousAdd: return "  c = clamp(c + " + t + ", 0.0, 1.0);\n";
    case TexCombine::previousAddSigned: return "  c = clamp(c + " + t + " - 0.5, 0.0, 1.0);\n";
    // The vertex alpha is the weight of the previous result: at 0.25 a quarter of c remains and
    // three quarters come from the texel.
    case TexCombine::previousInterpolate: return "  c = c * primary.a + " + t + " * (1.0 - primary.a);\n";
    case TexCombine::previousReplace: return "";
  }
  return "";
}

GLuint compileStage(GLenum stage, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  char buffer[2048] = "";
  glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
  *log = buffer;
  glDeleteShader(shader);
  return 0;
}

}  // namespace

// Seven bits per unit: on in bit 0, combine in 1-3, generation in 4-5, projective in 6. Four units
// fill bits 0-27 and the flags take 28-31, so the word is full: a fifth unit or a ninth combine
// mode would overlap its neighbours and let two states share one program. Unit 1 on and
// projective, with combine and generation 0, gives 65 << 7 = 8320.
unsigned packKey(const ProgramKey& key) {
  unsigned packed = 0;
  for (int u = 0; u < deviceTextureUnits; u++) {
    const UnitKey& k = key.units[u];
    // An off unit packs to 0 whatever its other fields hold, so keys that differ only there share
    // a program; the generated sources ignore those fields too.
    unsigned bits = k.on ? 1u | (unsigned)k.combine << 1 | (unsigned)k.generation << 4 | (unsigned)k.projective << 6 : 0u;
    packed |= bits << (7 * u);
  }
  packed |= (unsigned)key.fog << 28 | (unsigned)key.alphaTest << 29 | (unsigned)key.flat << 30 |
            (unsigned)key.lineCoverage << 31;
  return packed;
}

std::string vertexSource(const ProgramKey& key, bool es) {
  std::string s;
  std::string flat = key.flat ? "flat " : "";
  s += "layout(location = 0) in vec4 aPosition;\n"
       "layout(location = 1) in vec4 aColour;\n"
       "layout(location = 2) in vec3 aNormal;\n";
  for (int u = 0; u < deviceTextureUnits; u++)
    if (key.units[u].on)
      s += "layout(location = " + std::to_string(attributeTexCoord + u) + ") in vec4 " + unitName("aTex", u) + ";\n";
  s += "uniform mat4 uMvp;\nuniform mat4 uModelview;\nuniform mat3 uNormalMatrix;\n";
  s += flat + "out vec4 vColour;\n";
  for (int u = 0; u < deviceTextureUnits; u++)
    if (key.units[u].on) s += "uniform mat4 " + unitName("uTex", u) + ";\nout vec4 " + unitName("vTex", u) + ";\n";
  if (key.fog) s += "out float vFogDistance;\n";
  if (key.lineCoverage)
    s += "layout(location = 7) in vec4 aOtherEnd;\n"
         "layout(location = 8) in vec2 aLineCorner;\n"
         "uniform vec4 uLine;\n"
         "out vec4 vLine;\n";
  s += "void main() {\n";
  s += "  vec4 clip = uMvp * aPosition;\n";
  // Each corner knows its own end and the opposite one, so the raw direction points opposite ways
  // at the two ends. The flip on aLineCorner.y makes both agree on across; without it the quad
  // would cross over itself. A line of no length takes (1, 0) instead of dividing by zero.
  if (key.lineCoverage) {
    // The line's quad is laid out in pixels: across by the side (aLineCorner.x = -1 or 1), along
    // past the end by half a pixel where smoothed; vLine carries the pixel distances (times w,
    // divided again per fragment, so they interpolate in screen space).
    s += "  vec4 other = uMvp * aOtherEnd;\n"
         "  vec2 half_ = uLine.xy * 0.5;\n"
         "  vec2 here = clip.xy / clip.w * half_, there = other.xy / other.w * half_;\n"
         "  vec2 along = there - here;\n"
         "  float len = length(along);\n"
         "  vec2 direction = len > 0.0 ? along / len : vec2(1.0, 0.0);\n"
         "  if (aLineCorner.y > 0.5) direction = -direction;\n"
         "  vec2 across = vec2(-direction.y, direction.x);\n"
         "  float margin = uLine.w > 0.5 ? 1.0 : 0.0;\n"
         "  float halfWidth = uLine.z * 0.5;\n"
         "  float side = aLineCorner.x * (halfWidth + margin);\n"
         "  float past = aLineCorner.y > 0.5 ? margin : -margin;\n"
         "  vec2 offset = across * side + direction * past;\n"
         "  clip.xy += offset / half_ * clip.w;\n"
         "  float alongHere = aLineCorner.y > 0.5 ? len + margin : -margin;\n"
         "  vLine = vec4(side, alongHere, len, 1.0) * clip.w;\n";
  }
  s += "  gl_Position = clip;\n";
  s += "  gl_PointSize = 1.0;\n";
  if (needsEye(key)) s += "  vec4 eye = uModelview * aPosition;\n";
  s += "  vColour = clamp(aColour, 0.0, 1.0);\n";
  // Reflects the eye direction in the normal and maps it to a disc in the texture. A surface
  // facing the viewer has u = (0, 0, -1) and n = (0, 0, 1), so r = (0, 0, 1), m = 4 and the lookup
  // lands in the middle, (0.5, 0.5).
  if (needsSphere(key))
    s += "  vec3 u = normalize(eye.xyz);\n"
         "  vec3 n = normalize(uNormalMatrix * aNormal);\n"
         "  vec3 r = u - 2.0 * n * dot(n, u);\n"
         "  float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));\n"
         "  vec2 sphere = r.xy / m + 0.5;\n";
  for (int u = 0; u < deviceTextureUnits; u++) {
    const UnitKey& k = key.units[u];
    if (!k.on) continue;
    std::string tc = unitName("tc", u);
    // Generation replaces only s and t; r and q still come from the attribute, and the texture
    // matrix is applied after generation.
    s += "  vec4 " + tc + " = " + unitName("aTex", u) + ";\n";
    if (k.generation == TexGen::sphereMap) s += "  " + tc + ".xy = sphere;\n";
    if (k.generation == TexGen::objectLinear) s += "  " + tc + ".xy = aPosition.xz;\n";
    if (k.generation == TexGen::eyeLinear) s += "  " + tc + ".xy = eye.xy;\n";
    s += "  " + unitName("vTex", u) + " = " + unitName("uTex", u) + " * " + tc + ";\n";
  }
  if (key.fog) s += "  vFogDistance = abs(eye.z);\n";
  s += "}\n";
  (void)es;
  return s;
}

std::string fragmentSource(const ProgramKey& key, bool es) {
  std::string s;
  std::string flat = key.flat ? "flat " : "";
  s += flat + "in vec4 vColour;\n";
  for (int u = 0; u < deviceTextureUnits; u++)
    if (key.units[u].on) s += "uniform sampler2D " + unitName("uSampler", u) + ";\nin vec4 " + unitName("vTex", u) + ";\n";
  if (key.fog) s += "uniform vec4 uFogColour;\nuniform vec2 uFogRange;\nin float vFogDistance;\n";
  if (key.lineCoverage) s += "uniform vec4 uLine;\nin vec4 vLine;\n";
  s += es ? "layout(location = 0) out vec4 fragColour;\n" : "out vec4 fragColour;\n";
  // c starts as the vertex colour, which stays the result where no unit is on. The steps that
  // follow keep a fixed order: combines, fog, line coverage, alpha test.
  s += "void main() {\n  vec4 primary = vColour;\n  vec4 c = primary;\n";
  for (int u = 0; u < deviceTextureUnits; u++) {
    const UnitKey& k = key.units[u];
    if (!k.on) continue;
    std::string v = unitName("vTex", u);
    // Plain lookups where q is 1: the rasteriser's fast paths take them, not projective ones.
    if (k.projective)
      s += "  vec4 " + unitName("t", u) + " = textureProj(" + unitName("uSampler", u) + ", " + v + ".xyw);\n";
    else
      s += "  vec4 " + unitName("t", u) + " = texture(" + unitName("uSampler", u) + ", " + v + ".xy);\n";
    s += combineLine(k.combine, u);
  }
  // f is the share of the fragment's own colour: with a range of 10 to 30, a distance of 25 gives
  // 5 / 20 = 0.25. The two ends must differ, since their difference is the divisor. Alpha is not
  // fogged.
  if (key.fog)
    s += "  float f = clamp((uFogRange.y - vFogDistance) / (uFogRange.y - uFogRange.x), 0.0, 1.0);\n"
         "  c.rgb = mix(uFogColour.rgb, c.rgb, f);\n";
  // The smoothed edge is a ramp one pixel wide: for width 3, a fragment 1.75 from the axis gets
  // 1.5 + 0.5 - 1.75 = 0.25. Along the line, one such ramp at the start minus one at the end also
  // handles lines shorter than a pixel: length 0.4 gives 0.7 - 0.3 = 0.4 at its middle.
  if (key.lineCoverage)
    s += "  vec3 line = vLine.xyz / vLine.w;\n"
         "  float halfWidth = uLine.z * 0.5;\n"
         "  float coverage;\n"
         "  if (uLine.w > 0.5) {\n"
         "    float across = clamp(halfWidth + 0.5 - abs(line.x), 0.0, 1.0);\n"
         "    float along = clamp(line.y + 0.5, 0.0, 1.0) - clamp(line.y - line.z + 0.5, 0.0, 1.0);\n"
         "    coverage = across * along;\n"
         "  } else {\n"
         "    coverage = abs(line.x) <= halfWidth ? 1.0 : 0.0;\n"
         "  }\n"
         "  if (coverage <= 0.0) discard;\n"
         "  c.a *= coverage;\n";
  if (key.alphaTest) s += "  if (c.a <= 0.0) discard;\n";
  s += "  fragColour = c;\n}\n";
  return s;
}

GLuint buildProgram(const std::string& vertex, const std::string& fragment, bool es, std::string* log) {
  GLuint vs = compileStage(GL_VERTEX_SHADER, versionLine(es) + vertex, log);
  if (!vs) return 0;
  GLuint fs = compileStage(GL_FRAGMENT_SHADER, versionLine(es) + fragment, log);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // An attached shader is only marked here and goes when the program does, so neither outcome of
  // the link leaves a shader behind.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  char buffer[2048] = "";
  glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
  *log = buffer;
  glDeleteProgram(program);
  return 0;
}

// es must be set before programFor, which chooses the version lines by it. inUse returns to 0 so
// that the next useProgram really binds: a name left over could equal a new program's, and the
// bind would be skipped. The trial program stays cached for later draws.
bool startPrograms(ProgramCache* cache, bool es, const char** why) {
  cache->es = es;
  cache->programs.clear();
  cache->layerPrograms.clear();
  cache->inUse = 0;
  ProgramKey plain = {};
  if (!programFor(cache, plain)) {
    *why = es ? "the driver cannot compile GLSL ES 3.00 programs" : "the driver cannot compile GLSL 3.30 programs";
    return false;
  }
  return true;
}

const Program* programFor(ProgramCache* cache, const ProgramKey& key) {
  unsigned packed = packKey(key);
  auto found = cache->programs.find(packed);
  // A hit does not make the program current; only a fresh compile does, as a side effect, so a
  // caller still has to bind through useProgram.
  if (found != cache->programs.end()) return found->second.name ? &found->second : nullptr;
  std::string log;
  Program p = {};
  p.name = buildProgram(vertexSource(key, cache->es), fragmentSource(key, cache->es), cache->es, &log);
  if (!p.name) {
    std::fprintf(stderr, "brelloc: a shader program failed (state %08x): %s\n", packed, log.c_str());
    cache->programs[packed] = p;  // asked once: a failing state draws nothing from then on
    return nullptr;
  }
  p.mvp = glGetUniformLocation(p.name, "uMvp");
  p.modelview = glGetUniformLocation(p.name, "uModelview");
  p.normalMatrix = glGetUniformLocation(p.name, "uNormalMatrix");
  p.fogColour = glGetUniformLocation(p.name, "uFogColour");
  p.fogRange = glGetUniformLocation(p.name, "uFogRange");
  p.lineParameters = glGetUniformLocation(p.name, "uLine");
  // glUniform1i writes to the current program, so the new one is bound first. Sampler values are
  // kept in the program, so setting them once here is enough.
  useProgram(cache, p.name);
  for (int u = 0; u < deviceTextureUnits; u++) {
    p.texMatrix[u] = glGetUniformLocation(p.name, unitName("uTex", u).c_str());
    GLint sampler = glGetUniformLocation(p.name, unitName("uSampler", u).c_str());
    if (sampler >= 0) glUniform1i(sampler, u);
  }
  // unordered_map keeps references valid when it grows, so the returned pointer holds until
  // startPrograms clears the map.
  return &(cache->programs[packed] = p);
}

void useProgram(ProgramCache* cache, GLuint program) {
  // Relies on program changes going through here: a direct glUseProgram would leave inUse stale,
  // and a needed bind could be skipped.
  if (cache->inUse == program) return;
  glUseProgram(program);
  cache->inUse = program;
}

namespace {

// The locations must match attributePosition and attributeTexCoord. vPosition is the position
// before uMvp, so the fragment stage tests a scaled square in the quad's own coordinates.
const char layerVertexSource[] =
    "layout(location = 0) in vec4 aPosition;\n"
    "layout(location = 3) in vec4 aTex0;\n"
    "uniform mat4 uMvp;\n"
    "out vec2 vPosition;\n"
    "out vec2 vTexCoord;\n"
    "void main() {\n"
    "  gl_Position = uMvp * aPosition;\n"
    "  vPosition = aPosition.xy;\n"
    "  vTexCoord = aTex0.xy;\n"
    "}\n";

// Two layers added, unit 0 unscaled and unit 10 scaled, give "2a0.:z": units above 9 run on into
// the characters after the digits, still one distinct character each. Array entries past count are
// left out, so stale values there cannot cause a second compile.
std::string layerKeyText(const LayerKey& key) {
  std::string text = std::to_string(key.count) + (key.blend == LayerBlend::add ? "a" : "s");
  for (int i = 0; i < key.count; i++) text += (char)('0' + key.unit[i]) + std::string(key.scaled[i] ? "z" : ".");
  return text;
}

}  // namespace

std::string layerFragmentSource(const LayerKey& key, bool es) {
  std::string n = std::to_string(key.count);
  std::string s = "in vec2 vPosition;\nin vec2 vTexCoord;\n";
  for (int u = 0; u < layerUnits; u++) s += "uniform sampler2D uLayer" + std::to_string(u) + ";\n";
  // The arrays have one entry per layer, and GLSL does not allow empty arrays, so count must be at
  // least 1.
  s += "uniform vec4 uColours[" + n + "];\n";  // texel multipliers
  s += "uniform vec4 uMaps[" + n + "];\n";     // s, t scale; s, t offset
  s += "uniform vec4 uPlaces[" + n + "];\n";   // centre x, y; 1 / size
  s += es ? "layout(location = 0) out vec4 fragColour;\n" : "out vec4 fragColour;\n";
  // Each layer and each step of the sum is rounded to the target's 8 bits, as a pass per layer
  // stores it: dark pictures summed from many faint layers would otherwise come out darker.
  s += "vec4 stored(vec4 v) {\n  return floor(v * 255.0 + 0.5) / 255.0;\n}\n";
  s += "void main() {\n  vec4 sum = vec4(0.0);\n  vec2 p;\n  vec2 tc;\n  vec4 layer;\n";
  for (int i = 0; i < key.count; i++) {
    std::string k = std::to_string(i);
    std::string sample = "    layer = stored(clamp(texture(uLayer" + std::to_string(key.unit[i]) + ", (tc + uMaps[" + k +
                         "].zw) * uMaps[" + k + "].xy) * clamp(uColours[" + k + "], 0.0, 1.0), 0.0, 1.0));\n";
    // Adding saturates at 1. The other blend is a screen: 0.5 over 0.5 gives about 0.75, so bright
    // layers approach white without a hard cut.
    std::string combine = key.blend == LayerBlend::add ? "    sum = min(sum + layer, 1.0);\n"
                                                       : "    sum = min(layer + stored(sum * (1.0 - layer)), 1.0);\n";
    // Undoes the layer's scaling about its centre: with centre 0 and size 0.5, z is 2, so position
    // 0.25 becomes p = 0.5 and tc = 0.75, while 0.6 becomes 1.2, falls outside the square and
    // leaves sum untouched.
    if (key.scaled[i]) {
      s += "  p = uPlaces[" + k + "].xy + (vPosition - uPlaces[" + k + "].xy) * uPlaces[" + k + "].z;\n";
      s += "  if (abs(p.x) <= 1.0 && abs(p.y) <= 1.0) {\n    tc = (p + 1.0) * 0.5;\n" + sample + combine + "  }\n";
    } else {
      s += "  {\n    tc = vTexCoord;\n" + sample + combine + "  }\n";
    }
  }
  s += "  fragColour = sum;\n}\n";
  return s;
}

// Same scheme as programFor, but keyed by text; a failure is stored with name 0, so it is compiled
// and reported once.
const LayerProgram* layerProgramFor(ProgramCache* cache, const LayerKey& key) {
  std::string text = layerKeyText(key);
  auto found = cache->layerPrograms.find(text);
  if (found != cache->layerPrograms.end()) return found->second.name ? &found->second : nullptr;
  std::string log;
  LayerProgram p = {};
  p.name = buildProgram(layerVertexSource, layerFragmentSource(key, cache->es), cache->es, &log);
  if (!p.name) {
    std::fprintf(stderr, "brelloc: a layer program failed (%s): %s\n", text.c_str(), log.c_str());
    cache->layerPrograms[text] = p;
    return nullptr;
  }
  p.mvp = glGetUniformLocation(p.name, "uMvp");
  p.colours = glGetUniformLocation(p.name, "uColours");
  p.maps = glGetUniformLocation(p.name, "uMaps");
  p.places = glGetUniformLocation(p.name, "uPlaces");
  useProgram(cache, p.name);
  for (int u = 0; u < layerUnits; u++) {
    GLint sampler = glGetUniformLocation(p.name, ("uLayer" + std::to_string(u)).c_str());
    if (sampler >= 0) glUniform1i(sampler, u);
  }
  return &(cache->layerPrograms[text] = p);
}
