// The state of a template dialog's controls, as plain records; no window system involved.
#include "platform/dialog.h"

#include <cmath>

namespace {

bool isList(const DialogControl* list) { return list && list->kind == controlListBox; }

// Tests the kind first, so a null list stops here and its lines are not read.
bool lineExists(const DialogControl* list, int index) {
  return isList(list) && index >= 0 && index < (int)list->lines.size();
}

}  // namespace

// Controls keep template order, so `controls[i]` belongs to `source->items[i]`; the GTK half
// indexes both with one number. The template is not copied and must outlive the dialog.
DialogBox makeDialogBox(const DialogTemplate* source) {
  DialogBox dialog{source, {}, 0, 0};
  for (int i = 0; i < source->itemCount; i++) {
    const DialogItemTemplate& item = source->items[i];
    dialog.controls.push_back(DialogControl{item.id, item.kind, 0, {}, listNone, listDefaultCapacity});
  }
  return dialog;
}

// The pointer leads into the `controls` vector, so adding a control could leave it dangling. With
// duplicate ids the first wins.
DialogControl* dialogItem(DialogBox* dialog, int id) {
  for (DialogControl& control : dialog->controls)
    if (control.id == id) return &control;
  return nullptr;
}

void endDialog(DialogBox* dialog, int result) {
  dialog->ended = 1;
  dialog->result = result;
}

bool checkDialogButton(DialogBox* dialog, int id, int checked) {
  DialogControl* box = dialogItem(dialog, id);
  if (!box || box->kind != controlAutoCheckBox) return false;
  box->checked = checked ? 1 : 0;
  return true;
}

int isDialogButtonChecked(DialogBox* dialog, int id) {
  DialogControl* box = dialogItem(dialog, id);
  return box && box->kind == controlAutoCheckBox && box->checked ? 1 : 0;
}

int listAddString(DialogControl* list, const char* text) {
  // With a capacity of 2, the third add finds size 2 and answers listNone, adding nothing.
  if (!isList(list) || (int)list->lines.size() >= list->capacity) return listNone;
  // The text is copied, so the caller may reuse its buffer; it must not be null.
  list->lines.push_back(ListLine{text, 0});
  return (int)list->lines.size() - 1;
}

bool listSetItemData(DialogControl* list, int index, long data) {
  if (!lineExists(list, index)) return false;
  list->lines[index].itemData = data;
  return true;
}

bool listGetItemData(const DialogControl* list, int index, long* data) {
  // On failure `*data` keeps its old value.
  if (!lineExists(list, index)) return false;
  *data = list->lines[index].itemData;
  return true;
}

bool listSetCurSel(DialogControl* list, int index) {
  // listNone is refused too, so this cannot clear a selection.
  if (!lineExists(list, index)) return false;
  list->selection = index;
  return true;
}

int listGetCurSel(const DialogControl* list) {
  if (!isList(list) || list->selection < 0) return listNone;
  return list->selection;
}

// Halves round away from zero: 2.5 gives 3, -2.5 gives -3.
int dialogUnitsToPixelsX(int units) { return (int)std::lround(units * dialogUnitX); }
int dialogUnitsToPixelsY(int units) { return (int)std::lround(units * dialogUnitY); }
