#include "platform/linux/x11_connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>

namespace qv::platform::linux_backend {
namespace {

// Xlib reports protocol errors to one process-wide handler whose default ends
// the process, and GTK's handler passes errors of connections it does not own
// on to that default. A window that closes between two requests is enough.
// Every extension's error hook of a display sees that display's errors first
// and may take them: with this one the failed request answers nothing, as
// each caller already handles, and the process goes on.
int take_error(Display*, xError*, XExtCodes*, int* ret_code) {
  *ret_code = 0;
  return True;
}

}  // namespace

X11Connection::X11Connection() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) return;
  if (XExtCodes* codes = XAddExtension(display_)) XESetError(display_, codes->extension, take_error);
}

X11Connection::~X11Connection() {
  if (display_) XCloseDisplay(display_);
}

Atom X11Connection::atom(const char* name) { return XInternAtom(display_, name, False); }

std::vector<unsigned long> X11Connection::cardinal_list(Window w, const char* property, Atom type) {
  std::vector<unsigned long> values;
  if (!display_) return values;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, w, atom(property), 0, 4096, False, type, &actual, &format, &n, &after, &data) ==
          Success &&
      data) {
    // Xlib hands 32-bit items back as longs.
    if (format == 32) {
      auto* items = reinterpret_cast<unsigned long*>(data);
      values.assign(items, items + n);
    }
    XFree(data);
  }
  return values;
}

std::optional<unsigned long> X11Connection::cardinal(Window w, const char* property, Atom type) {
  auto v = cardinal_list(w, property, type);
  if (v.empty()) return std::nullopt;
  return v.front();
}

std::optional<Window> X11Connection::active_window() {
  if (!display_) return std::nullopt;
  auto w = cardinal(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!w || *w == 0) return std::nullopt;
  return static_cast<Window>(*w);
}

std::optional<int32_t> X11Connection::window_pid(Window w) {
  auto pid = cardinal(w, "_NET_WM_PID", XA_CARDINAL);
  if (!pid) return std::nullopt;
  return static_cast<int32_t>(*pid);
}

std::optional<std::string> X11Connection::window_class(Window w) {
  XClassHint hint{};
  if (!XGetClassHint(display_, w, &hint)) return std::nullopt;
  std::optional<std::string> out;
  if (hint.res_class) out = hint.res_class;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

}  // namespace qv::platform::linux_backend
