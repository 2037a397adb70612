// What the X server and the window manager say about a window, read from a
// connection of the test's own (kept apart: Xlib's macros clash with gtest).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::gui {

class X11Props {
 public:
  X11Props();
  ~X11Props();
  X11Props(const X11Props&) = delete;
  X11Props& operator=(const X11Props&) = delete;
  bool connected() const { return display_ != nullptr; }

  // The client window whose WM_NAME is `title`, anywhere in the tree.
  std::optional<unsigned long> find_by_title(const std::string& title);
  // The window's ancestor just below the root (the manager's frame, or itself).
  unsigned long top_level_of(unsigned long window);
  bool viewable(unsigned long window);
  // The window's top-left corner on the root window.
  std::optional<std::pair<int, int>> root_position(unsigned long window);
  // The atom names in the window's _NET_WM_STATE.
  std::vector<std::string> net_wm_state(unsigned long window);
  std::optional<unsigned long> net_wm_desktop(unsigned long window);
  std::optional<unsigned long> active_window();
  // The window that owns the CLIPBOARD selection; 0 when nobody does.
  unsigned long clipboard_owner();
  // The viewable child of the root window stacked highest.
  std::optional<unsigned long> topmost_viewable();
  // Rectangles of the window's input shape (ShapeInput); none when unreadable.
  std::optional<int> input_shape_rects(unsigned long window);
  // The pixels the window may paint (its bounding shape, rectangles summed)
  // and all of its pixels; none when unreadable.
  std::optional<long> painted_area(unsigned long window);
  std::optional<long> full_area(unsigned long window);

 private:
  void* display_ = nullptr;  // Display*
};

}  // namespace qv::gui
