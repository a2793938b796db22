// Glow sprites, sphere maps, the dome sky and the vignette gradient.
#include "generators.h"

#include <cmath>

namespace {

const float pi = 3.14159265358979f;

// Distance from the picture centre in half-widths (0 centre, 1 at the middle of an edge).
float radiusAt(int x, int y, int size) {
    float h = size * 0.5f;
    float dx = (x + 0.5f - h) / h, dy = (y + 0.5f - h) / h;
    return std::sqrt(dx * dx + dy * dy);
}

void put(Picture& p, int x, int y, Colour c) {
    float* d = pixelAt(p, x, y);
    d[0] = c.r;
    d[1] = c.g;
    d[2] = c.b;
}

// ---------------------------------------------------------------- sphere maps

// The loader puts the file's top row at t = 0, and sphere-map texture generation gives t = 0 to
// reflections pointing down, so the ground is painted in the top rows and the sky at the bottom:
// that way a model reflects the sky above itself.
const bool sphereMapGroundOnTop = true;

struct Environment {
    std::vector<RampStop> sky;      // 0 at the horizon, 1 at the zenith
    std::vector<RampStop> ground;   // 0 at the horizon, 1 straight down
    Colour horizonGlow;             // thin bright line on the horizon
    Colour grid;                    // lines on the ground plane
    struct Light {
        float x, y, z;              // direction (reflection space, y up, +z towards the viewer)
        float size;                 // angular radius, radians
        Colour colour;
    };
    std::vector<Light> lights;
    uint32_t seed;
};

Colour environmentColour(const Environment& env, float rx, float ry, float rz) {
    Colour c;
    if (ry >= 0) {
        float el = std::asin(std::min(1.0f, ry)) / (pi * 0.5f);
        c = sampleRamp(env.sky, el);
        // Soft streaks of cloud across the sky.
        float az = std::atan2(rx, rz);
        float n = fractalNoise(az * 3.0f + 10, el * 6.0f, 0, 3, env.seed);
        c = add(c, scale(env.horizonGlow, 0.18f * smoothstep(0.55f, 0.8f, n) * (1 - el)));
    } else {
        float el = std::asin(std::min(1.0f, -ry)) / (pi * 0.5f);
        c = sampleRamp(env.ground, el);
        // Grid lines on a ground plane one unit below, fading with distance.
        float gx = rx / -ry, gz = rz / -ry;
        float dist = std::sqrt(gx * gx + gz * gz);
        float width = 0.03f + 0.02f * dist;
        auto line = [width](float v) {
            float f = std::fabs(v - std::round(v));
            return 1.0f - smoothstep(0.0f, width, f);
        };
        float lines = std::max(line(gx * 0.5f), line(gz * 0.5f)) * std::exp(-dist * 0.08f);
        c = add(c, scale(env.grid, lines));
    }
    float horizon = std::exp(-std::fabs(ry) * 40.0f);
    c = add(c, scale(env.horizonGlow, horizon));
    for (const Environment::Light& l : env.lights) {
        float len = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
        float d = std::acos(std::max(-1.0f, std::min(1.0f, (rx * l.x + ry * l.y + rz * l.z) / len)));
        float core = 1.0f - smoothstep(l.size * 0.8f, l.size, d);
        float halo = std::exp(-d / (l.size * 2.5f)) * 0.35f;
        c = add(c, scale(l.colour, core + halo));
    }
    return c;
}

Picture sphereMap(const Environment& env, int size) {
    Picture p = makePicture(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Texel centre to sphere normal, seen by a viewer looking along -z.
            float nx = (x + 0.5f) / size * 2 - 1;
            float ny = (y + 0.5f) / size * 2 - 1;
            if (!sphereMapGroundOnTop) ny = -ny;
            float rr = nx * nx + ny * ny;
            if (rr > 0.998f) {
                float s = std::sqrt(0.998f / rr);
                nx *= s;
                ny *= s;
                rr = 0.998f;
            }
            float nz = std::sqrt(1 - rr);
            float rx = 2 * nz * nx, ry = 2 * nz * ny, rz = 2 * nz * nz - 1;
            put(p, x, y, environmentColour(env, rx, ry, rz));
        }
    }
    return p;
}

}  // namespace

Picture flarePicture() {
    // The light spreads over most of the sprite and reaches black only near its border, so a
    // swarm of dim, overlapping sprites reads as a glowing stream; the narrow white-hot core
    // keeps a lone spark a point of light. Black from r = 0.86 on keeps every 8 x 8 block
    // of the outer sixteenth exactly black through the JPEG coding.
    const int size = 256;
    const float edge = 0.86f;
    Picture p = makePicture(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float r = radiusAt(x, y, size);
            if (r >= edge) continue;
            float u = 1 - (r / edge) * (r / edge);
            float core = std::exp(-(r * r) / (0.07f * 0.07f));
            float glow = 0.50f * std::exp(-(r * r) / (0.22f * 0.22f));
            float body = 0.62f * u * u;
            float v = core + glow + body;
            // White-hot middle, the outer light a touch cool.
            float cool = clamp01(1 - v);
            put(p, x, y, {v * (1 - 0.28f * cool), v * (1 - 0.12f * cool), v});
        }
    }
    return p;
}

Picture flare2Picture() {
    const int size = 512;
    Picture p = makePicture(size, size);
    Rng rng(0xF1A2E2u);
    struct Ray {
        float angle, width, strength;
    };
    std::vector<Ray> rays;
    for (int i = 0; i < 14; ++i) rays.push_back({rng.range(0, 2 * pi), rng.range(0.015f, 0.05f), rng.range(0.3f, 1.0f)});
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float r = radiusAt(x, y, size);
            if (r >= 0.92f) continue;  // exact black border
            float a = std::atan2(y + 0.5f - size * 0.5f, x + 0.5f - size * 0.5f);
            float window = 1.0f - smoothstep(0.55f, 0.92f, r);
            // A pin-point hot core on a gentle dome: a sphere-mapped face that looks into the
            // middle of the sprite gets a moving glint, not a flat white wash, while the wide
            // light behind the metaballs keeps its reach.
            float glow = 0.6f * std::exp(-(r * r) / (0.035f * 0.035f)) + 0.25f * std::exp(-(r * r) / (0.2f * 0.2f)) +
                         0.40f * std::exp(-(r * r) / (0.5f * 0.5f));
            float rayLight = 0;
            for (const Ray& ray : rays) {
                float d = std::remainder(a - ray.angle, 2 * pi);
                rayLight += ray.strength * std::exp(-(d * d) / (ray.width * ray.width));
            }
            rayLight *= 0.22f * std::exp(-r / 0.3f) * smoothstep(0.02f, 0.12f, r);
            float v = (glow + rayLight) * window;
            put(p, x, y, {v, v * 0.97f, v * 0.94f});
        }
    }
    return p;
}

Picture metalPicture() {
    // Polished chrome: a thin white horizon between a sky that darkens fast to deep blue and a
    // black ground with one warm band, and two small hard lights. A face turned to the viewer
    // sees the middle of the map, so the bands lie within about 30 degrees of the horizon; the
    // map stays mostly dark because it is added at full strength on top of other light.
    Environment env;
    env.sky = {{0.0f, {1.00f, 1.00f, 1.00f}}, {0.025f, {0.40f, 0.50f, 0.75f}}, {0.09f, {0.07f, 0.11f, 0.27f}},
               {0.45f, {0.03f, 0.05f, 0.14f}}, {1.0f, {0.02f, 0.03f, 0.08f}}};
    env.ground = {{0.0f, {0.03f, 0.03f, 0.04f}}, {0.20f, {0.02f, 0.02f, 0.03f}}, {0.26f, {0.05f, 0.035f, 0.04f}},
                  {0.30f, {0.50f, 0.34f, 0.22f}}, {0.34f, {0.06f, 0.04f, 0.05f}}, {1.0f, {0.01f, 0.01f, 0.02f}}};
    env.horizonGlow = {0.25f, 0.28f, 0.34f};
    env.grid = {0.04f, 0.05f, 0.08f};
    env.lights = {{0.5f, 0.45f, 0.75f, 0.06f, {1.2f, 1.2f, 1.25f}},
                  {-0.6f, -0.15f, 0.6f, 0.04f, {0.8f, 0.85f, 1.0f}}};
    env.seed = 77;
    Picture p = sphereMap(env, 256);
    dither(p, 0x3E7A1u);
    return p;
}

Picture enviPicture() {
    // Warm chrome for the logo, which is pressed flat and faces the viewer: its fronts only see
    // the map within about a tenth of its middle, so the chrome's cue lies there: a white-hot
    // horizon line between an almost black ground and a sky that darkens within a few degrees
    // before it lightens again. The fronts read as dark letters with a shining streak that the
    // camera's bob moves up and down, against the bright haze behind them. The lights sit well
    // off the middle, to glint only as the letters turn; the ground brightens towards straight
    // down.
    Environment env;
    env.sky = {{0.0f, {1.00f, 0.95f, 0.85f}}, {0.03f, {0.90f, 0.60f, 0.50f}}, {0.08f, {0.25f, 0.12f, 0.30f}},
               {0.3f, {0.35f, 0.20f, 0.50f}}, {1.0f, {0.15f, 0.10f, 0.30f}}};
    env.ground = {{0.0f, {0.05f, 0.02f, 0.04f}}, {0.1f, {0.02f, 0.01f, 0.03f}}, {0.5f, {0.12f, 0.05f, 0.10f}},
                  {1.0f, {0.35f, 0.15f, 0.18f}}};
    env.horizonGlow = {0.6f, 0.5f, 0.4f};
    env.grid = {0.3f, 0.08f, 0.25f};
    env.lights = {{0.8f, 0.35f, 0.5f, 0.12f, {1.5f, 1.1f, 0.6f}},
                  {-0.75f, 0.55f, 0.35f, 0.1f, {0.9f, 0.7f, 0.8f}}};
    env.seed = 91;
    Picture p = sphereMap(env, 256);
    dither(p, 0xE2171u);
    return p;
}

Picture sunsetPicture() {
    const int width = 1024, height = 512;
    Picture p = makePicture(width, height);
    const std::vector<RampStop> sky = {{0.00f, {0.02f, 0.02f, 0.07f}}, {0.30f, {0.07f, 0.05f, 0.18f}},
                                       {0.55f, {0.26f, 0.10f, 0.32f}}, {0.75f, {0.65f, 0.22f, 0.34f}},
                                       {0.88f, {0.98f, 0.45f, 0.26f}}, {0.97f, {1.00f, 0.70f, 0.38f}},
                                       {1.00f, {1.00f, 0.80f, 0.50f}}};
    const float sunU = 0.3f, sunElevation = 0.06f;  // radians above the horizon
    const float sunAz = sunU * 2 * pi;
    const float sx = std::cos(sunElevation) * std::cos(sunAz), sy = std::sin(sunElevation),
                sz = std::cos(sunElevation) * std::sin(sunAz);
    Rng rng(0x5E75E7u);
    for (int y = 0; y < height; ++y) {
        float v = (y + 0.5f) / height;              // 0 zenith, 1 horizon
        float elevation = (1 - v) * pi * 0.5f;
        for (int x = 0; x < width; ++x) {
            float u = (x + 0.5f) / width;
            float az = u * 2 * pi;
            float dx = std::cos(elevation) * std::cos(az), dy = std::sin(elevation), dz = std::cos(elevation) * std::sin(az);
            float d = std::acos(std::max(-1.0f, std::min(1.0f, dx * sx + dy * sy + dz * sz)));
            float towardsSun = 0.5f + 0.5f * std::cos(az - sunAz);
            Colour c = sampleRamp(sky, v);
            // The far side of the sky is cooler and darker.
            c = mix(scale(c, 0.55f + 0.1f * v), c, 0.35f + 0.65f * towardsSun);
            // Sun: disc, hot glow, wide haze along the horizon.
            float disc = 1 - smoothstep(0.038f, 0.046f, d);
            float glow = 0.9f * std::exp(-d / 0.07f) + 0.35f * std::exp(-d / 0.3f);
            float haze = 0.25f * std::exp(-(1 - v) * 12.0f) * towardsSun * towardsSun;
            c = add(c, scale(Colour{1.0f, 0.62f, 0.32f}, glow + haze));
            c = add(c, scale(Colour{1.2f, 1.05f, 0.8f}, disc));
            // Soft clouds, stretched along the horizon, lit from below by the sun.
            float band = smoothstep(0.35f, 0.55f, v) * (1 - smoothstep(0.9f, 0.99f, v));
            float n = fractalNoise(u * 10.0f, v * 18.0f + 3.0f, 10, 5, 1234);
            float cloud = smoothstep(0.52f, 0.72f, n) * band;
            if (cloud > 0) {
                float lit = std::pow(towardsSun, 3.0f) * smoothstep(0.5f, 0.95f, v);
                float edge = smoothstep(0.52f, 0.6f, n) * (1 - smoothstep(0.62f, 0.75f, n));
                Colour body = mix(Colour{0.16f, 0.07f, 0.2f}, Colour{0.55f, 0.2f, 0.3f}, lit);
                Colour rim = scale(Colour{1.0f, 0.55f, 0.3f}, 0.8f * lit);
                c = mix(c, add(body, scale(rim, edge)), cloud * 0.85f);
            }
            float* dst = pixelAt(p, x, y);
            dst[0] = c.r;
            dst[1] = c.g;
            dst[2] = c.b;
        }
    }
    // A few stars high up, away from the zenith where the dome pinches.
    for (int i = 0; i < 500; ++i) {
        int x = int(rng.uniform() * width);
        float v = rng.range(0.18f, 0.55f);
        int y = int(v * height);
        float b = rng.range(0.25f, 0.9f) * (1 - smoothstep(0.4f, 0.55f, v));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                float w = (dx == 0 && dy == 0) ? 1.0f : (dx == 0 || dy == 0 ? 0.25f : 0.08f);
                float* dst = pixelAt(p, (x + dx + width) % width, std::max(0, std::min(height - 1, y + dy)));
                dst[0] += b * w * 0.9f;
                dst[1] += b * w * 0.9f;
                dst[2] += b * w;
            }
    }
    dither(p, 0x5175u);
    return p;
}

Picture gradientPicture() {
    const int size = 512;
    Picture p = makePicture(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float r = radiusAt(x, y, size);  // corners at about 1.41
            float g = std::pow(smoothstep(0.12f, 1.42f, r), 1.3f);
            put(p, x, y, {g, g, g * 1.02f});
        }
    }
    dither(p, 0x62AD1u);
    return p;
}
