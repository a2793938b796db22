#include <cmath>
#include <cstdlib>

#include "base/base.h"
#include "geometry/geometry.h"
#include "particles/particle_renderer_internal.h"
#include "texture/texture.h"

ParticleRendererState particleRenderer;

namespace {

// The very first batch of the run draws this many random numbers and throws them away, which
// moves every later random value of the show.
constexpr int firstBatchRandomDraws = 1024;
constexpr RenderFlags noCulling = 0x40;
constexpr int cornersPerParticle = 4;

// The corners sit at -45 degrees and its quarter turns from the right axis.
const double cornerAngle = -programPi / 4.0;
const float cornerSin = (float)std::sin(cornerAngle);
const float cornerCos = (float)std::cos(cornerAngle);

void normalise(float* v) {
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length == 0.0f) return;
  float reciprocal = 1.0f / length;
  for (int a = 0; a < 3; a++) v[a] *= reciprocal;
}

// Makes the quad index buffer hold at least `needed` entries 0, 1, 2, ...; false when it cannot.
bool ensureQuadIndices(int needed) {
  ParticleRendererState& r = particleRenderer;
  if (r.quadIndexCount >= needed) return true;
  std::free(r.quadIndices);
  r.quadIndices = (unsigned*)std::malloc(sizeof(unsigned) * (size_t)needed);
  r.quadIndexCount = 0;
  if (!r.quadIndices) {
    fatalError("out of memory for the particle index buffer");
    return false;
  }
  for (int i = 0; i < needed; i++) r.quadIndices[i] = (unsigned)i;
  r.quadIndexCount = needed;
  return true;
}

void takeFirstBatchDraws() {
  if (particleRenderer.firstBatchDone) return;
  for (int i = 0; i < firstBatchRandomDraws; i++) randInt();
  particleRenderer.firstBatchDone = true;
}

// Drops from `numbers` the particles whose colour, scaled as it is drawn, is black; the rest
// keep their order. Returns how many are left.
int dropBlackParticles(const float* colours, float colourScale, int* numbers, int count) {
  int kept = 0;
  for (int k = 0; k < count; k++) {
    int j = numbers[k];
    bool black = true;
    for (int c = 0; c < 3; c++) black = black && (colours ? colourScale * colours[4 * j + c] : colourScale) == 0.0f;
    if (!black) numbers[kept++] = j;
  }
  return kept;
}

void drawSelectedParticles(Texture* texture, const float* positions, const float* sizes, const float* colours, int n,
                           const Camera* camera, float size, float colourScale, RenderFlags flags, bool litOnly) {
  // The key buffer has room for maxParticles; a larger call is refused whole.
  if (n > maxParticles) {
    fatalErrorf("too many particles in one draw: %d (at most %d)", n, maxParticles);
    return;
  }
  if (n < 0) n = 0;
  int* numbers = (int*)tempmalloc(sizeof(int) * (unsigned)n);
  if (!numbers) return;
  int kept = selectParticles(positions, n, camera, numbers);
  // The first batch's random draws come with the first call that has particles to draw, whether
  // or not they are lit.
  if (kept > 0) takeFirstBatchDraws();
  if (litOnly) kept = dropBlackParticles(colours, colourScale, numbers, kept);

  float modelview[16];
  deviceGetMatrix(MatrixStack::modelview, modelview);
  float right[3] = {modelview[0], modelview[4], modelview[8]};
  float up[3] = {modelview[1], modelview[5], modelview[9]};
  normalise(right);
  normalise(up);

  pushGlState();
  setRenderState(flags | noCulling);
  bindTexture(texture, flags);
  for (int start = 0; start < kept; start += particleBatchSize) {
    int count = kept - start < particleBatchSize ? kept - start : particleBatchSize;
    drawParticleBatch(positions, sizes, colours, numbers + start, count, right, up, size, colourScale);
  }
  popGlState();
  tmpfree(numbers);
}

}  // namespace

int selectParticles(const float* positions, int n, const Camera* camera, int* numbers) {
  float d[3];
  for (int a = 0; a < 3; a++) d[a] = camera->centre[a] - camera->eye[a];
  float lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // Eye on the target: there is no view direction, so nothing lies in front of the eye.
  if (!(lengthSquared > 0.0f)) return 0;
  for (int a = 0; a < 3; a++) d[a] /= lengthSquared;
  ParticleKey* keys = particleRenderer.keys;
  for (int i = 0; i < n; i++) {
    const float* p = positions + 3 * i;
    keys[i].depth = (p[0] - camera->eye[0]) * d[0] + (p[1] - camera->eye[1]) * d[1] + (p[2] - camera->eye[2]) * d[2];
    keys[i].index = i;
  }
  int kept = 0;
  for (int i = n - 1; i >= 0; i--)
    if (keys[i].depth > 0.0f) numbers[kept++] = keys[i].index;
  return kept;
}

void fillParticleBatch(const float* positions, const float* sizes, const float* colours, const int* numbers,
                       int count, const float right[3], const float up[3], float size, float colourScale,
                       float* corners, float* texCoords, float* cornerColours) {
  static const float cornerUv[cornersPerParticle][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < count; k++) {
    int j = numbers[k];
    float s = sizes ? size * sizes[j] : size;
    float colour[4];
    for (int c = 0; c < 4; c++) colour[c] = colours ? colourScale * colours[4 * j + c] : colourScale;
    float m = s * cornerSin;
    float o = s * cornerCos;
    // Top-left, top-right, bottom-right, bottom-left: (right, up) weights of each corner.
    const float weights[cornersPerParticle][2] = {{m, o}, {o, -m}, {-m, -o}, {-o, m}};
    const float* p = positions + 3 * j;
    for (int c = 0; c < cornersPerParticle; c++) {
      float* corner = corners + 12 * k + 3 * c;
      for (int a = 0; a < 3; a++) corner[a] = p[a] + weights[c][0] * right[a] + weights[c][1] * up[a];
      texCoords[8 * k + 2 * c] = cornerUv[c][0];
      texCoords[8 * k + 2 * c + 1] = cornerUv[c][1];
      for (int ch = 0; ch < 4; ch++) cornerColours[16 * k + 4 * c + ch] = colour[ch];
    }
  }
}

void drawParticleBatch(const float* positions, const float* sizes, const float* colours, const int* numbers,
                       int count, const float right[3], const float up[3], float size, float colourScale) {
  takeFirstBatchDraws();
  if (count <= 0) return;
  float* corners = (float*)tempmalloc(sizeof(float) * 12 * (unsigned)count);
  float* texCoords = (float*)tempmalloc(sizeof(float) * 8 * (unsigned)count);
  float* cornerColours = (float*)tempmalloc(sizeof(float) * 16 * (unsigned)count);
  if (!corners || !texCoords || !cornerColours) {
    if (corners) tmpfree(corners);
    return;
  }
  fillParticleBatch(positions, sizes, colours, numbers, count, right, up, size, colourScale, corners, texCoords,
                    cornerColours);
  if (particleRenderer.batchObserver) particleRenderer.batchObserver(numbers, count);

  if (ensureQuadIndices(cornersPerParticle * count)) {
    VertexBatch quads = vertexBatch(Primitive::quads, cornersPerParticle * count, corners, 3);
    quads.colours = cornerColours;
    quads.colourSize = 4;
    setTexCoords(&quads, 0, texCoords, 2);
    quads.indices = particleRenderer.quadIndices;
    deviceSelectUnit(0);
    deviceDraw(quads);
  }
  tmpfree(corners);
}

void drawParticles(Texture* texture, const float* positions, const float* sizes, const float* colours, int n,
                   const Camera* camera, float size, float colourScale, RenderFlags flags) {
  drawSelectedParticles(texture, positions, sizes, colours, n, camera, size, colourScale, flags, false);
}

void drawLitParticles(Texture* texture, const float* positions, const float* sizes, const float* colours, int n,
                      const Camera* camera, float size, float colourScale, RenderFlags flags) {
  drawSelectedParticles(texture, positions, sizes, colours, n, camera, size, colourScale, flags, true);
}
