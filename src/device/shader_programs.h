// The shader backend's programs: GLSL generated from the state of a draw (texture units with
// their combine modes and coordinate generation, fog, alpha test, flat colours, lines drawn as
// quads), compiled once per state and kept. One source serves GLSL 3.30 and GLSL ES 3.00.
#pragma once

#include <GLES3/gl3.h>

#include <string>
#include <unordered_map>

#include "device/device.h"

struct UnitKey {
  bool on;
  TexCombine combine;
  TexGen generation;
  bool projective;  // q may differ from 1: coordinates divided by it (else sampled as they are)
};

// Everything a draw's program depends on.
struct ProgramKey {
  UnitKey units[deviceTextureUnits];
  bool fog;
  bool alphaTest;     // discard alpha <= 0
  bool flat;          // the provoking vertex's colour over each primitive
  bool lineCoverage;  // lines drawn as quads, alpha scaled by the pixel's coverage
};

// Vertex attribute locations every program shares.
constexpr unsigned attributePosition = 0, attributeColour = 1, attributeNormal = 2, attributeTexCoord = 3;
constexpr unsigned attributeOtherEnd = 7, attributeLineCorner = 8;  // lines as quads

struct Program {
  GLuint name;
  GLint mvp, modelview, normalMatrix, texMatrix[deviceTextureUnits];
  GLint fogColour, fogRange;
  GLint lineParameters;  // viewport width, height, line width, smoothing
};

// A program that combines layers (see deviceDrawLayers): how many, how they combine, the texture
// unit each samples, and which cover only a scaled square.
struct LayerKey {
  int count;
  LayerBlend blend;
  int unit[maxScreenLayers];
  bool scaled[maxScreenLayers];
};

constexpr int layerUnits = 16;  // texture units a layer program samples (GL 3.3 and ES 3.0 have 16)

struct LayerProgram {
  GLuint name;
  GLint mvp, colours, maps, places;  // uniform arrays of vec4, one per layer
};

struct ProgramCache {
  bool es;
  std::unordered_map<unsigned, Program> programs;  // by packed key
  std::unordered_map<std::string, LayerProgram> layerPrograms;
  GLuint inUse;
};

// The key packed into a word.
unsigned packKey(const ProgramKey& key);
// The sources of a key's program, for `es` or desktop GLSL.
std::string vertexSource(const ProgramKey& key, bool es);
std::string fragmentSource(const ProgramKey& key, bool es);
// Compiles and links a program from two sources (without their version lines); 0, with the
// driver's log in `log`, when it fails.
GLuint buildProgram(const std::string& vertex, const std::string& fragment, bool es, std::string* log);

// Makes the cache ready on the current context and compiles the plainest program; false with
// the reason when the context cannot compile it.
bool startPrograms(ProgramCache* cache, bool es, const char** why);
// The program for a key, compiled the first time it is asked for; NULL when it fails (reported).
const Program* programFor(ProgramCache* cache, const ProgramKey& key);
// The layer program for a key, compiled the first time; NULL when it fails (reported).
const LayerProgram* layerProgramFor(ProgramCache* cache, const LayerKey& key);
std::string layerFragmentSource(const LayerKey& key, bool es);
// Makes `program` current.
void useProgram(ProgramCache* cache, GLuint program);
