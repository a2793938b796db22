// The lettered artwork of the event: the logo, the poster and the dialog banner.
// Everything shown is invented: venue, town, country, dates and web address.
#include "generators.h"

#include <cmath>

namespace {

// Chrome of the big lettering: sky above a dark horizon, warm ground below.
const std::vector<RampStop> chromeRamp = {{0.00f, {0.95f, 0.98f, 1.00f}}, {0.30f, {0.55f, 0.72f, 1.00f}},
                                          {0.52f, {0.18f, 0.20f, 0.48f}}, {0.555f, {1.00f, 0.95f, 0.90f}},
                                          {0.75f, {1.00f, 0.62f, 0.35f}}, {1.00f, {0.70f, 0.25f, 0.45f}}};
// Warm gradient of the second lines.
const std::vector<RampStop> warmRamp = {{0.0f, {1.00f, 0.92f, 0.55f}}, {0.5f, {1.00f, 0.50f, 0.22f}},
                                        {1.0f, {0.95f, 0.22f, 0.55f}}};

// Lettering drawn with a soft coloured glow behind a bevelled fill.
void letter(Picture& p, const Mask& mask, float top, float bottom, const std::vector<RampStop>& ramp, float bevel,
            Colour glow, float glowSigma) {
    if (glowSigma > 0) {
        addMasked(p, blurMask(mask, glowSigma), glow);
        addMasked(p, blurMask(mask, glowSigma * 0.3f), scale(glow, 0.6f));
    }
    overLayer(p, chromeFill(mask, top, bottom, ramp, bevel), mask);
}

// A line of plain bright text with a faint glow.
void plainLine(Picture& p, FontFace* face, const std::string& text, float size, float cx, float baseline,
               Colour colour, Colour glow, float tracking = 0.0f) {
    Mask m = makeMask(p.width, p.height);
    TextStyle style;
    style.pixelSize = size;
    style.tracking = tracking;
    drawTextCentred(m, face, text, style, cx, baseline);
    addMasked(p, blurMask(m, size * 0.18f), glow);
    overMasked(p, m, colour);
}

// The striped sun of a synthetic sunset, with its glow.
void stripedSun(Picture& p, float cx, float cy, float radius, float glowStrength) {
    Mask disc = makeMask(p.width, p.height);
    Picture fill = makePicture(p.width, p.height);
    const std::vector<RampStop> sunRamp = {{0.0f, {1.00f, 0.96f, 0.55f}}, {0.45f, {1.00f, 0.62f, 0.22f}},
                                           {1.0f, {0.98f, 0.18f, 0.58f}}};
    for (int y = 0; y < p.height; ++y) {
        float fy = (y + 0.5f - (cy - radius)) / (2 * radius);
        if (fy < -0.1f || fy > 1.1f) continue;
        for (int x = 0; x < p.width; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float d = std::sqrt(dx * dx + dy * dy);
            float a = clamp01(radius - d + 0.5f);
            if (a <= 0) continue;
            // Gaps widen towards the bottom of the disc.
            if (fy > 0.5f) {
                float k = (fy - 0.5f) * 2;
                float period = radius * 0.16f;
                float phase = std::fmod((y + 0.5f - cy) / period, 1.0f) * period;
                float gap = period * (0.08f + 0.5f * k);
                a *= clamp01(std::fabs(phase - period * 0.5f) - gap * 0.5f + 0.5f);
            }
            disc.value[size_t(y) * p.width + x] = a;
            Colour c = sampleRamp(sunRamp, fy);
            float* f = pixelAt(fill, x, y);
            f[0] = c.r;
            f[1] = c.g;
            f[2] = c.b;
        }
    }
    addMasked(p, blurMask(disc, radius * 0.18f), scale(Colour{1.0f, 0.35f, 0.45f}, glowStrength));
    addMasked(p, blurMask(disc, radius * 0.05f), scale(Colour{1.0f, 0.55f, 0.3f}, glowStrength * 0.5f));
    overLayer(p, fill, disc);
}

// A perspective grid on the ground from the horizon row down to the bottom row.
void groundGrid(Picture& p, float horizon, float bottom, float cx, float depthScale, float spacing, Colour colour) {
    Mask lines = makeMask(p.width, p.height);
    for (int y = int(horizon) + 1; y < int(bottom) && y < p.height; ++y) {
        float h = y + 0.5f - horizon;
        float z = depthScale / h;
        float nearest = std::max(1.0f, std::round(z));
        float lineY = horizon + depthScale / nearest;
        float dyLine = std::fabs(y + 0.5f - lineY);
        float horizontal = clamp01(1.0f - dyLine / 0.9f);
        float fade = smoothstep(0.0f, 30.0f, h) * (1 - smoothstep(bottom - horizon - 60, bottom - horizon, h));
        for (int x = 0; x < p.width; ++x) {
            float wx = (x + 0.5f - cx) / h * depthScale / spacing;
            float dx = std::fabs(wx - std::round(wx)) * spacing * h / depthScale;
            float vertical = clamp01(1.0f - dx / 0.9f);
            lines.value[size_t(y) * p.width + x] = std::max(horizontal, vertical) * fade;
        }
    }
    addMasked(p, blurMask(lines, 3.0f), scale(colour, 0.9f));
    addMasked(p, lines, colour);
}

// A polished ball reflecting a dusk sky.
void chromeBall(Picture& p, float cx, float cy, float radius) {
    for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; ++y) {
        if (y < 0 || y >= p.height) continue;
        for (int x = int(cx - radius) - 1; x <= int(cx + radius) + 1; ++x) {
            if (x < 0 || x >= p.width) continue;
            float nx = (x + 0.5f - cx) / radius, ny = -(y + 0.5f - cy) / radius;
            float rr = nx * nx + ny * ny;
            float a = clamp01((1 - std::sqrt(rr)) * radius + 0.5f);
            if (a <= 0) continue;
            float nz = std::sqrt(std::max(0.0f, 1 - rr));
            float ry = 2 * nz * ny;
            Colour c = ry > 0 ? sampleRamp(chromeRamp, 0.52f - 0.52f * ry) : sampleRamp(chromeRamp, 0.555f - 0.445f * ry);
            float specular = std::pow(clamp01(-0.4f * nx + 0.55f * ny + 0.73f * nz), 40.0f);
            c = add(scale(c, 0.85f), Colour{specular, specular, specular});
            c = scale(c, 0.6f + 0.4f * nz);
            float* d = pixelAt(p, x, y);
            d[0] += (c.r - d[0]) * a;
            d[1] += (c.g - d[1]) * a;
            d[2] += (c.b - d[2]) * a;
        }
    }
}

void stars(Picture& p, int count, float yTop, float yBottom, uint32_t seed) {
    Rng rng(seed);
    for (int i = 0; i < count; ++i) {
        float x = rng.range(0, float(p.width)), y = rng.range(yTop, yBottom);
        float b = std::pow(rng.uniform(), 3.0f) * 0.9f + 0.08f;
        Colour c = mix(Colour{0.7f, 0.8f, 1.0f}, Colour{1.0f, 0.85f, 0.9f}, rng.uniform());
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int px = int(x) + dx, py = int(y) + dy;
                if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
                float w = (dx == 0 && dy == 0) ? 1.0f : (dx == 0 || dy == 0 ? 0.3f : 0.1f);
                float* d = pixelAt(p, px, py);
                d[0] += c.r * b * w;
                d[1] += c.g * b * w;
                d[2] += c.b * b * w;
            }
    }
}

// A thin glowing horizontal rule.
void rule(Picture& p, float x0, float x1, float y, Colour colour) {
    Mask m = makeMask(p.width, p.height);
    for (int x = int(x0); x < int(x1); ++x) {
        float fade = smoothstep(x0, x0 + 80, float(x)) * (1 - smoothstep(x1 - 80, x1, float(x)));
        m.value[size_t(int(y)) * p.width + x] = fade;
    }
    addMasked(p, blurMask(m, 4.0f), scale(colour, 1.5f));
    addMasked(p, m, colour);
}

}  // namespace

Picture logoPicture() {
    // The quad that shows it is three pictures wide and one high on a 16:9 screen, so the
    // lettering is drawn narrowed by 9/16 to appear in its true proportions.
    const float squeeze = 9.0f / 16.0f;
    const int width = 1536, height = 512;
    Picture p = makePicture(width, height);
    FontFace* face = openFontFace(displayFontPath);

    TextStyle nameStyle;
    nameStyle.pixelSize = 400.0f;
    nameStyle.tracking = 10.0f;
    nameStyle.embolden = 0.025f;
    nameStyle.squeezeX = squeeze;
    TextExtent name = measureText(face, "brelloc", nameStyle);
    const float baseline = 350.0f;
    Mask nameMask = makeMask(width, height);
    drawTextCentred(nameMask, face, "brelloc", nameStyle, width * 0.5f, baseline);

    TextStyle yearStyle;
    yearStyle.pixelSize = 96.0f;
    yearStyle.tracking = 30.0f;
    yearStyle.squeezeX = squeeze;
    Mask yearMask = makeMask(width, height);
    drawTextCentred(yearMask, face, "summer 2007", yearStyle, width * 0.5f, 462.0f);
    closeFontFace(face);

    // A long horizontal light streak behind the name.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float dy = (y + 0.5f - (baseline - name.ascent * 0.45f)) / 10.0f;
            float dx = (x + 0.5f - width * 0.5f) / (width * 0.42f);
            float v = std::exp(-dy * dy) * std::max(0.0f, 1 - dx * dx) * 0.35f;
            float* d = pixelAt(p, x, y);
            d[0] += v * 0.6f;
            d[1] += v * 0.45f;
            d[2] += v;
        }
    letter(p, nameMask, baseline - name.ascent, baseline, chromeRamp, 5.0f, {0.45f, 0.25f, 0.85f}, 28.0f);
    letter(p, yearMask, 462.0f - 70.0f, 462.0f, warmRamp, 2.0f, {0.8f, 0.3f, 0.4f}, 10.0f);
    return p;
}

Picture posterPicture() {
    const int width = 1024, height = 1728;
    Picture p = makePicture(width, height);
    FontFace* face = openFontFace(displayFontPath);
    FontFace* small = openFontFace(smallFontPath);

    // The poster scrolls up through the picture while the last invitation lines are still
    // fading out in the middle of it, so its upper part is picture only: the first lettering,
    // the name, begins below the rows that pass the text while the text can still be read.
    stars(p, 700, 0, 640, 0x57A25u);

    // Sunset with a striped sun, chrome balls and a grid running to the horizon.
    const float horizon = 650.0f;
    stripedSun(p, 512, 470, 250, 0.9f);
    for (int y = int(horizon); y < 960; ++y)
        for (int x = 0; x < width; ++x) {
            float* d = pixelAt(p, x, y);
            d[0] = d[1] = d[2] = 0;
        }
    // Haze on the horizon.
    for (int y = 560; y < 760; ++y)
        for (int x = 0; x < width; ++x) {
            float v = std::exp(-std::fabs(y + 0.5f - horizon) / 14.0f) * (0.55f + 0.45f * std::exp(-std::fabs(x - 512.0f) / 260.0f));
            float* d = pixelAt(p, x, y);
            d[0] += v * 1.0f;
            d[1] += v * 0.35f;
            d[2] += v * 0.6f;
        }
    groundGrid(p, horizon, 980, 512, 900, 120, {0.85f, 0.18f, 0.75f});
    chromeBall(p, 190, 560, 62);
    chromeBall(p, 860, 420, 40);
    chromeBall(p, 770, 600, 24);

    // The name and the season.
    TextStyle nameStyle;
    nameStyle.tracking = 6.0f;
    nameStyle.embolden = 0.02f;
    nameStyle.pixelSize = fitTextSize(face, "brelloc", nameStyle, 900.0f);
    TextExtent name = measureText(face, "brelloc", nameStyle);
    Mask nameMask = makeMask(width, height);
    const float nameBaseline = 1000.0f;
    drawTextCentred(nameMask, face, "brelloc", nameStyle, 512, nameBaseline);
    // Black shadow under the lettering so the grid does not run through it.
    Mask shadow = blurMask(nameMask, 10.0f);
    for (float& v : shadow.value) v = clamp01(v * 2.0f);
    overMasked(p, shadow, {0, 0, 0});
    letter(p, nameMask, nameBaseline - name.ascent, nameBaseline, chromeRamp, 4.0f, {0.4f, 0.2f, 0.8f}, 20.0f);

    TextStyle seasonStyle;
    seasonStyle.pixelSize = 92.0f;
    seasonStyle.tracking = 14.0f;
    Mask seasonMask = makeMask(width, height);
    drawTextCentred(seasonMask, face, "summer 2007", seasonStyle, 512, 1108);
    letter(p, seasonMask, 1108 - 70, 1108, warmRamp, 2.0f, {0.8f, 0.25f, 0.45f}, 9.0f);
    plainLine(p, face, "welcome to the sunset of the season", 36.0f, 512, 1168, {0.85f, 0.85f, 0.95f},
              {0.25f, 0.2f, 0.5f}, 2.0f);

    // The facts.
    plainLine(p, face, "july 27th - 29th", 62.0f, 512, 1250, {1.0f, 1.0f, 1.0f}, {0.3f, 0.5f, 0.9f}, 3.0f);
    plainLine(p, face, "the glassworks hall", 44.0f, 512, 1312, {0.9f, 0.92f, 1.0f}, {0.2f, 0.3f, 0.6f}, 2.0f);
    plainLine(p, face, "varnholm, estaria", 44.0f, 512, 1366, {0.9f, 0.92f, 1.0f}, {0.2f, 0.3f, 0.6f}, 2.0f);
    rule(p, 212, 812, 1410, {0.9f, 0.3f, 0.8f});

    plainLine(p, face, "competitions", 38.0f, 512, 1464, {1.0f, 0.75f, 0.35f}, {0.6f, 0.25f, 0.2f}, 8.0f);
    plainLine(p, face, "demo - 64k intro - 4k intro", 44.0f, 512, 1520, {1.0f, 1.0f, 1.0f}, {0.3f, 0.3f, 0.7f}, 1.0f);
    plainLine(p, face, "music - graphics - wild", 44.0f, 512, 1574, {1.0f, 1.0f, 1.0f}, {0.3f, 0.3f, 0.7f}, 1.0f);
    rule(p, 312, 712, 1612, {0.9f, 0.3f, 0.8f});

    plainLine(p, small, "bring your computer, your code and your friends", 24.0f, 512, 1656, {0.75f, 0.75f, 0.85f},
              {0.1f, 0.1f, 0.2f}, 1.0f);
    plainLine(p, face, "www.brelloc.example", 40.0f, 512, 1708, {0.55f, 1.0f, 1.0f}, {0.1f, 0.5f, 0.6f}, 2.0f);

    closeFontFace(small);
    closeFontFace(face);
    return p;
}

Picture bannerPicture() {
    const int width = 320, height = 100;
    Picture p = makePicture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float t = (y + 0.5f) / height;
            Colour c = sampleRamp({{0.0f, {0.03f, 0.01f, 0.08f}}, {0.55f, {0.16f, 0.04f, 0.22f}}, {0.72f, {0.45f, 0.10f, 0.30f}},
                                   {0.73f, {0.02f, 0.0f, 0.04f}}, {1.0f, {0.0f, 0.0f, 0.0f}}},
                                  t);
            float* d = pixelAt(p, x, y);
            d[0] = c.r;
            d[1] = c.g;
            d[2] = c.b;
        }
    stars(p, 60, 0, 50, 0xBA77E2u);
    const float horizon = 72.5f;
    stripedSun(p, 284, 62, 38, 0.6f);
    for (int y = int(horizon); y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* d = pixelAt(p, x, y);
            d[0] = d[1] = d[2] = 0.01f;
        }
    groundGrid(p, horizon, 130, 284, 120, 30, {0.85f, 0.18f, 0.75f});

    FontFace* face = openFontFace(displayFontPath);
    TextStyle nameStyle;
    nameStyle.pixelSize = 58.0f;
    nameStyle.tracking = 1.0f;
    Mask nameMask = makeMask(width, height);
    TextExtent name = measureText(face, "brelloc", nameStyle);
    drawTextMask(nameMask, face, "brelloc", nameStyle, 12, 56);
    Mask shadow = blurMask(nameMask, 2.0f);
    for (float& v : shadow.value) v = clamp01(v * 2.0f);
    overMasked(p, shadow, {0, 0, 0});
    letter(p, nameMask, 56 - name.ascent, 56, chromeRamp, 1.2f, {0.45f, 0.25f, 0.9f}, 5.0f);

    // The small line is set in the plain sans: at this size the display face's round "a"
    // closes up and reads as an "o". A flat bright fill keeps every stroke legible on the
    // dark ground, where a shaded chrome ramp would dim parts of the letters.
    FontFace* small = openFontFace(smallFontPath);
    Mask yearMask = makeMask(width, height);
    TextStyle yearStyle;
    yearStyle.pixelSize = 15.0f;
    yearStyle.tracking = 1.5f;
    drawTextMask(yearMask, small, "summer 2007 invitation", yearStyle, 14, 90);
    addMasked(p, blurMask(yearMask, 2.0f), {0.55f, 0.18f, 0.4f});
    overMasked(p, yearMask, {1.0f, 0.8f, 0.5f});
    closeFontFace(small);
    closeFontFace(face);
    return p;
}
