// The pointer and keyboard monitor on X11: its own Xlib connection, read on
// the thread "input-monitor", with XInput2 raw events selected on the root
// window. Raw events are copies of what the devices report; selecting them
// neither grabs nor delays anything, and they arrive even while another
// client holds a grab. Keys from XTest devices (synthesised by programs,
// this one's typing included) are not reported; buttons from them are.
//
// Threading: start and stop from one thread; the listener is called on
// "input-monitor". Lifetime: the destructor stops and joins the thread.
// Failure: start fails with "cannot open display" or "XInput2 is not
// available on this display"; a connection that drops reports on_lost.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/input_monitor.hpp"

namespace qv::platform::linux_backend {

class Xi2InputMonitor final : public InputMonitor {
 public:
  Xi2InputMonitor();
  ~Xi2InputMonitor() override;
  Xi2InputMonitor(const Xi2InputMonitor&) = delete;
  Xi2InputMonitor& operator=(const Xi2InputMonitor&) = delete;

  std::expected<void, std::string> start(InputListener& listener) override;
  void stop() override;

  struct Connection;  // Xlib state, kept out of this header (its macros leak)

 private:
  void run();

  std::unique_ptr<Connection> conn_;
  InputListener* listener_ = nullptr;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace qv::platform::linux_backend
