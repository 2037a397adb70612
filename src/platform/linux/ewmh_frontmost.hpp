// The application in front from the window manager's EWMH properties
// (_NET_ACTIVE_WINDOW, _NET_WM_PID, WM_CLASS), activation by a
// _NET_ACTIVE_WINDOW request, and the screens from RandR monitors. Without a
// window manager there is no active window: the answers are then none.
#pragma once

#include "platform/frontmost.hpp"
#include <memory>

#include "runtime/clock.hpp"

namespace qv::platform::linux_backend {

class X11Connection;

class EwmhFrontmost final : public Frontmost {
 public:
  explicit EwmhFrontmost(runtime::Clock& clock);
  ~EwmhFrontmost() override;
  std::optional<int32_t> frontmost_pid() override;
  std::optional<std::string> frontmost_name() override;
  // The active window's client pid from the X server (X-Resource), which
  // needs no window property; the name route reads the process name of that
  // pid. Answers "not started" when it cannot tell, logged once per window.
  ToolAnswer query_frontmost_pid_tool() override;
  ToolAnswer query_frontmost_name_tool() override;
  ActivateOutcome activate(int32_t pid, int64_t limit_ms) override;
  std::optional<Point> pointer() override;
  std::vector<Rect> screens() override;

 private:
  runtime::Clock& clock_;
  std::unique_ptr<X11Connection> conn_;
  X11Connection& x_;
  unsigned long failed_window_ = 0;  // the last window X-Resource could not answer for (under x_'s lock)
};

// True for terminal emulators, which paste with Control+Shift+V.
bool is_terminal_class(std::string_view wm_class);

}  // namespace qv::platform::linux_backend
