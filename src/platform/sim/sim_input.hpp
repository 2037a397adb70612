// Simulated input monitors for tests: the test feeds button, scroll and key
// events, touchpad contact frames and wake notices, either at once (on the
// calling thread) or at virtual times through `at`; and scripts failures: a
// monitor that cannot start (no XInput2), no touchpad or no access to it, a
// lost X connection and a vanished touchpad.
//
// Threading: feeding calls deliver on the calling thread; call them from one
// thread at a time (the test's, or the virtual clock's while it advances).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_monitor.hpp"
#include "runtime/clock.hpp"

namespace qv::platform::sim {

class SimInput final : public InputMonitor, public TouchSource, public WakeNotices {
 public:
  // `clock` times the `at` deliveries.
  explicit SimInput(runtime::Clock& clock) : clock_(clock) {}

  // InputMonitor
  std::expected<void, std::string> start(InputListener& listener) override;
  void stop() override;
  // TouchSource
  std::expected<int, TouchFailure> start_frames(TouchListener& listener) override;
  int reregister() override;
  void stop_frames() override;
  // What start_frames would answer now.
  std::expected<int, TouchFailure> probe() const override;
  bool watches_presence() const override;
  // WakeNotices
  void subscribe(std::function<void()> on_wake) override;

  // ---- feeding (delivered only while the matching monitor runs) ----
  void button(int button, bool down);
  void scroll(double lines);
  // A key-down; `synthetic` ones (a program's typing) are dropped as a real
  // backend drops them.
  void key_down(bool synthetic = false);
  void frame(std::vector<TouchContact> contacts);
  void wake();
  // Runs `fn` when the clock reaches now + `delay_ms`.
  void at(std::int64_t delay_ms, std::function<void()> fn);

  // ---- scripted failures ----
  void fail_monitor_start(std::optional<std::string> error);
  // Touchpads present for the next start/reregister (0: none), or a failure.
  void set_touchpads(int count);
  // Whether the source claims to report vanished touchpads itself (as the
  // evdev one does); off by default.
  void set_watches_presence(bool on);
  void fail_touch_start(std::optional<TouchFailure> failure);
  // The X connection drops: on_lost, and the monitor is no longer running.
  void lose_x_connection(std::string reason = "X connection lost");
  // Every touchpad goes away: the fingers lift (an empty frame) and no
  // further frames come until the source is started again.
  void lose_touchpad();

  // ---- observations ----
  bool monitor_running() const;
  bool touch_running() const;
  int monitor_starts() const;
  int touch_starts() const;
  int reregisters() const;

 private:
  runtime::Clock& clock_;
  mutable std::mutex mutex_;
  InputListener* input_ = nullptr;
  TouchListener* touch_ = nullptr;
  std::function<void()> on_wake_;
  std::optional<std::string> monitor_error_;
  std::optional<TouchFailure> touch_failure_;
  int touchpads_ = 1;
  bool watches_presence_ = false;
  int monitor_starts_ = 0;
  int touch_starts_ = 0;
  int reregisters_ = 0;
};

}  // namespace qv::platform::sim
