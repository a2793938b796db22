// Modal dialogs built from a template table. The controls' state lives in plain records that the
// dialog procedure reads and writes (check marks, list lines with their item data, selections);
// the GTK window only shows that state and feeds the viewer's clicks back into it.
#pragma once

#include <string>
#include <vector>

#include "../../resources/setup_dialog_template.h"

// ---- Control state -------------------------------------------------------------------------

constexpr int listNone = -1;             // no selection; also what a failed list operation answers
constexpr int listDefaultCapacity = 32767;  // lines a list box holds

struct ListLine {
  std::string text;
  long itemData;  // the caller's number for the line
};

struct DialogControl {
  int id;
  DialogControlKind kind;
  int checked;                  // check boxes: 0 or 1
  std::vector<ListLine> lines;  // list boxes: in the order added (never sorted)
  int selection;                // list boxes: line index, or listNone
  int capacity;                 // list boxes: lines it can hold
};

struct DialogBox {
  const DialogTemplate* source;
  std::vector<DialogControl> controls;  // in template order
  int ended;                            // 1 once endDialog was called
  int result;                           // what the dialog answers its caller
};

// Makes the controls of `source`, unchecked and empty.
DialogBox makeDialogBox(const DialogTemplate* source);
// The control with this id; nullptr when the template has none.
DialogControl* dialogItem(DialogBox* dialog, int id);
// Ends the modal loop with `result`.
void endDialog(DialogBox* dialog, int result);
// Check boxes; false when `id` is not a check box.
bool checkDialogButton(DialogBox* dialog, int id, int checked);
// 1 when the check box is checked, 0 otherwise (also when it does not exist).
int isDialogButtonChecked(DialogBox* dialog, int id);

// List boxes. Each answers listNone (or false) when the control is not a list box or the index
// is out of range; adding answers listNone when the list is full.
int listAddString(DialogControl* list, const char* text);  // index of the new line
bool listSetItemData(DialogControl* list, int index, long data);
bool listGetItemData(const DialogControl* list, int index, long* data);
bool listSetCurSel(DialogControl* list, int index);
int listGetCurSel(const DialogControl* list);  // index, or listNone

// ---- Showing a dialog ----------------------------------------------------------------------

// What the dialog procedure is told.
enum DialogMessage {
  dialogInit,     // before the window shows; the procedure fills the controls
  dialogCommand,  // a button was pressed; param = its id
  dialogPaint,    // the bitmap was painted (or not); param = a BitmapPaintResult
  dialogDestroy,  // the window was destroyed by someone else
};
using DialogProc = int (*)(DialogBox* dialog, DialogMessage message, int param);

// The steps of painting the bitmap, by the first one that failed.
enum BitmapPaintResult { paintOk = 0, paintLoadFailed, paintSizeFailed, paintCopyFailed };

// Decodes a BMP file held in memory and reads its size; paintOk, paintLoadFailed or
// paintSizeFailed (paintLoadFailed also when the GTK module cannot be loaded). Needs no display.
int platformBitmapSize(const unsigned char* bytes, unsigned size, int* width, int* height);
// Why the GTK module could not be loaded, naming its file; empty while nothing has failed.
const std::string& platformDialogModuleProblem();

constexpr int dialogNoDisplay = -1;
constexpr int dialogNoModule = -3;
// Shows `dialog` modally (no owner) and runs it until the procedure calls endDialog. The bitmap
// (a BMP file in memory, nullptr for none) is painted unscaled at client pixel (x, y) on every
// paint. Returns the dialog's result, dialogNoDisplay when no window can be shown, or
// dialogNoModule when the module that shows windows (GTK's, a file beside the program) could not
// be loaded.
int platformRunDialog(DialogBox* dialog, DialogProc proc, const unsigned char* bitmap, unsigned bitmapSize,
                      int bitmapX, int bitmapY);
// Pixels of a dialog-unit coordinate, rounded to the nearest pixel.
int dialogUnitsToPixelsX(int units);
int dialogUnitsToPixelsY(int units);
