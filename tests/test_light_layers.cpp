// The frame's order: which scene rows, text rows and light layers run, with which arguments, in
// which order. The calls are recorded instead of drawn, with stand-in asset handles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "texture/texture.h"
#include "timeline/timeline.h"

namespace {

// One recorded draw. The fields are plain copies, so tests can inspect a call after the frame is
// over; the pointers are compared by address and not followed.
struct Call {
  std::string name;
  // A NAN entry means that the scene was handed a null pointer for its level or mode, so a test
  // can tell "not given" from 0.
  std::vector<float> values;  // the float arguments in order (level and mode for scenes)
  const void* texture;        // scene target or drawn texture
  unsigned flags;
  // The global renderTarget as it stood when the call arrived. For a scene this is the target left
  // by whatever ran before it, because recordScene changes the global after recording.
  const void* renderTargetNow;
};

std::vector<Call> calls;

// Reads renderTarget itself, so a recorder that alters the global must do so after calling this.
void record(const std::string& name, std::vector<float> values, const void* texture, unsigned flags) {
  calls.push_back({name, std::move(values), texture, flags, renderTarget});
}

const char* const sceneNames[] = {"flow", "ringTunnel", "metaball", "blockField", "burstChainA", "burstChainB",
                                  "particleCloud", "meshOverlay"};

// The call table holds plain function pointers, which have no room for a name. One instantiation
// per scene slot gives each pointer its own index into sceneNames, so that array must keep the
// order of the first eight entries in recorders.
template <int Id>
void recordScene(float t, float t2, const float* level, const int* mode, int flags, Texture* target) {
  record(sceneNames[Id], {t, t2, level ? *level : NAN, mode ? (float)*mode : NAN}, target, flags);
  // Imitates a scene that leaves its target current. Without it, renderTargetNow could not show
  // what later layers are drawn into, such as the quad added over level 0 at 12.25.
  renderTarget = target;
}

void recordText1(float t, RenderFlags f) { record("text1", {t}, nullptr, f); }
void recordText2(float t, RenderFlags f) { record("text2", {t}, nullptr, f); }
void recordText3(float t, float b, RenderFlags f) { record("text3", {t, b}, nullptr, f); }
void recordText4(float t, float b, RenderFlags f) { record("text4", {t, b}, nullptr, f); }
void recordText5(float t, float b, float a, RenderFlags f) { record("text5", {t, b, a}, nullptr, f); }
void recordImageQuad(Texture* t, float i, RenderFlags f) { record("imageQuad", {i}, t, f); }
void recordTargetQuad(Texture* t, float i, float sx, float sy, float sz, RenderFlags f) {
  record("targetQuad", {i, sx, sy, sz}, t, f);
}
void recordTextureQuad(Texture* t, float sx, float sy, float sz, float tx, float ty, float tz, RenderFlags f) {
  record("textureQuad", {sx, sy, sz, tx, ty, tz}, t, f);
}
// Stores the chain's address in the texture field and copies the tint by value. The order of
// values is radius, taps, then the four tint components.
void recordBlur(TargetChain* c, float radius, int taps, const float tint[4]) {
  record("blur", {radius, (float)taps, tint[0], tint[1], tint[2], tint[3]}, c, 0);
}
void recordComposite(TargetChain* c, float brightness, float position, RenderFlags f) {
  record("composite", {brightness, position}, c, f);
}
void recordColour(float r, float g, float b, float a) { record("colour", {r, g, b, a}, nullptr, 0); }
void recordClearDepth() { record("clearDepth", {}, nullptr, 0); }

// Filled by position, so the order must match the members of TimelineCalls. Several neighbours
// share a signature (text1 and text2, for example), and swapping those would still compile but
// record the wrong names.
const TimelineCalls recorders = {
    recordScene<0>, recordScene<1>, recordScene<2>, recordScene<3>, recordScene<4>, recordScene<5>,
    recordScene<6>, recordScene<7>, recordText1,    recordText2,    recordText3,    recordText4,
    recordText5,    recordImageQuad, recordTargetQuad, recordTextureQuad, recordBlur, recordComposite,
    recordColour,   recordClearDepth,
};

const float noBands[4] = {0, 0, 0, 0};

// Points the globals the timeline reads at empty local objects and swaps in the recorders. Since
// the recorders keep addresses without drawing, no texture has to be loaded and a test recognises
// a picture by its pointer.
class FrameOrder : public ::testing::Test {
 protected:
  Texture texA{}, texB{}, small{}, white{}, gradient{}, logo{}, poster{};
  TargetChain chain{};
  // Takes an address inside chain, so it is declared after it. Tests use it as the main picture's
  // target.
  Texture* const l0 = &chain.levels[0];

  void SetUp() override {
    chain.count = 9;
    screenTexA = &texA;
    screenTexB = &texB;
    smallTarget = &small;
    whiteTex = &white;
    gradientTex = &gradient;
    logoTex = &logo;
    posterTex = &poster;
    blurChain = &chain;
    timelineCalls = recorders;
    renderTarget = nullptr;
    // The list is shared by the whole test program, so calls of the preceding test must go before
    // indexes such as calls[0] mean anything.
    calls.clear();
  }
  // The fixture's members die after each test; resetting the globals keeps them from pointing at
  // destroyed objects.
  void TearDown() override {
    timelineCalls = realTimelineCalls;
    screenTexA = screenTexB = smallTarget = whiteTex = gradientTex = logoTex = posterTex = nullptr;
    blurChain = nullptr;
    renderTarget = nullptr;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
  }
  // Returns copies in call order, which stay valid when calls is cleared. The result is empty if
  // nothing matches, so tests check the size before indexing where the count matters.
  std::vector<Call> named(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.name == name) out.push_back(c);
    return out;
  }
  // Finds the first match at or after from, or -1. Passing the index of another call as from finds
  // a second pass, as with the text drawn after the composite.
  int indexOf(const std::string& name, int from = 0) const {
    for (int i = from; i < (int)calls.size(); i++)
      if (calls[i].name == name) return i;
    return -1;
  }
};

void expectValues(const Call& call, std::vector<float> expected, float tolerance = 1e-5f) {
  // A size mismatch leaves this helper at once, which keeps the loop within both vectors. The
  // calling test itself goes on.
  ASSERT_EQ(call.values.size(), expected.size()) << call.name;
  for (size_t i = 0; i < expected.size(); i++) {
    // NaN compares unequal to everything, itself included, so a near comparison would fail even
    // when the null pointer was expected.
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(call.values[i])) << call.name << " argument " << i;
    else
      EXPECT_NEAR(call.values[i], expected[i], tolerance) << call.name << " argument " << i;
  }
}

}  // namespace

TEST_F(FrameOrder, At12_25BlockFieldIsCapturedAndAddedOverTheParticleCloud) {
  renderTimelineAt(12.25f, noBands);
  std::vector<std::string> scenes;
  // Washes, glow and text are filtered out so that the comparison covers just the scenes and the
  // quad that adds a captured picture.
  for (const Call& c : calls)
    if (c.name == "blockField" || c.name == "burstChainB" || c.name == "particleCloud" || c.name == "targetQuad" ||
        c.name == "flow" || c.name == "metaball" || c.name == "burstChainA" || c.name == "meshOverlay")
      scenes.push_back(c.name);
  EXPECT_EQ(scenes, (std::vector<std::string>{"blockField", "burstChainB", "particleCloud", "targetQuad"}));

  Call block = named("blockField")[0];
  // The first value is the scene's own time, the second the timeline's: 4.25 = 12.25 - 8. The
  // burst chain below likewise gets 0.25 = 12.25 - 12.
  expectValues(block, {4.25f, 12.25f, 0.5f, 0.0f});
  EXPECT_EQ(block.texture, &texA);
  EXPECT_EQ(block.flags, 0x10u);
  Call burst = named("burstChainB")[0];
  expectValues(burst, {0.25f, 12.25f, NAN, NAN});
  EXPECT_EQ(burst.texture, &small);
  EXPECT_EQ(burst.flags, 0x10u);
  Call cloud = named("particleCloud")[0];
  expectValues(cloud, {0.25f, 12.25f, cosEase(0.15f), NAN});
  EXPECT_EQ(cloud.texture, l0);
  Call added = named("targetQuad")[0];
  EXPECT_EQ(added.texture, &texA);
  expectValues(added, {1, 1, 1, 1});
  EXPECT_EQ(added.flags, 0x400u);
  // The cloud was the last scene, so level 0 is current and the block field's picture from texA is
  // added on top of it.
  EXPECT_EQ(added.renderTargetNow, l0);

  EXPECT_TRUE(named("text1").empty());
  std::vector<Call> text = named("text3");
  ASSERT_EQ(text.size(), 2u);
  expectValues(text[0], {0.0625f, 1.0f});
  EXPECT_EQ(text[0].flags, 0x400u);
  EXPECT_EQ(text[1].flags, 0x2000u);
  // Additive text before the glow, blended text after it.
  int blur = indexOf("blur"), composite = indexOf("composite");
  EXPECT_LT(indexOf("text3"), blur);
  EXPECT_GT(indexOf("text3", composite), composite);
}

TEST_F(FrameOrder, At20_375TheLastScenesStartAndTheBurstChainHasEnded) {
  renderTimelineAt(20.375f, noBands);
  EXPECT_TRUE(named("burstChainA").empty());
  EXPECT_TRUE(named("text4").empty());
  std::vector<std::string> expectedStart = {"blockField", "metaball", "targetQuad", "clearDepth", "meshOverlay"};
  std::vector<std::string> all = names();
  // Guards the begin() + 5 below against a shorter list.
  ASSERT_GE(all.size(), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5), expectedStart);
  expectValues(calls[0], {3.0f, 20.375f, 1.0f, 1.0f});
  EXPECT_EQ(calls[0].texture, &texB);
  EXPECT_EQ(calls[0].flags, 0x10u);
  expectValues(calls[1], {2.375f, 20.375f, 1.0f, 1.0f});
  EXPECT_EQ(calls[1].texture, l0);
  EXPECT_EQ(calls[2].texture, &texB);
  // The overlay runs at double time in both arguments: 2 x 20.375 = 40.75.
  expectValues(calls[4], {40.75f, 40.75f, 1.0f, NAN});
  std::vector<Call> text = named("text5");
  ASSERT_EQ(text.size(), 2u);
  expectValues(text[0], {0.100625f, 1.0f, 1.0f});
  EXPECT_EQ(text[0].flags, 0x400u);
  expectValues(text[1], {0.100625f, 1.0f, 1.0f});
  EXPECT_EQ(text[1].flags, 0x2000u);
}

TEST_F(FrameOrder, At7_9MetaballsFadeAndTheOverlayGetsTheReshapedFade) {
  renderTimelineAt(7.9f, noBands);
  std::vector<Call> balls = named("metaball"), overlay = named("meshOverlay");
  ASSERT_EQ(balls.size(), 1u);
  ASSERT_EQ(overlay.size(), 1u);
  expectValues(balls[0], {3.8f, 7.9f, 0.16f, 1.0f});
  expectValues(overlay[0], {15.8f, 15.8f, 0.752124f, NAN}, 3e-5f);
  // The clear must come directly before the overlay; otherwise depth left by the metaballs could
  // hide parts of the mesh.
  EXPECT_EQ(indexOf("clearDepth") + 1, indexOf("meshOverlay"));
  std::vector<Call> text = named("text2");
  ASSERT_EQ(text.size(), 2u);
  expectValues(text[0], {3.9f});
}

TEST_F(FrameOrder, At10_5LayersFollowTheFrameOrder) {
  renderTimelineAt(10.5f, noBands);
  // The complete list is compared, which fixes the positions that the indexes into calls below
  // rely on.
  EXPECT_EQ(names(), (std::vector<std::string>{
                         "blockField",                             // row 4
                         "imageQuad",                              // strobe
                         "colour", "textureQuad", "colour",       // warm wash
                         "text1",                                  // text pass 1
                         "colour", "textureQuad", "colour",       // logo sweep
                         "blur", "composite",                      // glow
                         "text1"}));                               // text pass 2
  EXPECT_EQ(calls[1].texture, &gradient);
  EXPECT_EQ(calls[1].flags, 0x400u);
  EXPECT_EQ(calls[3].texture, &white);
  expectValues(calls[3], {1.25f, 1.25f, 1.0f, 0, 0, 0});
  // With a strength of 0.09 and its square 0.0081 this gives about (0.09, 0.0286, 0.0491), a
  // reddish tint that is strongest in red.
  expectValues(calls[2], {0.09f, 0.75f * 0.0081f + 0.25f * 0.09f, 0.5f * 0.09f + 0.5f * 0.0081f, 1});
  // The current colour goes back to white after the wash, or the following layers would inherit
  // the tint.
  expectValues(calls[4], {1, 1, 1, 1});
  expectValues(calls[6], {0.15f, 0.1f, 0.2f, 1});
  EXPECT_EQ(calls[7].texture, &logo);
  expectValues(calls[7], {3.0f, -1.0f, 1.0f, 0.0f, 0, 0});  // halfway: x = 4 - 8 x 0.5
  EXPECT_EQ(calls[7].flags, 0x600u);
  EXPECT_EQ(calls[9].texture, &chain);
  expectValues(calls[9], {2.0f, 5.0f, 0.65f, 0.65f, 0.65f, 1.0f});
  // The composite must find no render target set. One left over from a scene would show up here.
  EXPECT_EQ(calls[10].renderTargetNow, nullptr);
  expectValues(calls[10], {0.5f, 0.0f});
  EXPECT_EQ(calls[10].flags, 0u);
}

TEST_F(FrameOrder, EchoFlashAddsTheLastCapturedPicture) {
  renderTimelineAt(6.40625f, noBands);
  std::vector<Call> quads = named("targetQuad");
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].texture, l0);
  expectValues(quads[0], {1.0f, 1, 1, 1});
  EXPECT_LT(indexOf("targetQuad"), indexOf("blur"));
}

TEST_F(FrameOrder, FlashWashIsTintedByTheBeatFlashAndHalvedLate) {
  renderTimelineAt(15.63f, noBands);
  // For a flash of b = 1 the colour is (0.125, -0.125, 0). The recorder sees the values before GL
  // clamps them, hence the negative green.
  float b = beatFlashAt(15.63f), v = 0.5f * 0.25f * b;
  std::vector<Call> colours = named("colour");
  ASSERT_EQ(colours.size(), 2u);  // one wash and its reset
  expectValues(colours[0], {v, v - 0.25f * b, v - 0.125f * b, 1});
}

TEST_F(FrameOrder, At24ThePosterIsLaidAroundTheGlowAndThePictureFades) {
  const float band[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  renderTimelineAt(24.0f, band);
  std::vector<Call> posters;
  for (const Call& c : calls)
    if (c.name == "textureQuad" && c.texture == &poster) posters.push_back(c);
  ASSERT_EQ(posters.size(), 3u);
  float y = posterOffset(24.0f);
  expectValues(posters[0], {1.0f, -3.0f, 1.0f, 0.0f, y, 0.0f});
  EXPECT_EQ(posters[0].flags, 0xA00u);
  EXPECT_EQ(posters[1].flags, 0x600u);
  EXPECT_EQ(posters[2].flags, 0x600u);
  int blur = indexOf("blur");
  int before = 0, after = 0;
  // The conditional selects which counter to increment, splitting the poster quads into those that
  // feed the glow and those laid over it.
  for (int i = 0; i < (int)calls.size(); i++)
    if (calls[i].name == "textureQuad" && calls[i].texture == &poster) (i < blur ? before : after)++;
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 1);
  std::vector<Call> colours = named("colour");
  // Three posters with two colour calls each; the even entries are the ones compared with the
  // posters' tints.
  ASSERT_EQ(colours.size(), 6u);
  expectValues(colours[0], {1, 1, 1, 1});
  expectValues(colours[2], {0.5f, 0.2f, 0.4f, 1});
  expectValues(colours[4], {0.75f, 0.75f, 0.75f, 1});

  GlowSettings glow = glowAt(24.0f, band);
  Call blurCall = calls[blur];
  expectValues(blurCall, {2.0f, 5.0f, glow.tint[0], glow.tint[1], glow.tint[2], 1.0f});
  EXPECT_LT(glow.tint[1], 0.7f);  // faded towards black after 23.75
  // Brightness follows position as 0.5 + 0.5 x position: 0.5 + 0.33 = 0.83.
  expectValues(named("composite")[0], {0.83f, 0.66f});
  std::vector<Call> text = named("text5");
  ASSERT_EQ(text.size(), 2u);
  expectValues(text[1], {0.675625f, 11.0f, 0.0f});  // faded out after 23

  // Drops the first frame, so the check below covers 24.75 alone.
  calls.clear();
  renderTimelineAt(24.75f, band);
  EXPECT_TRUE(named("textureQuad").empty());
}

TEST_F(FrameOrder, OpeningFlashIsTheLastLayer) {
  renderTimelineAt(4.75f, noBands);
  // The indexes count back from an unsigned size, so fewer than three calls would wrap around.
  ASSERT_GE(calls.size(), 3u);
  size_t n = calls.size();
  EXPECT_EQ(calls[n - 2].name, "textureQuad");
  EXPECT_EQ(calls[n - 2].texture, &white);
  expectValues(calls[n - 3], {0.25f, 0.0625f, 0.25f, 1});
  expectValues(calls[n - 1], {1, 1, 1, 1});
  std::vector<Call> tunnel = named("ringTunnel");
  ASSERT_EQ(tunnel.size(), 1u);
  expectValues(tunnel[0], {0.25f, 4.75f, 1.0f, 0.0f});
}

TEST_F(FrameOrder, FlowFieldFrameAt4_25) {
  renderTimelineAt(4.25f, noBands);
  std::vector<Call> flow = named("flow");
  ASSERT_EQ(flow.size(), 1u);
  expectValues(flow[0], {4.25f, 4.25f, NAN, NAN});
  EXPECT_EQ(flow[0].texture, l0);
  EXPECT_EQ(named("imageQuad").size(), 1u);  // the strobe runs from 4
  // Flash row 1 ended at 4.25 and row 2 begins at 4.5: no wash.
  EXPECT_TRUE(named("colour").empty());
  // The same brightness rule as in the poster frame: 0.5 + 0.5 x 0.0073593 is about 0.50368.
  expectValues(named("composite")[0], {0.5f + 0.5f * 0.0073593f, 0.0073593f});
}
