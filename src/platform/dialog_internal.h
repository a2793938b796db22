// Between the dialog's two halves: the procedure and the control records stay in the program,
// and the window is shown by a view, normally GTK in a child process of its own. GTK leaves tens
// of megabytes behind in a process that has once shown a window (its libraries' pages, caches,
// the theme); in a child that exits with the dialog none of it stays for the show.
//
// The two speak over a socket in length-prefixed messages of ints and texts:
//   view -> program: viewReady | viewNoDisplay | viewModuleFailed(reason) |
//                    viewEvent(message, param) with the controls' check marks and selections as
//                    the view has them
//   program -> view: orderShow (every control with its lines), orderUpdate (check marks and
//                    selections the procedure changed), orderClose
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

constexpr int dialogQuitCheckMs = 100;  // milliseconds between looks at a quit request while a dialog runs

enum DialogViewReport { viewReady = 1, viewNoDisplay = 2, viewEvent = 3, viewModuleFailed = 4 };
enum DialogViewOrder { orderShow = 1, orderUpdate = 2, orderClose = 3 };

// One message on the wire, read or written front to back.
struct DialogWire {
  std::vector<char> bytes;
  size_t readAt;  // bytes
  bool intact;    // false once a read ran past the end
};

void wirePutInt(DialogWire* wire, int value);
void wirePutText(DialogWire* wire, const std::string& text);
int wireGetInt(DialogWire* wire);
std::string wireGetText(DialogWire* wire);
// Whole messages; false when the pipe failed or ended (or the message is implausibly long).
bool wireSend(int fd, const DialogWire& wire);
bool wireReceive(int fd, DialogWire* wire);

// The controls' check marks and selections; with lines for orderShow.
void wirePutControlState(DialogWire* wire, const DialogBox& dialog, bool withLines);
// A view's report of `message` with the controls as the view has them.
DialogWire viewEventWire(DialogMessage message, int param, const DialogBox& dialog);
// Reads what wirePutControlState wrote into `dialog`; false (and `dialog` untouched) when the
// message does not fit the dialog's controls.
bool wireGetControlState(DialogWire* wire, DialogBox* dialog, bool withLines);

// Runs a view in the calling process, which must be a fresh child: reads orders from and writes
// reports to `channel`, and returns when the view has ended.
using DialogViewMain = void (*)(int channel, DialogBox* dialog, const unsigned char* bitmap, unsigned bitmapSize,
                                int bitmapX, int bitmapY);

// The program's half: starts `view` in a child process and runs the procedure on its reports.
// Returns the dialog's result, dialogNoDisplay, dialogNoModule (the view could not load the GTK
// module: platformDialogModuleProblem() says why), or dialogViewNotStarted when no child could be made
// (nothing was shown and the procedure has not run).
constexpr int dialogViewNotStarted = -2;
int runDialogWithView(DialogBox* dialog, DialogProc proc, DialogViewMain view, const unsigned char* bitmap,
                      unsigned bitmapSize, int bitmapX, int bitmapY);

// ---- The GTK view's module ------------------------------------------------------------------
// GTK and the libraries it pulls in are not linked into the program: a process that links them
// maps and relocates them at start and keeps their pages, although only the dialog's child (and
// a message box's process) ever shows a window. The GTK half is a module of its own, loaded only
// in the processes that show one, from the program's own directory.

constexpr const char* dialogModuleFile = "brelloc-gtk.so";       // beside the program's executable
constexpr const char* dialogModuleEntry = "brellocDialogModule";  // its one exported function
constexpr int dialogModuleVersion = 1;  // raised whenever this table or the records it takes change

// What the program lends the module.
struct DialogModuleHost {
  bool (*endPending)();  // a quit request (SIGTERM, SIGINT) has come
};

// The module's operations (dialog_gtk.cpp).
struct DialogModule {
  int version;  // dialogModuleVersion of the build that made the module
  // A view in a fresh child: see DialogViewMain.
  void (*runView)(int channel, DialogBox* dialog, const unsigned char* bitmap, unsigned bitmapSize, int bitmapX,
                  int bitmapY);
  // The whole dialog in the calling process, procedure included: see platformRunDialog.
  int (*runInProcess)(DialogBox* dialog, DialogProc proc, const unsigned char* bitmap, unsigned bitmapSize,
                      int bitmapX, int bitmapY);
  // True once GTK has opened a display in this process: a child would share its connection.
  bool (*hasDisplay)();
  // A modal message box; false when GTK has no display.
  bool (*messageBox)(const char* caption, const char* text, bool error);
  // See platformBitmapSize.
  int (*bitmapSize)(const unsigned char* bytes, unsigned size, int* width, int* height);
};
using DialogModuleEntry = const DialogModule* (*)(const DialogModuleHost* host);

// Loads the module into this process once (later calls answer the same); nullptr when it cannot
// be loaded, and platformDialogModuleProblem() then says why, naming the file.
const DialogModule* loadDialogModule();
// The module if this process has already loaded it, else nullptr; loads nothing.
const DialogModule* loadedDialogModule();
// Keeps a view's reason for not loading the module, as this process's own.
void noteDialogModuleProblem(const std::string& why);

// The view normally started in the dialog's child: loads the module there and runs its view, or
// reports viewModuleFailed with the reason.
void runModuleDialogView(int channel, DialogBox* dialog, const unsigned char* bitmap, unsigned bitmapSize,
                         int bitmapX, int bitmapY);
