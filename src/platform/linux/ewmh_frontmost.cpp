#include "platform/linux/ewmh_frontmost.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x_resource.hpp"

namespace qv::platform::linux_backend {
namespace {

constexpr const char* kTarget = "murmelin_lib::desktop";

std::optional<std::string> process_name(int32_t pid) {
  std::ifstream in(fmt::format("/proc/{}/comm", pid));
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool is_terminal_class(std::string_view wm_class) {
  std::string c(wm_class);
  std::transform(c.begin(), c.end(), c.begin(), [](unsigned char ch) { return std::tolower(ch); });
  static constexpr std::string_view kTerminals[] = {
      "gnome-terminal", "gnome-terminal-server", "konsole", "xfce4-terminal", "mate-terminal", "tilix",
      "terminator", "alacritty", "kitty", "foot", "lxterminal", "qterminal", "terminology", "wezterm",
      "org.wezfurlong.wezterm", "guake", "tilda", "sakura", "st-256color", "io.elementary.terminal"};
  return std::find(std::begin(kTerminals), std::end(kTerminals), c) != std::end(kTerminals);
}

EwmhFrontmost::EwmhFrontmost(runtime::Clock& clock)
    : clock_(clock), conn_(std::make_unique<X11Connection>()), x_(*conn_) {}

EwmhFrontmost::~EwmhFrontmost() = default;

std::optional<int32_t> EwmhFrontmost::frontmost_pid() {
  auto lock = x_.lock();
  auto w = x_.active_window();
  if (!w) return std::nullopt;
  return x_.window_pid(*w);
}

std::optional<std::string> EwmhFrontmost::frontmost_name() {
  std::optional<int32_t> pid;
  {
    auto lock = x_.lock();
    auto w = x_.active_window();
    if (!w) return std::nullopt;
    if (auto cls = x_.window_class(*w)) return cls;
    pid = x_.window_pid(*w);
  }
  if (!pid) return std::nullopt;
  return process_name(*pid);
}

// The server's own record of the active window's client: it answers where
// the window has no _NET_WM_PID. A failure is logged once per window (the
// typing monitor asks twice a second); without an active window there is
// nothing to ask.
ToolAnswer EwmhFrontmost::query_frontmost_pid_tool() {
  ToolAnswer answer{"X-Resource", false, std::nullopt, {}};
  auto lock = x_.lock();
  auto w = x_.active_window();
  if (!w) return answer;
  if (auto pid = window_client_pid(x_.display(), *w)) {
    answer.started = true;
    answer.exit_code = 0;
    answer.output = std::to_string(*pid);
    return answer;
  }
  if (failed_window_ != *w) {
    failed_window_ = *w;
    QV_WARN(kTarget, "Failed to get frontmost app PID via X-Resource (window 0x{:x})", *w);
  }
  return answer;
}

ToolAnswer EwmhFrontmost::query_frontmost_name_tool() {
  auto answer = query_frontmost_pid_tool();
  if (!answer.started || answer.exit_code != 0) return answer;
  auto pid = parse_pid_text(answer.output);
  auto name = pid ? process_name(*pid) : std::nullopt;
  answer.output = name.value_or("");
  return answer;
}

ActivateOutcome EwmhFrontmost::activate(int32_t pid, int64_t limit_ms) {
  Window target = 0;
  {
    auto lock = x_.lock();
    Display* d = x_.display();
    if (!d) return {ActivateStatus::Failed, "no X display"};
    const Window root = DefaultRootWindow(d);
    auto stack = x_.cardinal_list(root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    for (auto it = stack.rbegin(); it != stack.rend() && !target; ++it) {
      if (x_.window_pid(static_cast<Window>(*it)) == pid) target = static_cast<Window>(*it);
    }
    if (!target) return {ActivateStatus::Failed, fmt::format("no window for pid {}", pid)};
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = x_.atom("_NET_ACTIVE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager: the window manager does not second-guess it
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
  }
  const int64_t start = now_ms();
  for (;;) {
    {
      auto lock = x_.lock();
      auto w = x_.active_window();
      if (w && x_.window_pid(*w) == pid) return {ActivateStatus::Activated, {}};
    }
    if (now_ms() - start >= limit_ms) return {ActivateStatus::TimedOut, {}};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<Point> EwmhFrontmost::pointer() {
  auto lock = x_.lock();
  Display* d = x_.display();
  if (!d) return std::nullopt;
  Window root_ret, child;
  int rx, ry, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return Point{static_cast<double>(rx), static_cast<double>(ry)};
}

std::vector<Rect> EwmhFrontmost::screens() {
  auto lock = x_.lock();
  Display* d = x_.display();
  std::vector<Rect> out;
  if (!d) return out;
  int n = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &n);
  for (int i = 0; i < n; ++i) {
    Rect r{double(monitors[i].x), double(monitors[i].y), double(monitors[i].width), double(monitors[i].height)};
    if (monitors[i].primary) out.insert(out.begin(), r);
    else out.push_back(r);
  }
  if (monitors) XRRFreeMonitors(monitors);
  if (out.empty()) {
    const int s = DefaultScreen(d);
    out.push_back({0, 0, double(DisplayWidth(d, s)), double(DisplayHeight(d, s))});
  }
  return out;
}

}  // namespace qv::platform::linux_backend
