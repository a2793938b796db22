// The program's half of a dialog shown by a child process: the procedure runs here on the
// view's reports, and the control records here stay the truth the procedure reads.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/child_process.h"
#include "platform/dialog_internal.h"
#include "platform/platform.h"

namespace {

constexpr int viewExitWaitMs = 5000;             // milliseconds a closing view gets before it is killed
constexpr unsigned maxMessageBytes = 16u << 20;  // a longer length prefix means a broken stream

// The controls' check marks and selections, as they go on the wire.
std::vector<char> marksOf(const DialogBox& dialog) {
  DialogWire marks{};
  wirePutControlState(&marks, dialog, false);
  return marks.bytes;
}

void sendOrder(int fd, DialogViewOrder order, const DialogBox& dialog) {
  DialogWire wire{};
  wirePutInt(&wire, order);
  if (order != orderClose) wirePutControlState(&wire, dialog, order == orderShow);
  wireSend(fd, wire);  // a view that has gone shows up as the end of its reports
}

// Waits until the view has closed its end (its window is then gone from the screen) and reaps
// it; a view that does not finish in time is killed.
void endView(int fd, pid_t child) {
  unsigned long long deadline = platformMilliseconds() + viewExitWaitMs;
  char scrap[4096];
  bool ended = false;
  while (!ended) {
    long long left = (long long)deadline - (long long)platformMilliseconds();
    if (left <= 0 || !readableWithin(fd, (int)left)) break;
    ssize_t got = read(fd, scrap, sizeof scrap);
    ended = got == 0 || (got < 0 && errno != EINTR);
  }
  close(fd);
  if (!ended) {
    killChild(child);
    return;
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Runs the procedure on the view's reports until the dialog ends, the window goes or a quit is
// requested. Returns false when the view could not show a window at all.
bool runProcedure(int fd, DialogBox* dialog, DialogProc proc) {
  DialogWire report{};
  if (!wireReceive(fd, &report) || wireGetInt(&report) != viewReady) return false;
  dialog->ended = 0;
  proc(dialog, dialogInit, 0);
  if (dialog->ended) return true;
  sendOrder(fd, orderShow, *dialog);
  while (!dialog->ended) {
    bool ready = readableWithin(fd, dialogQuitCheckMs);
    // SIGTERM and SIGINT reach the program as a quit request that only the frame loop would
    // read; while the dialog runs they end it as "Exit" does.
    if (platformEndPending(nullptr)) {
      endDialog(dialog, 0);
      break;
    }
    if (!ready) continue;
    report = DialogWire{};
    // A view that ends without a word, or speaks nonsense, has lost its window.
    int kind = wireReceive(fd, &report) ? wireGetInt(&report) : 0;
    int message = wireGetInt(&report);
    int param = wireGetInt(&report);
    bool known = message == dialogCommand || message == dialogPaint || message == dialogDestroy;
    if (kind != viewEvent || !known || !wireGetControlState(&report, dialog, false)) message = dialogDestroy;
    std::vector<char> before = marksOf(*dialog);
    proc(dialog, (DialogMessage)message, message == dialogDestroy ? 0 : param);
    // A procedure that does not end the dialog on destruction must not wait for a window that
    // is gone.
    if (message == dialogDestroy) break;
    if (!dialog->ended && before != marksOf(*dialog)) sendOrder(fd, orderUpdate, *dialog);
  }
  return true;
}

}  // namespace

void wirePutInt(DialogWire* wire, int value) {
  const char* bytes = reinterpret_cast<const char*>(&value);
  wire->bytes.insert(wire->bytes.end(), bytes, bytes + sizeof value);
}

void wirePutText(DialogWire* wire, const std::string& text) {
  wirePutInt(wire, (int)text.size());
  wire->bytes.insert(wire->bytes.end(), text.begin(), text.end());
}

int wireGetInt(DialogWire* wire) {
  int value = 0;
  if (!wire->intact || wire->bytes.size() - wire->readAt < sizeof value) {
    wire->intact = false;
    return 0;
  }
  std::memcpy(&value, wire->bytes.data() + wire->readAt, sizeof value);
  wire->readAt += sizeof value;
  return value;
}

std::string wireGetText(DialogWire* wire) {
  int length = wireGetInt(wire);
  if (!wire->intact || length < 0 || wire->bytes.size() - wire->readAt < (size_t)length) {
    wire->intact = false;
    return std::string();
  }
  std::string text(wire->bytes.data() + wire->readAt, (size_t)length);
  wire->readAt += (size_t)length;
  return text;
}

bool wireSend(int fd, const DialogWire& wire) {
  unsigned length = (unsigned)wire.bytes.size();
  return writeWhole(fd, &length, sizeof length) && writeWhole(fd, wire.bytes.data(), length);
}

bool wireReceive(int fd, DialogWire* wire) {
  unsigned length = 0;
  wire->bytes.clear();
  wire->readAt = 0;
  wire->intact = false;
  if (readWhole(fd, &length, sizeof length) != sizeof length || length > maxMessageBytes) return false;
  wire->bytes.resize(length);
  if (readWhole(fd, wire->bytes.data(), length) != length) return false;
  wire->intact = true;
  return true;
}

void wirePutControlState(DialogWire* wire, const DialogBox& dialog, bool withLines) {
  wirePutInt(wire, (int)dialog.controls.size());
  for (const DialogControl& control : dialog.controls) {
    wirePutInt(wire, control.checked);
    wirePutInt(wire, control.selection);
    if (!withLines) continue;
    wirePutInt(wire, (int)control.lines.size());
    for (const ListLine& line : control.lines) wirePutText(wire, line.text);
  }
}

DialogWire viewEventWire(DialogMessage message, int param, const DialogBox& dialog) {
  DialogWire wire{};
  wirePutInt(&wire, viewEvent);
  wirePutInt(&wire, message);
  wirePutInt(&wire, param);
  wirePutControlState(&wire, dialog, false);
  return wire;
}

bool wireGetControlState(DialogWire* wire, DialogBox* dialog, bool withLines) {
  if (wireGetInt(wire) != (int)dialog->controls.size()) return false;
  std::vector<DialogControl> controls = dialog->controls;
  for (DialogControl& control : controls) {
    control.checked = wireGetInt(wire);
    control.selection = wireGetInt(wire);
    if (withLines) {
      int count = wireGetInt(wire);
      if (count < 0 || count > control.capacity) return false;
      control.lines.clear();
      for (int i = 0; i < count && wire->intact; i++) control.lines.push_back(ListLine{wireGetText(wire), 0});
    }
    bool markFits = control.checked == 0 || control.checked == 1;
    bool selectionFits = control.selection == listNone ||
                         (control.selection >= 0 && control.selection < (int)control.lines.size());
    if (!wire->intact || !markFits || !selectionFits) return false;
  }
  dialog->controls = controls;
  return true;
}

int runDialogWithView(DialogBox* dialog, DialogProc proc, DialogViewMain view, const unsigned char* bitmap,
                      unsigned bitmapSize, int bitmapX, int bitmapY) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return dialogViewNotStarted;
  pid_t program = getpid();
  pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return dialogViewNotStarted;
  }
  if (child == 0) {
    close(ends[0]);
    tieToProgram(program);
    view(ends[1], dialog, bitmap, bitmapSize, bitmapX, bitmapY);
    _exit(0);
  }
  close(ends[1]);
  bool shown = runProcedure(ends[0], dialog, proc);
  if (shown) sendOrder(ends[0], orderClose, *dialog);
  endView(ends[0], child);
  return shown ? dialog->result : dialogNoDisplay;
}

int platformRunDialog(DialogBox* dialog, DialogProc proc, const unsigned char* bitmap, unsigned bitmapSize,
                      int bitmapX, int bitmapY) {
  // A process whose GTK already has a display cannot hand it to a child; nor can one that
  // cannot make a child. Both show the dialog themselves.
  if (!gtkHasDisplay()) {
    int result = runDialogWithView(dialog, proc, runGtkDialogView, bitmap, bitmapSize, bitmapX, bitmapY);
    if (result != dialogViewNotStarted) return result;
  }
  return runGtkDialogInProcess(dialog, proc, bitmap, bitmapSize, bitmapX, bitmapY);
}
