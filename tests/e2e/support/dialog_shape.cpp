// Prints the monitor shape the setup dialog preselects on the display in DISPLAY, as the real
// program would see it: its procedure on the platform's real desktop size.
#include <cstdio>

#include "platform/platform.h"
#include "shell/setup_dialog.h"

int main() {
  if (!platformVideoInit()) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  // The listing of modes is not looked at here: one mode that qualifies on any screen.
  DisplayMode mode = {"test", 1024, 768, 32, 60};
  platformSetModeList(&mode, 1);
  DialogBox dialog = makeDialogBox(&setupDialogTemplate);
  setupDialogProc(&dialog, dialogInit, 0);
  const DialogControl* shapes = dialogItem(&dialog, idShapeList);
  int selected = listGetCurSel(shapes);
  int width = 0, height = 0;
  platformDesktopSize(&width, &height);
  std::printf("%dx%d %s\n", width, height, selected >= 0 ? shapes->lines[selected].text.c_str() : "none");
  return 0;
}
