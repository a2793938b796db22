// The five invitation text scenes: centred lines whose letters swirl in, rest and swirl out,
// with colours rippling along each line.
#include <cmath>
#include <cstring>

#include "geometry/geometry.h"
#include "text/text.h"

namespace {

// Scales the step past an inked glyph but not past a space: width 0.5 plus the 0.05 gap advances 2
// * 1.05 * 0.55 = 1.155 units here, 1.1 with the plain font.
constexpr float colourSpacing = 1.05f;  // spacing with the colour fonts
constexpr float plainSpacing = 1.0f;    // spacing with the plain font

const float twoLineY[2] = {0.2f, -0.2f};
const float fourLineY[4] = {0.6f, 0.2f, -0.2f, -0.6f};

// Lines selected by a scene's clock; an empty table slot means "no entry".
using LineSet = const char* [inviteMaxLines];

const char* const anniversaryHail = "hail brelloc number ten,";
const char* const anniversaryJoy = "the joy you bring!";

// The two-line scenes leave slots 2 and 3 null. updateInviteLines copies `count` lines, so each
// slot below that count must hold a string.
const LineSet text1Lines[4] = {
    {"welcome to", "ten years of brelloc since 1997"},
    {"july 27th - 29th", "2 0 0 7"},
    {"the glassworks hall", "varnholm, estaria"},
    {anniversaryHail, anniversaryJoy},
};

const LineSet text2Lines[4] = {
    {"brelloc number ten", "is coming!"},
    {"come and celebrate", "with us"},
    {"at the best party", "of summer 2 0 0 7 !"},
    {anniversaryHail, anniversaryJoy},
};

const LineSet text3Lines[2] = {
    {"you know we're easy to please.", "brelloc is just turning ten and", "we're hot for great demos and",
     "cool party people just like you!"},
    {"so get working on your", "compo entries and", "get yourself to sunny", "varnholm this july!"},
};

// Lines ending in a space keep it: it shifts the centred line by half a space.
const LineSet text4Lines[2] = {
    {"you know we like to party! ", "we know you like to party too! ", "so come and party at simply the",
     "best party of the summer!"},
    {"fifty-two hours of fun,", "400 visitors and hot compos, ", "quality seminars, outstanding program ",
     "and much, much more! "},
};

const LineSet text5Lines = {"honey,", "you can get up close and personal", "with all the juicy facts at",
                            "www.brelloc.example"};

// The lines for clock whole part n, or NULL where the scene has none (negative n only).
const char* const* selectLines(int scene, int n) {
  switch (scene) {
    case 1:
    case 2: {
      // n = 5 gives entry 1. A negative multiple of 4 gives 0 and still selects a set, while -1
      // gives -1 and selects none.
      int r = n % 4;  // takes the sign of n
      if (r < 0) return nullptr;
      return scene == 1 ? text1Lines[r] : text2Lines[r];
    }
    case 3:
    case 4: {
      int r = n % 2;
      if (r < 0) return nullptr;
      return scene == 3 ? text3Lines[r] : text4Lines[r];
    }
    default:
      return text5Lines;
  }
}

// The colour ripple F of each scene.
float rippleColour(int scene, float x, float brightness) {
  // x is a sine in -1..1, so scenes 1 and 2 span 0..1. At brightness 0, scenes 3 and 4 settle at
  // 0.5 and scene 5 goes black.
  switch (scene) {
    case 1:
    case 2:
      return (float)(0.5 * x + 0.5);
    case 3:
    case 4:
      return (float)(0.5 * x * brightness + 0.5);
    default:
      return (float)((0.45 * x + 0.55) * brightness);
  }
}

// Kept between calls, one per scene, so a clock value without a table entry redraws the scene's
// last text. Static storage leaves the texts empty before the first copy.
InviteLines sceneLines[5];

void runInviteScene(int scene, float t, float brightness, float alpha, RenderFlags flags) {
  InviteLines* lines = &sceneLines[scene - 1];
  updateInviteLines(scene, t, brightness, alpha, lines);
  InviteStyle style = inviteStyle(scene, flags);
  deviceColour(1, 1, 1, 1);
  for (int L = 0; L < lines->count; L++)
    drawText(style.font, 0.0f, style.lineY[L], 0, 0.0f, style.size, style.spacing, 1, &lines->colours[L][0][0],
             &lines->offsets[L][0][0], flags, "%s", lines->text[L]);
}

}  // namespace

void updateInviteLines(int scene, float t, float brightness, float alpha, InviteLines* lines) {
  lines->count = scene <= 2 ? 2 : 4;
  // For t >= 0, p climbs from -1 towards 2 and restarts as n steps, so texts change while letters
  // are displaced. At t = 2.5, p = 1.5 - 1 = 0.5 and n = 2.
  float p = (float)(std::fmod(3.0 * t, 3.0) - 1.0);
  int n = (int)t;
  double e = t * programPi;
  float lineAlpha = scene == 5 ? alpha : 1.0f;

  for (int L = 0; L < lines->count; L++) {
    double sign = L % 2 == 0 ? -1.0 : 1.0;
    for (int i = 0; i < inviteLineBytes; i++) {
      // The alternating sign sends the ripple in opposite directions on neighbouring lines.
      double phase = sign * 0.1 * i;
      float* c = lines->colours[L][i];
      c[0] = rippleColour(scene, (float)std::sin(12.0 * e + phase), brightness);
      c[1] = rippleColour(scene, (float)std::sin(14.0 * e + phase), brightness);
      c[2] = rippleColour(scene, (float)std::sin(18.0 * e + phase), brightness);
      c[3] = lineAlpha;
    }
  }

  if (const char* const* selected = selectLines(scene, n))
    for (int L = 0; L < lines->count; L++) {
      std::strncpy(lines->text[L], selected[L], inviteLineBytes - 1);
      // strncpy writes no terminator when it cuts a text, and strlen below needs one.
      lines->text[L][inviteLineBytes - 1] = '\0';
    }

  for (int L = 0; L < lines->count; L++) {
    float restStart = 0.25f * L, restEnd = 1.0f + 0.25f * L;
    float v = p < restEnd ? 10.0f * (restStart - p) : 10.0f * (p - restEnd);
    int length = (int)std::strlen(lines->text[L]);
    for (int j = 0; j < inviteLineBytes; j++) {
      float* o = lines->offsets[L][j];
      o[0] = o[1] = o[2] = 0.0f;
      // This also keeps an empty text from dividing by its zero length.
      if (j >= length) continue;
      // Earlier letters subtract more, so the first settles first and leaves last. With v = 2 and
      // length 10, letter 5 has m = 1.5 and sits 1.5 * 1.5 = 2.25 units out.
      float m = v - (1.0f - (float)j / (float)length);
      float b = m > 0.0f ? m : 0.0f;
      float angle = (float)(8.0 * e - 0.3 * j);
      o[0] = std::sin(angle) * b * b;
      o[1] = std::cos(angle) * b * b;
    }
  }
}

InviteStyle inviteStyle(int scene, RenderFlags flags) {
  InviteStyle style;
  // The whole flags value is compared, not one bit, so 0x400 combined with another flag gets a
  // colour font.
  bool plain = scene == 5 ? (flags == 0x400 || flags == 0x800) : flags == 0x400;
  style.font = plain ? plainFont : scene == 5 ? colourFont2 : colourFont;
  style.spacing = plain ? plainSpacing : colourSpacing;
  style.size = scene <= 2 ? 0.1f : 0.08f;
  style.lineY = scene <= 2 ? twoLineY : fourLineY;
  return style;
}

void inviteText1(float t, RenderFlags flags) { runInviteScene(1, t, 1.0f, 1.0f, flags); }
void inviteText2(float t, RenderFlags flags) { runInviteScene(2, t, 1.0f, 1.0f, flags); }
void inviteText3(float t, float brightness, RenderFlags flags) { runInviteScene(3, t, brightness, 1.0f, flags); }
void inviteText4(float t, float brightness, RenderFlags flags) { runInviteScene(4, t, brightness, 1.0f, flags); }
void inviteText5(float t, float brightness, float alpha, RenderFlags flags) {
  runInviteScene(5, t, brightness, alpha, flags);
}
