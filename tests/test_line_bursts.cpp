// The line bursts: growth, strand and hair counts, the variant settings, tints and fades, the
// zero start direction of burst 0, measuring mode, the lazily filled random tables, and on a GL
// context the drawing state, the lines GL receives and the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/geometry.h"
#include "scenes/line_burst_internal.h"
#include "support/gl_context.h"

namespace {

struct Strip {
  std::vector<float> vertices;  // x, y, z each
  std::vector<float> colours;   // r, g, b each
  int size() const { return (int)vertices.size() / 3; }
  const float* vertex(int i) const { return &vertices[3 * i]; }
  const float* colour(int i) const { return &colours[3 * i]; }
};

struct RecordedStrand {
  int strand;
  float lineWidth;  // pixels, as GL held it when the strand was handed over
  std::vector<Strip> strips;  // the strand's strip, then its hairs
};

std::vector<RecordedStrand> recorded;

void recordStrand(const BurstStrand* s) {
  RecordedStrand r;
  r.strand = s->strand;
  glGetFloatv(GL_LINE_WIDTH, &r.lineWidth);
  for (int i = 0; i < s->stripCount; i++) {
    Strip strip;
    strip.vertices.assign(s->vertices + 3 * s->firsts[i], s->vertices + 3 * (s->firsts[i] + s->counts[i]));
    strip.colours.assign(s->colours + 3 * s->firsts[i], s->colours + 3 * (s->firsts[i] + s->counts[i]));
    r.strips.push_back(strip);
  }
  recorded.push_back(r);
}

using ChainBurst = void (*)(float, float, float, float, int, float, float*, int);

// The three burst functions behind one signature, with what tests need to know of each.
struct Variant {
  const char* name;
  LineBurstState* state;
  ChainBurst chain;  // null for lineBurst
  int strands;
  int marked;        // -1 for none
  int maxPoints;
  float fullGrow;    // the smallest grow that is fully grown
  int undrawnTail;
  int hairVertices;
  int maxHairs;      // per slot
  float step;
};

const Variant variants[] = {
    {"lineBurst", &lineBurstState, nullptr, 16, -1, 256, 0.125f, 1, 16, 6, 0.2f},
    {"lineBurstChainA", &lineBurstChainAState, lineBurstChainA, 10, 5, 256, 1.0f, 0, 12, 5, 0.1f},
    {"lineBurstChainB", &lineBurstChainBState, lineBurstChainB, 6, 3, 128, 1.0f, 0, 6, 4, 0.2f},
};

void drawVariant(const Variant& v, float grow, float x, float y, float z, int index, float brightness) {
  if (v.chain)
    v.chain(grow, x, y, z, index, brightness, nullptr, 0);
  else
    lineBurst(grow, x, y, z, index, brightness);
}

std::vector<RecordedStrand> record(const Variant& v, float grow, int index, float brightness = 1.0f,
                                   float x = 0.0f, float y = 0.0f, float z = 0.0f) {
  recorded.clear();
  drawVariant(v, grow, x, y, z, index, brightness);
  return recorded;
}

bool finite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }
float distance(const float* a, const float* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class LineBursts : public GlTest {
 protected:
  void SetUp() override { burstCalls.strand = recordStrand; }
  void TearDown() override { burstCalls = realBurstCalls; }
};

}  // namespace

TEST_F(LineBursts, GrowthSetsPointsStripsAndHairSlots) {
  struct Case {
    int variant;
    float grow;
    int stripVertices;  // of every strand's own strip
    int hairSlots;      // slots that may carry hairs
  } cases[] = {
      {0, -1.0f, 0, 0},  {0, 0.0f, 0, 0},         // nothing grown: empty strips, no hairs
      {0, 1.0f / 2048, 0, 0},                      // one point stored, none drawn
      {0, 0.0625f, 127, 14},                       // half grown
      {0, 0.125f, 255, 31}, {0, 3.0f, 255, 31},   // fully grown from 0.125 on
      {1, 0.0f, 0, 0},   {1, 1.0f / 256, 1, 0},   // the chains draw their last point
      {1, 0.5f, 128, 15}, {1, 1.0f, 256, 31}, {1, 5.0f, 256, 31},
      {2, 1.0f / 128, 1, 0}, {2, 0.5f, 64, 7},  {2, 1.0f, 128, 15},
  };
  for (const Case& c : cases) {
    const Variant& v = variants[c.variant];
    SCOPED_TRACE(testing::Message() << v.name << " grow " << c.grow);
    auto strands = record(v, c.grow, 3);
    ASSERT_EQ((int)strands.size(), v.strands);
    for (const RecordedStrand& s : strands) {
      EXPECT_EQ(s.strips[0].size(), c.stripVertices);
      int hairs = (int)s.strips.size() - 1;
      EXPECT_LE(hairs, c.hairSlots * v.maxHairs);
      if (c.hairSlots == 0) {
        EXPECT_EQ(hairs, 0);
      }
      for (size_t h = 1; h < s.strips.size(); h++) EXPECT_EQ(s.strips[h].size(), v.hairVertices);
    }
    // Every strand's hair counts come from its own random entries; over a burst some slot has hairs.
    if (c.hairSlots > 0) {
      int hairs = 0;
      for (const RecordedStrand& s : strands) hairs += (int)s.strips.size() - 1;
      EXPECT_GT(hairs, 0);
    }
  }
}

TEST_F(LineBursts, HairCountsFollowTheFunctionsOwnRandomTable) {
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    auto strands = record(v, 1.0f, 9);
    int slotSpan = v.maxPoints / 8;
    int slots = slotSpan - 1;
    for (const RecordedStrand& s : strands) {
      int expected = 0;
      for (int q = 0; q < slots; q++) expected += (int)(v.maxHairs * v.state->random[(s.strand * slotSpan + q) & 1023]);
      EXPECT_EQ((int)s.strips.size() - 1, expected) << "strand " << s.strand;
    }
  }
}

TEST_F(LineBursts, HairsTurnByTheTableSinesOfTheirStrandSlotHairAndVertex) {
  // Each hair worked out from its numbers, the way the bursts describe it, and compared exactly.
  struct HairSettings {
    float step, drift;
  } settings[] = {{0.2f, 0.2f}, {0.1f, 0.4f}, {0.2f, 0.4f}};
  auto sinOf = [](double radians) { return tableSin((float)(radians * radiansToTurns)); };
  for (int n = 0; n < 3; n++) {
    const Variant& v = variants[n];
    SCOPED_TRACE(v.name);
    auto strands = record(v, v.fullGrow, 11);
    int slotSpan = v.maxPoints / 8, checked = 0;
    for (const RecordedStrand& s : strands) {
      double k = s.strand;
      size_t strip = 1;
      for (int q = 0; q < slotSpan - 1; q++) {
        int hairs = (int)(v.maxHairs * v.state->random[(s.strand * slotSpan + q) & 1023]);
        for (int h = 0; h < hairs; h++, strip++) {
          ASSERT_LT(strip, s.strips.size());
          float position[3] = {s.strips[0].vertices[24 * q], s.strips[0].vertices[24 * q + 1],
                               s.strips[0].vertices[24 * q + 2]};
          float direction[3] = {sinOf(sinOf(2.7412 * h + 1.4128 * q) + 3.83217 * k),
                                sinOf(sinOf(5.2941 * h + 2.2743 * q) + 2.74182 * k),
                                sinOf(sinOf(2.1928 * h + 1.9841 * q) + 1.67532 * k)};
          for (int m = 0; m < v.hairVertices; m++) {
            const float* got = s.strips[strip].vertex(m);
            ASSERT_TRUE(got[0] == position[0] && got[1] == position[1] && got[2] == position[2])
                << "strand " << s.strand << " slot " << q << " hair " << h << " vertex " << m;
            for (int a = 0; a < 3; a++) position[a] += settings[n].step * direction[a];
            direction[0] += settings[n].drift * sinOf(0.021495 * m + 5.2491 * k - 2.23515 * h);
            direction[1] += settings[n].drift * sinOf(0.027123 * m + 4.8421 * k + 4.24142 * h);
            direction[2] += settings[n].drift * sinOf(0.015817 * m + 4.1246 * k + 1.48292 * h);
            normaliseOrKeepZero(direction);
          }
          checked++;
        }
      }
      EXPECT_EQ(strip, s.strips.size());
    }
    EXPECT_GT(checked, 0);
  }
}

TEST_F(LineBursts, StrandsAndHairsStartAtTheirRootsAndStepTheirLength) {
  const float origin[3] = {3.0f, -2.0f, 7.5f};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    auto strands = record(v, 1.0f, 4, 1.0f, origin[0], origin[1], origin[2]);
    for (const RecordedStrand& s : strands) {
      const Strip& strip = s.strips[0];
      EXPECT_EQ(distance(strip.vertex(0), origin), 0.0f);
      for (int j = 1; j < strip.size(); j++) ASSERT_NEAR(distance(strip.vertex(j), strip.vertex(j - 1)), v.step, 1e-4);
      // Hairs grow from every eighth point, in slot order.
      int q = 0;
      for (size_t h = 1; h < s.strips.size(); h++) {
        while (q < 32 && distance(s.strips[h].vertex(0), strip.vertex(8 * q)) != 0.0f) q++;
        ASSERT_LT(q, 32) << "hair " << h << " of strand " << s.strand << " starts at no hair root";
      }
    }
  }
}

TEST_F(LineBursts, TintsFadeAlongStrandsExceptTheMarkedOne) {
  // lineBurst's red and blue add up to the point's brightness; the chains' red and green do.
  const float brightness = 0.8f;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    auto strands = record(v, 1.0f, 11, brightness);
    for (const RecordedStrand& s : strands) {
      const Strip& strip = s.strips[0];
      bool marked = s.strand == v.marked;
      for (int j = 0; j < strip.size(); j++) {
        const float* c = strip.colour(j);
        float sum = v.chain ? c[0] + c[1] : c[0] + c[2];
        float expected = marked ? brightness : brightness * (1.0f - (float)j / v.maxPoints);
        ASSERT_NEAR(sum, expected, 1e-5) << "strand " << s.strand << " point " << j;
      }
      EXPECT_FLOAT_EQ(s.lineWidth, v.chain ? (marked ? 3.0f : 1.0f) : 2.0f) << "strand " << s.strand;
      // A hair fades from its root's brightness to 1 / hairVertices of it.
      for (size_t h = 1; h < s.strips.size(); h++) {
        const Strip& hair = s.strips[h];
        const float* first = hair.colour(0);
        const float* last = hair.colour(hair.size() - 1);
        for (int a = 0; a < 3; a++) ASSERT_NEAR(last[a], first[a] / v.hairVertices, 1e-6);
      }
    }
  }
}

TEST_F(LineBursts, NoVertexIsEverNaNOrInfiniteBurstZeroIncluded) {
  // Burst 0's strand 0 starts with all three start sines 0, and the first hair of every first slot
  // (h = 0, q = 0, k = 0) starts and first drifts with zero: both would normalise a zero vector.
  // Make sure slot 0 of strand 0 carries hairs, whatever the table holds.
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    record(v, 0.0f, 0);  // fills the table
    float saved = v.state->random[0];
    v.state->random[0] = 0.99f;
    for (int index : {0, 1, 2, 30, 511, -7})
      for (float grow : {0.001f, 0.02f, 0.07f, 0.125f, 0.6f, 1.0f}) {
        for (const RecordedStrand& s : record(v, grow, index))
          for (const Strip& strip : s.strips)
            for (int i = 0; i < strip.size(); i++)
              ASSERT_TRUE(finite3(strip.vertex(i)) && finite3(strip.colour(i)))
                  << "index " << index << " grow " << grow << " strand " << s.strand;
      }
    auto strands = record(v, 1.0f, 0);
    const Strip& first = strands[0].strips[0];
    const float origin[3] = {0, 0, 0};
    // Without a direction the strand stands still for one step, then the drift turns it.
    EXPECT_EQ(distance(first.vertex(1), origin), 0.0f);
    EXPECT_GT(distance(first.vertex(first.size() - 1), origin), 1.0f);
    ASSERT_GE(strands[0].strips.size(), 2u);
    const Strip& hair = strands[0].strips[1];
    EXPECT_EQ(distance(hair.vertex(1), origin), 0.0f);
    EXPECT_GT(distance(hair.vertex(hair.size() - 1), origin), 0.0f);
    v.state->random[0] = saved;
  }
}

TEST_F(LineBursts, TheIndexFixesTheShape) {
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    auto a = record(v, 1.0f, 6), again = record(v, 1.0f, 6);
    for (size_t s = 0; s < a.size(); s++)
      for (size_t k = 0; k < a[s].strips.size(); k++) ASSERT_EQ(a[s].strips[k].vertices, again[s].strips[k].vertices);
    // Different indices differ in every strand's start direction (its second point).
    for (auto pair : {std::pair<int, int>{0, 1}, {1, 2}, {6, 7}, {5, 37}}) {
      auto p = record(v, 1.0f, pair.first), q = record(v, 1.0f, pair.second);
      for (size_t s = 0; s < p.size(); s++)
        EXPECT_GT(distance(p[s].strips[0].vertex(1), q[s].strips[0].vertex(1)), 1e-4)
            << "indices " << pair.first << ", " << pair.second << " strand " << s;
    }
  }
}

TEST_F(LineBursts, MeasuringReportsTheMarkedStrandsEndAndDrawsNothing) {
  for (const Variant& v : variants) {
    if (!v.chain) continue;
    SCOPED_TRACE(v.name);
    // The end is the last point the fully grown marked strand draws.
    const Strip marked = record(v, 1.0f, 12, 1.0f, 1.0f, 2.0f, 3.0f)[v.marked].strips[0];
    const float* tip = marked.vertex(marked.size() - 1);
    recorded.clear();
    float end[3] = {-1, -1, -1};
    v.chain(0.0f, 1.0f, 2.0f, 3.0f, 12, 0.3f, end, 1);
    EXPECT_TRUE(recorded.empty());
    for (int a = 0; a < 3; a++) EXPECT_EQ(end[a], tip[a]);
    float lineWidth;
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    EXPECT_EQ(lineWidth, 1.0f) << "the widths are still set, the last strand's last";

    // Only the origin and the index count.
    for (float grow : {-3.0f, 0.5f, 9.0f})
      for (float brightness : {0.0f, 1.0f, 7.0f}) {
        float other[3];
        v.chain(grow, 1.0f, 2.0f, 3.0f, 12, brightness, other, 1);
        for (int a = 0; a < 3; a++) EXPECT_EQ(other[a], end[a]);
      }
    float moved[3];
    v.chain(0.0f, 11.0f, 12.0f, 13.0f, 12, 1.0f, moved, 1);
    for (int a = 0; a < 3; a++) EXPECT_NEAR(moved[a] - end[a], 10.0f, 1e-4);
    float otherIndex[3];
    v.chain(0.0f, 1.0f, 2.0f, 3.0f, 13, 1.0f, otherIndex, 1);
    EXPECT_GT(distance(otherIndex, end), 1e-3);

    // Without measuring, end is left alone; measuring without an end draws nothing either.
    float untouched[3] = {5, 6, 7};
    v.chain(1.0f, 0, 0, 0, 12, 1.0f, untouched, 0);
    EXPECT_EQ(untouched[0], 5.0f);
    recorded.clear();
    v.chain(1.0f, 0, 0, 0, 12, 1.0f, nullptr, 1);
    EXPECT_TRUE(recorded.empty());
  }
}

TEST_F(LineBursts, EachFunctionsFirstCallDrawsItsOwn1024Values) {
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    for (const Variant& other : variants) record(other, 0.5f, 1);  // every table filled
    v.state->filled = false;
    const unsigned start = 777u;
    randSeed = start;
    std::vector<float> expected(1024);
    for (float& r : expected) r = randFloat();
    const unsigned after = randSeed;

    randSeed = start;
    record(v, 0.5f, 1);
    EXPECT_EQ(randSeed, after);
    EXPECT_EQ(std::vector<float>(v.state->random, v.state->random + 1024), expected);
    record(v, 0.5f, 1);
    EXPECT_EQ(randSeed, after) << "only the first call draws";
  }
}

TEST_F(LineBursts, GlReceivesEveryLineAndDrawsAdditivelyWithoutDepthWrites) {
  // Feedback mode returns the line segments GL rasterises; a view wide enough clips none.
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    auto strands = record(v, 1.0f, 2, 1.0f, 0.5f, -0.5f, 0.0f);
    int segments = 0;
    for (const RecordedStrand& s : strands)
      for (const Strip& strip : s.strips) segments += strip.size() > 1 ? strip.size() - 1 : 0;

    burstCalls.strand = drawBurstStrandGl;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-500, 500, -500, 500, -500, 500);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<GLfloat> feedback(4 << 20);
    glFeedbackBuffer((GLsizei)feedback.size(), GL_3D, feedback.data());
    glRenderMode(GL_FEEDBACK);
    drawVariant(v, 1.0f, 0.5f, -0.5f, 0.0f, 2, 1.0f);
    int values = glRenderMode(GL_RENDER);
    ASSERT_GT(values, 0);
    int lines = 0;
    for (int i = 0; i < values;) {
      int token = (int)feedback[i];
      ASSERT_TRUE(token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) << token;
      lines++;
      i += 1 + 2 * 3;
    }
    EXPECT_EQ(lines, segments);
    burstCalls.strand = recordStrand;
  }

  // On screen: coloured lines added onto what is there, depth-tested but never written.
  burstCalls.strand = drawBurstStrandGl;
  setTestView(60.0, 0.1, 100.0, 0, 0, 40);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);  // the bursts above left depth writes off
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  int w, h;
  lineBurst(1.0f, 0, 0, 0, 3, 1.0f);
  auto once = readWindowPixels(&w, &h);
  lineBurst(1.0f, 0, 0, 0, 3, 1.0f);
  auto twice = readWindowPixels(&w, &h);
  long lit = 0, brighter = 0, darker = 0;
  for (size_t i = 0; i < once.size(); i += 4) {
    int a = once[i] + once[i + 1] + once[i + 2], b = twice[i] + twice[i + 1] + twice[i + 2];
    lit += a > 0;
    brighter += b > a;
    darker += b < a;
  }
  EXPECT_GT(lit, 500);
  EXPECT_GT(brighter, lit / 4);
  EXPECT_EQ(darker, 0);
  std::vector<float> depth((size_t)w * h);
  glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  for (float d : depth) ASSERT_EQ(d, 1.0f);

  GLint src, dst;
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  GLboolean depthWrites;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  EXPECT_FALSE(depthWrites);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  writeWindowPng("/tmp/brelloc_line_burst.png");
}
