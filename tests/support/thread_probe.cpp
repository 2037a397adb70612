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

void ThreadProbeDesktop::hold_accessibility() {
  std::lock_guard lock(hold_mutex_);
  held_ = true;
}

void ThreadProbeDesktop::release_accessibility() {
  {
    std::lock_guard lock(hold_mutex_);
    held_ = false;
  }
  released_.notify_all();
}

int ThreadProbeDesktop::held_calls() const {
  std::lock_guard lock(hold_mutex_);
  return waiting_;
}

void ThreadProbeDesktop::wait_if_held() {
  std::unique_lock lock(hold_mutex_);
  if (!held_) return;
  ++waiting_;
  released_.wait_for(lock, kHoldLimit, [this] { return !held_; });
  --waiting_;
}

}  // namespace qv::test
