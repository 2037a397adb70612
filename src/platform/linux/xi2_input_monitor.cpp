#include "platform/linux/xi2_input_monitor.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>

#include "core/log/log.hpp"
#include "runtime/named_thread.hpp"

namespace qv::platform::linux_backend {
namespace {

constexpr const char* kTarget = "murmelin_lib::platform::input";

struct ScrollAxis {
  int number = -1;
  double increment = 1;
};

// X buttons: 2 middle, 4/5 wheel up/down, 8 back, 9 forward.
int trigger_button(int x_button) {
  switch (x_button) {
    case 2: return kMiddleButton;
    case 8: return kSideButton1;
    case 9: return kSideButton2;
    default: return 100 + x_button;
  }
}

// Our own connection dropped; Xlib would otherwise end the process.
void keep_process(Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

}  // namespace

struct Xi2InputMonitor::Connection {
  Display* display = nullptr;
  int xi_opcode = 0;
  std::set<int> synthetic;             // XTest devices
  std::map<int, ScrollAxis> vertical;  // device → its vertical scroll valuator
  std::atomic<bool> io_error{false};

  void query_devices() {
    synthetic.clear();
    vertical.clear();
    int n = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &n);
    for (int i = 0; i < n; ++i) {
      const XIDeviceInfo& d = info[i];
      if (d.name != nullptr && std::strstr(d.name, "XTEST") != nullptr) synthetic.insert(d.deviceid);
      for (int c = 0; c < d.num_classes; ++c) {
        if (d.classes[c]->type != XIScrollClass) continue;
        auto* s = reinterpret_cast<XIScrollClassInfo*>(d.classes[c]);
        if (s->scroll_type == XIScrollTypeVertical && s->increment != 0) {
          vertical[d.deviceid] = ScrollAxis{s->number, s->increment};
        }
      }
    }
    if (info != nullptr) XIFreeDeviceInfo(info);
  }

  bool from_synthetic(const XIRawEvent& e) const {
    return synthetic.contains(e.sourceid) || synthetic.contains(e.deviceid);
  }

  // Wheel lines of a smooth-scrolling device's vertical valuator; 0 if none.
  double scroll_lines(const XIRawEvent& e) const {
    auto it = vertical.find(e.sourceid);
    if (it == vertical.end()) return 0;
    int index = 0;
    for (int bit = 0; bit < e.valuators.mask_len * 8; ++bit) {
      if (!XIMaskIsSet(e.valuators.mask, bit)) continue;
      if (bit == it->second.number) return -e.raw_values[index] / it->second.increment;  // X: positive is down
      ++index;
    }
    return 0;
  }
};

Xi2InputMonitor::Xi2InputMonitor() = default;

Xi2InputMonitor::~Xi2InputMonitor() { stop(); }

std::expected<void, std::string> Xi2InputMonitor::start(InputListener& listener) {
  stop();
  auto conn = std::make_unique<Connection>();
  conn->display = XOpenDisplay(nullptr);
  if (conn->display == nullptr) return std::unexpected("cannot open display");
  int event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(conn->display, "XInputExtension", &conn->xi_opcode, &event, &error) ||
      XIQueryVersion(conn->display, &major, &minor) != Success || major < 2) {
    XCloseDisplay(conn->display);
    return std::unexpected("XInput2 is not available on this display");
  }
  XSetIOErrorExitHandler(conn->display, keep_process, &conn->io_error);

  unsigned char raw[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(raw, XI_RawButtonPress);
  XISetMask(raw, XI_RawButtonRelease);
  XISetMask(raw, XI_RawKeyPress);
  XISetMask(raw, XI_RawMotion);
  unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(hierarchy, XI_HierarchyChanged);
  XIEventMask masks[2] = {{XIAllMasterDevices, sizeof(raw), raw}, {XIAllDevices, sizeof(hierarchy), hierarchy}};
  XISelectEvents(conn->display, DefaultRootWindow(conn->display), masks, 2);
  conn->query_devices();
  XFlush(conn->display);

  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    XCloseDisplay(conn->display);
    return std::unexpected("cannot create the monitor's stop pipe");
  }
  conn_ = std::move(conn);
  listener_ = &listener;
  auto t = runtime::start_named_thread("input-monitor", [this] { run(); });
  if (!t) {
    stop();
    return std::unexpected("Failed to spawn input monitor thread");
  }
  thread_ = std::move(*t);
  return {};
}

void Xi2InputMonitor::run() {
  Connection& c = *conn_;
  const int xfd = ConnectionNumber(c.display);
  for (;;) {
    pollfd fds[2] = {{xfd, POLLIN | POLLRDHUP, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) return;
    // A closed peer is noticed here, before Xlib would meet it.
    const bool hangup = (fds[0].revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
    while (!hangup && !c.io_error.load() && XPending(c.display) > 0) {
      XEvent ev;
      XNextEvent(c.display, &ev);
      XGenericEventCookie* cookie = &ev.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != c.xi_opcode || !XGetEventData(c.display, cookie)) {
        continue;
      }
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      switch (cookie->evtype) {
        case XI_RawButtonPress:
        case XI_RawButtonRelease: {
          const bool down = cookie->evtype == XI_RawButtonPress;
          if ((raw->flags & XIPointerEmulated) != 0) break;  // the valuators below carry it
          if (raw->detail == 4 || raw->detail == 5) {
            if (down) listener_->on_scroll(raw->detail == 4 ? 1.0 : -1.0);
          } else {
            listener_->on_button(trigger_button(raw->detail), down);
          }
          break;
        }
        case XI_RawKeyPress:
          if (!c.from_synthetic(*raw)) listener_->on_key_down();
          break;
        case XI_RawMotion:
          if (double lines = c.scroll_lines(*raw); lines != 0) listener_->on_scroll(lines);
          break;
        case XI_HierarchyChanged: c.query_devices(); break;
        default: break;
      }
      XFreeEventData(c.display, cookie);
    }
    if (hangup || c.io_error.load()) {
      QV_WARN(kTarget, "Input monitor: the X connection was lost");
      c.display = nullptr;  // unusable; Xlib must not touch it again
      listener_->on_lost("X connection lost");
      return;
    }
  }
}

void Xi2InputMonitor::stop() {
  if (stop_pipe_[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(stop_pipe_[1], &b, 1);
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  for (int& fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (conn_ && conn_->display != nullptr) XCloseDisplay(conn_->display);
  conn_.reset();
  listener_ = nullptr;
}

}  // namespace qv::platform::linux_backend
