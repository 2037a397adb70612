#include "platform/linux/evdev_touch_source.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/log/log.hpp"
#include "platform/evdev_frames.hpp"
#include "runtime/named_thread.hpp"

namespace qv::platform::linux_backend {
namespace {

constexpr const char* kTarget = "murmelin_lib::platform::input";
// Resting fingers make no events on some pads: repeat the frame so that
// silence keeps meaning "no finger down".
constexpr int kStillRepeatMs = 16;

using SteadyClock = std::chrono::steady_clock;

struct Pad {
  std::string path;
  int fd = -1;
  libevdev* dev = nullptr;
  EvdevFrameBuilder frames;
  SteadyClock::time_point last_frame{};

  Pad(std::string p, int f, libevdev* d, EvdevFrameBuilder b)
      : path(std::move(p)), fd(f), dev(d), frames(std::move(b)) {}
  ~Pad() {
    if (dev != nullptr) libevdev_free(dev);
    if (fd >= 0) ::close(fd);
  }
};

enum class Probe { Touchpad, NotTouchpad, Denied };

AxisRange range(libevdev* dev, unsigned code) {
  const input_absinfo* a = libevdev_get_abs_info(dev, code);
  return a != nullptr ? AxisRange{a->minimum, a->maximum} : AxisRange{};
}

bool is_pad(libevdev* dev) {
  return !libevdev_has_property(dev, INPUT_PROP_DIRECT) &&
         (libevdev_has_property(dev, INPUT_PROP_POINTER) || libevdev_has_property(dev, INPUT_PROP_BUTTONPAD));
}

// Opens one event device and tells whether it is a multitouch touchpad;
// keeps it open in `pads` when given, else closes it again.
Probe probe_device(const std::string& path, std::vector<std::unique_ptr<Pad>>* pads) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? Probe::Denied : Probe::NotTouchpad;
  libevdev* dev = nullptr;
  if (libevdev_new_from_fd(fd, &dev) < 0) {
    ::close(fd);
    return Probe::NotTouchpad;
  }
  const bool mt = libevdev_has_event_code(dev, EV_ABS, ABS_MT_POSITION_X) &&
                  libevdev_has_event_code(dev, EV_ABS, ABS_MT_POSITION_Y) &&
                  libevdev_has_event_code(dev, EV_ABS, ABS_MT_SLOT);
  if (!is_pad(dev) || !mt) {
    if (is_pad(dev) && libevdev_has_event_code(dev, EV_KEY, BTN_TOOL_FINGER)) {
      QV_INFO(kTarget, "Touchpad trigger monitor: {} ({}) has no multitouch axes — skipped",
              libevdev_get_name(dev), path);
    }
    libevdev_free(dev);
    ::close(fd);
    return Probe::NotTouchpad;
  }
  if (pads == nullptr) {
    libevdev_free(dev);
    ::close(fd);
    return Probe::Touchpad;
  }
  EvdevFrameBuilder builder(range(dev, ABS_MT_POSITION_X), range(dev, ABS_MT_POSITION_Y),
                            libevdev_get_num_slots(dev));
  QV_INFO(kTarget, "Touchpad trigger monitor: watching {} ({})", libevdev_get_name(dev), path);
  pads->push_back(std::make_unique<Pad>(path, fd, dev, std::move(builder)));
  return Probe::Touchpad;
}

struct Tally {
  int touchpads = 0;
  int denied = 0;
};

Tally scan(const std::string& dir, std::vector<std::unique_ptr<Pad>>* pads) {
  Tally t;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return t;
  while (dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, "event", 5) != 0) continue;
    const Probe p = probe_device(dir + "/" + e->d_name, pads);
    t.touchpads += p == Probe::Touchpad ? 1 : 0;
    t.denied += p == Probe::Denied ? 1 : 0;
  }
  ::closedir(d);
  return t;
}

// Without a touchpad, device files that cannot be read may be the touchpad.
std::expected<int, TouchFailure> outcome(Tally t, const std::string& dir) {
  if (t.touchpads > 0) return t.touchpads;
  if (t.denied > 0) return std::unexpected(TouchFailure{TouchError::NoAccess, "cannot read " + dir + "/event*"});
  return std::unexpected(TouchFailure{TouchError::NoTouchpad, "no touchpad in " + dir});
}

}  // namespace

struct EvdevTouchSource::Devices {
  std::vector<std::unique_ptr<Pad>> pads;
  udev* u = nullptr;
  udev_monitor* hotplug = nullptr;

  ~Devices() {
    pads.clear();
    if (hotplug != nullptr) udev_monitor_unref(hotplug);
    if (u != nullptr) udev_unref(u);
  }

  void watch_hotplug() {
    u = udev_new();
    if (u == nullptr) return;
    hotplug = udev_monitor_new_from_netlink(u, "udev");
    if (hotplug == nullptr) return;
    udev_monitor_filter_add_match_subsystem_devtype(hotplug, "input", nullptr);
    if (udev_monitor_enable_receiving(hotplug) < 0) {
      udev_monitor_unref(hotplug);
      hotplug = nullptr;
    }
  }

  void on_hotplug() {
    udev_device* d = udev_monitor_receive_device(hotplug);
    if (d == nullptr) return;
    const char* action = udev_device_get_action(d);
    const char* node = udev_device_get_devnode(d);
    if (action != nullptr && node != nullptr && std::strstr(node, "/event") != nullptr) {
      if (std::strcmp(action, "add") == 0) {
        probe_device(node, &pads);
      } else if (std::strcmp(action, "remove") == 0) {
        std::erase_if(pads, [&](const auto& p) { return p->path == node; });
      }
    }
    udev_device_unref(d);
  }
};

EvdevTouchSource::EvdevTouchSource(std::string input_dir) : input_dir_(std::move(input_dir)) {}

EvdevTouchSource::~EvdevTouchSource() { stop_frames(); }

std::expected<int, TouchFailure> EvdevTouchSource::start_frames(TouchListener& listener) {
  stop_frames();
  auto devices = std::make_unique<Devices>();
  if (auto found = outcome(scan(input_dir_, &devices->pads), input_dir_); !found) {
    return std::unexpected(found.error());
  }
  devices->watch_hotplug();
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return std::unexpected(TouchFailure{TouchError::Failed, "no pipe"});
  const int count = static_cast<int>(devices->pads.size());
  devices_ = std::move(devices);
  listener_ = &listener;
  auto t = runtime::start_named_thread("touchpad-trigger-monitor", [this] { run(); });
  if (!t) {
    stop_frames();
    return std::unexpected(TouchFailure{TouchError::Failed, "Failed to spawn touchpad trigger monitor thread"});
  }
  thread_ = std::move(*t);
  return count;
}

std::expected<int, TouchFailure> EvdevTouchSource::probe() const {
  return outcome(scan(input_dir_, nullptr), input_dir_);
}

int EvdevTouchSource::reregister() {
  TouchListener* listener = listener_;
  if (listener == nullptr) return 0;
  auto r = start_frames(*listener);
  if (r) return *r;
  listener_ = listener;  // a later re-registration may find the touchpad back
  return 0;
}

void EvdevTouchSource::run() {
  Devices& d = *devices_;
  bool had_pads = true;
  for (;;) {
    std::vector<pollfd> fds{{stop_pipe_[0], POLLIN, 0}};
    if (d.hotplug != nullptr) fds.push_back({udev_monitor_get_fd(d.hotplug), POLLIN, 0});
    const std::size_t first_pad = fds.size();
    bool touching = false;
    for (auto& p : d.pads) {
      fds.push_back({p->fd, POLLIN, 0});
      touching = touching || p->frames.touching();
    }
    if (::poll(fds.data(), fds.size(), touching ? kStillRepeatMs : -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    const bool plugged = d.hotplug != nullptr && fds[1].revents != 0;
    const auto now = SteadyClock::now();
    std::vector<std::string> gone;
    for (std::size_t i = first_pad; i < fds.size() && i - first_pad < d.pads.size(); ++i) {
      Pad& p = *d.pads[i - first_pad];
      if (fds[i].revents == 0) {
        if (p.frames.touching() && now - p.last_frame >= std::chrono::milliseconds(kStillRepeatMs)) {
          listener_->on_frame(p.frames.still_frame());
          p.last_frame = now;
        }
        continue;
      }
      input_event ev;
      unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
      for (;;) {
        const int rc = libevdev_next_event(p.dev, flag, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
          flag = LIBEVDEV_READ_FLAG_SYNC;  // the device's state since the drop
          if (ev.type == EV_SYN && ev.code == SYN_DROPPED) continue;
        } else if (rc == -EAGAIN && flag == LIBEVDEV_READ_FLAG_SYNC) {
          flag = LIBEVDEV_READ_FLAG_NORMAL;
          continue;
        } else if (rc != LIBEVDEV_READ_STATUS_SUCCESS) {
          if (rc != -EAGAIN) gone.push_back(p.path);
          break;
        }
        if (auto frame = p.frames.feed(ev)) {
          listener_->on_frame(*frame);
          p.last_frame = now;
        }
      }
    }
    if (plugged) d.on_hotplug();  // after the loop above: it changes the list
    for (const auto& path : gone) {
      QV_WARN(kTarget, "Touchpad trigger monitor: {} went away", path);
      std::erase_if(d.pads, [&](const auto& p) { return p->path == path; });
    }
    if (had_pads && d.pads.empty()) {
      listener_->on_frame({});
      listener_->on_lost("touchpad removed");
      had_pads = false;
    } else if (!d.pads.empty()) {
      had_pads = true;
    }
  }
}

void EvdevTouchSource::stop_frames() {
  if (stop_pipe_[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(stop_pipe_[1], &b, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int& fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  devices_.reset();
  listener_ = nullptr;
}

}  // namespace qv::platform::linux_backend
