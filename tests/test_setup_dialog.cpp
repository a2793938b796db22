// The setup dialog's procedure on its control records, without a window: which display modes are
// listed and how, the shape list, what "Run" and "Exit" leave behind, and every failing step that
// the records can reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/setup_dialog.h"
#include "shell/shell.h"
#include "support/gl_context.h"

namespace {

// hz defaults to 60; a value of 0 is listed as "default rate".
DisplayMode makeMode(int width, int height, int bits, int hz = 60) {
  DisplayMode mode = {"Test display", width, height, bits, hz};
  return mode;
}

// A fatal report that ends the handler here, so a test sees the first failure and nothing after.
struct FatalReported {
  std::string text;
};
// Throwing unwinds out of the dialog procedure at the report, so none of its later steps run. The
// text is copied into the exception and does not depend on the caller's buffer.
void throwFatal(const char* text, int) { throw FatalReported{text}; }
// Returns to the caller, unlike throwFatal, so whatever follows a fatal report still happens. It
// prints to stderr because that is the stream a death test matches.
void printFatal(const char* text, int) { std::fprintf(stderr, "[box] %s\n", text); }

// The numbers attached to the lines, in list order. For the mode list these are mode numbers,
// which differ from line positions as soon as a mode is left out.
std::vector<long> listedData(DialogBox* dialog, int id) {
  std::vector<long> data;
  for (const ListLine& line : dialogItem(dialog, id)->lines) data.push_back(line.itemData);
  return data;
}

// Gives each test the same surroundings: no developer variable, a message sink that throws, and a
// desktop of unknown size. Settings, sink and platform overrides are global, so TearDown has to
// undo them for the tests that follow.
class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = displaySettings;
    const char* variable = std::getenv("FUCK_NOLT");
    hadVariable = variable != nullptr;
    // With the variable set, failures are shown and the procedure goes on, which would defeat the
    // tests that expect it to stop at the first one.
    unsetenv("FUCK_NOLT");
    setMessageSink(throwFatal);
    // A size of 0 x 0 counts as unknown and preselects 4:3, so the defaults do not depend on the
    // machine the tests run on.
    platformSetDesktopSizeForTest(0, 0);
  }
  void TearDown() override {
    setMessageSink(nullptr);
    // The list given to the platform lies in the modes member, so the override ends here, before
    // that member is destroyed.
    platformSetModeListForTest(nullptr, 0);
    platformSetDesktopSizeForTest(-1, 0);
    platformSetDesktopModeForTest(nullptr);
    displaySettings = saved;
    if (hadVariable) setenv("FUCK_NOLT", "1", 1);
  }
  void useModes(std::vector<DisplayMode> list) {
    // The list moves into a member so that the pointer passed on stays valid after this call,
    // until the next useModes or the end of the test.
    modes = std::move(list);
    platformSetModeListForTest(modes.data(), (int)modes.size());
  }
  // The first fatal report of `step`, or "" when it ran through.
  std::string firstFailure(const std::function<void()>& step) {
    // Works with the throwing sink only. Under a sink that returns, a step that reported failures
    // would also give "".
    try {
      step();
    } catch (const FatalReported& fatal) {
      return fatal.text;
    }
    return "";
  }

  // Just the control records, with no window behind them. Tests that start the dialog several
  // times build it anew each time, so that lines and selections of an earlier case do not carry
  // over.
  DialogBox dialog = makeDialogBox(&setupDialogTemplate);
  std::vector<DisplayMode> modes;
  DisplaySettings saved;
  bool hadVariable = false;
};

// One enumeration and what the mode list should make of it.
struct ListingCase {
  const char* name;
  std::vector<DisplayMode> modes;
  bool developer;
  std::vector<long> listed;  // mode numbers of the lines, in order
};

TEST_F(SetupDialogTest, ListsQualifyingModesInEnumerationOrder) {
  // A mode must have 32 bits, and without the developer variable its size must lie within 640 x
  // 480 and 1280 x 1024, limits included. The developer setting lifts the size limits, even for
  // 320 x 200, but not the demand for 32 bits. The expected numbers count all enumerated modes: in
  // the first case the third mode is the one that qualifies, hence {2}.
  const ListingCase cases[] = {
      {"16 and 24 bits never", {makeMode(1024, 768, 16), makeMode(1024, 768, 24), makeMode(1024, 768, 32),
                                makeMode(800, 600, 16)}, false, {2}},
      {"16 and 24 bits never, developer", {makeMode(1024, 768, 16), makeMode(1600, 1200, 24),
                                           makeMode(1024, 768, 32), makeMode(800, 600, 16)}, true, {2}},
      {"size bounds", {makeMode(640, 480, 32), makeMode(639, 480, 32), makeMode(1280, 1024, 32),
                       makeMode(1281, 1024, 32), makeMode(640, 479, 32), makeMode(1280, 1025, 32),
                       makeMode(800, 600, 32)}, false, {0, 2, 6}},
      {"large modes hidden", {makeMode(1600, 1200, 32), makeMode(1024, 768, 32), makeMode(1920, 1200, 32)},
       false, {1}},
      {"large modes for the developer", {makeMode(1600, 1200, 32), makeMode(1024, 768, 32),
                                         makeMode(1920, 1200, 32), makeMode(320, 200, 32)}, true, {0, 1, 2, 3}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    useModes(c.modes);
    dialog = makeDialogBox(&setupDialogTemplate);
    // Developer mode is on just while this object exists, so it is created for those cases alone
    // and has to come before the start of the dialog.
    CapturedMessages* captured = c.developer ? new CapturedMessages : nullptr;
    EXPECT_EQ(setupDialogProc(&dialog, dialogInit, 0), 1);
    EXPECT_EQ(listedData(&dialog, idModeList), c.listed);
    EXPECT_EQ(listGetCurSel(dialogItem(&dialog, idModeList)), 0);
    // The last line is the last qualifying mode reported; nothing is listed past the enumeration.
    EXPECT_EQ(dialogItem(&dialog, idModeList)->lines.back().itemData, c.listed.back());
    if (captured) {
      EXPECT_TRUE(captured->texts().empty());
      delete captured;
      // Back to the fixture's conditions, since the next case may be one without the developer
      // setting.
      unsetenv("FUCK_NOLT");
      setMessageSink(throwFatal);
    }
  }
}

TEST_F(SetupDialogTest, StartsWithModeLinesShapesAndFullscreenChecked) {
  // The 16 bit mode is dropped, so two lines remain, and the rate of 0 in the last mode covers the
  // second form of the text.
  useModes({makeMode(1024, 768, 16, 60), makeMode(1024, 768, 32, 75), makeMode(800, 600, 32, 0)});
  setupDialogProc(&dialog, dialogInit, 0);
  const DialogControl* modeList = dialogItem(&dialog, idModeList);
  ASSERT_EQ(modeList->lines.size(), 2u);
  EXPECT_EQ(modeList->lines[0].text, "Test display: 1024 x 768, 32 bpp 75 Hz");
  EXPECT_EQ(modeList->lines[1].text, "Test display: 800 x 600, 32 bpp default rate");

  const DialogControl* shapes = dialogItem(&dialog, idShapeList);
  ASSERT_EQ(shapes->lines.size(), 3u);
  const char* shapeTexts[] = {"4:3", "16:10", "16:9"};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(shapes->lines[i].text, shapeTexts[i]);
    // "Run" takes the shape from this number and not from the line's text, so it has to agree with
    // the line's place in the list.
    EXPECT_EQ(shapes->lines[i].itemData, i);
  }
  EXPECT_EQ(listGetCurSel(shapes), 0);
  EXPECT_EQ(isDialogButtonChecked(&dialog, idFullscreen), 1);
  EXPECT_EQ(isDialogButtonChecked(&dialog, idLoop), 0);
  EXPECT_EQ(isDialogButtonChecked(&dialog, idAntiAlias), 0);
  EXPECT_EQ(dialog.ended, 0);
}

// The shape preselected is the one nearest to the desktop's own, so that "Run" on a wide screen
// does not squash the picture; an unknown desktop keeps 4:3.
TEST_F(SetupDialogTest, PreselectsTheShapeNearestTheDesktop) {
  struct Case {
    int width, height;  // desktop pixels
    MonitorShape shape;
  };
  // The nearest aspect ratio wins: 1440 x 960 is 1.5, which is 0.1 from 16:10 but about 0.17 from
  // 4:3. Ratios beyond either end go to the end shape, such as 2560 x 1080 to 16:9 and a portrait
  // screen to 4:3. A height of 0 gives 4:3 as well, with no ratio to work out.
  const Case cases[] = {
      {1920, 1080, shape16x9}, {1280, 720, shape16x9},  {1366, 768, shape16x9},   {2560, 1080, shape16x9},
      {1280, 800, shape16x10}, {1680, 1050, shape16x10}, {1440, 960, shape16x10},  // 3:2
      {1024, 768, shape4x3},   {1280, 1024, shape4x3},   {1080, 1920, shape4x3},   // 5:4, portrait
      {0, 0, shape4x3},        {1920, 0, shape4x3},
  };
  // Indexed by MonitorShape, so the order has to follow the enumerators, which are also the line
  // numbers of the shape list.
  const float aspects[] = {4.0f / 3.0f, 1.6f, 16.0f / 9.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(nearestShape(c.width, c.height), c.shape);
    useModes({makeMode(1024, 768, 32)});
    platformSetDesktopSizeForTest(c.width, c.height);
    dialog = makeDialogBox(&setupDialogTemplate);
    setupDialogProc(&dialog, dialogInit, 0);
    const DialogControl* shapes = dialogItem(&dialog, idShapeList);
    ASSERT_EQ(shapes->lines.size(), 3u);
    EXPECT_EQ(listGetCurSel(shapes), (int)c.shape);
    // Nothing is selected by hand in between, so the aspect stored here comes from the preselected
    // line.
    setupDialogProc(&dialog, dialogCommand, idRun);
    EXPECT_EQ(displaySettings.monitorAspect, aspects[c.shape]);
  }
}

TEST_F(SetupDialogTest, NoSuitableModeIsFatal) {
  // Each mode fails on one count: the first and last are too large, the middle one has 24 bits.
  useModes({makeMode(1600, 1200, 32), makeMode(1024, 768, 24), makeMode(2048, 1536, 32)});
  EXPECT_EQ(firstFailure([&] { setupDialogProc(&dialog, dialogInit, 0); }),
            "Could not find any suitable display modes");
}

TEST_F(SetupDialogTest, NoSuitableModeEndsTheProgramWithCodeZero) {
  // This style starts the test program afresh for the child process instead of going on from a
  // bare fork, so the child does not depend on threads the parent may have.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sink returns here, so the exit with code 0 has to come from the fatal report itself.
  // Should the procedure come back instead, the child ends with code 3 and the test fails.
  EXPECT_EXIT(
      {
        setMessageSink(printFatal);
        useModes({makeMode(1600, 1200, 32)});
        setupDialogProc(&dialog, dialogInit, 0);
        std::fprintf(stderr, "returned\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "\\[box\\] Could not find any suitable display modes");
}

struct DesktopCase {
  const char* name;
  DisplayMode desktop;
  std::vector<DisplayMode> modes;
  std::vector<std::string> lines;  // texts of the mode lines, in order
  std::vector<long> listed;        // their mode numbers
};

TEST_F(SetupDialogTest, DesktopSizeIsTheFirstLineAndTheSelection) {
  // The desktop's line carries desktopModeNumber instead of an enumeration number, and the size
  // limits do not apply to it: 2560 x 1440 is listed although 1600 x 1200 is not. It still needs
  // 32 bits, so a 24 bit desktop gets no line and the selection falls on the first ordinary mode.
  const DesktopCase cases[] = {
      {"before the modes", makeMode(1920, 1080, 32), {makeMode(1600, 1200, 32), makeMode(1024, 768, 32)},
       {"desktop, 1920 x 1080", "Test display: 1024 x 768, 32 bpp 60 Hz"}, {desktopModeNumber, 1}},
      // Larger than any mode the list takes, and enough on its own.
      {"the only line", makeMode(2560, 1440, 32), {makeMode(1600, 1200, 32)}, {"desktop, 2560 x 1440"},
       {desktopModeNumber}},
      {"a desktop without alpha is left out", makeMode(1024, 768, 24), {makeMode(800, 600, 32)},
       {"Test display: 800 x 600, 32 bpp 60 Hz"}, {0}},
  };
  for (const DesktopCase& c : cases) {
    SCOPED_TRACE(c.name);
    useModes(c.modes);
    platformSetDesktopModeForTest(&c.desktop);
    dialog = makeDialogBox(&setupDialogTemplate);
    EXPECT_EQ(firstFailure([&] { setupDialogProc(&dialog, dialogInit, 0); }), "");
    std::vector<std::string> texts;
    for (const ListLine& line : dialogItem(&dialog, idModeList)->lines) texts.push_back(line.text);
    EXPECT_EQ(texts, c.lines);
    EXPECT_EQ(listedData(&dialog, idModeList), c.listed);
    EXPECT_EQ(listGetCurSel(dialogItem(&dialog, idModeList)), 0);
    // "Run" as it stands chooses the first line; the window code opens the desktop's mode for it.
    setupDialogProc(&dialog, dialogCommand, idRun);
    EXPECT_EQ(displaySettings.modeIndex, c.listed[0]);
    DisplayMode chosen;
    // The stored number must lead back to a real mode, for the desktop's special number as well as
    // for an ordinary one.
    ASSERT_TRUE(platformDisplayMode(displaySettings.modeIndex, &chosen));
    // desktopModeNumber is not an index into the case's list, so it is sorted out before the
    // lookup.
    const DisplayMode& expected = c.listed[0] == desktopModeNumber ? c.desktop : c.modes[c.listed[0]];
    EXPECT_EQ(chosen.width, expected.width);
    EXPECT_EQ(chosen.height, expected.height);
  }
}

// What is set before "Run" and what should be stored. A -1 among the inputs leaves that control as
// the start of the dialog set it, so the first case tests the defaults.
struct RunCase {
  const char* name;
  int fullscreen, loop, antiAlias;  // check marks when "Run" is pressed
  int modeLine;                     // selected mode line
  int shapeLine;                    // selected shape line
  int modeIndex;                    // expected display-mode number
  float aspect;                     // expected monitorAspect
  float fraction;                   // expected pictureFraction
};

TEST_F(SetupDialogTest, RunFillsTheDisplaySettings) {
  // Mode 0 does not qualify, so the first line is mode 1.
  const RunCase cases[] = {
      {"defaults", -1, -1, -1, -1, -1, 1, 4.0f / 3.0f, 0.75f},
      {"16:10", -1, -1, -1, -1, 1, 1, 1.6f, 0.9f},
      {"16:9", -1, -1, -1, -1, 2, 1, 16.0f / 9.0f, 1.0f},
      {"window, loop, anti-alias, last mode", 0, 1, 1, 2, 0, 4, 4.0f / 3.0f, 0.75f},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    useModes({makeMode(1024, 768, 16), makeMode(1024, 768, 32), makeMode(800, 600, 32), makeMode(1600, 1200, 32),
              makeMode(640, 480, 32)});
    // The flags and the mode number start at 7, which no case expects, so a field that "Run"
    // failed to write would show.
    displaySettings = DisplaySettings{7, 7, 7, 7, 0.0f, 0.0f, 1024, 768, 0, 0};
    dialog = makeDialogBox(&setupDialogTemplate);
    setupDialogProc(&dialog, dialogInit, 0);
    if (c.fullscreen >= 0) checkDialogButton(&dialog, idFullscreen, c.fullscreen);
    if (c.loop >= 0) checkDialogButton(&dialog, idLoop, c.loop);
    if (c.antiAlias >= 0) checkDialogButton(&dialog, idAntiAlias, c.antiAlias);
    if (c.modeLine >= 0) listSetCurSel(dialogItem(&dialog, idModeList), c.modeLine);
    if (c.shapeLine >= 0) listSetCurSel(dialogItem(&dialog, idShapeList), c.shapeLine);
    EXPECT_EQ(setupDialogProc(&dialog, dialogCommand, idRun), 1);
    EXPECT_EQ(dialog.ended, 1);
    EXPECT_EQ(dialog.result, dialogIdOk);
    EXPECT_EQ(displaySettings.fullscreen, c.fullscreen >= 0 ? c.fullscreen : 1);
    EXPECT_EQ(displaySettings.loopMusic, c.loop >= 0 ? c.loop : 0);
    EXPECT_EQ(displaySettings.antiAlias, c.antiAlias >= 0 ? c.antiAlias : 0);
    EXPECT_EQ(displaySettings.modeIndex, c.modeIndex);
    EXPECT_EQ(displaySettings.monitorAspect, c.aspect);
    EXPECT_FLOAT_EQ(displaySettings.pictureFraction, c.fraction);
    // The fraction is the float aspect divided in double precision, then stored as a float.
    EXPECT_EQ(displaySettings.pictureFraction, (float)((double)c.aspect / 1.7777777777777777));
  }
}

TEST_F(SetupDialogTest, ExitAndDestructionEndWithZeroAndOtherCommandsDoNothing) {
  useModes({makeMode(1024, 768, 32)});
  DisplaySettings before = displaySettings;
  setupDialogProc(&dialog, dialogInit, 0);
  // Check boxes and the list also send commands when used, and 4242 belongs to no control. All of
  // them count as handled, with return value 1, but must leave the dialog open.
  for (int id : {idFullscreen, idLoop, idAntiAlias, idModeList, 4242}) {
    EXPECT_EQ(setupDialogProc(&dialog, dialogCommand, id), 1);
    EXPECT_EQ(dialog.ended, 0) << id;
  }
  EXPECT_EQ(setupDialogProc(&dialog, dialogCommand, idExit), 1);
  EXPECT_EQ(dialog.ended, 1);
  EXPECT_EQ(dialog.result, 0);
  // "Exit" must not take over any choice from the controls, so the settings still equal the copy
  // made before the start.
  EXPECT_EQ(displaySettings.modeIndex, before.modeIndex);
  EXPECT_EQ(displaySettings.fullscreen, before.fullscreen);

  // The first dialog has already ended, so a fresh one is needed to see that destruction ends it
  // too.
  DialogBox destroyed = makeDialogBox(&setupDialogTemplate);
  setupDialogProc(&destroyed, dialogInit, 0);
  EXPECT_EQ(setupDialogProc(&destroyed, dialogDestroy, 0), 1);
  EXPECT_EQ(destroyed.ended, 1);
  EXPECT_EQ(destroyed.result, 0);
}

// A template like the dialog's with one control left out.
struct TemplateWithout {
  std::vector<DialogItemTemplate> items;
  DialogTemplate source;
  // Copies the template, then points it at the shortened item list. source.items refers to this
  // object's own vector, so the object has to outlive the use of source and must not be copied.
  // The shared setupDialogTemplate stays as it is.
  explicit TemplateWithout(int id) : source(setupDialogTemplate) {
    for (const DialogItemTemplate& item : setupDialogItems)
      if (item.id != id) items.push_back(item);
    source.items = items.data();
    source.itemCount = (int)items.size();
  }
};

// Expects an id to occur once. Taking a control away after the start lets the start succeed and
// makes the lookup during "Run" fail.
void removeControl(DialogBox* dialog, int id) {
  for (size_t i = 0; i < dialog->controls.size(); i++)
    if (dialog->controls[i].id == id) dialog->controls.erase(dialog->controls.begin() + i);
}

// One way to break the dialog and the message it should cause. The damage is done either before
// the start or between the start and "Run".
struct FailureCase {
  const char* message;
  std::function<void(DialogBox*)> beforeInit;  // may replace the dialog
  std::function<void(DialogBox*)> beforeRun;   // nullptr: the failure comes at the start
};

TEST_F(SetupDialogTest, EachFailingStepReportsItsCode) {
  // The cases below hold references to these two templates, so they are declared ahead of the
  // table and live until the test ends.
  TemplateWithout noModeList(idModeList), noShapeList(idShapeList);
  auto capacity = [](int id, int lines) {
    // Captures by value, because id and lines are gone by the time the returned function is
    // called.
    return [=](DialogBox* d) { dialogItem(d, id)->capacity = lines; };
  };
  // Two modes and three shapes are to be listed, so a mode capacity of 1 fails at the second mode,
  // and shape capacities of 0, 1 and 2 fail at the first, second and third shape, each with its
  // own code. In the "Run" cases, selection 5 or 3 names a line that does not exist, and item data
  // 3 lies just past the last shape number, 2.
  const FailureCase cases[] = {
      {"Error 7251", [&](DialogBox* d) { *d = makeDialogBox(&noModeList.source); }, nullptr},
      {"Error 5127", capacity(idModeList, 1), nullptr},
      {"Error 6109", [&](DialogBox* d) { *d = makeDialogBox(&noShapeList.source); }, nullptr},
      {"Error 7989", capacity(idShapeList, 0), nullptr},
      {"Error 8661", capacity(idShapeList, 1), nullptr},
      {"Error 8491", capacity(idShapeList, 2), nullptr},
      {"Error 9456", nullptr, [](DialogBox* d) { removeControl(d, idModeList); }},
      {"Error 7678", nullptr, [](DialogBox* d) { dialogItem(d, idModeList)->selection = listNone; }},
      {"Error 3256", nullptr, [](DialogBox* d) { dialogItem(d, idModeList)->selection = 5; }},
      {"Error 4589", nullptr, [](DialogBox* d) { removeControl(d, idShapeList); }},
      {"Error 9822", nullptr, [](DialogBox* d) { dialogItem(d, idShapeList)->selection = listNone; }},
      {"Error 6123", nullptr, [](DialogBox* d) { dialogItem(d, idShapeList)->selection = 3; }},
      {"Error 9218", nullptr, [](DialogBox* d) { dialogItem(d, idShapeList)->lines[0].itemData = 3; }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.message);
    useModes({makeMode(1024, 768, 32), makeMode(800, 600, 32)});
    dialog = makeDialogBox(&setupDialogTemplate);
    if (c.beforeInit) c.beforeInit(&dialog);
    std::string atStart = firstFailure([&] { setupDialogProc(&dialog, dialogInit, 0); });
    if (!c.beforeRun) {
      EXPECT_EQ(atStart, c.message);
      continue;
    }
    // A case meant for "Run" has to get through the start without a report, or the later message
    // would prove nothing.
    ASSERT_EQ(atStart, "");
    c.beforeRun(&dialog);
    EXPECT_EQ(firstFailure([&] { setupDialogProc(&dialog, dialogCommand, idRun); }), c.message);
    // The report left the procedure before it could end the dialog, so a failed "Run" does not
    // close it.
    EXPECT_EQ(dialog.ended, 0);
  }
}

TEST_F(SetupDialogTest, ModeNumbersAboveLimitAreReported) {
  for (int qualifying : {1023, 1024, 1030}) {
    SCOPED_TRACE(qualifying);
    // A single mode among 1031 qualifies, which shows that the limit applies to the mode number
    // and not to the count of lines: 1023 is accepted, while 1024 and 1030 are reported.
    std::vector<DisplayMode> list(1031, makeMode(1024, 768, 16));
    list[qualifying] = makeMode(1024, 768, 32);
    useModes(list);
    dialog = makeDialogBox(&setupDialogTemplate);
    EXPECT_EQ(firstFailure([&] { setupDialogProc(&dialog, dialogInit, 0); }),
              qualifying > 1023 ? "Error 7661" : "");
  }
}

TEST_F(SetupDialogTest, DeveloperVariableShowsEachFailureAndGoesOn) {
  useModes({makeMode(800, 600, 32)});
  setupDialogProc(&dialog, dialogInit, 0);
  // The missing selection causes two reports, one for the selection itself and one for reading the
  // data of a line that is not there. The shape number 9, outside 0 to 2, adds the third.
  dialogItem(&dialog, idModeList)->selection = listNone;
  dialogItem(&dialog, idShapeList)->lines[0].itemData = 9;
  // Created after the start, so it catches the messages of "Run" alone and switches from stopping
  // at a failure to going on.
  CapturedMessages captured;
  setupDialogProc(&dialog, dialogCommand, idRun);
  EXPECT_EQ(captured.texts(), (std::vector<std::string>{"Error 7678", "Error 3256", "Error 9218"}));
  EXPECT_EQ(dialog.result, dialogIdOk);
}

TEST_F(SetupDialogTest, BannerIsA320By100BitmapAndABrokenOneCannotBePainted) {
  const unsigned char* banner;
  unsigned size;
  // The banner is optional at build time, so its absence skips the test instead of failing it.
  if (!setupBanner(&banner, &size)) GTEST_SKIP() << "resources/banner.bmp was not there at configure time";
  int width = 0, height = 0;
  EXPECT_EQ(platformBitmapSize(banner, size, &width, &height), paintOk);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 100);
  // The headers of a bitmap file take at least 54 bytes in the common format, so 40 bytes cut it
  // off before any picture data.
  EXPECT_EQ(platformBitmapSize(banner, 40, &width, &height), paintLoadFailed);
  // The paint result is passed in as the message's value, so the failure can be tested without a
  // window to paint in.
  EXPECT_EQ(firstFailure([&] { setupDialogProc(&dialog, dialogPaint, paintLoadFailed); }), "Error 1299");
}

}  // namespace
