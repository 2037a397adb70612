#include "x11_client.hpp"

#include <X11/Xlib.h>

namespace qv::gui {
namespace {
Display* g_other = nullptr;
}

bool request_close(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return true;
}

bool grab_as_other_client(unsigned keysym, unsigned modifiers) {
  if (!g_other) g_other = XOpenDisplay(nullptr);
  if (!g_other) return false;
  KeyCode code = XKeysymToKeycode(g_other, keysym);
  XGrabKey(g_other, code, modifiers, DefaultRootWindow(g_other), False, GrabModeAsync, GrabModeAsync);
  XSync(g_other, False);
  return true;
}

void release_foreign_grab() {
  if (g_other) XCloseDisplay(g_other);
  g_other = nullptr;
}

}  // namespace qv::gui
