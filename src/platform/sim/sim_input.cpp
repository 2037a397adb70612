#include "platform/sim/sim_input.hpp"

namespace qv::platform::sim {

std::expected<void, std::string> SimInput::start(InputListener& listener) {
  std::lock_guard lock(mutex_);
  ++monitor_starts_;
  if (monitor_error_) return std::unexpected(*monitor_error_);
  input_ = &listener;
  return {};
}

void SimInput::stop() {
  std::lock_guard lock(mutex_);
  input_ = nullptr;
}

std::expected<int, TouchFailure> SimInput::start_frames(TouchListener& listener) {
  std::lock_guard lock(mutex_);
  ++touch_starts_;
  if (touch_failure_) return std::unexpected(*touch_failure_);
  if (touchpads_ == 0) return std::unexpected(TouchFailure{TouchError::NoTouchpad, "no touchpad"});
  touch_ = &listener;
  return touchpads_;
}

std::expected<int, TouchFailure> SimInput::probe() const {
  std::lock_guard lock(mutex_);
  if (touch_failure_) return std::unexpected(*touch_failure_);
  if (touchpads_ == 0) return std::unexpected(TouchFailure{TouchError::NoTouchpad, "no touchpad"});
  return touchpads_;
}

int SimInput::reregister() {
  std::lock_guard lock(mutex_);
  ++reregisters_;
  if (touchpads_ == 0) touch_ = nullptr;  // nothing re-opened: the run ends
  return touch_ != nullptr ? touchpads_ : 0;
}

bool SimInput::watches_presence() const {
  std::lock_guard lock(mutex_);
  return watches_presence_;
}

void SimInput::set_watches_presence(bool on) {
  std::lock_guard lock(mutex_);
  watches_presence_ = on;
}

void SimInput::stop_frames() {
  std::lock_guard lock(mutex_);
  touch_ = nullptr;
}

void SimInput::subscribe(std::function<void()> on_wake) {
  std::lock_guard lock(mutex_);
  on_wake_ = std::move(on_wake);
}

void SimInput::button(int button, bool down) {
  if (auto* l = [&] { std::lock_guard lock(mutex_); return input_; }()) l->on_button(button, down);
}

void SimInput::scroll(double lines) {
  if (auto* l = [&] { std::lock_guard lock(mutex_); return input_; }()) l->on_scroll(lines);
}

void SimInput::key_down(bool synthetic) {
  if (synthetic) return;
  if (auto* l = [&] { std::lock_guard lock(mutex_); return input_; }()) l->on_key_down();
}

void SimInput::frame(std::vector<TouchContact> contacts) {
  if (auto* l = [&] { std::lock_guard lock(mutex_); return touch_; }()) l->on_frame(contacts);
}

void SimInput::wake() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mutex_);
    fn = on_wake_;
  }
  if (fn) fn();
}

void SimInput::at(std::int64_t delay_ms, std::function<void()> fn) {
  clock_.schedule_after(std::chrono::milliseconds(delay_ms), [fn = std::move(fn)] { fn(); });
}

void SimInput::fail_monitor_start(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  monitor_error_ = std::move(error);
}

void SimInput::set_touchpads(int count) {
  std::lock_guard lock(mutex_);
  touchpads_ = count;
}

void SimInput::fail_touch_start(std::optional<TouchFailure> failure) {
  std::lock_guard lock(mutex_);
  touch_failure_ = std::move(failure);
}

void SimInput::lose_x_connection(std::string reason) {
  InputListener* l = nullptr;
  {
    std::lock_guard lock(mutex_);
    std::swap(l, input_);
  }
  if (l) l->on_lost(reason);
}

void SimInput::lose_touchpad() {
  TouchListener* l = nullptr;
  {
    std::lock_guard lock(mutex_);
    std::swap(l, touch_);
    touchpads_ = 0;
  }
  if (l) {
    l->on_frame({});
    l->on_lost("touchpad removed");
  }
}

bool SimInput::monitor_running() const {
  std::lock_guard lock(mutex_);
  return input_ != nullptr;
}

bool SimInput::touch_running() const {
  std::lock_guard lock(mutex_);
  return touch_ != nullptr;
}

int SimInput::monitor_starts() const {
  std::lock_guard lock(mutex_);
  return monitor_starts_;
}

int SimInput::touch_starts() const {
  std::lock_guard lock(mutex_);
  return touch_starts_;
}

int SimInput::reregisters() const {
  std::lock_guard lock(mutex_);
  return reregisters_;
}

}  // namespace qv::platform::sim
