#include "x11_client.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

bool grab_as_other_client(const std::string& key, unsigned modifiers) {
  if (!g_other) g_other = XOpenDisplay(nullptr);
  if (!g_other) return false;
  KeyCode code = XKeysymToKeycode(g_other, XStringToKeysym(key.c_str()));
  if (code == 0) return false;
  XGrabKey(g_other, code, modifiers, DefaultRootWindow(g_other), False, GrabModeAsync, GrabModeAsync);
  XSync(g_other, False);
  return true;
}

void release_foreign_grab() {
  if (g_other) XCloseDisplay(g_other);
  g_other = nullptr;
}

bool fake_keys(const std::vector<std::pair<std::string, bool>>& keys) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  bool ok = true;
  for (const auto& [name, down] : keys) {
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
    if (code == 0) {
      ok = false;
      continue;
    }
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return ok;
}

}  // namespace qv::gui
