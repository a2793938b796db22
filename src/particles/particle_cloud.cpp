// The particle cloud: its formation and sizes precalculated at load time, the per-frame colours
// and fly-in positions, the camera with its rise, close-up cuts, swing and telephoto end, and the
// light that streams rays into a window showing another scene's picture.
#include <cmath>
#include <cstdlib>

#include "base/base.h"
#include "geometry/geometry.h"
#include "particles/particles.h"
#include "platform/platform.h"
#include "texture/texture.h"

ParticleCloud particleCloud;

namespace {

constexpr int tableMask = cloudTableSize - 1;  // indices wrap with a mask: the size is a power of two
static_assert((cloudTableSize & tableMask) == 0, "the cloud's random table size must be a power of two");

// Floor: 5 tiles of 16 rows of 32 dots; rings: 20 segments of 5 rings of 16 dots.
constexpr int floorTiles = 5, floorRows = 16, floorColumns = 32;
constexpr int ringSegments = 20, ringCount = 5, ringDots = 16;
static_assert(floorTiles * floorRows * floorColumns == cloudFloorCount, "floor layout");
static_assert(cloudFloorCount + ringSegments * ringCount * ringDots == cloudParticleCount, "ring layout");
constexpr float hiddenChance = 0.1f;  // a draw below this hides a particle

constexpr RenderFlags flareFlags = 0x600;      // additive, depth test without writes
constexpr RenderFlags windowFlags = 0x40;      // opaque, no culling
constexpr RenderFlags windowGlowFlags = 0x440; // additive, no culling
constexpr RenderFlags rayFlags = 0x40240;      // screen-like blend, no depth writes, no culling
constexpr RenderFlags backgroundFlags = 0;
constexpr RenderFlags plainBinding = 0;

constexpr float lightPoint[3] = {0.0f, 20.0f, 0.0f};
// The window: a 30 x 20 rectangle in the plane x = 70.
constexpr float windowCorners[4][3] = {{70, 5, -15}, {70, 5, 15}, {70, 25, -15}, {70, 25, 15}};
constexpr float windowGlowShift = -1.0f;  // the additive copy sits this far towards the light in x
constexpr float rayLightColour = 0.12f;   // grey at the light; rays fade to black at the window

constexpr float baseBackground[4] = {0.03f, 0.015f, 0.06f, 1.0f};
constexpr float flashTint[3] = {0.9f, 0.6f, 1.0f};  // the close-up flash, violet

inline float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
// The sine in double precision, rounded to float.
inline float sinAsFloat(double x) { return (float)std::sin(x); }

// The ray arrays never change, so they are built once and kept.
struct LightRayArrays {
  float positions[lightRayCount * 2 * 3];
  float texCoords[lightRayCount * 2 * 2];
  float colours[lightRayCount * 2 * 3];
  unsigned indices[lightRayCount * 2];  // the rays drawn this frame when clear ones are left out
  bool built;
};
LightRayArrays lightRays;

bool allocateTables() {
  ParticleCloud& c = particleCloud;
  // A second set-up reuses the tables it made the first time.
  if (!c.formation) c.formation = (float*)std::malloc(sizeof(float) * 3 * cloudParticleCount);
  if (!c.blend) c.blend = (float*)std::malloc(sizeof(float) * 3 * cloudParticleCount);
  if (!c.colours) c.colours = (float*)std::malloc(sizeof(float) * 4 * cloudParticleCount);
  if (!c.sizes) c.sizes = (float*)std::malloc(sizeof(float) * cloudParticleCount);
  if (c.formation && c.blend && c.colours && c.sizes) return true;
  fatalError("out of memory for the particle cloud");
  return false;
}

void setupFloor() {
  for (int i = 0; i < floorTiles; i++)
    for (int k = 0; k < floorRows; k++)
      for (int l = 0; l < floorColumns; l++) {
        int p = floorRows * floorColumns * i + floorColumns * k + l;
        float* position = particleCloud.formation + 3 * p;
        // Each tile is 16 dots wide; its rows come in pairs 1 apart with 3 between pair starts.
        position[0] = (float)(l / 2) + 20.0f * ((float)i - 2.5f);
        position[1] = 0.0f;
        position[2] = (float)(l % 2) + 3.0f * (float)k - 24.0f;
        float size = randFloat() * 0.5f + 0.3f;
        if (randFloat() < hiddenChance) size = 0.0f;
        bool outerTile = i == 0 || i == floorTiles - 1;
        if (outerTile && (k < 2 || k > 13)) size = 0.0f;
        particleCloud.sizes[p] = size;
      }
}

void setupRings() {
  const double halfPi = programPi / 2.0;
  for (int i = 0; i < ringSegments; i++)
    for (int j = 0; j < ringCount; j++)
      for (int k = 0; k < ringDots; k++) {
        int p = cloudFloorCount + ringCount * ringDots * i + ringDots * j + k;
        float d = (float)(0.015 * k + 2.0 * programPi * (i / (double)ringSegments) + halfPi);
        float a = (float)(d + 0.15 * std::sin(2.0 * d + programPi));
        float e = sinAsFloat(a), f = (float)std::cos((double)a);
        float ae = std::fabs(e), af = std::fabs(f);
        float h = std::sqrt(ae * ae * ae + af * af * af);
        float r = 4.0f * (float)j + 30.0f;
        // Rounded-square rings of half-width 2r in x and r in z.
        float* position = particleCloud.formation + 3 * p;
        position[0] = 2.0f * r * e / h;
        position[1] = 3.0f * (float)j + 5.0f;
        position[2] = r * f / h;
        float size = randFloat() * 0.5f + 0.5f;
        if (randFloat() < hiddenChance) size = 0.0f;
        // Segments 0 .. 2 and 17 .. 19 leave a gap of six segments around +x.
        if (i < 3 || i > 16) size = 0.0f;
        particleCloud.sizes[p] = size;
      }
}

void fillRandomTable() {
  for (int i = 0; i < cloudTableSize; i++) particleCloud.table[i] = randFloat();
  particleCloud.tableFilled = 1;
}

void windowQuad() {
  const int order[4] = {0, 1, 3, 2};
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  float corners[4][3];
  for (int c = 0; c < 4; c++)
    for (int a = 0; a < 3; a++) corners[c][a] = windowCorners[order[c]][a];
  VertexBatch quad = vertexBatch(Primitive::quads, 4, &corners[0][0], 3);
  setTexCoords(&quad, 0, &uv[0][0], 2);
  deviceDraw(quad);
}

}  // namespace

void particleCloudSetup() {
  if (!allocateTables()) return;
  setupFloor();
  setupRings();
}

CloudView particleCloudView(float t, float u) {
  const float angle = (float)(t * programPi);
  const float r0 = 10.0f * sinAsFloat(2.518f * t) + 26.0f;
  const float v = (0.25f * u + 0.75f) * r0;
  const float w = 1.0f - cosEase(1.5f * (t - 3.5f));  // 1 until 3.5, 0 from 4.1667
  const float zoom = clamp01(2.25f * (t - 3.75f));
  const float c = cosEase(1.5f * u - 0.5f);

  CloudView view;
  Camera& camera = view.camera;
  camera = makeCamera(1.0f);
  camera.eye[0] = 0.6f * v * w * sinAsFloat(angle);
  camera.eye[1] = 10.0f - 3.0f * w;
  camera.eye[2] = v * w * (float)std::cos((double)angle);
  camera.centre[0] = 20.0f * (1.0f - w) + w * c * (19.0f + 0.9f * v - 50.0f * sinAsFloat(2.3f * t));
  camera.centre[1] = w * (2.0f * (0.8f * sinAsFloat(0.75f * angle) + 0.2f) + 6.0f + 25.0f * (1.0f - u)) +
                     11.25f * (1.0f - w);
  camera.centre[2] = 0.0f;
  camera.fov = 40.0f - 26.0f * zoom * zoom;
  camera.roll = 10.0f * w * sinAsFloat(0.4f * angle);

  // The rise: up 40 and looking 40 further towards -x at t = 1, back down by t = 2.
  if (t < 2.0f) {
    float h = t <= 1.0f ? t : 2.0f - t;
    float rise = 40.0f * cosEase(h);
    camera.eye[1] += rise;
    camera.centre[0] -= rise;
  }

  for (int ch = 0; ch < 4; ch++) view.background[ch] = baseBackground[ch];
  if (t >= 1.125f && t < 3.125f) {
    float s = std::fmod(t - 0.125f, 1.0f);
    float g = 2.0f * s;
    if (g > 1.0f) g = 2.0f - g;
    float j = clamp01(8.0f * g - 7.0f);
    j = j * j * j * j;  // peaks at 1 where s = 0.5
    for (int ch = 0; ch < 3; ch++) view.background[ch] += flashTint[ch] * j;
    // Every second half pattern is a rolling close-up, cut in on the flash's peak.
    if ((int)(2.0f * (t - 0.125f)) % 2 == 1) {
      camera.eye[0] = 0.6f * v * sinAsFloat(angle);
      camera.eye[1] = 7.0f;
      camera.eye[2] = 0.6f * v * (float)std::cos((double)angle);
      camera.centre[0] = 0.1f * v * sinAsFloat(angle) + 19.0f;
      camera.centre[1] = 2.0f * sinAsFloat(0.75f * angle) + 6.0f;
      camera.centre[2] = 0.1f * v * (float)std::cos((double)angle);
      camera.fov = 60.0f;
      camera.roll = 30.0f * sinAsFloat(0.9f * angle);
    }
  }
  if (t > 2.4375f && t < 2.9375f) {
    float g = 4.0f * (t - 2.4375f);
    if (g > 1.0f) g = 2.0f - g;
    camera.centre[0] -= 40.0f * cosEase(g);
  }
  return view;
}

void particleCloudUpdate(float t, float u) {
  const float* table = particleCloud.table;
  const int b = (int)(16.0f * t);  // one particle further per beat
  float* colour = particleCloud.colours;
  for (int p = 0; p < cloudParticleCount; p++, colour += 4) {
    float first = table[(b + p) & tableMask];
    colour[0] = 0.8f * first + 0.15f + 0.05f * randFloat();
    colour[1] = 0.8f * table[(b + p + cloudTableSize / 2) & tableMask] + 0.15f + 0.05f * randFloat();
    colour[2] = 1.0f - 0.8f * first + 0.15f + 0.05f * randFloat();
    colour[3] = 1.0f;
  }
  if (u >= 1.0f) return;
  // At u = 0 the particles sit on a sphere of radius 50 sqrt(t) around (0, 30, 0).
  const float radius = 50.0f * (float)std::pow((double)t, 0.5);
  const float keep = 1.0f - u;
  for (int p = 0; p < cloudParticleCount; p++) {
    float o = table[p & tableMask] - 0.5f;
    float q = table[(p + 100) & tableMask] - 0.5f;
    float r = table[(p + 200) & tableMask] - 0.5f;
    float n = 1.0f / std::sqrt(o * o + q * q + r * r);
    const float* rest = particleCloud.formation + 3 * p;
    float* position = particleCloud.blend + 3 * p;
    position[0] = u * rest[0] + keep * (o * n * radius);
    position[1] = u * rest[1] + keep * (q * n * radius + 30.0f);
    position[2] = u * rest[2] + keep * (r * n * radius);
  }
}

void fillLightRays(float* positions, float* texCoords, float* colours) {
  const float* c0 = windowCorners[0];
  const float* c1 = windowCorners[1];
  const float* c2 = windowCorners[2];
  const float* c3 = windowCorners[3];
  for (int i = 0; i < lightRayRows; i++)
    for (int j = 0; j < lightRayColumns; j++) {
      int ray = lightRayColumns * i + j;
      float a = 1.0f - (float)i / (float)(lightRayRows - 1);
      float b = 1.0f - (float)j / (float)(lightRayColumns - 1);
      float* light = positions + 6 * ray;
      float* end = light + 3;
      for (int x = 0; x < 3; x++) {
        light[x] = lightPoint[x];
        end[x] = a * (b * c0[x] + (1.0f - b) * c1[x]) + (1.0f - a) * ((1.0f - b) * c3[x] + b * c2[x]);
      }
      // Both ends sample the texel where the ray meets the window.
      float s = (float)j / (float)(lightRayColumns - 1), tc = (float)i / (float)(lightRayRows - 1);
      float* uv = texCoords + 4 * ray;
      uv[0] = uv[2] = s;
      uv[1] = uv[3] = tc;
      float* rgb = colours + 6 * ray;
      rgb[0] = rgb[1] = rgb[2] = rayLightColour;
      rgb[3] = rgb[4] = rgb[5] = 0.0f;
    }
}

namespace {

// A texel index on a side of `size` texels, repeated past the edges.
inline int repeatedTexel(int i, int size) { return ((i % size) + size) % size; }
inline int clampedTexel(int i, int size) { return i < 0 ? 0 : i >= size ? size - 1 : i; }

// Whether a sample at (s, t) of the window can only read clear texels (see lightRaysToDraw).
bool sampleIsClear(const unsigned char* texels, int width, int height, float s, float t) {
  // A linear sample reads the texels either side of s * width - 0.5; the span is widened by a
  // margin far above the interpolation's rounding and the sampler's fixed-point steps (1/256 texel).
  const double margin = 1.0 / 32.0;
  const double x = (double)s * width - 0.5, y = (double)t * height - 0.5;
  const int x0 = (int)std::floor(x - margin), x1 = (int)std::floor(x + margin) + 1;
  const int y0 = (int)std::floor(y - margin), y1 = (int)std::floor(y + margin) + 1;
  for (int ty = y0; ty <= y1; ty++)
    for (int tx = x0; tx <= x1; tx++)
      for (int edge = 0; edge < 2; edge++) {
        int cx = edge ? clampedTexel(tx, width) : repeatedTexel(tx, width);
        int cy = edge ? clampedTexel(ty, height) : repeatedTexel(ty, height);
        const unsigned char* texel = texels + 4 * ((size_t)cy * width + cx);
        if (texel[0] | texel[1] | texel[2] | texel[3]) return false;
      }
  return true;
}

}  // namespace

int lightRaysToDraw(const unsigned char* texels, int width, int height, float sScale, float tScale,
                    const float* texCoords, unsigned* indices) {
  int count = 0;
  for (int ray = 0; ray < lightRayCount; ray++) {
    // Both ends of a ray carry the same coordinates.
    const float* uv = texCoords + 4 * ray;
    if (sampleIsClear(texels, width, height, uv[0] * sScale, uv[1] * tScale)) continue;
    indices[count++] = 2 * ray;
    indices[count++] = 2 * ray + 1;
  }
  return count;
}

void windowLightRays(const Camera* camera, Texture* window) {
  // On a GPU the rays are cheap and a read-back would stall its pipeline; on the CPU the read-back
  // is a copy and the rays, thin lines from one point, are a large part of the frame.
  drawWindowLightRays(camera, window, rasterisesOnCpu());
}

void drawWindowLightRays(const Camera* camera, Texture* window, bool leaveOutClear) {
  float flicker = randFloat() * 0.325f + 0.15f;  // between 0.15 and 0.475
  drawParticles(flareTex, lightPoint, nullptr, nullptr, 1, camera, 1.0f, flicker, flareFlags);

  deviceMatrixMode(MatrixStack::modelview);
  devicePushMatrix();
  bindTexture(window, plainBinding);
  setRenderState(windowFlags);
  deviceColour(1, 1, 1, 1);
  windowQuad();
  deviceTranslate(windowGlowShift, 0.0f, 0.0f);
  setRenderState(windowGlowFlags);
  deviceColour(1, 1, 1, 1);
  windowQuad();
  devicePopMatrix();

  if (!lightRays.built) {
    fillLightRays(lightRays.positions, lightRays.texCoords, lightRays.colours);
    lightRays.built = true;
  }
  setRenderState(rayFlags);
  int vertices = 2 * lightRayCount;
  // Fog would tint even a clear ray; a mipmapped window could sample texels far off.
  const bool leaveOut = leaveOutClear && (window->flags & 0x20) && !deviceState.fog.on;
  // A window too large for the scratch arena keeps every ray.
  const size_t windowBytes = (size_t)window->width * window->height * 4;
  if (leaveOut && windowBytes <= tempBytesLeft()) {
    unsigned char* texels = (unsigned char*)tempmalloc((unsigned)windowBytes);
    readTexels(window, texels);
    vertices = lightRaysToDraw(texels, window->width, window->height, window->sScale, window->tScale,
                               lightRays.texCoords, lightRays.indices);
    tmpfree(texels);
  }
  bindTexture(window, plainBinding);
  deviceLineWidth(1.0f);
  VertexBatch rays = vertexBatch(Primitive::lines, vertices, lightRays.positions, 3);
  rays.colours = lightRays.colours;
  rays.colourSize = 3;
  setTexCoords(&rays, 0, lightRays.texCoords, 2);
  if (vertices < 2 * lightRayCount) rays.indices = lightRays.indices;
  deviceDraw(rays);
}

void particleCloudScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  if (!particleCloud.formation) {
    fatalError("the particle cloud was drawn before its tables were made");
    return;
  }
  // Without a level the formation is taken as complete.
  const float u = level ? *level : 1.0f;
  if (!particleCloud.tableFilled) fillRandomTable();

  if (!(flags & sceneKeepState)) resetGlState(opaqueBlack);
  renderTarget = target;
  CloudView view = particleCloudView(t, u);
  fillColour(view.background, backgroundFlags);
  if (!(flags & sceneKeepCamera)) applyCamera(&view.camera);

  if (!(flags & sceneDrawNothing)) {
    particleCloudUpdate(t, u);
    if (t >= 1.125f) windowLightRays(&view.camera, smallTarget);
    const float* positions = u < 1.0f ? particleCloud.blend : particleCloud.formation;
    drawParticles(flareTex, positions, particleCloud.sizes, particleCloud.colours, cloudParticleCount, &view.camera,
                  (0.5f * u + 0.5f) * 0.6f, 1.0f, flareFlags);
  }
  // Without a target there is nothing to capture into.
  if ((flags & sceneCapture) && target) copyToTexture(target);
}
