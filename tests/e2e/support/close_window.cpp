// Asks an X window to close the way a window manager's close button does (a WM_DELETE_WINDOW
// client message), or, as a foreign program might, destroys it outright or kills the X
// connection of the program that owns it.
// Usage: e2e_close_window <window id> [close|destroy|kill]
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <window id> [close|destroy|kill]\n", argv[0]);
    return 2;
  }
  const char* action = argc == 3 ? argv[2] : "close";
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Window window = (Window)std::strtoul(argv[1], nullptr, 0);
  if (std::strcmp(action, "destroy") == 0 || std::strcmp(action, "kill") == 0) {
    if (action[0] == 'd')
      XDestroyWindow(display, window);
    else
      XKillClient(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
  }
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
