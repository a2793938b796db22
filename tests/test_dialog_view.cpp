// A dialog whose window is shown by a child process: the procedure runs in the program on the
// child's reports. Scripted views stand in for GTK here; the real window is driven end to end
// under Xvfb.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <vector>

#include "platform/child_process.h"
#include "platform/dialog_internal.h"

namespace {

constexpr int idToggle = idAntiAlias;  // a check box the test procedure marks itself

// What the test procedure saw, in order.
struct Seen {
  DialogMessage message;
  int param;
  int fullscreen;      // the check box's record when the message came
  int modeSelection;   // the mode list's selection when the message came
};
std::vector<Seen> seen;

int testProc(DialogBox* dialog, DialogMessage message, int param) {
  DialogControl* modes = dialogItem(dialog, idModeList);
  seen.push_back(Seen{message, param, isDialogButtonChecked(dialog, idFullscreen), listGetCurSel(modes)});
  switch (message) {
    case dialogInit:
      checkDialogButton(dialog, idFullscreen, 1);
      for (const char* line : {"640 x 480", "800 x 600", "1024 x 768"}) listAddString(modes, line);
      listSetCurSel(modes, 0);
      break;
    case dialogCommand:
      if (param == idToggle) checkDialogButton(dialog, idToggle, 1);
      if (param == idRun) endDialog(dialog, 7);
      break;
    case dialogDestroy: endDialog(dialog, 3); break;
    default: break;
  }
  return 1;
}

// ---- Scripted views (each runs in the child) ----------------------------------------------

void report(int channel, DialogBox* dialog, DialogMessage message, int param) {
  wireSend(channel, viewEventWire(message, param, *dialog));
}

bool ready(int channel, DialogBox* dialog) {
  DialogWire wire{};
  wirePutInt(&wire, viewReady);
  DialogWire order{};
  return wireSend(channel, wire) && wireReceive(channel, &order) && wireGetInt(&order) == orderShow &&
         wireGetControlState(&order, dialog, true);
}

// The next order, or false when none comes within a few seconds (a failing program must not
// leave the test waiting for ever).
bool nextOrder(int channel, DialogWire* order) {
  return readableWithin(channel, 5000) && wireReceive(channel, order);
}

// Waits for the order that ends the view; true when it was orderClose.
bool closed(int channel) {
  DialogWire order{};
  return nextOrder(channel, &order) && wireGetInt(&order) == orderClose;
}

// The viewer unchecks "Fullscreen", picks the last line it was sent, and presses "Run".
void viewerPicksLastLine(int channel, DialogBox* dialog, const unsigned char*, unsigned, int, int) {
  if (!ready(channel, dialog)) return;
  report(channel, dialog, dialogPaint, paintOk);
  checkDialogButton(dialog, idFullscreen, 0);
  DialogControl* modes = dialogItem(dialog, idModeList);
  listSetCurSel(modes, (int)modes->lines.size() - 1);
  report(channel, dialog, dialogCommand, idRun);
  if (!closed(channel)) _exit(9);
}

// The procedure marks a box on a command: the view gets the mark and reports it back.
void viewerSeesTheProceduresMark(int channel, DialogBox* dialog, const unsigned char*, unsigned, int, int) {
  if (!ready(channel, dialog)) return;
  report(channel, dialog, dialogCommand, idToggle);
  DialogWire order{};
  if (!nextOrder(channel, &order) || wireGetInt(&order) != orderUpdate || !wireGetControlState(&order, dialog, false))
    return;
  // The mark is carried back as the fullscreen box, which the procedure records on every message.
  checkDialogButton(dialog, idFullscreen, isDialogButtonChecked(dialog, idToggle) ? 0 : 1);
  report(channel, dialog, dialogCommand, idRun);
  closed(channel);
}

void viewDiesAfterShowing(int channel, DialogBox* dialog, const unsigned char*, unsigned, int, int) {
  if (ready(channel, dialog)) raise(SIGKILL);
}

void viewHasNoDisplay(int channel, DialogBox*, const unsigned char*, unsigned, int, int) {
  DialogWire wire{};
  wirePutInt(&wire, viewNoDisplay);
  wireSend(channel, wire);
}

// Reports a selection past the end of the list, then waits to be closed.
void viewSpeaksNonsense(int channel, DialogBox* dialog, const unsigned char*, unsigned, int, int) {
  if (!ready(channel, dialog)) return;
  dialogItem(dialog, idModeList)->selection = 5;
  report(channel, dialog, dialogCommand, idRun);
  closed(channel);
}

class DialogViewTest : public ::testing::Test {
 protected:
  void SetUp() override { seen.clear(); }
  int run(DialogViewMain view) {
    return runDialogWithView(&dialog, testProc, view, nullptr, 0, 0, 0);
  }
  DialogBox dialog = makeDialogBox(&setupDialogTemplate);
};

TEST_F(DialogViewTest, TheViewersChoicesReachTheProcedureInTheProgram) {
  EXPECT_EQ(run(viewerPicksLastLine), 7);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].message, dialogInit);
  EXPECT_EQ(seen[1].message, dialogPaint);
  EXPECT_EQ(seen[1].param, paintOk);
  EXPECT_EQ(seen[1].fullscreen, 1);
  EXPECT_EQ(seen[1].modeSelection, 0);
  EXPECT_EQ(seen[2].message, dialogCommand);
  EXPECT_EQ(seen[2].param, idRun);
  EXPECT_EQ(seen[2].fullscreen, 0);
  EXPECT_EQ(seen[2].modeSelection, 2);  // the last of the three lines the view was sent
  // The records keep what the viewer chose; the lines and their data stay the program's own.
  EXPECT_EQ(isDialogButtonChecked(&dialog, idFullscreen), 0);
  EXPECT_EQ(dialogItem(&dialog, idModeList)->lines.size(), 3u);
}

TEST_F(DialogViewTest, MarksTheProcedureSetsAreShownByTheView) {
  EXPECT_EQ(run(viewerSeesTheProceduresMark), 7);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].param, idRun);
  EXPECT_EQ(seen[2].fullscreen, 0);  // the view had the procedure's mark on idToggle
}

struct EndCase {
  const char* name;
  DialogViewMain view;
  int result;
  std::vector<DialogMessage> messages;  // what the procedure was told
};

TEST_F(DialogViewTest, AViewThatFailsEndsTheDialogAsADestroyedWindow) {
  const EndCase cases[] = {
      {"view killed", viewDiesAfterShowing, 3, {dialogInit, dialogDestroy}},
      {"no display", viewHasNoDisplay, dialogNoDisplay, {}},
      {"selection past the list", viewSpeaksNonsense, 3, {dialogInit, dialogDestroy}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    dialog = makeDialogBox(&setupDialogTemplate);
    EXPECT_EQ(run(c.view), c.result);
    std::vector<DialogMessage> messages;
    for (const Seen& s : seen) messages.push_back(s.message);
    EXPECT_EQ(messages, c.messages);
    // A report that does not fit the records leaves them as the procedure made them.
    if (!seen.empty()) {
      EXPECT_EQ(listGetCurSel(dialogItem(&dialog, idModeList)), 0);
    }
  }
}

}  // namespace
