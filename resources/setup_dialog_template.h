// The setup dialog's template: caption, font, frame and every control with its id, kind, text,
// position, size and style, in dialog units, in the order the controls are created (which is
// also their tab order). The GTK window is built from this table and the dialog procedure finds
// its controls by these ids.
#pragma once

enum DialogControlKind {
  controlGroupBox,
  controlListBox,
  controlAutoCheckBox,
  controlPushButton,
  controlDefaultPushButton,
};

struct DialogItemTemplate {
  int id;
  DialogControlKind kind;
  const char* text;  // nullptr for none
  int x, y;          // dialog units, from the client area's top-left corner
  int width, height; // dialog units
  unsigned style;    // the control's own style bits, 0 for the kind's default
};

struct DialogTemplate {
  int id;
  const char* caption;
  int fontSize;      // points
  const char* fontName;
  int x, y;          // dialog units
  int width, height; // dialog units, client area
  unsigned style;
  const DialogItemTemplate* items;
  int itemCount;
};

// Style bits of the dialog frame; there is no system menu, so the window has no close box.
constexpr unsigned dialogStyleVisible = 0x10000000;
constexpr unsigned dialogStyleCaption = 0x00C00000;
constexpr unsigned dialogStyleSystemMenu = 0x00080000;
constexpr unsigned dialogStyleCentre = 0x00000800;
constexpr unsigned dialogStyleSetFont = 0x00000040;

// Pixels per dialog unit of the dialog's font.
constexpr double dialogUnitX = 1.5;    // pixels per horizontal dialog unit
constexpr double dialogUnitY = 1.625;  // pixels per vertical dialog unit

constexpr int setupDialogId = 101;
constexpr int bannerBitmapId = 2001;
constexpr int bannerX = 2;  // client pixels
constexpr int bannerY = 2;  // client pixels

constexpr int idAntiAlias = 102;
constexpr int idOptionsGroup = 103;
constexpr int idRun = 1001;
constexpr int idExit = 1002;
constexpr int idFullscreen = 1003;
constexpr int idLoop = 1004;
constexpr int idModeList = 1005;
constexpr int idShapeList = 1006;

inline constexpr DialogItemTemplate setupDialogItems[] = {
    {idOptionsGroup, controlGroupBox, nullptr, 2, 99, 136, 19, 0},
    {idModeList, controlListBox, nullptr, 2, 64, 182, 37, 0x140},
    {idShapeList, controlListBox, nullptr, 186, 64, 28, 37, 0x140},
    {idFullscreen, controlAutoCheckBox, "Fullscreen", 6, 105, 46, 11, 0},
    {idLoop, controlAutoCheckBox, "Loop", 56, 105, 32, 11, 0},
    {idExit, controlPushButton, "Exit", 142, 103, 34, 15, 0x8000},
    {idRun, controlDefaultPushButton, "Run", 180, 103, 34, 15, 0x8000},
    {idAntiAlias, controlAutoCheckBox, "Anti-alias", 92, 105, 42, 11, 0},
};

inline constexpr DialogTemplate setupDialogTemplate = {
    setupDialogId, "NOLT", 8, "MS Sans Serif", 6, 5, 216, 120, 0x10C00840,
    setupDialogItems, (int)(sizeof setupDialogItems / sizeof setupDialogItems[0]),
};
