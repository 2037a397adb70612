#include "x11_window_props.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <functional>

namespace qv::gui {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

std::vector<unsigned long> window_list(Display* d, Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format, &n, &after,
                         &data) == Success &&
      data && format == 32) {
    auto* v = reinterpret_cast<unsigned long*>(data);
    out.assign(v, v + n);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

X11Props::X11Props() : display_(XOpenDisplay(nullptr)) {}
X11Props::~X11Props() {
  if (display_) XCloseDisplay(dpy(display_));
}

std::optional<unsigned long> X11Props::find_by_title(const std::string& title) {
  Display* d = dpy(display_);
  std::function<std::optional<Window>(Window)> search = [&](Window w) -> std::optional<Window> {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      const bool match = title == name;
      XFree(name);
      if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = search(children[i]);
    if (children) XFree(children);
    return found;
  };
  auto w = search(DefaultRootWindow(d));
  return w ? std::optional<unsigned long>(*w) : std::nullopt;
}

unsigned long X11Props::top_level_of(unsigned long window) {
  Display* d = dpy(display_);
  Window w = window;
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

bool X11Props::viewable(unsigned long window) {
  XWindowAttributes a{};
  return XGetWindowAttributes(dpy(display_), window, &a) && a.map_state == IsViewable;
}

std::optional<std::pair<int, int>> X11Props::root_position(unsigned long window) {
  Display* d = dpy(display_);
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
  return std::pair<int, int>{x, y};
}

std::vector<std::string> X11Props::net_wm_state(unsigned long window) {
  Display* d = dpy(display_);
  std::vector<std::string> out;
  for (auto atom : window_list(d, window, "_NET_WM_STATE", XA_ATOM)) {
    char* name = XGetAtomName(d, atom);
    if (name) {
      out.emplace_back(name);
      XFree(name);
    }
  }
  return out;
}

std::optional<unsigned long> X11Props::net_wm_desktop(unsigned long window) {
  auto v = window_list(dpy(display_), window, "_NET_WM_DESKTOP", XA_CARDINAL);
  if (v.empty()) return std::nullopt;
  return v[0] & 0xffffffffUL;
}

std::optional<unsigned long> X11Props::active_window() {
  Display* d = dpy(display_);
  auto v = window_list(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (v.empty()) return std::nullopt;
  return v[0];
}

unsigned long X11Props::clipboard_owner() {
  Display* d = dpy(display_);
  return XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False));
}

std::optional<unsigned long> X11Props::topmost_viewable() {
  Display* d = dpy(display_);
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return std::nullopt;
  std::optional<unsigned long> top;
  for (unsigned i = n; i-- > 0 && !top;)  // bottom to top: look from the end
    if (viewable(children[i])) top = children[i];
  if (children) XFree(children);
  return top;
}

namespace {

// The rectangles of one of the window's shapes; none when unreadable.
std::optional<std::vector<XRectangle>> shape_rects(Display* d, Window window, int kind) {
  int event_base, error_base;
  if (!XShapeQueryExtension(d, &event_base, &error_base)) return std::nullopt;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, window, kind, &count, &ordering);
  std::vector<XRectangle> out(rects, rects + (rects ? count : 0));
  if (rects) XFree(rects);
  return out;
}

}  // namespace

std::optional<int> X11Props::input_shape_rects(unsigned long window) {
  auto rects = shape_rects(dpy(display_), window, ShapeInput);
  if (!rects) return std::nullopt;
  return static_cast<int>(rects->size());
}

std::optional<long> X11Props::painted_area(unsigned long window) {
  auto rects = shape_rects(dpy(display_), window, ShapeBounding);
  if (!rects) return std::nullopt;
  long area = 0;
  for (const auto& r : *rects) area += long(r.width) * r.height;
  return area;
}

std::optional<long> X11Props::full_area(unsigned long window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy(display_), window, &a)) return std::nullopt;
  return long(a.width) * a.height;
}

}  // namespace qv::gui
