#include "x11_client.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <thread>

namespace qv::gui {
namespace {
Display* g_other = nullptr;
Display* g_bare = nullptr;
Window g_bare_window = 0;

Window active_window(Display* d) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  Window w = 0;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
      data != nullptr) {
    if (n == 1 && format == 32) w = *reinterpret_cast<Window*>(data);
    XFree(data);
  }
  return w;
}
}  // namespace

bool open_bare_active_window() {
  if (!g_bare) g_bare = XOpenDisplay(nullptr);
  if (!g_bare) return false;
  Display* d = g_bare;
  g_bare_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(d, g_bare_window, &hints);
  XStoreName(d, g_bare_window, "bare window");
  XMapWindow(d, g_bare_window);
  XSync(d, False);
  // A window manager still busy with keyboard map changes may take seconds.
  for (int i = 0; i < 1000 && active_window(d) != g_bare_window; ++i) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = g_bare_window;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, g_bare_window, &a) && a.map_state == IsViewable) {
      XSetInputFocus(d, g_bare_window, RevertToParent, CurrentTime);
    }
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return active_window(d) == g_bare_window;
}

void close_bare_window() {
  if (!g_bare) return;
  if (g_bare_window) XDestroyWindow(g_bare, g_bare_window);
  g_bare_window = 0;
  XCloseDisplay(g_bare);
  g_bare = nullptr;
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

bool end_own_keyboard_grab() {
  GdkDisplay* gd = gdk_display_get_default();
  if (!gd || !GDK_IS_X11_DISPLAY(gd)) return false;
  Display* d = GDK_DISPLAY_XDISPLAY(gd);
  XUngrabKeyboard(d, CurrentTime);
  XSync(d, False);
  return true;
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
