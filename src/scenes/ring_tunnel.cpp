// The ring tunnel: the camera flies, faster and faster, down a winding tunnel of glowing,
// wobbling line rings with purple sparks fogged into the dark around it.
#include <cmath>

#include "geometry/geometry.h"
#include "particles/particles.h"
#include "scenes/scenes.h"

TunnelSparks tunnelSparks;

namespace {

constexpr float travelScale = 90.0f;     // units travelled by scene time 1.25
constexpr float travelExponent = 1.25f;  // the flight accelerates with this power of time
constexpr float travelStart = 0.25f;     // scene time at which the camera passes depth 0
constexpr double ringSpacing = 0.3;      // depth between rings
constexpr float cameraDistance = 0.1f;   // the eye sits this far behind the centre it looks at
constexpr float centreSwingX = 4.0f, centreRateX = 0.24124f;
constexpr float centreSwingY = 3.0f, centreRateY = 0.192482f;
constexpr float ringRadiusScale = 0.35f;  // radius = (ripple sum + 3) x this, 0.35 .. 1.75
constexpr float sparkRadius = 7.0f;
constexpr float sparkBlue = 0.75f;        // sparks are (f, 0, 0.75 f)
constexpr float sparkSize = 0.15f;
constexpr float fogStart = 10.0f, fogEnd = 15.0f;  // eye distances
constexpr float ringLineWidth = 2.0f;               // pixels

constexpr RenderFlags ringFlags = 0x200;   // depth test without depth writes
constexpr RenderFlags sparkFlags = 0x600;  // additive, depth test without depth writes

// The sine of an angle in radians through the table.
inline float sinRadians(float x) { return tableSin((float)(x * radiansToTurns)); }
// The cosine of an angle in radians: the table a quarter turn on.
inline float cosRadians(float x) { return tableSin((float)(x * radiansToTurns + 0.25)); }

// Angle of step k of `steps` around a circle, rounded to single precision.
inline float circleAngle(int k, int steps) { return (float)(k * (1.0 / steps) * 2.0 * programPi); }

// A ring's radius at angle a: two ripples of five and three lobes that drift with depth.
inline float ringRadius(float z, float a) {
  float five = sinRadians(0.4f * z) * sinRadians(0.2f * z + 5.0f * a + sinRadians(0.9471f * z));
  float three = sinRadians(0.3f * z + 3.0f * a + sinRadians(0.6248f * z));
  return (five + three + 3.0f) * ringRadiusScale;
}

void drawRings(const TunnelRings& rings) {
  for (int j = 0; j < tunnelRingCount; j++) {
    const float* c = rings.colour[j];
    deviceColour(c[0], c[1], c[2], c[3]);
    // A ring at depth 0 or less is an empty loop: it draws nothing.
    deviceDraw(vertexBatch(Primitive::lineLoop, rings.vertexCount[j], &rings.vertices[j][0][0], 3));
  }
}

}  // namespace

float ringTunnelTravel(float t) {
  float u = t - travelStart;
  float p = u >= 0.0f ? (float)std::pow((double)u, (double)travelExponent)
                      : -(float)std::pow(-(double)u, (double)travelExponent);
  return travelScale * p;
}

void ringTunnelCentre(float z, float centre[2]) {
  centre[0] = centreSwingX * sinRadians(centreRateX * z);
  centre[1] = centreSwingY * sinRadians(centreRateY * z);
}

Camera ringTunnelCamera(float t) {
  float centre[2];
  ringTunnelCentre(ringTunnelTravel(t), centre);
  Camera camera = makeCamera(cameraDistance);
  camera.eye[0] = camera.centre[0] = centre[0];
  camera.eye[1] = camera.centre[1] = centre[1];
  return camera;
}

float ringTunnelSparkScale(float t) {
  float scale = 2.0f * (t - 0.5f);
  return scale < 0.0f ? 0.0f : scale > 1.0f ? 1.0f : scale;
}

void ringTunnelBuild(float travel, float level, TunnelRings* rings) {
  // The rings sit at multiples of the spacing and scroll past; the depth is carried in single
  // precision, each step adding the spacing and rounding.
  float z = (float)(travel - std::fmod((double)travel, ringSpacing));
  for (int j = 0; j < tunnelRingCount; j++, z = (float)(z + ringSpacing)) {
    float fade = 1.0f - (float)j / tunnelRingCount;
    float* colour = rings->colour[j];
    colour[0] = (0.5f + 0.5f * sinRadians(0.842f * z)) * fade * level;
    colour[1] = (0.5f * sinRadians(0.538f * z) + 0.5f) * fade * level;
    colour[2] = fade * level;
    colour[3] = 1.0f;
    rings->depth[j] = z;
    if (!(z > 0.0f)) {
      rings->vertexCount[j] = 0;
      continue;
    }
    rings->vertexCount[j] = tunnelRingVertices;
    float centre[2];
    ringTunnelCentre(z, centre);
    float relative = z - travel;
    for (int k = 0; k < tunnelRingVertices; k++) {
      float a = circleAngle(k, tunnelRingVertices);
      float r = ringRadius(z, a);
      float* v = rings->vertices[j][k];
      v[0] = sinRadians(a) * r + centre[0];
      v[1] = cosRadians(a) * r + centre[1];
      v[2] = relative;
    }
    // The spark circles stay on the z axis: they do not follow the tunnel's winding.
    float* position = tunnelSparks.positions + 3 * tunnelSparksPerRing * j;
    float* sparkColour = tunnelSparks.colours + 4 * tunnelSparksPerRing * j;
    for (int k = 0; k < tunnelSparksPerRing; k++) {
      float b = circleAngle(k, tunnelSparksPerRing);
      position[3 * k] = sparkRadius * sinRadians(b);
      position[3 * k + 1] = sparkRadius * cosRadians(b);
      position[3 * k + 2] = relative;
      sparkColour[4 * k] = fade;
      sparkColour[4 * k + 1] = 0.0f;
      sparkColour[4 * k + 2] = sparkBlue * fade;
      sparkColour[4 * k + 3] = 1.0f;
    }
  }
}

void ringTunnelScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  // The timeline always passes a brightness; a call without one draws at full brightness.
  float brightness = level ? *level : 1.0f;
  if (!(flags & sceneKeepState)) beginScene(opaqueBlack);
  renderTarget = target;
  Camera camera = ringTunnelCamera(t);
  if (!(flags & sceneKeepCamera)) applyCamera(&camera);

  if (!(flags & sceneDrawNothing)) {
    TunnelRings* rings = (TunnelRings*)tempmalloc(sizeof(TunnelRings));
    if (!rings) return;
    ringTunnelBuild(ringTunnelTravel(t), brightness, rings);

    disableTextureUnits();
    setRenderState(ringFlags);
    deviceLineSmooth(true);
    deviceBlend(BlendFactor::srcAlpha, BlendFactor::one);
    deviceLineWidth(ringLineWidth);
    drawRings(*rings);
    // Nothing after the rings draws lines. Left on, line smoothing upsets llvmpipe's later draws
    // in frames run with rasterisation switched off (the offline capture's skipped frames): every
    // frame after them came out black.
    deviceLineSmooth(false);
    tmpfree(rings);

    // Only the sparks are fogged: the rings are already dimmed with distance by their fade.
    setLinearFog(opaqueBlack, fogStart, fogEnd);
    drawParticles(flareTex, tunnelSparks.positions, nullptr, tunnelSparks.colours, tunnelSparkCount, &camera,
                  sparkSize, ringTunnelSparkScale(t), sparkFlags);
  }
  // Without a target there is nothing to capture into.
  if ((flags & sceneCapture) && target) copyToTexture(target);
}
