#include "support/thread_probe.hpp"

namespace qv::test {

std::vector<std::string> ThreadProbeDesktop::forbidden_calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void ThreadProbeDesktop::note(const char* call) {
  if (std::this_thread::get_id() != forbidden_.load()) return;
  std::lock_guard lock(mutex_);
  calls_.emplace_back(call);
}

void ThreadProbeDesktop::set_hold(bool& held, bool on) {
  {
    std::lock_guard lock(hold_mutex_);
    held = on;
  }
  if (!on) released_.notify_all();
}

void ThreadProbeDesktop::hold_accessibility() { set_hold(ax_held_, true); }
void ThreadProbeDesktop::release_accessibility() { set_hold(ax_held_, false); }
void ThreadProbeDesktop::hold_frontmost() { set_hold(front_held_, true); }
void ThreadProbeDesktop::release_frontmost() { set_hold(front_held_, false); }

int ThreadProbeDesktop::held_calls() const {
  std::lock_guard lock(hold_mutex_);
  return waiting_;
}

void ThreadProbeDesktop::wait_if_held(bool& held) {
  std::unique_lock lock(hold_mutex_);
  if (!held) return;
  ++waiting_;
  released_.wait_for(lock, kHoldLimit, [&held] { return !held; });
  --waiting_;
}

}  // namespace qv::test
