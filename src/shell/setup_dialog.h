// The setup dialog's procedure: the mode and shape lists, the check boxes, "Run" and "Exit".
// It works on the dialog's control records only, so it runs the same with or without a window.
#pragma once

#include "platform/dialog.h"

struct DisplayMode;

constexpr int dialogIdOk = 1;  // the dialog's answer after "Run"

// The monitor shapes offered, with the item data each line carries.
enum MonitorShape { shape4x3 = 0, shape16x10 = 1, shape16x9 = 2 };

// The offered shape nearest to a desktop of width x height pixels (by the ratio of the aspects);
// shape4x3 when the size is unknown (0 or less).
MonitorShape nearestShape(int desktopWidth, int desktopHeight);
// Fills the controls on dialogInit, reads them on "Run" into displaySettings and ends the dialog
// with dialogIdOk; "Exit" and destruction end it with 0. Every failing step goes to fatalError.
// Answers 1 for dialogInit, dialogCommand and dialogDestroy, 0 otherwise.
int setupDialogProc(DialogBox* dialog, DialogMessage message, int param);
// A mode is listed when it has at least 32 bits per pixel and fits 640..1280 x 480..1024, or any
// size when `anySize` (the developer variable).
bool modeQualifies(const DisplayMode& mode, bool anySize);
// The banner compiled into the program (a BMP file); false when none was built in.
bool setupBanner(const unsigned char** bytes, unsigned* size);
