// Wake notices from systemd-logind: its PrepareForSleep(false) signal on the
// system bus, sent when the computer has resumed.
//
// Threading: subscribe from the thread whose GLib main context runs (the
// shell's main thread); the handler is called there.
// Failure: without a system bus nothing is reported (logged once at info).
#pragma once

#include <functional>
#include <memory>

#include "platform/input_monitor.hpp"

namespace qv::platform::linux_backend {

class LogindWake final : public WakeNotices {
 public:
  LogindWake();
  ~LogindWake() override;
  LogindWake(const LogindWake&) = delete;
  LogindWake& operator=(const LogindWake&) = delete;

  void subscribe(std::function<void()> on_wake) override;

  struct Bus;

 private:
  std::unique_ptr<Bus> bus_;
};

}  // namespace qv::platform::linux_backend
