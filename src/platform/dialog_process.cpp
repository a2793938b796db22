// The program's half of a dialog shown by a child process: the procedure runs here on the
// view's reports, and the control records here stay the truth the procedure reads.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_process.h"
#include "platform/dialog_internal.h"
#include "platform/platform.h"

namespace {

constexpr int viewExitWaitMs = 5000;             // milliseconds a closing view gets before it is killed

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
// requested. Returns viewReady, or what kept the view from showing a window at all:
// viewModuleFailed (its reason then platformDialogModuleProblem()) or viewNoDisplay (also for a view that ended).
int runProcedure(int fd, DialogBox* dialog, DialogProc proc) {
  DialogWire report{};
  int first = wireReceive(fd, &report) ? wireGetInt(&report) : viewNoDisplay;
  if (first == viewModuleFailed) {
    noteDialogModuleProblem(wireGetText(&report));
    return viewModuleFailed;
  }
  if (first != viewReady) return viewNoDisplay;
  dialog->ended = 0;
  proc(dialog, dialogInit, 0);
  if (dialog->ended) return viewReady;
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
  return viewReady;
}

}  // namespace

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
  int shown = runProcedure(ends[0], dialog, proc);
  if (shown == viewReady) sendOrder(ends[0], orderClose, *dialog);
  endView(ends[0], child);
  return shown == viewReady ? dialog->result : shown == viewModuleFailed ? dialogNoModule : dialogNoDisplay;
}

int platformRunDialog(DialogBox* dialog, DialogProc proc, const unsigned char* bitmap, unsigned bitmapSize,
                      int bitmapX, int bitmapY) {
  // A process whose GTK already has a display cannot hand it to a child; nor can one that
  // cannot make a child. Both show the dialog themselves, loading the module here.
  const DialogModule* gtk = loadedDialogModule();
  if (!gtk || !gtk->hasDisplay()) {
    int result = runDialogWithView(dialog, proc, runModuleDialogView, bitmap, bitmapSize, bitmapX, bitmapY);
    if (result != dialogViewNotStarted) return result;
  }
  gtk = loadDialogModule();
  return gtk ? gtk->runInProcess(dialog, proc, bitmap, bitmapSize, bitmapX, bitmapY) : dialogNoModule;
}
