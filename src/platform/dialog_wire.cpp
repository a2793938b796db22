// The dialog's wire: length-prefixed messages of ints and texts between the program and a view,
// and the control records as they travel in them. Built into the program and into the GTK view's
// module alike.
#include <cstring>

#include "platform/child_process.h"
#include "platform/dialog_internal.h"

namespace {

constexpr unsigned maxMessageBytes = 16u << 20;  // a longer length prefix means a broken stream

}  // namespace

// The bytes go in as the machine holds them, with no type or field tag, so a reader must take the
// fields in the order they were put.
void wirePutInt(DialogWire* wire, int value) {
  const char* bytes = reinterpret_cast<const char*>(&value);
  wire->bytes.insert(wire->bytes.end(), bytes, bytes + sizeof value);
}

void wirePutText(DialogWire* wire, const std::string& text) {
  wirePutInt(wire, (int)text.size());
  wire->bytes.insert(wire->bytes.end(), text.begin(), text.end());
}

// A read past the end clears intact and gives 0, and every later read then does the same, so a
// caller may take several fields and check intact once.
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
  // The sign is tested before the cast, since a negative length would turn into a huge size_t.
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
  // Stays false until the whole body is in, so reads after a failed receive give 0; runProcedure
  // counts on this when it takes message and param regardless.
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

// Works on a copy, so a message that fails halfway leaves the dialog's controls untouched.
// withLines must match what the sender used, or the fields shift.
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
    // Checked against the lines just received or, without them, those the dialog already holds:
    // with three lines, 0 to 2 or listNone pass.
    bool selectionFits = control.selection == listNone ||
                         (control.selection >= 0 && control.selection < (int)control.lines.size());
    // intact must be tested too, because the 0 from a failed read would pass as a valid check
    // mark.
    if (!wire->intact || !markFits || !selectionFits) return false;
  }
  dialog->controls = controls;
  return true;
}
