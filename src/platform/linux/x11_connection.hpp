// One Xlib connection used by one facility. Xlib is not thread-safe per
// connection, so every use goes through `lock()`. A request the server
// refuses (a window that has gone, a device unplugged) fails on its own: its
// call answers nothing and the connection and the process go on.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv::platform::linux_backend {

class X11Connection {
 public:
  X11Connection();  // opens $DISPLAY; `display()` is null when that fails
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
  Atom atom(const char* name);

  // Property helpers; the caller holds the lock.
  std::vector<unsigned long> cardinal_list(Window w, const char* property, Atom type);
  std::optional<unsigned long> cardinal(Window w, const char* property, Atom type);
  std::optional<Window> active_window();
  std::optional<int32_t> window_pid(Window w);
  std::optional<std::string> window_class(Window w);

 private:
  Display* display_ = nullptr;
  std::mutex mutex_;
};

}  // namespace qv::platform::linux_backend
