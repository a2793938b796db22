// The setup dialog: lists the usable display modes and the monitor shapes, and turns the
// viewer's choice into the display settings.
#include "shell/setup_dialog.h"

#include <cmath>
#include <cstdio>

#include "platform/platform.h"
#include "shell/shell.h"

#if BRELLOC_HAVE_BANNER
extern const unsigned char embedBanner[];
extern const unsigned embedBannerSize;
#endif

namespace {

constexpr int minModeWidth = 640;    // pixels
constexpr int maxModeWidth = 1280;   // pixels
constexpr int minModeHeight = 480;   // pixels
constexpr int maxModeHeight = 1024;  // pixels
constexpr int minModeBits = 32;      // bits per pixel
constexpr int maxModeNumber = 1023;  // display-mode numbers the dialog accepts
// The show is always composed for this shape; the monitor's shape decides the letterbox.
constexpr double pictureAspect = 1.7777777777777777;

struct ShapeLine {
  const char* text;
  MonitorShape shape;
  float aspect;           // monitor width / height
  const char* addError;   // adding the line failed
  const char* dataError;  // storing its shape failed
};
const ShapeLine shapeLines[] = {
    {"4:3", shape4x3, 4.0f / 3.0f, "Error 7989", "Error 7619"},
    {"16:10", shape16x10, 1.6f, "Error 8661", "Error 6561"},
    {"16:9", shape16x9, 16.0f / 9.0f, "Error 8491", "Error 9914"},
};

// Adds a mode line with its mode number; the first line added becomes the selection.
void addModeLine(DialogControl* modes, const char* line, int modeNumber, int* listed) {
  int index = listAddString(modes, line);
  if (index == listNone) fatalError("Error 5127");
  if (!listSetItemData(modes, index, modeNumber)) fatalError("Error 1189");
  if (modeNumber > maxModeNumber) fatalError("Error 7661");
  if (*listed == 0 && !listSetCurSel(modes, index)) fatalError("Error 8812");
  (*listed)++;
}

void listModes(DialogBox* dialog) {
  DialogControl* modes = dialogItem(dialog, idModeList);
  if (!modes) fatalError("Error 7251");
  bool developer = developerMode();
  int listed = 0;
  char line[160];
  DisplayMode mode;
  // The desktop's own size comes first and is chosen unless the viewer picks another: on today's
  // screens it is larger than any listed mode, and full screen without a mode switch needs no
  // other size to fill the screen.
  if (platformDisplayMode(desktopModeNumber, &mode) && mode.bitsPerPixel >= minModeBits) {
    std::snprintf(line, sizeof line, "desktop, %d x %d", mode.width, mode.height);
    addModeLine(modes, line, desktopModeNumber, &listed);
  }
  for (int i = 0; platformDisplayMode(i, &mode); i++) {
    if (!modeQualifies(mode, developer)) continue;
    // Virtual displays and some drivers give no rate: "0 Hz" would read as a broken mode.
    if (mode.frequency > 0)
      std::snprintf(line, sizeof line, "%s: %d x %d, %d bpp %d Hz", mode.deviceName, mode.width, mode.height,
                    mode.bitsPerPixel, mode.frequency);
    else
      std::snprintf(line, sizeof line, "%s: %d x %d, %d bpp default rate", mode.deviceName, mode.width,
                    mode.height, mode.bitsPerPixel);
    addModeLine(modes, line, i, &listed);
  }
  if (listed == 0) fatalError("Could not find any suitable display modes");
}

// The line preselected is the shape nearest to the desktop's own: 4:3 on every screen would
// squash the picture sideways on the wide screens most viewers have.
void listShapes(DialogBox* dialog) {
  DialogControl* shapes = dialogItem(dialog, idShapeList);
  if (!shapes) fatalError("Error 6109");
  int desktopWidth = 0, desktopHeight = 0;
  platformDesktopSize(&desktopWidth, &desktopHeight);
  MonitorShape preselected = nearestShape(desktopWidth, desktopHeight);
  for (const ShapeLine& shape : shapeLines) {
    int index = listAddString(shapes, shape.text);
    if (index == listNone) fatalError(shape.addError);
    if (!listSetItemData(shapes, index, shape.shape)) fatalError(shape.dataError);
    if (shape.shape == preselected && !listSetCurSel(shapes, index)) fatalError("Error 1231");
  }
}

void initSetupDialog(DialogBox* dialog) {
  checkDialogButton(dialog, idFullscreen, 1);
  listModes(dialog);
  // The desktop's entry is selected above; the shape preselected follows the desktop too.
  listShapes(dialog);
}

// Each failed read reports its code; with the developer variable set the handler goes on, and
// what it stores is then the failed read's answer (listNone), as the list control would give.
long readSelection(DialogBox* dialog, int id, const char* noControl, const char* noSelection,
                   const char* noData) {
  DialogControl* list = dialogItem(dialog, id);
  if (!list) fatalError(noControl);
  int selected = listGetCurSel(list);
  if (selected == listNone) fatalError(noSelection);
  long data = listNone;
  if (!listGetItemData(list, selected, &data)) fatalError(noData);
  return data;
}

void runPressed(DialogBox* dialog) {
  displaySettings.fullscreen = isDialogButtonChecked(dialog, idFullscreen);
  displaySettings.loopMusic = isDialogButtonChecked(dialog, idLoop);
  displaySettings.antiAlias = isDialogButtonChecked(dialog, idAntiAlias);
  displaySettings.modeIndex = (int)readSelection(dialog, idModeList, "Error 9456", "Error 7678", "Error 3256");
  long shape = readSelection(dialog, idShapeList, "Error 4589", "Error 9822", "Error 6123");
  if (shape >= shape4x3 && shape <= shape16x9)
    displaySettings.monitorAspect = shapeLines[shape].aspect;
  else
    fatalError("Error 9218");  // the previous shape stays when the developer variable lets us go on
  displaySettings.pictureFraction = (float)((double)displaySettings.monitorAspect / pictureAspect);
  endDialog(dialog, dialogIdOk);
}

}  // namespace

MonitorShape nearestShape(int desktopWidth, int desktopHeight) {
  if (desktopWidth <= 0 || desktopHeight <= 0) return shape4x3;
  double aspect = (double)desktopWidth / desktopHeight;
  MonitorShape nearest = shape4x3;
  double nearestDistance = HUGE_VAL;
  // The first of two equally near shapes wins, so a tie keeps the narrower one.
  for (const ShapeLine& shape : shapeLines) {
    double distance = std::fabs(std::log(aspect / shape.aspect));
    if (distance < nearestDistance) {
      nearest = shape.shape;
      nearestDistance = distance;
    }
  }
  return nearest;
}

bool modeQualifies(const DisplayMode& mode, bool anySize) {
  bool sizeFits = mode.width >= minModeWidth && mode.width <= maxModeWidth && mode.height >= minModeHeight &&
                  mode.height <= maxModeHeight;
  return mode.bitsPerPixel >= minModeBits && (sizeFits || anySize);
}

int setupDialogProc(DialogBox* dialog, DialogMessage message, int param) {
  switch (message) {
    case dialogInit: initSetupDialog(dialog); return 1;
    case dialogCommand:
      if (param == idRun)
        runPressed(dialog);
      else if (param == idExit)
        endDialog(dialog, 0);
      return 1;
    case dialogDestroy: endDialog(dialog, 0); return 1;
    case dialogPaint:
      if (param == paintLoadFailed)
        fatalError("Error 1299");
      else if (param == paintSizeFailed)
        fatalError("Error 8162");
      else if (param == paintCopyFailed)
        fatalError("Error 1712");
      return 0;
  }
  return 0;
}

bool setupBanner(const unsigned char** bytes, unsigned* size) {
#if BRELLOC_HAVE_BANNER
  *bytes = embedBanner;
  *size = embedBannerSize;
  return true;
#else
  *bytes = nullptr;
  *size = 0;
  return false;
#endif
}

int runSetupDialog() {
  DialogBox dialog = makeDialogBox(&setupDialogTemplate);
  const unsigned char* banner;
  unsigned bannerSize;
  setupBanner(&banner, &bannerSize);
  int result = platformRunDialog(&dialog, setupDialogProc, banner, bannerSize, bannerX, bannerY);
  if (result == dialogNoDisplay) {
    fatalError("The setup dialog cannot be shown: GTK could not open the display (set DISPLAY, or run the "
               "program under xvfb-run).");
    return 0;
  }
  if (result == dialogNoModule) {
    fatalError(("The setup dialog cannot be shown: " + platformDialogModuleProblem() + ".").c_str());
    return 0;
  }
  return result;
}
